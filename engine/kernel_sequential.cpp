// kernel_sequential.cpp - the plain polyphase kernel.
//
// Each input sample is multiplied by the current column: tap 0 with the sample
// itself, taps 1..M-1 with the samples D, 2D, ... older in its channel's delay
// line. The delay line is circular; the walk reads it in two straight
// segments (below the newest sample down to the start, then from the end down
// to just above the newest sample) with stride D, so no tap needs a modulo.
// Coefficients come through one running pointer per part. The taps are added
// in order 0..M-1, each term formed completely and then added (kernel_terms.h),
// so the result is reproducible bit for bit. One template serves the four
// combinations of input and coefficient complexity.
#include "engine/kernel.h"
#include "engine/kernel_terms.h"

namespace quenlatro {

namespace {

// The M terms of one input sample added to the running sums (vr, vi) of G
// channels side by side: tap 0 with the channel's sample u[g] itself, then
// down its delay line (the channels' lines `apart` doubles from each other,
// the newest sample at position tap in each) in the two straight segments.
// The channels share the coefficients; each channel's terms go in its own
// order, so its sum is the one it would have alone. Without kReadsLine the
// filter has one tap a phase (N = D, as a moving average has) and the
// delay line holds no tap.
template <bool CI, bool CC, int G, bool kReadsLine>
inline __attribute__((always_inline)) void accumulate(double (&vr)[G], double (&vi)[G],
                                                      const double *a, const double *b,
                                                      const double *const (&u)[G],
                                                      const double *line, ptrdiff_t apart,
                                                      int32_t tap, int32_t d, int32_t l) {
    constexpr int kInputDoubles = CI ? 2 : 1;
    const double zero = 0.0;
    const auto term = [&](const double *const (&x)[G]) {
        const double ca = *a, cb = CC ? *b : zero;
        #pragma GCC unroll 4
        for (int g = 0; g < G; ++g) Term<CI, CC>::add(vr[g], vi[g], ca, cb, x[g][0], CI ? x[g][1] : zero);
        ++a;
        if (CC) ++b;
    };
    const auto fromLine = [&](int32_t q) {
        const double *x[G];
        #pragma GCC unroll 4
        for (int g = 0; g < G; ++g) x[g] = line + g * apart + static_cast<ptrdiff_t>(q) * kInputDoubles;
        term(x);
    };
    term(u);
    if (!kReadsLine) return;
    int32_t q = tap + 1 - d;
    for (; q >= 0; q -= d) fromLine(q);
    for (q += l; q > tap; q -= d) fromLine(q);
}

// G consecutive channels from channel c, from the positions in cursor,
// which it advances: accumulate, complete an output sample every D phases,
// then store the sample in the delay line. All channels share the
// positions, so they step together; each keeps its own sum. The running
// sums stay in registers from the first sample to the last and go back to
// Sums once: Sums is a work vector of its own, which no store to the delay
// line or OutBuff touches. With one channel's chain of additions each
// addition waits on the one before; G chains side by side overlap.
template <bool CI, bool CC, int G, bool kReadsLine = true>
inline __attribute__((always_inline)) void runChannels(const KernelCall &call, int32_t c,
                                                       KernelCursor &cursor) {
    constexpr int kInputDoubles = CI ? 2 : 1;
    constexpr bool kComplexSum = CI || CC;
    constexpr int kSumDoubles = kComplexSum ? 2 : 1;
    const int32_t d = call.decimation;
    const int32_t m = call.rows;
    const int32_t l = call.lineLength;
    const int32_t f = call.frameSize;
    const int32_t p = call.outputPerChannel;
    const ptrdiff_t w = call.outputWidth;
    const ptrdiff_t lineDoubles = static_cast<ptrdiff_t>(l) * kInputDoubles;
    const ptrdiff_t outDoubles = static_cast<ptrdiff_t>(p) * kSumDoubles;
    const void *const *in = call.input + static_cast<ptrdiff_t>(c) * f;
    double *sum = call.sums + static_cast<ptrdiff_t>(c) * kSumDoubles;
    double *line = call.tapDelayBuff + static_cast<ptrdiff_t>(c) * lineDoubles;
    double *out = call.outBuff + static_cast<ptrdiff_t>(c) * outDoubles;
    double vr[G], vi[G];
    #pragma GCC unroll 4
    for (int g = 0; g < G; ++g) {
        vr[g] = sum[g * kSumDoubles];
        vi[g] = kComplexSum ? sum[g * kSumDoubles + 1] : 0.0;
    }

    for (int32_t s = 0; s < f; ++s) {
        const double *u[G];
        #pragma GCC unroll 4
        for (int g = 0; g < G; ++g) u[g] = static_cast<const double *>(in[g * f + s]);
        accumulate<CI, CC, G, kReadsLine>(vr, vi, cursor.realCoeff, cursor.imagCoeff, u, line,
                                          lineDoubles, cursor.tap, d, l);
        cursor.realCoeff += m;
        if (CC) cursor.imagCoeff += m;

        if (++cursor.phase >= d) {
            const ptrdiff_t at = ((cursor.half ? w : 0) + cursor.out) * kSumDoubles;
            #pragma GCC unroll 4
            for (int g = 0; g < G; ++g) {
                double *dst = out + g * outDoubles + at;
                dst[0] = vr[g];
                if (kComplexSum) dst[1] = vi[g];
                vr[g] = 0.0;
                vi[g] = 0.0;
            }
            if (++cursor.out == p) {
                cursor.out = 0;
                cursor.half = !cursor.half;
            }
            cursor.realCoeff = call.realCoeffs;
            if (CC) cursor.imagCoeff = call.imagCoeffs;
            cursor.phase = 0;
        }

        if (++cursor.tap == l) cursor.tap = 0;
        #pragma GCC unroll 4
        for (int g = 0; g < G; ++g) {
            double *slot = line + g * lineDoubles + static_cast<ptrdiff_t>(cursor.tap) * kInputDoubles;
            for (int i = 0; i < kInputDoubles; ++i) slot[i] = u[g][i];
        }
    }
    #pragma GCC unroll 4
    for (int g = 0; g < G; ++g) {
        sum[g * kSumDoubles] = vr[g];
        if (kComplexSum) sum[g * kSumDoubles + 1] = vi[g];
    }
}

// Channels side by side, as many as the registers hold: 32-bit x86 has 8
// vector registers, which two complex sums and their terms fill.
template <bool CI, bool CC>
constexpr int channelGroup() {
#if defined(__i386__)
    return !CI && !CC ? 4 : 2;
#else
    return 4;
#endif
}

// Groups of channels in turn, each from the stored positions; the copy
// after the last group is written back.
template <bool CI, bool CC>
inline __attribute__((always_inline)) void channelGroups(const KernelCall &call) {
    constexpr int kGroup = channelGroup<CI, CC>();
    const KernelCursor start = loadCursor(call);
    KernelCursor cursor = start;
    int32_t c = 0;
    for (; c + kGroup <= call.channels; c += kGroup) {
        cursor = start;
        runChannels<CI, CC, kGroup>(call, c, cursor);
    }
    if (kGroup > 2 && call.channels - c >= 2) {
        cursor = start;
        runChannels<CI, CC, 2>(call, c, cursor);
        c += 2;
    }
    if (c < call.channels) {
        cursor = start;
        runChannels<CI, CC, 1>(call, c, cursor);
    }
    storeCursor(call, cursor);
}

template <bool CI, bool CC>
__attribute__((noinline)) void runChannelGroups(const KernelCall &call) {
    channelGroups<CI, CC>(call);
}

// Real input with complex taps: GCC pairs each channel's two sums in one
// register, at shuffles every term (its taps come from two arrays), and
// side by side the shuffles took most of what the channels gained; its
// groups are kept scalar.
#if defined(__GNUC__) && !defined(__clang__)
__attribute__((noinline, optimize("no-tree-slp-vectorize")))
#else
__attribute__((noinline))
#endif
void runRealComplexGroups(const KernelCall &call) {
    channelGroups<false, true>(call);
}

// One channel, the common small call: no copy of the starting positions
// kept for a next channel, and none of the channel loop's set-up. A filter
// of one tap a phase (L < D) takes a loop without the delay line's walks.
template <bool CI, bool CC>
__attribute__((noinline)) void runOneChannel(const KernelCall &call) {
    KernelCursor cursor = loadCursor(call);
    if (call.lineLength < call.decimation) runChannels<CI, CC, 1, false>(call, 0, cursor);
    else runChannels<CI, CC, 1>(call, 0, cursor);
    storeCursor(call, cursor);
}

template <bool CI, bool CC>
void runVariant(const KernelCall &call) {
    if (call.channels == 1) runOneChannel<CI, CC>(call);
    else if constexpr (!CI && CC) runRealComplexGroups(call);
    else runChannelGroups<CI, CC>(call);
}

}  // namespace

void runSequentialKernel(const KernelCall &call) {
    if (call.complexInput) {
        if (call.complexCoeffs) runVariant<true, true>(call);
        else runVariant<true, false>(call);
    } else {
        if (call.complexCoeffs) runVariant<false, true>(call);
        else runVariant<false, false>(call);
    }
}

}  // namespace quenlatro
