// mdlInitializeConditions - the starting state: phase, positions, the two
// half flags, the coefficient positions at the last column, Sums and
// TapDelayBuff cleared, and OutBuff filled from IC.
#include <string.h>

#include "block/methods.h"
#include "config/params.h"
#include "block/work_layout.h"

namespace quenlatro {

namespace {

// Zeros a work vector of doubles: width elements, pairs when complex.
void clearDoubles(BlockRecord *record, int index) {
    const WorkRecord &work = record->workRecords[index];
    if (work.storage == nullptr || work.width <= 0) return;
    const size_t perElement = work.complexity == COMPLEXITY_COMPLEX ? 2 : 1;
    const size_t doubles = static_cast<size_t>(work.width) * perElement;
    memset(work.storage, 0, sizeof(double) * doubles);
}

}  // namespace

void mdlInitializeConditions(BlockRecord *record) {
    const HostArray *filter = param(record, PARAM_FILTER);
    const HostArray *ic = param(record, PARAM_IC);
    const int32_t d = decimationFactor(record);
    const int32_t n = ruqGetNumberOfElements(filter);
    const int32_t nic = ruqGetNumberOfElements(ic);
    const int32_t outBuffWidth = record->workRecords[WORK_OUT_BUFF].width;
    const bool complexInput = record->inputPorts[0].complexity == COMPLEXITY_COMPLEX;
    const bool complexFilter = isComplexArray(filter);
    const bool multiRate = isBlockMultiRate(record, 0, 0) != 0;
    const bool multiTasking = isModelMultiTasking(record) != 0;
    const int32_t nch = channelValue(record);

    *workVector<int32_t>(record, WORK_OUT_IDX) = 0;
    *workVector<int32_t>(record, WORK_TAP_DELAY_INDEX) = 0;
    *workVector<uint8_t>(record, WORK_OUT_BUFF1) = 1;
    uint8_t &inBuff1 = *workVector<uint8_t>(record, WORK_IN_BUFF1);
    inBuff1 = 1;
    // Where the output lags the input by one output period, the filter starts
    // in the half the first emission does not read.
    if (multiRate && multiTasking)
        inBuff1 = 0;
    else if (nch != SAMPLE_BASED && framingMode(record) == FRAMING_KEEP_SIZE && multiRate)
        inBuff1 = 0;
    *workVector<int32_t>(record, WORK_PHASE_IDX) = d - 1;
    // The partial sums and the delay lines restart empty, so that a second
    // run, or work memory the host hands over uncleared, starts like a
    // fresh block instead of mixing old samples in at reset positions.
    clearDoubles(record, WORK_SUMS);
    clearDoubles(record, WORK_TAP_DELAY_BUFF);

    // The first coefficient of the last column.
    const int32_t lastColumn = n - n / d;
    record->pointerWork[POINTER_WORK_REAL_COEFFS] =
        const_cast<double *>(realValues(filter) + lastColumn);
    record->pointerWork[POINTER_WORK_IMAG_COEFFS] =
        complexFilter ? const_cast<double *>(imagValues(filter) + lastColumn) : nullptr;

    if (nic > 1 && nic != outBuffWidth) {
        postError(record, "Output initial conditions vector has incorrect dimensions.");
        return;
    }

    double *outBuff = workVector<double>(record, WORK_OUT_BUFF);
    const double *re = realValues(ic);
    const double *im = isComplexArray(ic) ? imagValues(ic) : nullptr;
    if (!complexInput && !complexFilter) {
        if (im != nullptr) {
            postError(record, "Complex output initial conditions are not allowed with real outputs.");
            return;
        }
        for (int32_t j = 0; j < outBuffWidth; ++j)
            outBuff[j] = nic > 1 ? re[j] : nic == 1 ? re[0] : 0.0;
        return;
    }
    for (int32_t j = 0; j < outBuffWidth; ++j) {
        const int32_t from = nic > 1 ? j : 0;
        outBuff[2 * j] = nic >= 1 ? re[from] : 0.0;
        outBuff[2 * j + 1] = nic >= 1 && im != nullptr ? im[from] : 0.0;
    }
}

}  // namespace quenlatro
