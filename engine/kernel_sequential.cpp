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

// The M terms of one input sample u added to its channel's running sum
// (vr, vi): tap 0 with u itself, then down the delay line (line, its newest
// sample at position tap) in its two straight segments.
template <bool CI, bool CC>
inline void accumulate(double &vr, double &vi, const double *a, const double *b, const double *u,
                       const double *line, int32_t tap, int32_t d, int32_t l) {
    constexpr int kInputDoubles = CI ? 2 : 1;
    const double zero = 0.0;
    const auto term = [&](const double *x) {
        Term<CI, CC>::add(vr, vi, *a, CC ? *b : zero, x[0], CI ? x[1] : zero);
        ++a;
        if (CC) ++b;
    };
    term(u);
    int32_t q = tap + 1 - d;
    for (; q >= 0; q -= d) term(line + static_cast<ptrdiff_t>(q) * kInputDoubles);
    for (q += l; q > tap; q -= d) term(line + static_cast<ptrdiff_t>(q) * kInputDoubles);
}

// One channel's samples, from the positions in cursor, which it advances:
// accumulate, complete an output sample every D phases, then store the
// sample in the delay line. The running sum stays in registers from the
// first sample to the last and goes back to Sums once: Sums is a work
// vector of its own, which no store to the delay line or OutBuff touches.
template <bool CI, bool CC>
inline __attribute__((always_inline)) void runChannel(const KernelCall &call, int32_t c,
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
    const void *const *in = call.input + static_cast<ptrdiff_t>(c) * f;
    double *sum = call.sums + static_cast<ptrdiff_t>(c) * kSumDoubles;
    double *line = call.tapDelayBuff + static_cast<ptrdiff_t>(c) * l * kInputDoubles;
    double *channelOut = call.outBuff + static_cast<ptrdiff_t>(c) * p * kSumDoubles;
    double vr = sum[0];
    double vi = kComplexSum ? sum[1] : 0.0;

    for (int32_t s = 0; s < f; ++s) {
        const double *u = static_cast<const double *>(in[s]);
        accumulate<CI, CC>(vr, vi, cursor.realCoeff, cursor.imagCoeff, u, line, cursor.tap, d, l);
        cursor.realCoeff += m;
        if (CC) cursor.imagCoeff += m;

        if (++cursor.phase >= d) {
            double *dst = channelOut + ((cursor.half ? w : 0) + cursor.out) * kSumDoubles;
            dst[0] = vr;
            if (kComplexSum) dst[1] = vi;
            vr = 0.0;
            vi = 0.0;
            if (++cursor.out == p) {
                cursor.out = 0;
                cursor.half = !cursor.half;
            }
            cursor.realCoeff = call.realCoeffs;
            if (CC) cursor.imagCoeff = call.imagCoeffs;
            cursor.phase = 0;
        }

        if (++cursor.tap == l) cursor.tap = 0;
        double *slot = line + static_cast<ptrdiff_t>(cursor.tap) * kInputDoubles;
        for (int i = 0; i < kInputDoubles; ++i) slot[i] = u[i];
    }
    sum[0] = vr;
    if (kComplexSum) sum[1] = vi;
}

// Channel by channel, each from the stored positions; the copy after the
// last channel is written back.
template <bool CI, bool CC>
__attribute__((noinline)) void runChannels(const KernelCall &call) {
    const KernelCursor start = loadCursor(call);
    KernelCursor cursor = start;
    for (int32_t c = 0; c < call.channels; ++c) {
        cursor = start;
        runChannel<CI, CC>(call, c, cursor);
    }
    storeCursor(call, cursor);
}

// One channel, the common small call: no copy of the starting positions
// kept for a next channel, and none of the channel loop's set-up.
template <bool CI, bool CC>
__attribute__((noinline)) void runOneChannel(const KernelCall &call) {
    KernelCursor cursor = loadCursor(call);
    runChannel<CI, CC>(call, 0, cursor);
    storeCursor(call, cursor);
}

template <bool CI, bool CC>
void runVariant(const KernelCall &call) {
    if (call.channels == 1) runOneChannel<CI, CC>(call);
    else runChannels<CI, CC>(call);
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
