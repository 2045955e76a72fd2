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

template <int J>
QL_LANES_INLINE void groupRealReal(const LaneBlock &b, int32_t o) {
    typename Ops::V acc[J];
    #pragma GCC unroll 8
    for (int j = 0; j < J; ++j) acc[j] = Ops::zero();
    const int32_t m = b.rows;
    for (int32_t p = 0; p < b.decimation; ++p) {
        if (o == 0 && p == b.firstPhase) acc[0] = Ops::withFirstLane(acc[0], b.firstRe);
        const double *x = b.streamRe + static_cast<ptrdiff_t>(p) * b.streamStride + (m - 1) + o;
        const double *a = b.coeffRe + static_cast<ptrdiff_t>(p) * m;
        for (int32_t r = 0; r < m; ++r) {
            const typename Ops::V ca = Ops::broadcast(a + r);
            const double *xr = x - r;
            #pragma GCC unroll 8
            for (int j = 0; j < J; ++j)
                acc[j] = Ops::add(acc[j], Ops::mul(ca, Ops::load(xr + j * Ops::kLanes)));
        }
        if (p + 1 == b.tailPhases && o + J * Ops::kLanes >= b.outputs) keepTail<J>(b, o, acc, b.tailRe);
    }
    #pragma GCC unroll 8
    for (int j = 0; j < J; ++j) Ops::store(b.resultRe + o + j * Ops::kLanes, acc[j]);
}

template <int J>
QL_LANES_INLINE void groupRealComplex(const LaneBlock &b, int32_t o) {
    typename Ops::V re[J], im[J];
    #pragma GCC unroll 8
    for (int j = 0; j < J; ++j) re[j] = im[j] = Ops::zero();
    const int32_t m = b.rows;
    for (int32_t p = 0; p < b.decimation; ++p) {
        if (o == 0 && p == b.firstPhase) {
            re[0] = Ops::withFirstLane(re[0], b.firstRe);
            im[0] = Ops::withFirstLane(im[0], b.firstIm);
        }
        const double *x = b.streamRe + static_cast<ptrdiff_t>(p) * b.streamStride + (m - 1) + o;
        const double *a = b.coeffRe + static_cast<ptrdiff_t>(p) * m;
        const double *c = b.coeffIm + static_cast<ptrdiff_t>(p) * m;
        for (int32_t r = 0; r < m; ++r) {
            const typename Ops::V ca = Ops::broadcast(a + r);
            const typename Ops::V cb = Ops::broadcast(c + r);
            const double *xr = x - r;
            #pragma GCC unroll 8
            for (int j = 0; j < J; ++j) {
                const typename Ops::V v = Ops::load(xr + j * Ops::kLanes);
                re[j] = Ops::add(re[j], Ops::mul(ca, v));
                im[j] = Ops::add(im[j], Ops::mul(cb, v));
            }
        }
        if (p + 1 == b.tailPhases && o + J * Ops::kLanes >= b.outputs) {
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
QL_LANES_INLINE void groupComplexReal(const LaneBlock &b, int32_t o) {
    typename Ops::V re[J], im[J];
    #pragma GCC unroll 8
    for (int j = 0; j < J; ++j) re[j] = im[j] = Ops::zero();
    const int32_t m = b.rows;
    for (int32_t p = 0; p < b.decimation; ++p) {
        if (o == 0 && p == b.firstPhase) {
            re[0] = Ops::withFirstLane(re[0], b.firstRe);
            im[0] = Ops::withFirstLane(im[0], b.firstIm);
        }
        const ptrdiff_t at = static_cast<ptrdiff_t>(p) * b.streamStride + (m - 1) + o;
        const double *xre = b.streamRe + at;
        const double *xim = b.streamIm + at;
        const double *a = b.coeffRe + static_cast<ptrdiff_t>(p) * m;
        for (int32_t r = 0; r < m; ++r) {
            const typename Ops::V ca = Ops::broadcast(a + r);
            #pragma GCC unroll 8
            for (int j = 0; j < J; ++j) {
                re[j] = Ops::add(re[j], Ops::mul(ca, Ops::load(xre - r + j * Ops::kLanes)));
                im[j] = Ops::add(im[j], Ops::mul(ca, Ops::load(xim - r + j * Ops::kLanes)));
            }
        }
        if (p + 1 == b.tailPhases && o + J * Ops::kLanes >= b.outputs) {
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
QL_LANES_INLINE void groupComplexComplex(const LaneBlock &b, int32_t o) {
    typename Ops::V re[J], im[J];
    #pragma GCC unroll 8
    for (int j = 0; j < J; ++j) re[j] = im[j] = Ops::zero();
    const int32_t m = b.rows;
    for (int32_t p = 0; p < b.decimation; ++p) {
        if (o == 0 && p == b.firstPhase) {
            re[0] = Ops::withFirstLane(re[0], b.firstRe);
            im[0] = Ops::withFirstLane(im[0], b.firstIm);
        }
        const ptrdiff_t at = static_cast<ptrdiff_t>(p) * b.streamStride + (m - 1) + o;
        const double *xre = b.streamRe + at;
        const double *xim = b.streamIm + at;
        const double *a = b.coeffRe + static_cast<ptrdiff_t>(p) * m;
        const double *c = b.coeffIm + static_cast<ptrdiff_t>(p) * m;
        for (int32_t r = 0; r < m; ++r) {
            const typename Ops::V ca = Ops::broadcast(a + r);
            const typename Ops::V cb = Ops::broadcast(c + r);
            #pragma GCC unroll 8
            for (int j = 0; j < J; ++j) {
                const typename Ops::V vr = Ops::load(xre - r + j * Ops::kLanes);
                const typename Ops::V vi = Ops::load(xim - r + j * Ops::kLanes);
                re[j] = Ops::add(re[j], Ops::sub(Ops::mul(ca, vr), Ops::mul(cb, vi)));
                im[j] = Ops::add(im[j], Ops::add(Ops::mul(ca, vi), Ops::mul(cb, vr)));
            }
        }
        if (p + 1 == b.tailPhases && o + J * Ops::kLanes >= b.outputs) {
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
QL_LANES_INLINE void runGroup(LaneVariant variant, const LaneBlock &b, int32_t o) {
    switch (variant) {
    case LANES_REAL_REAL: groupRealReal<J>(b, o); break;
    case LANES_REAL_COMPLEX: groupRealComplex<J>(b, o); break;
    case LANES_COMPLEX_REAL: groupComplexReal<J>(b, o); break;
    case LANES_COMPLEX_COMPLEX: groupComplexComplex<J>(b, o); break;
    }
}

QL_LANES_TARGET void runLaneBlock(LaneVariant variant, const LaneBlock &b) {
    // Real-real keeps more vectors in flight: it has half the accumulators.
    const int32_t maxGroup = variant == LANES_REAL_REAL ? Ops::kMaxGroupReal : Ops::kMaxGroupComplex;
    int32_t o = 0;
    while (o < b.outputs) {
        int32_t vectors = (b.outputs - o + Ops::kLanes - 1) / Ops::kLanes;
        if (vectors > maxGroup) vectors = maxGroup;
        switch (vectors) {
        case 1: runGroup<1>(variant, b, o); break;
        case 2: runGroup<2>(variant, b, o); break;
        case 3: runGroup<3>(variant, b, o); break;
        case 4: runGroup<4>(variant, b, o); break;
        case 5: runGroup<5>(variant, b, o); break;
        case 6: runGroup<6>(variant, b, o); break;
        case 7: runGroup<7>(variant, b, o); break;
        default: runGroup<8>(variant, b, o); break;
        }
        o += vectors * Ops::kLanes;
    }
}
