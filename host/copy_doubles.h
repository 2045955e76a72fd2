// copy_doubles.h - the copy of a run of doubles that the block and the host
// use for frames, delay lines and outputs.
//
// Some C libraries copy a few KiB and up with the processor's string move.
// On some cores that move runs an order of magnitude slower when the
// destination lies less than 32 bytes past the source, counted modulo
// 4 KiB (quenlatro_bench's Copy/ cases on an AMD EPYC of family 25: 128 KiB
// in 44.5 us at 16 bytes, 2.6 us at 0 or 64; this copy 2.6 us at all three).
// Ports, work vectors and frames lie wherever their allocators put them, so
// up to 64 bytes past the source (with a margin), and for a few doubles,
// where the call would cost more than the copy, these copies move 16 bytes
// at a time themselves; elsewhere the library's copy, which is faster for
// runs in the first-level cache.
#ifndef QUENLATRO_HOST_COPY_DOUBLES_H
#define QUENLATRO_HOST_COPY_DOUBLES_H

#include <stddef.h>
#include <stdint.h>
#include <string.h>
#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace quenlatro {

// Copies count doubles from `from` to `to`; the two runs do not overlap.
inline void copyDoubles(double *to, const double *from, ptrdiff_t count) {
#if defined(__SSE2__)
    constexpr ptrdiff_t kShort = 8;
    constexpr uintptr_t kPage = 4096, kNear = 64;
    const uintptr_t ahead =
        (reinterpret_cast<uintptr_t>(to) - reinterpret_cast<uintptr_t>(from)) % kPage;
    if (count > kShort && (ahead == 0 || ahead >= kNear)) {
        memcpy(to, from, sizeof(double) * static_cast<size_t>(count));
        return;
    }
    ptrdiff_t i = 0;
    for (; i + 8 <= count; i += 8) {
        __m128d a = _mm_loadu_pd(from + i), b = _mm_loadu_pd(from + i + 2);
        __m128d c = _mm_loadu_pd(from + i + 4), d = _mm_loadu_pd(from + i + 6);
#if defined(__GNUC__) || defined(__clang__)
        // Keeps the loop a loop: the compiler would turn it back into the
        // library's copy.
        __asm__("" : "+x"(a), "+x"(b), "+x"(c), "+x"(d));
#endif
        _mm_storeu_pd(to + i, a);
        _mm_storeu_pd(to + i + 2, b);
        _mm_storeu_pd(to + i + 4, c);
        _mm_storeu_pd(to + i + 6, d);
    }
    for (; i + 2 <= count; i += 2) _mm_storeu_pd(to + i, _mm_loadu_pd(from + i));
    if (i < count) to[i] = from[i];
#else
    if (count > 0) memcpy(to, from, sizeof(double) * static_cast<size_t>(count));
#endif
}

}  // namespace quenlatro

#endif  // QUENLATRO_HOST_COPY_DOUBLES_H
