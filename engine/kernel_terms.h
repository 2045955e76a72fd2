// kernel_terms.h - one tap's term added to the running sum, for each
// combination of input and coefficient complexity: the single definition of
// the arithmetic both kernels perform, so the plain kernel and every lane
// width round the same operations in the same order.
//
// T is double (the plain kernel) or a vector of doubles (a lane core, where
// each lane holds its own output sample). Every product and every sum is
// rounded on its own: the builds turn off fused multiply-add.
//
//   re, im   the running sum (im unused for a real output)
//   a, b     the tap's real and imaginary coefficient (b unused for real taps)
//   xr, xi   the input sample's real and imaginary part (xi unused for real input)
#ifndef QUENLATRO_ENGINE_KERNEL_TERMS_H
#define QUENLATRO_ENGINE_KERNEL_TERMS_H

namespace quenlatro {

#define QL_TERM_INLINE inline __attribute__((always_inline))

template <bool ComplexInput, bool ComplexCoeffs>
struct Term;

// Real input, real coefficients: sum + a*x.
template <>
struct Term<false, false> {
    template <class T>
    static QL_TERM_INLINE void add(T &re, T &, const T &a, const T &, const T &xr, const T &) {
        re = re + a * xr;
    }
};

// Real input, complex coefficients: each part of the sum takes its own
// coefficient times the sample.
template <>
struct Term<false, true> {
    template <class T>
    static QL_TERM_INLINE void add(T &re, T &im, const T &a, const T &b, const T &xr, const T &) {
        re = re + a * xr;
        im = im + b * xr;
    }
};

// Complex input, real coefficients: each part of the sample times the tap.
template <>
struct Term<true, false> {
    template <class T>
    static QL_TERM_INLINE void add(T &re, T &im, const T &a, const T &, const T &xr, const T &xi) {
        re = re + a * xr;
        im = im + a * xi;
    }
};

// Complex by complex: the complete difference (real part) or sum (imaginary
// part) of the two products is formed first, then added.
template <>
struct Term<true, true> {
    template <class T>
    static QL_TERM_INLINE void add(T &re, T &im, const T &a, const T &b, const T &xr, const T &xi) {
        re = re + (a * xr - b * xi);
        im = im + (a * xi + b * xr);
    }
};

#undef QL_TERM_INLINE

}  // namespace quenlatro

#endif  // QUENLATRO_ENGINE_KERNEL_TERMS_H
