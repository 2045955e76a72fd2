// lane_fill.h - how the vectorized kernel's driver moves a channel's samples
// into a lane core's inputs: polyphase streams, or a linear copy.
//
// A channel's linear signal is its delay line's history (oldest first)
// followed by the call's frame. The frame is read as one array when its
// element pointers form one (ChannelSignal::contiguous), otherwise through
// the pointers one by one.
#ifndef QUENLATRO_ENGINE_LANE_FILL_H
#define QUENLATRO_ENGINE_LANE_FILL_H

#include <stdint.h>

#include "engine/kernel_vector.h"

namespace quenlatro {

// Reads sample i of the channel's linear signal: i < L is history (oldest
// first) from the circular delay line, i >= L is frame sample i - L.
struct ChannelSignal {
    const double *line;              // the channel's delay line
    const void *const *frame;        // the call's frame samples
    const double *contiguous;        // their storage when it is one array, else null
    int32_t lineLength;              // L
    int32_t oldest;                  // line position of history sample 0
    bool complex;
};

// Linear sample s of the channel (ID doubles): history, frame, or zero from
// `end` on.
template <int ID>
inline const double *sampleAt(const ChannelSignal &sig, int64_t s, int32_t end) {
    static const double kZero[2] = {0.0, 0.0};
    const int32_t l = sig.lineLength;
    if (s < l) {
        int64_t pos = sig.oldest + s;
        if (pos >= l) pos -= l;
        return sig.line + pos * ID;
    }
    if (s >= end) return kZero;
    if (sig.contiguous != nullptr) return sig.contiguous + (s - l) * ID;
    return static_cast<const double *>(sig.frame[s - l]);
}

// Fills D polyphase streams with the linear samples first .. first + D*T - 1
// (those below first + available; the rest are zero): sample first + t*D + p
// goes to element t of stream p. Where `padding` (the elements the lanes
// read past T) is above zero, each stream's T elements are followed by
// eight zeros, so the stride must leave T + 8. Whole groups of D samples
// are split by the core in vectors.
void fillStreams(const LaneCore &core, const ChannelSignal &sig, int32_t first, int32_t d,
                 int32_t t, int32_t available, int32_t stride, int32_t padding, double *re,
                 double *im);

// Copies the linear samples first .. first + count - 1 into `to`, in order.
void stageSamples(const ChannelSignal &sig, int32_t first, int32_t count, double *to);

// The staged fill, for blocks that read the delay line or a frame stored
// element by element: the block's samples are first copied in order into
// `stage` (D * stride samples), with zeros, then split into the streams in
// whole vectors of rows, with no partial groups at the seams.
void fillStaged(const LaneCore &core, const ChannelSignal &sig, int32_t first, int32_t d,
                int32_t t, int32_t available, int32_t stride, double *re, double *im,
                double *stage);

// The streams of one pass: for phases 0 .. phases-1, stream q (re + q*stride,
// and im + q*stride for complex input) gets the linear samples s0 + q,
// s0 + q + D, ... (count of them; those from `end` on read as zero), then
// eight zeros where `padding` is above zero, as fillStreams (the stride at
// least count + 8). Rows of the phases that lie in one straight stretch
// (the history's two, or a frame stored as one array) go through the
// core's tiles; the rest one by one.
void gatherPass(const LaneCore &core, const ChannelSignal &sig, int32_t s0, int32_t d,
                int32_t phases, int32_t count, int32_t end, int32_t stride, int32_t padding,
                double *re, double *im);

}  // namespace quenlatro

#endif  // QUENLATRO_ENGINE_LANE_FILL_H
