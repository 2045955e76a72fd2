// createStandaloneRecord - the record a sizes call from the command language
// builds for itself, and its two port-count hooks. All of it comes from
// ruqCalloc and belongs to the host's allocator.
// Called by a sizes call that carries no record handle.
#include "block/methods.h"

namespace quenlatro {

namespace {
const char kModuleName[] = "quenlatro";
constexpr int32_t kFirstParamArgument = 4;
}  // namespace

BlockRecord *createStandaloneRecord(int32_t rhsCount, HostArray *rhs[]) {
    auto *record = static_cast<BlockRecord *>(ruqCalloc(1, sizeof(BlockRecord)));
    auto *info = static_cast<HostInfo *>(ruqCalloc(1, sizeof(HostInfo)));
    info->simulationMode = SIMULATION_MODE_SIZES_ONLY;
    record->rootRecord = record;
    record->hostInfo = info;
    record->moduleName = kModuleName;
    record->blockPath = kModuleName;
    record->paramCount = rhsCount > kFirstParamArgument ? rhsCount - kFirstParamArgument : 0;
    if (record->paramCount > 0) {
        record->params = static_cast<HostArray **>(ruqCalloc(record->paramCount, sizeof(HostArray *)));
        for (int32_t i = 0; i < record->paramCount; ++i) record->params[i] = rhs[kFirstParamArgument + i];
        record->paramAttributes = static_cast<int32_t *>(ruqCalloc(record->paramCount, sizeof(int32_t)));
    }
    record->inputPortCountHook = standaloneInputPortHook;
    record->inputPortCountContext = record;
    record->outputPortCountHook = standaloneOutputPortHook;
    record->outputPortCountContext = record;
    return record;
}

int32_t standaloneInputPortHook(void *context, int32_t count) {
    if (count < 0) return 0;
    auto *record = static_cast<BlockRecord *>(context);
    record->sizes.entry[SIZE_INPUT_PORT_COUNT] = count;
    record->sizes.entry[SIZE_SIZE_FLAGS] |= SIZE_FLAGS_STANDALONE_PORTS;
    if (count > 0)
        record->inputPorts = static_cast<InputPortRecord *>(ruqCalloc(count, sizeof(InputPortRecord)));
    return 1;
}

int32_t standaloneOutputPortHook(void *context, int32_t count) {
    if (count < 0) return 0;
    auto *record = static_cast<BlockRecord *>(context);
    record->sizes.entry[SIZE_OUTPUT_PORT_COUNT] = count;
    record->sizes.entry[SIZE_SIZE_FLAGS] |= SIZE_FLAGS_STANDALONE_PORTS;
    if (count > 0)
        record->outputPorts = static_cast<OutputPortRecord *>(ruqCalloc(count, sizeof(OutputPortRecord)));
    return 1;
}

}  // namespace quenlatro
