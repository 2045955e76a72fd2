// mdlCheckParameters and the declaration with arbitrary parameter arrays:
// any count, class, shape, complexity, sparse or not, hostile values; in a
// simulation and in a sizes-only call; checked again and again.
//
// Invariants: the only texts posted are the six of the parameter check; a
// check never changes what an earlier check decided; parameters the check
// accepts in a simulation are ones the engine can run on; a list longer than
// five is checked by its first five.
#include <cmath>

#include "fuzz/fuzz_support.h"

namespace {

bool scalarInteger(const HostArray *a, double *v) {
    if (ruqGetNumberOfElements(a) != 1 || (a->flags & ARRAY_FLAG_SPARSE) ||
        a->classId != ARRAY_CLASS_DOUBLE || ((a->flags & ARRAY_FLAG_NUMERIC) && a->imagData))
        return false;
    *v = static_cast<const double *>(a->realData)[0];
    return std::isfinite(*v) && std::floor(*v) == *v;
}

// What the engine relies on once the check has passed outside a sizes-only call.
void requireRunnable(const std::vector<HostArray *> &p) {
    double d = 0, nch = 0, framing = 0;
    fuzz::require(scalarInteger(p[1], &d) && d >= 1, "accepted DFACTOR");
    const HostArray *filter = p[0];
    fuzz::require((filter->flags & ARRAY_FLAG_NUMERIC) && !(filter->flags & ARRAY_FLAG_SPARSE) &&
                      filter->classId == ARRAY_CLASS_DOUBLE,
                  "accepted FILTER class");
    fuzz::require(ruqGetN(filter) == d && ruqGetNumberOfElements(filter) >= 2, "accepted FILTER shape");
    fuzz::require(scalarInteger(p[2], &nch) && (nch >= 1 || nch == -1), "accepted NUM_CHANS");
    fuzz::require(scalarInteger(p[3], &framing) && (framing == 1 || framing == 2), "accepted FRAMING");
    const HostArray *ic = p[4];
    fuzz::require((ic->flags & ARRAY_FLAG_NUMERIC) && !(ic->flags & ARRAY_FLAG_SPARSE), "accepted IC");
    fuzz::require(ruqGetNumberOfElements(ic) == 0 || ic->classId == ARRAY_CLASS_DOUBLE,
                  "accepted IC class");
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int *, char ***) {
    fuzz::plugin();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
    FuzzedDataProvider in(data, size);
    const int count = in.ConsumeIntegralInRange<int>(0, 10) < 9 ? 5 : in.ConsumeIntegralInRange<int>(0, 7);
    std::vector<runner::ArrayPtr> owned;
    std::vector<HostArray *> params;
    int32_t d = 1, nch = 1, framing = 1;
    bool complexFilter = false;
    fuzz::ParamSet valid = fuzz::validParams(in, d, nch, framing, complexFilter);
    for (int i = 0; i < count; ++i) {
        // Mostly a valid set with some parameters replaced by anything.
        if (i < 5 && in.ConsumeIntegralInRange<int>(0, 2) != 0) {
            params.push_back(valid.arrays[i].get());
        } else {
            owned.push_back(fuzz::pickArray(in));
            params.push_back(owned.back().get());
        }
    }
    runner::HostBlock block(fuzz::plugin(), params);
    const bool sizesOnly = in.ConsumeBool();
    block.info().simulationMode = sizesOnly ? SIMULATION_MODE_SIZES_ONLY : 0;

    runner::SizesResult sizes = block.sizesCall();
    fuzz::require(!sizes.raised, "the sizes call raised: " + sizes.message);
    fuzz::require(sizes.column.size() == SIZE_TABLE_LENGTH && sizes.column[SIZE_DECLARED_PARAM_COUNT] == 5,
                  "declared parameter count");
    const std::string declared = block.error();
    if (count != 5) {
        fuzz::require(declared.empty(), "a declaration without five parameters posted " + declared);
        fuzz::require(block.record().inputPorts == nullptr, "ports without five parameters");
        // Flag 112 leaves a shorter list alone and checks the first five of
        // a longer one as it checks a record of those five.
        std::string expected;
        if (count > 5) {
            std::vector<HostArray *> firstFive(params.begin(), params.begin() + 5);
            runner::HostBlock five(fuzz::plugin(), firstFive);
            five.info().simulationMode = block.info().simulationMode;
            fuzz::require(!five.sizesCall().raised, "the sizes call of the first five raised");
            five.clearError();
            five.call(112);
            expected = five.error();
        }
        block.call(112);
        fuzz::require(block.error() == expected, "flag 112 with " + std::to_string(count) +
                                                     " parameters posted \"" + block.error() + "\"");
        return 0;
    }
    if (!declared.empty()) {
        fuzz::require(fuzz::isParameterMessage(declared), "declaration posted " + declared);
        fuzz::require(block.record().inputPorts == nullptr, "ports declared after a failed check");
    } else {
        fuzz::require(block.record().inputPorts != nullptr && block.record().outputPorts != nullptr,
                      "accepted parameters but no ports");
        fuzz::require(block.input().width == -1 && block.output().width == -1, "ports not dynamic");
        if (!sizesOnly) requireRunnable(params);
    }

    // Repeated checks (flag 112) decide as the declaration did and never
    // clear an earlier message.
    int rounds = in.ConsumeIntegralInRange<int>(1, 4);
    for (int r = 0; r < rounds; ++r) {
        block.call(112);
        fuzz::require(block.error() == declared, "check " + std::to_string(r) + " posted \"" +
                                                     block.error() + "\" after \"" + declared + "\"");
    }
    // The same parameters in the other mode: a simulation check is never
    // more lenient than a sizes-only check.
    block.clearError();
    block.info().simulationMode = sizesOnly ? 0 : SIMULATION_MODE_SIZES_ONLY;
    block.call(112);
    const std::string other = block.error();
    if (!other.empty()) fuzz::require(fuzz::isParameterMessage(other), "check posted " + other);
    const std::string &simulation = sizesOnly ? other : declared;
    const std::string &sizesOnlyText = sizesOnly ? declared : other;
    if (simulation.empty()) {
        fuzz::require(sizesOnlyText.empty(), "sizes-only check refused what a simulation accepts: " +
                                                 sizesOnlyText);
        requireRunnable(params);
    }
    return 0;
}
