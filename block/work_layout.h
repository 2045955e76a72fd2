// work_layout.h - the eight work vectors and two pointer-work entries that
// hold all run-time state of a block instance, by fixed index: declared by
// the sizes call (config/), sized at start and used by the engine.
#ifndef QUENLATRO_BLOCK_WORK_LAYOUT_H
#define QUENLATRO_BLOCK_WORK_LAYOUT_H

#include <stdint.h>

#include "host/block_record.h"

namespace quenlatro {

enum WorkIndex {
    WORK_PHASE_IDX = 0,        // "PhaseIdx": int32, column of the next input sample
    WORK_TAP_DELAY_INDEX = 1,  // "TapDelayIndex": int32, newest delay-line position
    WORK_OUT_IDX = 2,          // "OutIdx": int32, next output position in a channel block
    WORK_SUMS = 3,             // "Sums": K accumulators
    WORK_OUT_BUFF = 4,         // "OutBuff": two halves of W output samples
    WORK_IN_BUFF1 = 5,         // "InBuff1": boolean, half the kernel fills
    WORK_OUT_BUFF1 = 6,        // "OutBuff1": boolean, half the next emission reads
    WORK_TAP_DELAY_BUFF = 7,   // "TapDelayBuff": K delay lines of N-1 samples; the state
    WORK_COUNT = 8
};

enum PointerWorkIndex {
    POINTER_WORK_REAL_COEFFS = 0,  // next coefficient in FILTER's real data
    POINTER_WORK_IMAG_COEFFS = 1,  // the same in its imaginary data
    POINTER_WORK_COUNT = 2
};

template <typename T>
inline T *workVector(const BlockRecord *record, int index) {
    return static_cast<T *>(record->workRecords[index].storage);
}

}  // namespace quenlatro

#endif  // QUENLATRO_BLOCK_WORK_LAYOUT_H
