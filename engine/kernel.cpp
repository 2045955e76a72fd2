// kernel.cpp - gathers a KernelCall from the record: the one place that maps
// the work vectors and pointer work to the kernel's state.
#include "engine/kernel.h"

#include "config/params.h"
#include "block/work_layout.h"

namespace quenlatro {

KernelCall makeKernelCall(BlockRecord *record, int32_t filterElements) {
    const HostArray *filter = param(record, PARAM_FILTER);
    const InputPortRecord &in = record->inputPorts[0];
    const int32_t nch = channelValue(record);

    KernelCall call;
    call.decimation = decimationFactor(record);
    call.channels = nch == SAMPLE_BASED ? in.width : nch;
    call.frameSize = nch == SAMPLE_BASED ? 1 : in.width / nch;
    call.outputWidth = record->outputPorts[0].width;
    // A sample-based input of width 0 has no channel and nothing to consume.
    call.outputPerChannel = call.channels > 0 ? call.outputWidth / call.channels : 0;
    call.rows = filterElements / call.decimation;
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
