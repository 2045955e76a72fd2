// mdlComputeOutputs - the output method: consumes the input through the
// kernel when the input's rate runs, and copies the finished half of OutBuff
// to the output port when the output's rate has a major-step hit.
#include "block/methods.h"
#include "config/params.h"
#include "engine/kernel.h"
#include "engine/kernel_vector.h"
#include "block/work_layout.h"
#include "host/copy_doubles.h"

namespace quenlatro {

namespace {

bool portHit(const BlockRecord *record, int32_t sampleTimeIndex) {
    return record->hostInfo->sampleHitFlags[record->sampleTimeTaskIds[sampleTimeIndex]] != 0;
}

}  // namespace

void mdlComputeOutputs(BlockRecord *record, int32_t) {
    const int32_t n = ruqGetNumberOfElements(param(record, PARAM_FILTER));
    const bool majorStep = record->hostInfo->timeStepKind == TIME_STEP_MAJOR;

    // Input is consumed in major steps only: a minor step sees the frame of
    // the major step before it again, and filtering it twice would corrupt
    // the sums, the delay lines and the half flags. In a multitasking model
    // a multirate block runs once per rate: the input's task consumes, the
    // output's task emits.
    bool consume = majorStep;
    if (isModelMultiTasking(record) != 0 && isBlockMultiRate(record, 0, 0) != 0)
        consume = majorStep && portHit(record, record->inputPorts[0].sampleTimeIndex);
    if (consume) runKernel(makeKernelCall(record, n));

    if (!majorStep || !portHit(record, record->outputPorts[0].sampleTimeIndex)) return;
    // Read here rather than before the kernel, which changes neither.
    const int32_t outWidth = record->outputPorts[0].width;
    const bool complexOutput = outputIsComplex(record);
    uint8_t &outBuff1 = *workVector<uint8_t>(record, WORK_OUT_BUFF1);
    const ptrdiff_t doubles = static_cast<ptrdiff_t>(outWidth) * (complexOutput ? 2 : 1);
    const double *source = workVector<double>(record, WORK_OUT_BUFF) + (outBuff1 ? doubles : 0);
    double *target = static_cast<double *>(record->outputPorts[0].buffer);
    copyDoubles(target, source, doubles);
    outBuff1 = outBuff1 ? 0 : 1;
}

}  // namespace quenlatro
