// mdlSetWorkWidths - checks the number of initial-condition values and
// describes the eight work vectors from the settled port widths.
#include "block/methods.h"
#include "config/params.h"
#include "block/work_layout.h"

namespace quenlatro {

namespace {

// The width stays 64-bit until the range check has passed; the rows are built after that, so
// narrowing to int32 in the loop loses nothing.
struct WorkDescription {
    const char *name;
    int64_t width;
    int32_t dataType;
};

}  // namespace

void mdlSetWorkWidths(BlockRecord *record) {
    const int32_t inWidth = record->inputPorts[0].width;
    const int32_t outWidth = record->outputPorts[0].width;
    const int32_t n = ruqGetNumberOfElements(param(record, PARAM_FILTER));
    const int32_t nic = ruqGetNumberOfElements(param(record, PARAM_IC));
    const bool complexInput = record->inputPorts[0].complexity == COMPLEXITY_COMPLEX;
    const bool complexFilter = filterIsComplex(record);
    const int32_t nch = channelValue(record);
    // Sample-based input has one channel per element, so a width of 6 gives k = 6; otherwise k is
    // the channel value itself.
    const int64_t k = nch == SAMPLE_BASED ? inWidth : nch;
    const int64_t bothHalves = 2 * static_cast<int64_t>(outWidth);

    if (nic != 0 && nic != 1 && nic != bothHalves) {
        postError(record, "Invalid number of output buffer initial conditions.");
        return;
    }

    // One delay line of n - 1 past samples per channel: n = 8 and k = 3 give 21 elements, computed
    // in 64 bits.
    const int64_t tapDelayWidth = k * (static_cast<int64_t>(n) - 1);
    // A record's width is an int32; wider vectors cannot be described, so the
    // block is refused before the host is asked for any record.
    if (k > INT32_MAX || bothHalves > INT32_MAX || tapDelayWidth > INT32_MAX) {
        postError(record, "The work vectors for this filter and port width are too large.");
        return;
    }

    if (record->workCountHook == nullptr) return;
    if (record->workCountHook(record, WORK_COUNT) == 0) return;

    // Row i describes work record i, so the rows must keep the order of the WORK_ indexes that the
    // lines below and the other methods use.
    const WorkDescription table[WORK_COUNT] = {
        {"PhaseIdx", 1, DATA_TYPE_INT32},
        {"TapDelayIndex", 1, DATA_TYPE_INT32},
        {"OutIdx", 1, DATA_TYPE_INT32},
        {"Sums", k, DATA_TYPE_DOUBLE},
        {"OutBuff", bothHalves, DATA_TYPE_DOUBLE},
        {"InBuff1", 1, DATA_TYPE_BOOLEAN},
        {"OutBuff1", 1, DATA_TYPE_BOOLEAN},
        {"TapDelayBuff", tapDelayWidth, DATA_TYPE_DOUBLE},
    };
    WorkRecord *works = record->workRecords;
    for (int i = 0; i < WORK_COUNT; ++i) {
        works[i].width = static_cast<int32_t>(table[i].width);
        works[i].dataType = table[i].dataType;
        works[i].name = table[i].name;
    }
    // Sums and output are complex if either factor is; the delay line holds input samples, so a
    // complex filter alone leaves it real. Widths count elements, not doubles.
    const int32_t outputComplexity =
        complexInput || complexFilter ? COMPLEXITY_COMPLEX : COMPLEXITY_REAL;
    works[WORK_SUMS].complexity = outputComplexity;
    works[WORK_OUT_BUFF].complexity = outputComplexity;
    works[WORK_TAP_DELAY_BUFF].complexity = complexInput ? COMPLEXITY_COMPLEX : COMPLEXITY_REAL;
    works[WORK_TAP_DELAY_BUFF].usedAsState = 1;
}

}  // namespace quenlatro
