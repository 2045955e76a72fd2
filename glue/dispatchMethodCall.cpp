// dispatchMethodCall - maps a host flag from 101 to 133 to a block method.
// Called by zorbFunction for every method call (a negative left-hand count),
// in every phase after the sizes call.
//
// The flag table is data: each row names its condition (a filled method slot
// or extraMethods entry, and the sizeFlags bit 0 test), what runs, with which
// call form, and the text posted when the condition fails or the row only
// answers with a text. Flag 104, the output method, has no row: it comes at
// every step and has no condition, so it is taken before the table.
#include "block/host_arrays.h"
#include "block/methods.h"
#include "glue/array_values.h"
#include "glue/stub_texts.h"

namespace quenlatro {

namespace {

enum class Condition { None, Slot, Extra };
enum class DimensionBit { Any, Clear, Set };
enum class Action { Own, Table, Post, Nothing };
enum class Form { R, P, T, D };

struct FlagRow {
    int32_t flag;
    Condition condition;
    int32_t index;         // slot or extraMethods entry tested and, for Table, run
    DimensionBit dimensionBit;
    Action action;
    Form form;
    GenericMethod own;     // for Own: the block's own method
    const char *text;      // posted when the condition fails, or always for Post
};

template <typename F>
GenericMethod generic(F method) {
    return reinterpret_cast<GenericMethod>(method);
}

const char kInvalidFlag[] = "Invalid flag encountered in korvalen";
constexpr int32_t kOutputsFlag = 104;
constexpr int32_t kFirstFlag = 101;
constexpr int32_t kLastFlag = 133;

const FlagRow kFlagTable[] = {
    {101, Condition::None, 0, DimensionBit::Any, Action::Own, Form::R,
     generic(mdlDeclareSampleTimes), nullptr},
    {102, Condition::Slot, SLOT_INITIALIZE_CONDITIONS, DimensionBit::Any, Action::Own, Form::R,
     generic(mdlInitializeConditions), "Unexpected call to mdlInitializeConditions"},
    {103, Condition::None, 0, DimensionBit::Any, Action::Post, Form::R, nullptr, kVariableHit},
    {107, Condition::None, 0, DimensionBit::Any, Action::Nothing, Form::R, nullptr, nullptr},
    {108, Condition::None, 0, DimensionBit::Any, Action::Post, Form::R, nullptr, kZeroCrossings},
    {111, Condition::Slot, SLOT_SET_WORK_WIDTHS, DimensionBit::Any, Action::Table, Form::R,
     nullptr, "Unexpected call to mdlSetWorkWidths"},
    {112, Condition::Slot, SLOT_CHECK_PARAMETERS, DimensionBit::Any, Action::Table, Form::R,
     nullptr, "Unexpected call to mdlCheckParameters"},
    {113, Condition::Slot, SLOT_SET_INPUT_PORT_DATA_TYPE, DimensionBit::Any, Action::Table,
     Form::P, nullptr, "Unexpected call to mdlSetInputPortDataType"},
    {114, Condition::Slot, SLOT_SET_OUTPUT_PORT_DATA_TYPE, DimensionBit::Any, Action::Table,
     Form::P, nullptr, "Unexpected call to mdlSetOutputPortDataType"},
    {115, Condition::Slot, SLOT_SET_INPUT_PORT_WIDTH, DimensionBit::Clear, Action::Table, Form::P,
     nullptr, "Unexpected call to mdlSetInputPortWidth"},
    {116, Condition::Slot, SLOT_SET_OUTPUT_PORT_WIDTH, DimensionBit::Clear, Action::Table,
     Form::P, nullptr, "Unexpected call to mdlSetOutputPortWidth"},
    {117, Condition::Slot, SLOT_START, DimensionBit::Any, Action::Own, Form::R,
     generic(mdlStart), "Unexpected call to mdlStart"},
    {119, Condition::Slot, SLOT_QGX, DimensionBit::Any, Action::Table, Form::R, nullptr,
     "Unexpected call to mdlQGX"},
    {120, Condition::Slot, SLOT_SET_INPUT_PORT_COMPLEX, DimensionBit::Any, Action::Table,
     Form::P, nullptr, "Unexpected call to mdlSetInputPortComplexSignal"},
    {121, Condition::Slot, SLOT_SET_OUTPUT_PORT_COMPLEX, DimensionBit::Any, Action::Table,
     Form::P, nullptr, "Unexpected call to mdlSetOutputPortComplexSignal"},
    {122, Condition::Slot, SLOT_SET_INPUT_PORT_SAMPLE_TIME, DimensionBit::Any, Action::Table,
     Form::T, nullptr, "Unexpected call to mdlSetInputPortSampleTime"},
    {123, Condition::Slot, SLOT_SET_OUTPUT_PORT_SAMPLE_TIME, DimensionBit::Any, Action::Table,
     Form::T, nullptr, "Unexpected call to mdlSetOutputPortSampleTime"},
    {126, Condition::Slot, SLOT_SET_INPUT_PORT_WIDTH, DimensionBit::Set, Action::Table, Form::D,
     nullptr, "Unexpected call to mdlSetInputPortDimensionInfo"},
    {127, Condition::Slot, SLOT_SET_OUTPUT_PORT_WIDTH, DimensionBit::Set, Action::Table, Form::D,
     nullptr, "Unexpected call to mdlSetOutputPortDimensionInfo"},
    {128, Condition::Extra, EXTRA_SET_INPUT_PORT_FRAME_DATA, DimensionBit::Any, Action::Table,
     Form::P, nullptr, "Unexpected call to mdlSetInputPortFrameData"},
    {131, Condition::Extra, EXTRA_SET_DEFAULT_PORT_DIMENSION_INFO, DimensionBit::Any,
     Action::Table, Form::R, nullptr, "Unexpected call to mdlSetDefaultPortDimensionInfo"},
    {132, Condition::Extra, EXTRA_SET_DEFAULT_PORT_DATA_TYPES, DimensionBit::Any, Action::Table,
     Form::R, nullptr, "Unexpected call to mdlSetDefaultPortDataTypes"},
    {133, Condition::Extra, EXTRA_SET_DEFAULT_PORT_COMPLEX, DimensionBit::Any, Action::Table,
     Form::R, nullptr, "Unexpected call to mdlSetDefaultPortComplexSignals"},
};

const FlagRow *findRow(int32_t flag) {
    if (flag < kFirstFlag || flag > kLastFlag) return nullptr;
    for (const FlagRow &row : kFlagTable)
        if (row.flag == flag) return &row;
    return nullptr;  // 104 (taken before the table), 105, 106, 109, 110, 118, 124, 125, 129, 130
}

GenericMethod tableEntry(const BlockRecord *record, const FlagRow &row) {
    switch (row.condition) {
        case Condition::Slot: return record->methods.slot[row.index];
        case Condition::Extra:
            return record->extraMethods == nullptr ? nullptr : record->extraMethods->entry[row.index];
        case Condition::None: break;
    }
    return nullptr;
}

bool conditionHolds(const BlockRecord *record, const FlagRow &row) {
    bool dimensionSetters =
        (record->sizes.entry[SIZE_SIZE_FLAGS] & SIZE_FLAGS_DIMENSION_SETTERS) != 0;
    if (row.dimensionBit == DimensionBit::Clear && dimensionSetters) return false;
    if (row.dimensionBit == DimensionBit::Set && !dimensionSetters) return false;
    return row.condition == Condition::None || tableEntry(record, row) != nullptr;
}

void invoke(BlockRecord *record, Form form, GenericMethod method) {
    const int32_t argument = record->sizes.entry[SIZE_CALL_ARGUMENT];
    const HostInfo *info = record->hostInfo;
    switch (form) {
        case Form::R: reinterpret_cast<MethodFormR>(method)(record); break;
        case Form::P:
            reinterpret_cast<MethodFormP>(method)(record, argument, info->callValue);
            break;
        case Form::T:
            reinterpret_cast<MethodFormT>(method)(record, argument, info->callSampleTime,
                                                  info->callOffsetTime);
            break;
        case Form::D:
            reinterpret_cast<MethodFormD>(method)(record, argument, info->callDimsInfo);
            break;
    }
}

}  // namespace

void dispatchMethodCall(void *lhs[], HostArray *rhs[]) {
    BlockRecord *record = static_cast<BlockRecord *>(lhs[1]);
    // A flag argument without a readable number is no valid flag.
    double value = 0.0;
    if (!methodFlagAsDouble(rhs[3], &value)) {
        postError(record, kInvalidFlag);
        return;
    }
    const int32_t flag = truncateToInt32(value);
    if (flag == kOutputsFlag) {
        // The task indicator: -2 goes on as it is, anything else as 0.
        const int32_t argument = record->sizes.entry[SIZE_CALL_ARGUMENT];
        mdlComputeOutputs(record, argument == TASK_INDICATOR_MINUS_TWO ? TASK_INDICATOR_MINUS_TWO : 0);
        return;
    }
    const FlagRow *row = findRow(flag);
    if (row == nullptr) {
        postError(record, kInvalidFlag);
        return;
    }
    switch (row->action) {
        case Action::Nothing: return;
        case Action::Post: postError(record, row->text); return;
        case Action::Own:
        case Action::Table:
            if (!conditionHolds(record, *row)) {
                postError(record, row->text);
                return;
            }
            invoke(record, row->form, row->action == Action::Own ? row->own : tableEntry(record, *row));
            return;
    }
}

}  // namespace quenlatro
