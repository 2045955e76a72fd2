// kernel.h - the polyphase kernel's view of a block instance: the quantities
// derived for one call and the state it works in, gathered once per call.
//
// A kernel takes a KernelCall and consumes every element of input port 0.
// All state lives in the work vectors and pointer work that the call points
// at; loadCursor and storeCursor are the only places that read and write the
// shared positions, so every kernel implementation steps them the same way.
#ifndef QUENLATRO_ENGINE_KERNEL_H
#define QUENLATRO_ENGINE_KERNEL_H

#include <stddef.h>
#include <stdint.h>

#include "block/work_layout.h"
#include "host/block_record.h"

namespace quenlatro {

struct KernelCall {
    // Derived for this call.
    int32_t decimation;        // D: columns of FILTER, phases per output sample
    int32_t channels;          // K
    int32_t frameSize;         // F: samples per channel in this call
    int32_t outputWidth;       // W: elements of one OutBuff half
    int32_t outputPerChannel;  // P: output samples per channel in one half
    int32_t rows;              // M: taps per phase
    int32_t lineLength;        // L = N - 1: samples in each channel's delay line
    bool complexInput;         // input and delay lines hold (re, im) pairs
    bool complexCoeffs;        // FILTER carries imaginary data
    bool complexOutput;        // Sums and OutBuff hold (re, im) pairs

    // Input port 0: element c*F + s is sample s of channel c.
    const void *const *input;
    // FILTER's data, column by column; imagCoeffs null for a real filter.
    const double *realCoeffs;
    const double *imagCoeffs;

    // State.
    int32_t *phaseIdx;         // "PhaseIdx"
    int32_t *tapDelayIndex;    // "TapDelayIndex"
    int32_t *outIdx;           // "OutIdx"
    uint8_t *inBuff1;          // "InBuff1": false first half, true second
    double *sums;              // "Sums": K elements
    double *outBuff;           // "OutBuff": 2*W elements
    double *tapDelayBuff;      // "TapDelayBuff": K delay lines of L elements
    void **pointerWork;        // entries 0, 1: next real and imaginary coefficient
};

// The positions all channels share. Every channel starts from the stored
// values; the copy after the last channel is written back.
struct KernelCursor {
    int32_t phase;
    int32_t tap;
    int32_t out;
    bool half;
    const double *realCoeff;
    const double *imagCoeff;   // left as stored with real coefficients
};

// Gathers the call's quantities and state pointers; filterElements is N.
KernelCall makeKernelCall(BlockRecord *record, int32_t filterElements);

inline KernelCursor loadCursor(const KernelCall &call) {
    KernelCursor cursor;
    cursor.phase = *call.phaseIdx;
    cursor.tap = *call.tapDelayIndex;
    cursor.out = *call.outIdx;
    cursor.half = *call.inBuff1 != 0;
    cursor.realCoeff = static_cast<const double *>(call.pointerWork[POINTER_WORK_REAL_COEFFS]);
    cursor.imagCoeff = static_cast<const double *>(call.pointerWork[POINTER_WORK_IMAG_COEFFS]);
    return cursor;
}

inline void storeCursor(const KernelCall &call, const KernelCursor &cursor) {
    *call.phaseIdx = cursor.phase;
    *call.tapDelayIndex = cursor.tap;
    *call.outIdx = cursor.out;
    *call.inBuff1 = cursor.half ? 1 : 0;
    call.pointerWork[POINTER_WORK_REAL_COEFFS] = const_cast<double *>(cursor.realCoeff);
    if (call.complexCoeffs)
        call.pointerWork[POINTER_WORK_IMAG_COEFFS] = const_cast<double *>(cursor.imagCoeff);
}

// The plain kernel: taps in order, each term formed and then added.
void runSequentialKernel(const KernelCall &call);

}  // namespace quenlatro

#endif  // QUENLATRO_ENGINE_KERNEL_H
