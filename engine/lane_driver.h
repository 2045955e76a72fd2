// lane_driver.h - the vectorized kernel's driver: runs a call on one lane
// core, leaving every bit of state as the plain kernel would.
//
// Per channel, the lane core computes every output sample the call touches
// from polyphase streams that hold a linear copy of the needed history and
// frame (lane_fill.h), or, for a core that says so (readsLinear), from those
// samples in order: the sample carried in from the last call (its lane takes
// the partial sum from Sums at the stored phase), the whole ones, and the one
// the call leaves unfinished (its partial sum after its last phase present
// goes back to Sums). Where the streams' area limits the blocks and the
// carried sample alone would add a vector of lanes, the driver finishes it
// first with the plain kernel's terms and the lanes take the rest. The
// driver then leaves the delay line, the positions, Sums and OutBuff as the
// plain kernel's steps over the same samples would.
//
// A channel's outputs go in blocks of a few hundred, so the streams stay in
// the first-level cache, and while the lanes compute one block the next
// block's frame samples are asked for: the frame usually comes from memory.
// Filters whose streams do not fit the scratch area go in passes over each
// block (LaneBlock). All scratch memory is a bounded area on the stack;
// nothing is allocated.
#ifndef QUENLATRO_ENGINE_LANE_DRIVER_H
#define QUENLATRO_ENGINE_LANE_DRIVER_H

#include "engine/kernel.h"
#include "engine/kernel_vector.h"

namespace quenlatro {

// True when the stored positions are inside their ranges and the coefficient
// pointers at the start of the current column: the lanes' starting point.
bool lanePositionsValid(const KernelCall &call);

// Runs the call on the core. The positions must be valid and the call must
// complete at least one output sample per channel: the lanes start from a
// finished carried sample.
void runLanes(const KernelCall &call, const LaneCore &core);

// Runs the call with its channels side by side on the core
// (LaneCore::channels) and returns true, where the copy of a group of one
// vector of channels fits the scratch area; otherwise changes nothing and
// returns false. The positions must be valid.
bool runChannelLanes(const KernelCall &call, const LaneCore &core);

}  // namespace quenlatro

#endif  // QUENLATRO_ENGINE_LANE_DRIVER_H
