// kernel_sequential.cpp - the plain polyphase kernel.
//
// Each input sample is multiplied by the current column: tap 0 with the sample
// itself, taps 1..M-1 with the samples D, 2D, ... older in its channel's delay
// line. The delay line is circular; the walk reads it in two straight
// segments (below the newest sample down to the start, then from the end down
// to just above the newest sample) with stride D, so no tap needs a modulo.
// Coefficients come through one running pointer per part. The taps are added
// in order 0..M-1, each term formed completely and then added, so the result
// is reproducible bit for bit.
#include "engine/kernel.h"

namespace quenlatro {

namespace {

// One variant per combination of input and coefficient complexity. Each
// accumulate() adds the M terms of one input sample u to the running sum.
// line is the channel's delay line, tap the position of its newest sample.

struct RealInputRealCoeffs {
    static constexpr int kInputDoubles = 1;
    static constexpr int kSumDoubles = 1;
    static constexpr bool kComplexCoeffs = false;

    static void accumulate(double *sum, const double *a, const double *, const double *u,
                           const double *line, int32_t tap, int32_t d, int32_t l) {
        double v = sum[0];
        v = v + *a++ * u[0];
        int32_t q = tap + 1 - d;
        for (; q >= 0; q -= d) v = v + *a++ * line[q];
        for (q += l; q > tap; q -= d) v = v + *a++ * line[q];
        sum[0] = v;
    }
};

struct RealInputComplexCoeffs {
    static constexpr int kInputDoubles = 1;
    static constexpr int kSumDoubles = 2;
    static constexpr bool kComplexCoeffs = true;

    static void accumulate(double *sum, const double *a, const double *b, const double *u,
                           const double *line, int32_t tap, int32_t d, int32_t l) {
        double vr = sum[0];
        double vi = sum[1];
        const double x = u[0];
        vr = vr + *a++ * x;
        vi = vi + *b++ * x;
        int32_t q = tap + 1 - d;
        for (; q >= 0; q -= d) {
            vr = vr + *a++ * line[q];
            vi = vi + *b++ * line[q];
        }
        for (q += l; q > tap; q -= d) {
            vr = vr + *a++ * line[q];
            vi = vi + *b++ * line[q];
        }
        sum[0] = vr;
        sum[1] = vi;
    }
};

struct ComplexInputRealCoeffs {
    static constexpr int kInputDoubles = 2;
    static constexpr int kSumDoubles = 2;
    static constexpr bool kComplexCoeffs = false;

    static void accumulate(double *sum, const double *a, const double *, const double *u,
                           const double *line, int32_t tap, int32_t d, int32_t l) {
        double vr = sum[0];
        double vi = sum[1];
        vr = vr + *a * u[0];
        vi = vi + *a * u[1];
        ++a;
        int32_t q = tap + 1 - d;
        for (; q >= 0; q -= d) {
            const double *x = line + 2 * q;
            vr = vr + *a * x[0];
            vi = vi + *a * x[1];
            ++a;
        }
        for (q += l; q > tap; q -= d) {
            const double *x = line + 2 * q;
            vr = vr + *a * x[0];
            vi = vi + *a * x[1];
            ++a;
        }
        sum[0] = vr;
        sum[1] = vi;
    }
};

struct ComplexInputComplexCoeffs {
    static constexpr int kInputDoubles = 2;
    static constexpr int kSumDoubles = 2;
    static constexpr bool kComplexCoeffs = true;

    static void accumulate(double *sum, const double *a, const double *b, const double *u,
                           const double *line, int32_t tap, int32_t d, int32_t l) {
        double vr = sum[0];
        double vi = sum[1];
        vr = vr + (*a * u[0] - *b * u[1]);
        vi = vi + (*a * u[1] + *b * u[0]);
        ++a;
        ++b;
        int32_t q = tap + 1 - d;
        for (; q >= 0; q -= d) {
            const double *x = line + 2 * q;
            vr = vr + (*a * x[0] - *b * x[1]);
            vi = vi + (*a * x[1] + *b * x[0]);
            ++a;
            ++b;
        }
        for (q += l; q > tap; q -= d) {
            const double *x = line + 2 * q;
            vr = vr + (*a * x[0] - *b * x[1]);
            vi = vi + (*a * x[1] + *b * x[0]);
            ++a;
            ++b;
        }
        sum[0] = vr;
        sum[1] = vi;
    }
};

// Channel by channel, sample by sample: accumulate, complete an output
// sample every D phases, then store the sample in the delay line.
template <class Variant>
void runChannels(const KernelCall &call) {
    const int32_t d = call.decimation;
    const int32_t m = call.rows;
    const int32_t l = call.lineLength;
    const int32_t f = call.frameSize;
    const int32_t p = call.outputPerChannel;
    const ptrdiff_t w = call.outputWidth;
    const KernelCursor start = loadCursor(call);
    KernelCursor cursor = start;

    for (int32_t c = 0; c < call.channels; ++c) {
        cursor = start;
        const void *const *in = call.input + static_cast<ptrdiff_t>(c) * f;
        double *sum = call.sums + static_cast<ptrdiff_t>(c) * Variant::kSumDoubles;
        double *line = call.tapDelayBuff + static_cast<ptrdiff_t>(c) * l * Variant::kInputDoubles;
        double *channelOut = call.outBuff + static_cast<ptrdiff_t>(c) * p * Variant::kSumDoubles;

        for (int32_t s = 0; s < f; ++s) {
            const double *u = static_cast<const double *>(in[s]);
            Variant::accumulate(sum, cursor.realCoeff, cursor.imagCoeff, u, line, cursor.tap, d, l);
            cursor.realCoeff += m;
            if (Variant::kComplexCoeffs) cursor.imagCoeff += m;

            if (++cursor.phase >= d) {
                double *dst = channelOut + ((cursor.half ? w : 0) + cursor.out) * Variant::kSumDoubles;
                for (int i = 0; i < Variant::kSumDoubles; ++i) {
                    dst[i] = sum[i];
                    sum[i] = 0.0;
                }
                if (++cursor.out == p) {
                    cursor.out = 0;
                    cursor.half = !cursor.half;
                }
                cursor.realCoeff = call.realCoeffs;
                if (Variant::kComplexCoeffs) cursor.imagCoeff = call.imagCoeffs;
                cursor.phase = 0;
            }

            if (++cursor.tap == l) cursor.tap = 0;
            double *slot = line + static_cast<ptrdiff_t>(cursor.tap) * Variant::kInputDoubles;
            for (int i = 0; i < Variant::kInputDoubles; ++i) slot[i] = u[i];
        }
    }
    storeCursor(call, cursor);
}

}  // namespace

void runSequentialKernel(const KernelCall &call) {
    if (call.complexInput) {
        if (call.complexCoeffs)
            runChannels<ComplexInputComplexCoeffs>(call);
        else
            runChannels<ComplexInputRealCoeffs>(call);
    } else {
        if (call.complexCoeffs)
            runChannels<RealInputComplexCoeffs>(call);
        else
            runChannels<RealInputRealCoeffs>(call);
    }
}

}  // namespace quenlatro
