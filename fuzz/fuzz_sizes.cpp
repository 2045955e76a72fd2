// The sizes call with arbitrary arguments: left-hand and right-hand counts,
// flags of any shape, class and value, record handles that are or nearly are
// handles, module names of any text, and dialog parameters of any kind.
//
// Invariants: the call either returns a 38-row size column or raises one of
// its exact messages, and the outcome is the one the arguments call for.
#include <cstring>

#include "fuzz/fuzz_support.h"

namespace {

const std::string kIdentity = "ZORB level2 S-function \"quenlatro\"";
const std::string kTooFewRight = kIdentity + " must be called with at least 4 right hand arguments";
const std::string kTooManyLeft = kIdentity + " called with too many left hand arguments";
const std::string kFlagMessage =
    "The 4th right hand argument, FLAG, passed to " + kIdentity + " must be an integer";
const std::string kInvalidFlag = "Invalid flag passed to " + kIdentity;
const std::string kMismatchStart =
    "S-function name mismatch. Name in source is \"#define S_FUNCTION_NAME quenlatro\", whereas "
    "name of the S-function ZORB file is \"";

runner::ArrayPtr pickFlag(FuzzedDataProvider &in) {
    switch (in.ConsumeIntegralInRange<int>(0, 3)) {
    case 0: return runner::makeScalar(0.0);
    case 1: return runner::makeScalar(fuzz::pickDouble(in));
    default: return fuzz::pickArray(in, 4);
    }
}

// A whole address, exact as a double, where no record can lie: in the
// unmapped low 64 KiB, or not aligned for a record.
double impossibleAddress(FuzzedDataProvider &in, uintptr_t record) {
    constexpr uint64_t kExact = (uint64_t{1} << 53) - 1;
    switch (in.ConsumeIntegralInRange<int>(0, 2)) {
    case 0: return static_cast<double>(in.ConsumeIntegralInRange<uint32_t>(0, 0xffff));
    case 1:
        return static_cast<double>(record +
                                   in.ConsumeIntegralInRange<uintptr_t>(1, alignof(BlockRecord) - 1));
    default: return static_cast<double>((in.ConsumeIntegral<uint64_t>() & kExact) | 1);
    }
}

// A handle to record, or a near miss of one; never an exact handle to
// anything but the record or an address where no record can lie.
runner::ArrayPtr pickHandle(FuzzedDataProvider &in, const BlockRecord *record) {
    double address = static_cast<double>(reinterpret_cast<uintptr_t>(record));
    if (in.ConsumeIntegralInRange<int>(0, 7) == 0)
        address = impossibleAddress(in, reinterpret_cast<uintptr_t>(record));
    double stamp = VERSION_STAMP;
    switch (in.ConsumeIntegralInRange<int>(0, 5)) {
    case 1: stamp += 0.5; break;
    case 2: stamp -= 1.0; break;
    case 3: stamp = -stamp; break;
    case 4: stamp = fuzz::pickDouble(in); break;
    default: break;
    }
    static const std::vector<int32_t> shapes[] = {{2, 1}, {1, 2}, {2, 2}, {3, 1}, {2, 1, 1}, {1, 1}};
    std::vector<int32_t> dims = shapes[in.ConsumeIntegralInRange<size_t>(0, 5)];
    std::vector<double> values(static_cast<size_t>(fuzz::elementCount(dims)), 0.0);
    values[0] = address;
    if (values.size() > 1) values[1] = stamp;
    if (stamp != VERSION_STAMP && in.ConsumeBool()) values[0] = fuzz::pickDouble(in);  // not a handle
    switch (in.ConsumeIntegralInRange<int>(0, 5)) {
    case 0: {  // complex: still a handle by its real data
        std::vector<double> im(values.size(), 1.0);
        return runner::makeArray(dims, values, &im);
    }
    case 1: {  // the same numbers in another class
        std::vector<int32_t> narrow(values.size());
        for (size_t i = 0; i < values.size(); ++i) narrow[i] = i == 1 ? VERSION_STAMP : 7;
        return runner::ArrayPtr(ruqHostCreateNumeric(ARRAY_CLASS_INT32, static_cast<int32_t>(dims.size()),
                                                     dims.data(), narrow.data(), nullptr));
    }
    case 2: {  // anything at all, made safe: an exact handle points at the record
        runner::ArrayPtr array = fuzz::pickArray(in, 6);
        if (array->classId == ARRAY_CLASS_DOUBLE && array->dims[0] == 2 &&
            ruqGetNumberOfElements(array.get()) >= 2 && array->realData != nullptr &&
            !(array->flags & ARRAY_FLAG_SPARSE)) {
            double *re = static_cast<double *>(array->realData);
            if (re[1] == VERSION_STAMP) re[0] = address;
        }
        return array;  // a sparse one is no handle, whatever it holds
    }
    default: return runner::makeArray(dims, values);
    }
}

// An exact handle whose address is the record's: the only handle the call
// may take for one.
bool isExactHandle(const HostArray *a, const BlockRecord *record) {
    return a->classId == ARRAY_CLASS_DOUBLE && a->dims[0] == 2 && a->realData != nullptr &&
           !(a->flags & ARRAY_FLAG_SPARSE) && ruqGetNumberOfElements(a) >= 2 &&
           static_cast<const double *>(a->realData)[1] == VERSION_STAMP &&
           static_cast<const double *>(a->realData)[0] ==
               static_cast<double>(reinterpret_cast<uintptr_t>(record));
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int *, char ***) {
    fuzz::plugin();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
    FuzzedDataProvider in(data, size);
    const int32_t lhsCount = in.ConsumeIntegralInRange<int32_t>(0, 3);
    const int32_t rhsCount = in.ConsumeIntegralInRange<int32_t>(0, 10);

    // The record the handle may point at, with the module name and the
    // parameters a host would give it.
    std::string moduleName;
    switch (in.ConsumeIntegralInRange<int>(0, 3)) {
    case 0: moduleName = "quenlatro"; break;
    case 1: moduleName = "quenlatro" + in.ConsumeRandomLengthString(4); break;
    case 2: moduleName = std::string(in.ConsumeIntegralInRange<size_t>(200, 600), 'q'); break;
    default: moduleName = in.ConsumeRandomLengthString(40); break;
    }
    moduleName = moduleName.c_str();  // a C string ends at its first zero
    std::vector<runner::ArrayPtr> hostParams;
    std::vector<HostArray *> hostParamPointers;
    int hostParamCount = in.ConsumeIntegralInRange<int>(0, 6);
    for (int i = 0; i < hostParamCount; ++i) {
        hostParams.push_back(fuzz::pickArray(in));
        hostParamPointers.push_back(hostParams.back().get());
    }
    runner::HostBlock block(fuzz::plugin(), hostParamPointers, moduleName.c_str());

    std::vector<runner::ArrayPtr> owned;
    std::vector<HostArray *> rhs;
    for (int32_t i = 0; i < rhsCount; ++i) {
        if (i == 1) owned.push_back(pickHandle(in, &block.record()));
        else if (i == 3) owned.push_back(pickFlag(in));
        else owned.push_back(fuzz::pickArray(in));
        rhs.push_back(owned.back().get());
    }

    runner::SizesResult result = runner::sizesCall(fuzz::plugin(), lhsCount, rhs);

    if (rhsCount < 4) {
        fuzz::require(result.raised && result.message == kTooFewRight, "too few: " + result.message);
    } else if (lhsCount > 1) {
        fuzz::require(result.raised && result.message == kTooManyLeft, "too many: " + result.message);
    } else if (result.raised && result.message != kFlagMessage && result.message != kInvalidFlag) {
        // Only the name test is left; the handle must be exact and the name wrong.
        fuzz::require(isExactHandle(rhs[1], &block.record()),
                      "raised without an exact handle: " + result.message);
        fuzz::require(moduleName != "quenlatro", "name refused: " + moduleName);
        fuzz::require(result.message.compare(0, kMismatchStart.size(), kMismatchStart) == 0,
                      "mismatch text: " + result.message);
        fuzz::require(result.message.size() <= 255, "message longer than its buffer");
    }
    const HostArray *flag = rhsCount >= 4 ? rhs[3] : nullptr;
    if (flag != nullptr && lhsCount <= 1 && flag->classId == ARRAY_CLASS_DOUBLE &&
        !(flag->flags & ARRAY_FLAG_SPARSE)) {
        bool single = static_cast<int64_t>(flag->dims[0]) * ruqGetN(flag) == 1;
        bool complex = (flag->flags & ARRAY_FLAG_NUMERIC) && flag->imagData != nullptr;
        bool numeric = (flag->flags & ARRAY_FLAG_NUMERIC) != 0;
        double v = single && flag->realData ? static_cast<const double *>(flag->realData)[0] : 0.5;
        bool whole = v == v && v >= -2147483648.0 && v <= 2147483647.0 &&
                     static_cast<double>(static_cast<int32_t>(v)) == v;
        if (!single || complex || !numeric || !whole)
            fuzz::require(result.raised && result.message == kFlagMessage, "flag: " + result.message);
        else if (v != 0.0)
            fuzz::require(result.raised && result.message == kInvalidFlag, "flag value: " + result.message);
        else if (!isExactHandle(rhs[1], &block.record()) || moduleName == "quenlatro")
            fuzz::require(!result.raised, "valid call raised: " + result.message);
    }
    // Anything but a handle to the record leaves the record as the host made it.
    if (rhsCount < 2 || !isExactHandle(rhs[1], &block.record()))
        fuzz::require(block.record().sizes.entry[SIZE_VERSION_STAMP] == 0 &&
                          block.record().methods.slot[SLOT_DECLARE_SIZES] == nullptr,
                      "the record was used without a handle to it");
    if (!result.raised) {
        fuzz::require(result.hasColumn && result.column.size() == SIZE_TABLE_LENGTH, "no size column");
        fuzz::require(result.column[SIZE_VERSION_STAMP] == VERSION_STAMP, "no stamp");
        fuzz::require(result.column[SIZE_DECLARED_PARAM_COUNT] == 5, "declared count");
        fuzz::require((static_cast<uint32_t>(result.column[SIZE_OPTION_BITS]) & OPTION_BITS_SIZES_CALL) != 0,
                      "option bits");
        if (block.hasError()) fuzz::require(fuzz::isParameterMessage(block.error()), block.error());
    } else {
        fuzz::require(!result.hasColumn, "a raised call left a column");
    }
    ruqHostReleaseAll();
    return 0;
}
