// kernel.cpp - gathers a KernelCall from the record: the one place that maps
// the work vectors and pointer work to the kernel's state.
#include "engine/kernel.h"

#include "config/params.h"
#include "block/work_layout.h"

namespace quenlatro {

namespace {

// a / b for b > 0, without the division when b is 1 (one channel is the
// common case). Compilers fold the test into the division, since a / 1 is
// a; the empty asm hides that from them on the dividing branch.
inline int32_t quotient(int32_t a, int32_t b) {
    if (b == 1) return a;
#if defined(__GNUC__) || defined(__clang__)
    __asm__("" : "+r"(a));
#endif
    return a / b;
}

}  // namespace

KernelCall makeKernelCall(BlockRecord *record, int32_t filterElements) {
    const HostArray *filter = param(record, PARAM_FILTER);
    const InputPortRecord &in = record->inputPorts[0];
    const int32_t nch = channelValue(record);

    KernelCall call;
    const int32_t d = decimationFactor(record);
    call.decimation = d;
    call.channels = nch == SAMPLE_BASED ? in.width : nch;
    call.frameSize = nch == SAMPLE_BASED ? 1 : quotient(in.width, nch);
    call.outputWidth = record->outputPorts[0].width;
    // A sample-based input of width 0 has no channel and nothing to consume.
    call.outputPerChannel = call.channels > 0 ? quotient(call.outputWidth, call.channels) : 0;
    // The parameter check leaves FILTER with D columns, so its first
    // dimension is N / D; the product confirms it before it stands in for
    // the division.
    const int32_t firstDim = filter->dimCount > 0 ? filter->dims[0] : 0;
    call.rows = static_cast<int64_t>(firstDim) * d == filterElements ? firstDim
                                                                     : filterElements / d;
    call.lineLength = filterElements - 1;
    call.complexInput = in.complexity == COMPLEXITY_COMPLEX;
    call.complexCoeffs = isComplexArray(filter);
    call.complexOutput = call.complexInput || call.complexCoeffs;

    call.input = in.elementPointers;
    call.realCoeffs = realValues(filter);
    call.imagCoeffs = call.complexCoeffs ? imagValues(filter) : nullptr;

    call.phaseIdx = workVector<int32_t>(record, WORK_PHASE_IDX);
    call.tapDelayIndex = workVector<int32_t>(record, WORK_TAP_DELAY_INDEX);
    call.outIdx = workVector<int32_t>(record, WORK_OUT_IDX);
    call.inBuff1 = workVector<uint8_t>(record, WORK_IN_BUFF1);
    call.sums = workVector<double>(record, WORK_SUMS);
    call.outBuff = workVector<double>(record, WORK_OUT_BUFF);
    call.tapDelayBuff = workVector<double>(record, WORK_TAP_DELAY_BUFF);
    call.pointerWork = record->pointerWork;
    return call;
}

}  // namespace quenlatro
