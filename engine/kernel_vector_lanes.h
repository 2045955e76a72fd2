// kernel_vector_lanes.h - the lane core shared by the per-width translation
// units. Each includes it inside an unnamed namespace after defining
//   QL_LANES_TARGET  the function attribute of its instruction set, and
//   Ops              a struct of vector operations (see kernel_vector_sse2.cpp),
// so every width gets its own internal copy and no inline function compiled
// for a wider instruction set can be picked up by a narrower path.
//
// Lane k of a group holds output sample o + k. For each phase p and each row
// r in order, every lane adds its own term: the running value plus the
// product (or, for complex values, the complete difference or sum of two
// products), one rounding each, exactly the plain kernel's order. Output
// samples are independent chains, so a group keeps J vectors of lanes in
// flight to cover the addition latency.
//
// The loops over the J vectors of a group are unrolled so the accumulators
// stay in registers.
//
// Nothing here is included outside engine/kernel_vector_*.cpp.

#define QL_LANES_INLINE inline __attribute__((always_inline)) QL_LANES_TARGET

// Spreads the block's memory requests over the phases of its groups, so the
// next block's samples arrive while this one computes.
struct Prefetcher {
    const void *const *pointers;
    int32_t count;
    int32_t step;
    int32_t perPhase;
    int32_t next;
    QL_LANES_INLINE void some() {
        for (int32_t i = 0; i < perPhase && next < count; ++i, next += step)
            __builtin_prefetch(pointers[next]);
    }
};

// The partial sum of the block's last output sample after its first
// tailPhases phases (the sample the call leaves unfinished): its lane, taken
// from the J vectors of the last group, which starts at output o.
template <int J>
QL_LANES_INLINE void keepTail(const LaneBlock &b, int32_t o, const typename Ops::V *v, double *dst) {
    double lanes[J * Ops::kLanes];
    #pragma GCC unroll 8
    for (int j = 0; j < J; ++j) Ops::store(lanes + j * Ops::kLanes, v[j]);
    *dst = lanes[b.outputs - 1 - o];
}

// The lanes' starting values: zero, or on a later pass over the block's
// phases and rows the sums the pass before it left in the results.
template <int J>
QL_LANES_INLINE void startLanes(const LaneBlock &b, const double *sums, typename Ops::V *v) {
    #pragma GCC unroll 8
    for (int j = 0; j < J; ++j) v[j] = b.resume ? Ops::load(sums + j * Ops::kLanes) : Ops::zero();
}

// What a group's phases share within a pass, worked out once: the rows
// each adds; the phase at which lane 0 takes the carried sum (-1: none
// here); after how many phases the last output's lane is kept (0: not
// here); and phase phaseBegin's window for output o and first row (stream
// element t holds, for output k, row rowEnd-1 - t + k) and coefficients.
struct PassWalk {
    int32_t rows;
    int32_t firstPhase;
    int32_t tailPhases;
    ptrdiff_t stride;
    const double *xRe;
    const double *xIm;
    const double *aRe;
    const double *aIm;
};

template <int J>
QL_LANES_INLINE PassWalk passWalk(const LaneBlock &b, int32_t o) {
    PassWalk w;
    w.rows = b.rowEnd - b.rowBegin;
    w.firstPhase = o == 0 && b.rowBegin == 0 ? b.firstPhase : -1;
    w.tailPhases = b.rowEnd == b.rows && o + J * Ops::kLanes >= b.outputs ? b.tailPhases : 0;
    w.stride = b.streamStride;
    const ptrdiff_t at = (b.rowEnd - 1 - b.rowBegin) + o;
    w.xRe = b.streamRe + at;
    w.xIm = b.streamIm != nullptr ? b.streamIm + at : nullptr;
    const ptrdiff_t from = static_cast<ptrdiff_t>(b.phaseBegin) * b.rows + b.rowBegin;
    w.aRe = b.coeffRe + from;
    w.aIm = b.coeffIm != nullptr ? b.coeffIm + from : nullptr;
    return w;
}

template <int J>
QL_LANES_INLINE void groupRealReal(const LaneBlock &b, int32_t o, Prefetcher &pf) {
    typename Ops::V acc[J];
    startLanes<J>(b, b.resultRe + o, acc);
    PassWalk w = passWalk<J>(b, o);
    for (int32_t p = b.phaseBegin; p < b.phaseEnd; ++p, w.xRe += w.stride, w.aRe += b.rows) {
        pf.some();
        if (p == w.firstPhase) acc[0] = Ops::withFirstLane(acc[0], b.firstRe);
        for (int32_t r = 0; r < w.rows; ++r) {
            const typename Ops::V ca = Ops::broadcast(w.aRe + r);
            const double *xr = w.xRe - r;
            #pragma GCC unroll 8
            for (int j = 0; j < J; ++j)
                acc[j] = Ops::add(acc[j], Ops::mul(ca, Ops::load(xr + j * Ops::kLanes)));
        }
        if (p + 1 == w.tailPhases) keepTail<J>(b, o, acc, b.tailRe);
    }
    #pragma GCC unroll 8
    for (int j = 0; j < J; ++j) Ops::store(b.resultRe + o + j * Ops::kLanes, acc[j]);
}

template <int J>
QL_LANES_INLINE void groupRealComplex(const LaneBlock &b, int32_t o, Prefetcher &pf) {
    typename Ops::V re[J], im[J];
    startLanes<J>(b, b.resultRe + o, re);
    startLanes<J>(b, b.resultIm + o, im);
    PassWalk w = passWalk<J>(b, o);
    for (int32_t p = b.phaseBegin; p < b.phaseEnd;
         ++p, w.xRe += w.stride, w.aRe += b.rows, w.aIm += b.rows) {
        pf.some();
        if (p == w.firstPhase) {
            re[0] = Ops::withFirstLane(re[0], b.firstRe);
            im[0] = Ops::withFirstLane(im[0], b.firstIm);
        }
        for (int32_t r = 0; r < w.rows; ++r) {
            const typename Ops::V ca = Ops::broadcast(w.aRe + r);
            const typename Ops::V cb = Ops::broadcast(w.aIm + r);
            const double *xr = w.xRe - r;
            #pragma GCC unroll 8
            for (int j = 0; j < J; ++j) {
                const typename Ops::V v = Ops::load(xr + j * Ops::kLanes);
                re[j] = Ops::add(re[j], Ops::mul(ca, v));
                im[j] = Ops::add(im[j], Ops::mul(cb, v));
            }
        }
        if (p + 1 == w.tailPhases) {
            keepTail<J>(b, o, re, b.tailRe);
            keepTail<J>(b, o, im, b.tailIm);
        }
    }
    #pragma GCC unroll 8
    for (int j = 0; j < J; ++j) {
        Ops::store(b.resultRe + o + j * Ops::kLanes, re[j]);
        Ops::store(b.resultIm + o + j * Ops::kLanes, im[j]);
    }
}

template <int J>
QL_LANES_INLINE void groupComplexReal(const LaneBlock &b, int32_t o, Prefetcher &pf) {
    typename Ops::V re[J], im[J];
    startLanes<J>(b, b.resultRe + o, re);
    startLanes<J>(b, b.resultIm + o, im);
    PassWalk w = passWalk<J>(b, o);
    for (int32_t p = b.phaseBegin; p < b.phaseEnd;
         ++p, w.xRe += w.stride, w.xIm += w.stride, w.aRe += b.rows) {
        pf.some();
        if (p == w.firstPhase) {
            re[0] = Ops::withFirstLane(re[0], b.firstRe);
            im[0] = Ops::withFirstLane(im[0], b.firstIm);
        }
        for (int32_t r = 0; r < w.rows; ++r) {
            const typename Ops::V ca = Ops::broadcast(w.aRe + r);
            #pragma GCC unroll 8
            for (int j = 0; j < J; ++j) {
                re[j] = Ops::add(re[j], Ops::mul(ca, Ops::load(w.xRe - r + j * Ops::kLanes)));
                im[j] = Ops::add(im[j], Ops::mul(ca, Ops::load(w.xIm - r + j * Ops::kLanes)));
            }
        }
        if (p + 1 == w.tailPhases) {
            keepTail<J>(b, o, re, b.tailRe);
            keepTail<J>(b, o, im, b.tailIm);
        }
    }
    #pragma GCC unroll 8
    for (int j = 0; j < J; ++j) {
        Ops::store(b.resultRe + o + j * Ops::kLanes, re[j]);
        Ops::store(b.resultIm + o + j * Ops::kLanes, im[j]);
    }
}

template <int J>
QL_LANES_INLINE void groupComplexComplex(const LaneBlock &b, int32_t o, Prefetcher &pf) {
    typename Ops::V re[J], im[J];
    startLanes<J>(b, b.resultRe + o, re);
    startLanes<J>(b, b.resultIm + o, im);
    PassWalk w = passWalk<J>(b, o);
    for (int32_t p = b.phaseBegin; p < b.phaseEnd;
         ++p, w.xRe += w.stride, w.xIm += w.stride, w.aRe += b.rows, w.aIm += b.rows) {
        pf.some();
        if (p == w.firstPhase) {
            re[0] = Ops::withFirstLane(re[0], b.firstRe);
            im[0] = Ops::withFirstLane(im[0], b.firstIm);
        }
        for (int32_t r = 0; r < w.rows; ++r) {
            const typename Ops::V ca = Ops::broadcast(w.aRe + r);
            const typename Ops::V cb = Ops::broadcast(w.aIm + r);
            #pragma GCC unroll 8
            for (int j = 0; j < J; ++j) {
                const typename Ops::V vr = Ops::load(w.xRe - r + j * Ops::kLanes);
                const typename Ops::V vi = Ops::load(w.xIm - r + j * Ops::kLanes);
                re[j] = Ops::add(re[j], Ops::sub(Ops::mul(ca, vr), Ops::mul(cb, vi)));
                im[j] = Ops::add(im[j], Ops::add(Ops::mul(ca, vi), Ops::mul(cb, vr)));
            }
        }
        if (p + 1 == w.tailPhases) {
            keepTail<J>(b, o, re, b.tailRe);
            keepTail<J>(b, o, im, b.tailIm);
        }
    }
    #pragma GCC unroll 8
    for (int j = 0; j < J; ++j) {
        Ops::store(b.resultRe + o + j * Ops::kLanes, re[j]);
        Ops::store(b.resultIm + o + j * Ops::kLanes, im[j]);
    }
}

// Groups of up to kMaxGroup vectors; the last group may run past nOut by
// fewer than kLanes lanes, whose results (from the streams' zero padding)
// are never used.
template <int J>
QL_LANES_INLINE void runGroup(LaneVariant variant, const LaneBlock &b, int32_t o, Prefetcher &pf) {
    switch (variant) {
    case LANES_REAL_REAL: groupRealReal<J>(b, o, pf); break;
    case LANES_REAL_COMPLEX: groupRealComplex<J>(b, o, pf); break;
    case LANES_COMPLEX_REAL: groupComplexReal<J>(b, o, pf); break;
    case LANES_COMPLEX_COMPLEX: groupComplexComplex<J>(b, o, pf); break;
    }
}

#if defined(QL_LANES_TRANSPOSED)
// Real input, real coefficients, on a transposed copy of each stream. With
// lanes holding consecutive outputs, most loads of a window start inside a
// cache line and cross into the next, and on the widest vectors such split
// loads bound the loop. Here lane i holds output i*S + o instead (S =
// ceil(nOut / kLanes) outputs a lane): row t of the copy holds stream
// elements t, t + S, ..., t + (kLanes-1)*S, so the window of row r for the
// outputs o, o + S, ... is row M-1 + o - r, one aligned load. Each lane
// still performs its own output's operations in the plain kernel's order.
// The transpositions take back about half of what the aligned loads save.
// Rows of the copies: every phase's at once in the linear form, one phase's
// in the stream form (12 KiB with 8 lanes); and the stream form's sums kept
// between phases (doubles).
constexpr int32_t kTransposedRows = 192;
constexpr int32_t kTransposedSums = 256;

// Outputs a lane holds, and the rows each phase's copy takes: a group
// computes kLanes outputs a lane, those past the lane's last are dropped.
QL_LANES_INLINE int32_t transposedSpan(const LaneBlock &b) {
    return (b.outputs + Ops::kLanes - 1) / Ops::kLanes;
}
QL_LANES_INLINE int32_t transposedRows(const LaneBlock &b) {
    constexpr int32_t K = Ops::kLanes;
    const int32_t groups = (transposedSpan(b) + K - 1) / K * K;  // outputs a lane, in whole groups
    const int32_t read = groups + b.rows - 1;                    // rows those groups read
    return (read + K - 1) / K * K;                               // in whole transpositions
}
// The copy repeats M-1 elements a lane and costs a transposition; it pays
// when each lane's S outputs of M rows are many against the S + M-1 rows
// copied (M = 16 wins from S = 32, M = 64 from S = 16, M = 8 and below
// never; see docs/kernel.md).
QL_LANES_INLINE bool transposedFits(const LaneBlock &b) {
    constexpr int32_t K = Ops::kLanes;
    const int64_t span = transposedSpan(b);
    const bool whole = !b.resume && b.phaseBegin == 0 && b.phaseEnd == b.decimation &&
                       b.rowBegin == 0 && b.rowEnd == b.rows;  // the block in one pass
    return whole && span * b.rows >= 10 * (span + b.rows) && transposedRows(b) <= kTransposedRows &&
           (span + K - 1) / K * K * K <= kTransposedSums;
}

// kLanes vectors of x: vector i from element at + i*apart, each element
// at or past `length` reading as zero (and not read).
QL_LANES_INLINE void loadApart(const double *x, int64_t at, int64_t apart, int64_t length,
                               typename Ops::V *in) {
    constexpr int K = Ops::kLanes;
    if (at + (K - 1) * apart + K <= length) {
        #pragma GCC unroll 8
        for (int i = 0; i < K; ++i) in[i] = Ops::load(x + at + i * apart);
        return;
    }
    for (int i = 0; i < K; ++i) {
        const int64_t from = at + i * apart;
        const int64_t left = length - from;
        in[i] = left >= K ? Ops::load(x + from)
              : left > 0  ? Ops::loadFirst(x + from, static_cast<int32_t>(left))
                          : Ops::zero();
    }
}

// Stream p's copy: row t holds its elements t, t + S, ..., t + (kLanes-1)*S.
// Elements past the stream (its last lane's end) read as zeros; they feed
// only outputs past nOut.
QL_LANES_INLINE void transposeStream(const double *stream, int32_t length, int32_t span,
                                     int32_t rows, double *copy) {
    using V = typename Ops::V;
    constexpr int K = Ops::kLanes;
    for (int32_t t = 0; t < rows; t += K) {
        V in[K], out[K];
        loadApart(stream, t, span, length, in);
        Ops::transpose(in, out);
        #pragma GCC unroll 8
        for (int k = 0; k < K; ++k) Ops::store(copy + static_cast<ptrdiff_t>(t + k) * K, out[k]);
    }
}

// Every phase's copy straight from the block's linear samples, for D
// dividing the lane count: row t of phase p's copy holds linear samples
// (t + i*S)*D + p, lane i. kLanes consecutive samples from each of the
// kLanes places, transposed, are kLanes/D rows of all D phases.
template <int D>
QL_LANES_INLINE void transposeLinear(const LaneBlock &b, int32_t span, int32_t rows, double *copy) {
    using V = typename Ops::V;
    constexpr int K = Ops::kLanes;
    constexpr int kPer = K / D;
    const double *x = b.linear;
    const int64_t count = b.linearCount;
    for (int32_t t = 0; t < rows; t += kPer) {
        V in[K], out[K];
        loadApart(x, static_cast<int64_t>(t) * D, static_cast<int64_t>(span) * D, count, in);
        Ops::transpose(in, out);
        #pragma GCC unroll 8
        for (int c = 0; c < K; ++c)
            Ops::store(copy + (static_cast<ptrdiff_t>(c % D) * rows + t + c / D) * K, out[c]);
    }
}

// The linear form: real-real blocks the transposed form takes, with D
// dividing the lane count (the copies then need no streams) and every
// phase's copy fitting at once. Not D = 8: each transposition there feeds
// eight copies a row each, and it ran slower than the streams.
QL_LANES_INLINE bool linearFits(const LaneBlock &b) {
    return b.decimation >= 1 && b.decimation < Ops::kLanes && Ops::kLanes % b.decimation == 0 &&
           transposedFits(b) && transposedRows(b) * b.decimation <= kTransposedRows;
}

// Phase p's rows added to the lanes of the outputs o .. o+K-1 of each lane,
// from that phase's copy.
QL_LANES_INLINE void transposedPhase(const LaneBlock &b, const double *phaseCopy, int32_t p,
                                     int32_t o, typename Ops::V *acc) {
    using V = typename Ops::V;
    constexpr int K = Ops::kLanes;
    const int32_t m = b.rows;
    const double *window = phaseCopy + static_cast<ptrdiff_t>(m - 1 + o) * K;
    const double *a = b.coeffRe + static_cast<ptrdiff_t>(p) * m;
    for (int32_t r = 0; r < m; ++r) {
        const V ca = Ops::broadcast(a + r);
        const double *xr = window - static_cast<ptrdiff_t>(r) * K;
        #pragma GCC unroll 8
        for (int j = 0; j < K; ++j) acc[j] = Ops::add(acc[j], Ops::mul(ca, Ops::load(xr + j * K)));
    }
}

// Output nOut-1, the one a call may leave unfinished, after phase p: kept
// when this group holds its row.
QL_LANES_INLINE void transposedTail(const LaneBlock &b, int32_t span, int32_t o, int32_t p,
                                    const typename Ops::V *acc) {
    constexpr int K = Ops::kLanes;
    const int32_t tailRow = (b.outputs - 1) % span, tailLane = (b.outputs - 1) / span;
    if (p + 1 == b.tailPhases && tailRow >= o && tailRow < o + K) {
        alignas(64) double lanes[K];
        Ops::store(lanes, acc[tailRow - o]);
        *b.tailRe = lanes[tailLane];
    }
}

// Back to consecutive outputs: lane i's outputs from o go to i*S + o, only
// those below (i+1)*S, so no lane's store reaches the next lane's outputs.
QL_LANES_INLINE void transposedStore(const LaneBlock &b, int32_t span, int32_t o,
                                     const typename Ops::V *acc) {
    using V = typename Ops::V;
    constexpr int K = Ops::kLanes;
    V out[K];
    Ops::transpose(acc, out);
    const int32_t count = span - o < K ? span - o : K;
    #pragma GCC unroll 8
    for (int i = 0; i < K; ++i) {
        double *dst = b.resultRe + static_cast<ptrdiff_t>(i) * span + o;
        if (count == K) Ops::store(dst, out[i]);
        else Ops::storeFirst(dst, out[i], count);
    }
}

// From the block's linear samples: every phase's copy first, then each
// group of lanes through all phases.
QL_LANES_TARGET void runTransposedLinear(const LaneBlock &b, Prefetcher &pf) {
    using V = typename Ops::V;
    constexpr int K = Ops::kLanes;
    const int32_t span = transposedSpan(b);
    const int32_t rows = transposedRows(b);
    alignas(64) double copy[kTransposedRows * K];
    switch (b.decimation) {
    case 1: transposeLinear<1>(b, span, rows, copy); break;
    case 2: transposeLinear<2>(b, span, rows, copy); break;
    default: transposeLinear<4>(b, span, rows, copy); break;
    }
    for (int32_t o = 0; o < span; o += K) {
        V acc[K];
        #pragma GCC unroll 8
        for (int j = 0; j < K; ++j) acc[j] = Ops::zero();
        for (int32_t p = 0; p < b.decimation; ++p) {
            pf.some();
            if (o == 0 && p == b.firstPhase) acc[0] = Ops::withFirstLane(acc[0], b.firstRe);
            transposedPhase(b, copy + static_cast<ptrdiff_t>(p) * rows * K, p, o, acc);
            transposedTail(b, span, o, p, acc);
        }
        transposedStore(b, span, o, acc);
    }
}

// From the streams: one phase's copy at a time, every group of lanes
// through it; the groups' sums wait in memory from one phase to the next.
QL_LANES_TARGET void runTransposedStreams(const LaneBlock &b, Prefetcher &pf) {
    using V = typename Ops::V;
    constexpr int K = Ops::kLanes;
    const int32_t span = transposedSpan(b);
    const int32_t rows = transposedRows(b);
    alignas(64) double copy[kTransposedRows * K];
    alignas(64) double sums[kTransposedSums];
    for (int32_t p = 0; p < b.decimation; ++p) {
        const double *stream = b.streamRe + static_cast<ptrdiff_t>(p) * b.streamStride;
        transposeStream(stream, b.streamStride, span, rows, copy);
        for (int32_t o = 0; o < span; o += K) {
            double *groupSums = sums + static_cast<ptrdiff_t>(o) * K;
            V acc[K];
            #pragma GCC unroll 8
            for (int j = 0; j < K; ++j) acc[j] = p == 0 ? Ops::zero() : Ops::load(groupSums + j * K);
            pf.some();
            if (o == 0 && p == b.firstPhase) acc[0] = Ops::withFirstLane(acc[0], b.firstRe);
            transposedPhase(b, copy, p, o, acc);
            transposedTail(b, span, o, p, acc);
            if (p + 1 < b.decimation) {
                #pragma GCC unroll 8
                for (int j = 0; j < K; ++j) Ops::store(groupSums + j * K, acc[j]);
            } else {
                transposedStore(b, span, o, acc);
            }
        }
    }
}
#endif

QL_LANES_TARGET bool readsLinear(LaneVariant variant, const LaneBlock &b) {
#if defined(QL_LANES_TRANSPOSED)
    return variant == LANES_REAL_REAL && linearFits(b);
#else
    (void)variant;
    (void)b;
    return false;
#endif
}

QL_LANES_TARGET void runLaneBlock(LaneVariant variant, const LaneBlock &b) {
    // Real-real keeps more vectors in flight: it has half the accumulators.
    const int32_t maxGroup = variant == LANES_REAL_REAL          ? Ops::kMaxGroupReal
                             : variant == LANES_COMPLEX_COMPLEX ? Ops::kMaxGroupComplexComplex
                                                                : Ops::kMaxGroupComplex;
    Prefetcher pf{b.prefetch, b.prefetchCount, b.prefetchStep, 0, 0};
    if (b.prefetch != nullptr && b.prefetchCount > 0) {
        const int32_t groups = (b.outputs + maxGroup * Ops::kLanes - 1) / (maxGroup * Ops::kLanes);
        const int32_t requests = (b.prefetchCount + b.prefetchStep - 1) / b.prefetchStep;
        const int32_t phases = groups * (b.phaseEnd - b.phaseBegin);
        pf.perPhase = (requests + phases - 1) / phases;
    }
#if defined(QL_LANES_TRANSPOSED)
    if (variant == LANES_REAL_REAL && transposedFits(b)) {
        if (b.linear != nullptr) runTransposedLinear(b, pf);
        else runTransposedStreams(b, pf);
        return;
    }
#endif
    int32_t o = 0;
    while (o < b.outputs) {
        int32_t vectors = (b.outputs - o + Ops::kLanes - 1) / Ops::kLanes;
        if (vectors > maxGroup) vectors = maxGroup;
        switch (vectors) {
        case 1: runGroup<1>(variant, b, o, pf); break;
        case 2: runGroup<2>(variant, b, o, pf); break;
        case 3: runGroup<3>(variant, b, o, pf); break;
        case 4: runGroup<4>(variant, b, o, pf); break;
        case 5: runGroup<5>(variant, b, o, pf); break;
        case 6: runGroup<6>(variant, b, o, pf); break;
        case 7: runGroup<7>(variant, b, o, pf); break;
        default: runGroup<8>(variant, b, o, pf); break;
        }
        o += vectors * Ops::kLanes;
    }
}

// ---- moving the frame into the streams ---------------------------------------

// Splits W vectors holding W*kLanes consecutive doubles into W columns:
// column q gets the elements q, q + W, q + 2W, ... Each level takes the even
// and the odd elements of the sequence apart; the columns of the evens are
// the even columns of the whole.
template <int W>
QL_LANES_INLINE void splitVectors(const typename Ops::V *v, typename Ops::V *columns) {
    if constexpr (W == 1) {
        columns[0] = v[0];
    } else {
        typename Ops::V e[W / 2], o[W / 2], ce[W / 2], co[W / 2];
        #pragma GCC unroll 8
        for (int i = 0; i < W / 2; ++i) {
            e[i] = Ops::evens(v[2 * i], v[2 * i + 1]);
            o[i] = Ops::odds(v[2 * i], v[2 * i + 1]);
        }
        splitVectors<W / 2>(e, ce);
        splitVectors<W / 2>(o, co);
        #pragma GCC unroll 8
        for (int q = 0; q < W / 2; ++q) {
            columns[2 * q] = ce[q];
            columns[2 * q + 1] = co[q];
        }
    }
}

// How far ahead (doubles) the split asks for its input: the frame usually
// comes from memory.
constexpr int32_t kSplitPrefetch = 512;

template <int W>
QL_LANES_INLINE int32_t splitRows(const double *x, int32_t rows, double *const *columns) {
    double *col[W];
    #pragma GCC unroll 8
    for (int q = 0; q < W; ++q) col[q] = columns[q];
    int32_t g = 0;
    for (; g + Ops::kLanes <= rows; g += Ops::kLanes, x += W * Ops::kLanes) {
        #pragma GCC unroll 8
        for (int i = 0; i < W * Ops::kLanes; i += 8) __builtin_prefetch(x + kSplitPrefetch + i);
        typename Ops::V v[W], s[W];
        #pragma GCC unroll 8
        for (int i = 0; i < W; ++i) v[i] = Ops::load(x + i * Ops::kLanes);
        splitVectors<W>(v, s);
        #pragma GCC unroll 8
        for (int q = 0; q < W; ++q) Ops::store(col[q] + g, s[q]);
    }
    return g;
}

QL_LANES_TARGET int32_t splitColumns(const double *x, int32_t width, int32_t rows,
                                     double *const *columns) {
    switch (width) {
    case 1: return splitRows<1>(x, rows, columns);
    case 2: return splitRows<2>(x, rows, columns);
    case 4: return splitRows<4>(x, rows, columns);
    case 8: return splitRows<8>(x, rows, columns);
    default: return 0;
    }
}

// The differences from the expected addresses are ORed together, a vector
// of pointers at a time in four independent chains, so the loop has no
// branch.
QL_LANES_TARGET bool evenlySpaced(const void *const *in, int32_t count, uintptr_t step) {
    if (count < 1) return false;
    typedef uintptr_t A __attribute__((vector_size(sizeof(typename Ops::V))));
    constexpr int32_t kPer = static_cast<int32_t>(sizeof(A) / sizeof(uintptr_t));
    constexpr int32_t kChains = 4;
    const uintptr_t start = reinterpret_cast<uintptr_t>(in[0]);
    uintptr_t any = 0;
    int32_t s = 0;
    if (count >= kPer) {
        A expected[kChains], diff[kChains];
        for (int32_t i = 0; i < kPer; ++i) expected[0][i] = start + static_cast<uintptr_t>(i) * step;
        const A zero = expected[0] - expected[0];
        const A vectorStep = zero + static_cast<uintptr_t>(kPer) * step;
        #pragma GCC unroll 4
        for (int32_t k = 0; k < kChains; ++k) {
            if (k > 0) expected[k] = expected[k - 1] + vectorStep;
            diff[k] = zero;
        }
        const A advance = vectorStep * static_cast<uintptr_t>(kChains);
        for (; s + kPer * kChains <= count; s += kPer * kChains) {
            #pragma GCC unroll 4
            for (int32_t k = 0; k < kChains; ++k) {
                A got;
                memcpy(&got, in + s + k * kPer, sizeof got);
                diff[k] |= got - expected[k];
                expected[k] += advance;
            }
        }
        for (; s + kPer <= count; s += kPer) {
            A got;
            memcpy(&got, in + s, sizeof got);
            diff[0] |= got - expected[0];
            expected[0] += vectorStep;
        }
        const A all = (diff[0] | diff[1]) | (diff[2] | diff[3]);
        for (int32_t i = 0; i < kPer; ++i) any |= all[i];
    }
    for (; s < count; ++s)
        any |= reinterpret_cast<uintptr_t>(in[s]) - (start + static_cast<uintptr_t>(s) * step);
    return any == 0;
}
