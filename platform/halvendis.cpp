// halvendis stand-in: answers the two tasking questions from the host's own
// model settings. The tasking mode is the host's choice (HostInfo's host-only
// field); a block is multirate when its two ports' sample times differ.
#include "host/host_services.h"

extern "C" uint8_t isModelMultiTasking(BlockRecord *record) {
    return record->hostInfo != nullptr && record->hostInfo->hostMultiTasking != 0 ? 1 : 0;
}

extern "C" uint8_t isBlockMultiRate(BlockRecord *record, int32_t, int32_t) {
    if (record->inputPorts == nullptr || record->outputPorts == nullptr) return 0;
    return record->inputPorts[0].sampleTime != record->outputPorts[0].sampleTime ? 1 : 0;
}
