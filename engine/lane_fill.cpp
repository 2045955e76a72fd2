// lane_fill.cpp - the driver's fills: a channel's linear samples into
// polyphase streams or a linear copy (lane_fill.h).
#include "engine/lane_fill.h"

#include <stddef.h>
#include <string.h>

#include "host/copy_doubles.h"

namespace quenlatro {

namespace {

// The history part of the linear samples first .. first + count - 1 (those
// below L), in order: the circular line holds it in at most two straight
// segments, from the right position to the end and from the start. Calls
// visit(segment, samples) for each.
template <typename Visit>
void forHistory(const ChannelSignal &sig, int32_t first, int32_t count, Visit visit) {
    if (first >= sig.lineLength) return;
    const int32_t id = sig.complex ? 2 : 1;
    int32_t pos = sig.oldest + first;
    if (pos >= sig.lineLength) pos -= sig.lineLength;
    int32_t want = sig.lineLength - first < count ? sig.lineLength - first : count;
    while (want > 0) {
        const int32_t run = sig.lineLength - pos < want ? sig.lineLength - pos : want;
        visit(sig.line + static_cast<ptrdiff_t>(pos) * id, run);
        want -= run;
        pos = 0;
    }
}

// How far ahead (doubles) the fill asks for the input array: the frame
// usually comes from memory, and single-double loads alone keep too few
// cache-line fetches in flight.
constexpr int32_t kPrefetchAhead = 512;

// Whole vectors of rows of D*ID doubles, `pitch` doubles apart, into the D
// streams: row g is element g of every stream, its doubles going in turn
// to the streams of real and (complex input) imaginary parts. Rows of up
// to 15 doubles stored one after another go through the core's column
// split where they are narrower than its tilesFrom or not a whole number
// of tiles wide (3, 5, 6, 7, 9, 10, 11, 13, 14 and 15 doubles with tiles of
// 4); others through
// its tiles, up to 64 columns at a time, a width that is not a multiple of
// the lanes with a last tile that overlaps the one before (its columns are
// written twice, with the same values), so every stream is written in
// whole vectors. Returns the rows copied; the caller copies the rest one
// by one.
constexpr int32_t kTileColumns = 64;
constexpr int32_t kMostColumns = 15;  // the widest rows the column split takes

int32_t splitWholeRows(const LaneCore &core, const double *x, int32_t pitch, int32_t d, int32_t id,
                       int32_t rows, int32_t stride, double *re, double *im) {
    const int32_t width = d * id;
    const int32_t k = core.splitLanes;
    if (pitch == width && width <= kMostColumns && (width < core.tilesFrom || width % k != 0)) {
        double *columns[kMostColumns];
        for (int32_t c = 0; c < width; ++c)
            columns[c] = (id == 2 && (c & 1) != 0 ? im : re) + static_cast<ptrdiff_t>(c / id) * stride;
        return core.splitColumns(x, width, rows, columns);
    }
    if (width < k || rows < k) return 0;
    int32_t done = 0;
    for (int32_t c0 = 0; c0 < width;) {
        int32_t count = (width - c0 < kTileColumns ? width - c0 : kTileColumns) / k * k;
        if (count == 0) {  // fewer than the lanes left: the last k columns
            c0 = width - k;
            count = k;
        }
        // With id 2, c0 is even: so are count, k and the width.
        const ptrdiff_t at = static_cast<ptrdiff_t>(c0 / id) * stride;
        done = core.splitTiles(x + c0, pitch, rows, count, id, stride, re + at,
                               id == 2 ? im + at : nullptr);
        c0 += count;
    }
    return done;
}

// splitWholeRows, and the rows left past its last whole vector in one more
// split that starts far enough back to take them whole: the rows it takes
// again get the same values. Rows only copy one by one when there are too
// few for a split at all.
int32_t splitRows(const LaneCore &core, const double *x, int32_t pitch, int32_t d, int32_t id,
                  int32_t rows, int32_t stride, double *re, double *im) {
    const int32_t done = splitWholeRows(core, x, pitch, d, id, rows, stride, re, im);
    if (done == 0 || done == rows) return done;
    const int32_t k = core.splitLanes;
    const int32_t back = (rows - done + k - 1) / k * k;
    if (back > rows) return done;
    const int32_t from = rows - back;
    const int32_t again = splitWholeRows(core, x + static_cast<ptrdiff_t>(from) * pitch, pitch, d, id,
                                         back, stride, re + from, id == 2 ? im + from : im);
    return again == back ? rows : done;
}

// The zeros after a stream's last element that the block's last lanes read
// (count, fewer than a vector's lanes). Eight, which every stride leaves
// room for, go as one fixed-size store the compiler writes inline; a loop
// of count became a call of the library's memset for each stream.
inline void zeroPadding(double *p, int32_t count) {
    if (count > 0) memset(p, 0, 8 * sizeof(double));
}

// Whole groups of D consecutive samples of one array (ID doubles each) into
// D streams: sample q of group g goes to element g of stream q. The core
// splits whole vectors of groups; the rest go one by one. DF is D when
// known here (the group is then unrolled), else 0 and d is used.
template <int ID, int DF>
void fillGroups(const LaneCore &core, const double *x, int32_t d, int32_t groups, int32_t stride,
                double *re, double *im) {
    const int32_t dd = DF > 0 ? DF : d;
    int32_t g = splitRows(core, x, dd * ID, dd, ID, groups, stride, re, im);
    x += static_cast<ptrdiff_t>(g) * dd * ID;
    // One request per cache line of input (8 doubles), or per group.
    const int32_t every = DF > 0 && DF * ID < 8 ? 8 / (DF * ID) : 1;
    for (; g < groups; ++g, x += dd * ID) {
        if (every == 1 || g % every == 0) __builtin_prefetch(x + kPrefetchAhead);
        #pragma GCC unroll 8
        for (int32_t q = 0; q < dd; ++q) {
            re[q * stride + g] = x[q * ID];
            if (ID == 2) im[q * stride + g] = x[q * ID + 1];
        }
    }
}

// Samples of one array (ID doubles each) into the streams at linear
// offsets k .. k + count - 1 (offset k is element k / D of stream k % D):
// up to the next whole group one by one, then whole groups, then the rest.
// DF is D when known here (the divisions are then shifts), else 0.
template <int ID, int DF>
void fillRun(const LaneCore &core, const double *x, int32_t k, int32_t count, int32_t d,
             int32_t stride, double *re, double *im) {
    const int32_t dd = DF > 0 ? DF : d;
    int32_t j = 0, q = k % dd, e = k / dd;
    for (; j < count && q != 0; ++j, x += ID) {
        re[q * stride + e] = x[0];
        if (ID == 2) im[q * stride + e] = x[1];
        if (++q == dd) {
            q = 0;
            ++e;
        }
    }
    const int32_t groups = (count - j) / dd;
    fillGroups<ID, DF>(core, x, dd, groups, stride, re + e, im + e);
    x += static_cast<ptrdiff_t>(groups) * dd * ID;
    j += groups * dd;
    e += groups;
    for (; j < count; ++j, x += ID) {  // the last, partial group
        re[q * stride + e] = x[0];
        if (ID == 2) im[q * stride + e] = x[1];
        ++q;
    }
}

// A FillStreams for ID doubles a sample and DF phases (0: any, d).
template <int ID, int DF>
void fillStreamsOf(const LaneCore &core, const ChannelSignal &sig, int32_t first, int32_t d,
                   int32_t t, int32_t available, int32_t stride, int32_t padding, double *re,
                   double *im) {
    const int32_t dd = DF > 0 ? DF : d;
    const int32_t count = dd * t < available ? dd * t : available;
    int32_t k = 0;
    forHistory(sig, first, count, [&](const double *segment, int32_t run) {
        fillRun<ID, DF>(core, segment, k, run, dd, stride, re, im);
        k += run;
    });
    const int32_t i = first + k;
    // Frame part. Stored as one array: read in arrival order, a whole
    // group of D samples (one per stream) at a time.
    const int32_t rest = count - k;
    if (sig.contiguous != nullptr && rest > 0) {
        fillRun<ID, DF>(core, sig.contiguous + static_cast<ptrdiff_t>(i - sig.lineLength) * ID, k,
                        rest, dd, stride, re, im);
    } else {
        // Otherwise in arrival order, through the element pointers: each
        // sample goes to the next stream.
        const void *const *in = sig.frame + (i - sig.lineLength);
        int32_t p = k % dd, e = k / dd;
        for (int32_t j = 0; j < rest; ++j) {
            const double *x = static_cast<const double *>(in[j]);
            re[p * stride + e] = x[0];
            if (ID == 2) im[p * stride + e] = x[1];
            if (++p == dd) {
                p = 0;
                ++e;
            }
        }
    }
    for (int32_t off = count; off < dd * t; ++off) {  // past the frame's end
        re[(off % dd) * stride + off / dd] = 0.0;
        if (ID == 2) im[(off % dd) * stride + off / dd] = 0.0;
    }
    for (int32_t p = 0; p < dd; ++p) {
        zeroPadding(re + static_cast<ptrdiff_t>(p) * stride + t, padding);
        if (ID == 2) zeroPadding(im + static_cast<ptrdiff_t>(p) * stride + t, padding);
    }
}

}  // namespace

void fillStreams(const LaneCore &core, const ChannelSignal &sig, int32_t first, int32_t d,
                 int32_t t, int32_t available, int32_t stride, int32_t padding, double *re,
                 double *im) {
    // D of 2, 4 and 8 get their own copies, with the groups unrolled.
    const auto fill = [&](auto of) {
        of(core, sig, first, d, t, available, stride, padding, re, im);
    };
    if (sig.complex) {
        switch (d) {
        case 2: return fill(fillStreamsOf<2, 2>);
        case 4: return fill(fillStreamsOf<2, 4>);
        case 8: return fill(fillStreamsOf<2, 8>);
        default: return fill(fillStreamsOf<2, 0>);
        }
    }
    switch (d) {
    case 2: return fill(fillStreamsOf<1, 2>);
    case 4: return fill(fillStreamsOf<1, 4>);
    case 8: return fill(fillStreamsOf<1, 8>);
    default: return fill(fillStreamsOf<1, 0>);
    }
}

// History from the circular line (at most two straight segments), then the
// frame, read as one array or through the element pointers.
void stageSamples(const ChannelSignal &sig, int32_t first, int32_t count, double *to) {
    const int32_t id = sig.complex ? 2 : 1;
    int32_t k = 0;
    forHistory(sig, first, count, [&](const double *segment, int32_t run) {
        copyDoubles(to, segment, static_cast<ptrdiff_t>(id) * run);
        to += static_cast<ptrdiff_t>(run) * id;
        k += run;
    });
    const int32_t i = first + k;
    const int32_t rest = count - k;
    if (rest > 0 && sig.contiguous != nullptr) {
        copyDoubles(to, sig.contiguous + static_cast<ptrdiff_t>(i - sig.lineLength) * id,
                    static_cast<ptrdiff_t>(id) * rest);
    } else if (rest > 0) {
        const void *const *in = sig.frame + (i - sig.lineLength);
        for (int32_t j = 0; j < rest; ++j) {
            const double *x = static_cast<const double *>(in[j]);
            to[j * id] = x[0];
            if (id == 2) to[j * id + 1] = x[1];
        }
    }
}

void fillStaged(const LaneCore &core, const ChannelSignal &sig, int32_t first, int32_t d,
                int32_t t, int32_t available, int32_t stride, double *re, double *im,
                double *stage) {
    const int32_t id = sig.complex ? 2 : 1;
    const int32_t total = d * stride;                 // samples the streams hold
    const int32_t count = d * t < available ? d * t : available;
    stageSamples(sig, first, count, stage);
    memset(stage + static_cast<ptrdiff_t>(count) * id, 0, sizeof(double) * id * (total - count));

    // Row g of the copy (D samples) is element g of every stream.
    const int32_t width = d * id;
    int32_t g = splitRows(core, stage, width, d, id, stride, stride, re, im);
    for (; g < stride; ++g) {
        const double *row = stage + static_cast<ptrdiff_t>(g) * width;
        for (int32_t q = 0; q < d; ++q) {
            re[q * stride + g] = row[q * id];
            if (id == 2) im[q * stride + g] = row[q * id + 1];
        }
    }
}

namespace {

// The straight stretch of the linear signal that holds sample s: the
// history from the oldest sample to the line's end, the rest of the
// history from the line's start, or the frame when it is one array. Sets
// where sample s is stored and the stretch's end (a linear index); false
// where sample s is in none (a frame stored element by element, or past
// `end`).
template <int ID>
inline bool stretchOf(const ChannelSignal &sig, int64_t s, int32_t end, const double *&at,
                      int64_t &stretchEnd) {
    const int32_t l = sig.lineLength;
    const int64_t wrap = l - sig.oldest;  // linear index of line position 0
    if (s < wrap) {
        at = sig.line + (sig.oldest + s) * ID;
        stretchEnd = wrap;
    } else if (s < l) {
        at = sig.line + (s - wrap) * ID;
        stretchEnd = l;
    } else if (s < end && sig.contiguous != nullptr) {
        at = sig.contiguous + (s - l) * ID;
        stretchEnd = end;
    } else {
        return false;
    }
    return true;
}

template <int ID>
void gatherPassOf(const LaneCore &core, const ChannelSignal &sig, int64_t s0, int32_t d,
                  int32_t phases, int32_t count, int32_t end, int32_t stride, int32_t padding,
                  double *re, double *im) {
    const ptrdiff_t pitch = static_cast<ptrdiff_t>(d) * ID;
    int32_t j = 0;
    while (j < count) {
        const int64_t s = s0 + static_cast<int64_t>(j) * d;
        const double *x = nullptr;
        int64_t stretchEnd = 0;
        // Rows j .. j + rows - 1 lie whole in one straight stretch.
        int32_t rows = 0;
        if (stretchOf<ID>(sig, s, end, x, stretchEnd) && s + phases <= stretchEnd) {
            const int64_t fit = (stretchEnd - phases - s) / d + 1;
            rows = fit < count - j ? static_cast<int32_t>(fit) : count - j;
        }
        if (rows == 0) {  // a row across a seam, through pointers, or past the end
            for (int32_t q = 0; q < phases; ++q) {
                const double *sample = sampleAt<ID>(sig, s + q, end);
                re[q * stride + j] = sample[0];
                if (ID == 2) im[q * stride + j] = sample[1];
            }
            ++j;
            continue;
        }
        const int32_t done = splitRows(core, x, static_cast<int32_t>(pitch), phases, ID, rows,
                                       stride, re + j, ID == 2 ? im + j : nullptr);
        for (int32_t g = done; g < rows; ++g) {
            const double *row = x + g * pitch;
            for (int32_t q = 0; q < phases; ++q) {
                re[q * stride + j + g] = row[q * ID];
                if (ID == 2) im[q * stride + j + g] = row[q * ID + 1];
            }
        }
        j += rows;
    }
    for (int32_t q = 0; q < phases; ++q) {
        zeroPadding(re + static_cast<ptrdiff_t>(q) * stride + count, padding);
        if (ID == 2) zeroPadding(im + static_cast<ptrdiff_t>(q) * stride + count, padding);
    }
}

}  // namespace

void gatherPass(const LaneCore &core, const ChannelSignal &sig, int32_t s0, int32_t d,
                int32_t phases, int32_t count, int32_t end, int32_t stride, int32_t padding,
                double *re, double *im) {
    if (sig.complex)
        gatherPassOf<2>(core, sig, s0, d, phases, count, end, stride, padding, re, im);
    else
        gatherPassOf<1>(core, sig, s0, d, phases, count, end, stride, padding, re, nullptr);
}

}  // namespace quenlatro
