// The host protocol in random orders: flags 101 to 133 with random call
// values on a host-made record, in the orders a host can produce. The host
// settles each open port value through its setter (either port first), stops
// at the first message a method posts, prepares and starts the block, and
// then mixes output calls (major and minor steps, any hits, either tasking
// mode), re-initialisations, parameter checks, code generation and flags
// the block does not handle.
//
// Invariants: every posted text is one of the block's; settled widths agree
// with the framing; the engine's counters stay in range; a minor step never
// writes the output; a call without an input hit in multitasking multirate
// operation leaves the kernel's state alone.
#include <cstring>

#include "fuzz/fuzz_support.h"
#include "runner/codegen_render.h"

namespace {

struct Config {
    int32_t d = 1, nch = 1, framing = 1;
    bool complexFilter = false;
};

const double kSampleTimes[] = {0.0, 0.5, 1.0, 2.0, 3.0, 4.0, 6.0, 8.0};

double pickSampleTime(FuzzedDataProvider &in) {
    return kSampleTimes[in.ConsumeIntegralInRange<size_t>(0, 7)];
}
int32_t pickWidth(FuzzedDataProvider &in) { return in.ConsumeIntegralInRange<int32_t>(0, 12); }

// Flags the block answers with a fixed text, or with nothing (107).
void callUnhandled(runner::HostBlock &block, FuzzedDataProvider &in) {
    static const double flags[] = {103, 105, 106, 107, 108, 109, 110, 113, 114, 118, 124, 125,
                                   126, 127, 128, 129, 130, 131, 132, 133, 0, 100, 134, -1, 1e9, 104.5e3};
    double flag = flags[in.ConsumeIntegralInRange<size_t>(0, sizeof flags / sizeof *flags - 1)];
    block.clearError();
    block.callValue(flag, 0, in.ConsumeIntegral<int32_t>());
    if (flag == 107) fuzz::require(!block.hasError(), "flag 107 posted " + block.error());
    else fuzz::require(fuzz::isMethodMessage(block.error()), "flag posted \"" + block.error() + "\"");
    block.clearError();
}

// A method's outcome: false (the host stops) when it posted a message.
bool accepted(runner::HostBlock &block, const char *what) {
    if (!block.hasError()) return true;
    fuzz::require(fuzz::isMethodMessage(block.error()),
                  std::string(what) + " posted \"" + block.error() + "\"");
    return false;
}

size_t workBytes(const WorkRecord &w) {
    size_t element = w.dataType == DATA_TYPE_DOUBLE ? 8 : w.dataType == DATA_TYPE_INT32 ? 4 : 1;
    return static_cast<size_t>(w.width) * element * (w.dataType == DATA_TYPE_DOUBLE && w.complexity == 1 ? 2 : 1);
}

std::vector<uint8_t> kernelState(runner::HostBlock &block) {
    std::vector<uint8_t> state;
    const BlockRecord &r = block.record();
    for (int i : {0, 1, 2, 3, 5, 7}) {  // all but OutBuff (read) and OutBuff1 (the output's flag)
        const WorkRecord &w = r.workRecords[i];
        const uint8_t *p = static_cast<const uint8_t *>(w.storage);
        state.insert(state.end(), p, p + workBytes(w));
    }
    const uint8_t *pw = reinterpret_cast<const uint8_t *>(r.pointerWork);
    state.insert(state.end(), pw, pw + 2 * sizeof(void *));
    return state;
}

void run(FuzzedDataProvider &in) {
    Config c;
    fuzz::ParamSet params = fuzz::validParams(in, c.d, c.nch, c.framing, c.complexFilter);
    if (in.ConsumeIntegralInRange<int>(0, 7) == 0)  // a hostile IC: any count, class or shape
        params.arrays[4] = fuzz::pickArray(in);
    runner::HostBlock block(fuzz::plugin(), params.pointers());
    runner::SizesResult sizes = block.sizesCall();
    fuzz::require(!sizes.raised, "sizes call raised " + sizes.message);
    if (!accepted(block, "the declaration")) return;
    runner::CodegenRenderer renderer;
    renderer.install(block.info());

    InputPortRecord &input = block.input();
    OutputPortRecord &output = block.output();

    // Propagation: the host settles open values one at a time.
    int ops = in.ConsumeIntegralInRange<int>(0, 12);
    for (int i = 0; i < ops; ++i) {
        switch (in.ConsumeIntegralInRange<int>(0, 7)) {
        case 0: block.call(112); if (!accepted(block, "112")) return; break;
        case 1: if (input.width == -1) { block.callValue(115, 0, pickWidth(in)); if (!accepted(block, "115")) return; } break;
        case 2: if (output.width == -1) { block.callValue(116, 0, pickWidth(in)); if (!accepted(block, "116")) return; } break;
        case 3: if (input.complexity == -1) { block.callValue(120, 0, in.ConsumeIntegralInRange<int32_t>(0, 1)); if (!accepted(block, "120")) return; } break;
        case 4: if (output.complexity == -1) { block.callValue(121, 0, in.ConsumeIntegralInRange<int32_t>(0, 1)); if (!accepted(block, "121")) return; } break;
        case 5:
            if (input.sampleTime == -1.0) {
                block.callSampleTime(122, 0, pickSampleTime(in), in.ConsumeIntegralInRange<int>(0, 7) == 0 ? 0.5 : 0.0);
                if (!accepted(block, "122")) return;
            }
            break;
        case 6:
            if (output.sampleTime == -1.0) {
                block.callSampleTime(123, 0, pickSampleTime(in), in.ConsumeIntegralInRange<int>(0, 7) == 0 ? 0.5 : 0.0);
                if (!accepted(block, "123")) return;
            }
            break;
        default: callUnhandled(block, in); break;
        }
    }
    // What is still open the host settles now, the input side first.
    if (input.width == -1) { block.callValue(115, 0, pickWidth(in)); if (!accepted(block, "115")) return; }
    if (output.width == -1) { block.callValue(116, 0, pickWidth(in)); if (!accepted(block, "116")) return; }
    if (input.complexity == -1) { block.callValue(120, 0, in.ConsumeIntegralInRange<int32_t>(0, 1)); if (!accepted(block, "120")) return; }
    if (output.complexity == -1) { block.callValue(121, 0, input.complexity); if (!accepted(block, "121")) return; }
    if (input.sampleTime == -1.0) { block.callSampleTime(122, 0, pickSampleTime(in), 0.0); if (!accepted(block, "122")) return; }
    if (output.sampleTime == -1.0) { block.callSampleTime(123, 0, pickSampleTime(in), 0.0); if (!accepted(block, "123")) return; }
    if (input.width < 0 || output.width < 0 || input.complexity < 0 || output.complexity < 0 ||
        input.sampleTime == -1.0 || output.sampleTime == -1.0)
        return;  // the host cannot settle the block
    const int32_t framing = c.nch == -1 ? 1 : c.framing;
    if (framing == 2) fuzz::require(input.width == output.width * c.d, "framing 2 widths");
    else fuzz::require(input.width == output.width, "framing 1 widths");

    // Preparation and start.
    block.call(101);
    if (!accepted(block, "101")) return;
    block.call(111);
    if (!accepted(block, "111")) return;
    if (block.record().workRecords == nullptr) return;
    block.allocateWork();
    block.allocateSignals();
    block.setSampleTimes(input.sampleTime, output.sampleTime);
    if (input.sampleTime == output.sampleTime) {
        input.sampleTimeIndex = output.sampleTimeIndex = 0;
    } else {
        input.sampleTimeIndex = input.sampleTime < output.sampleTime ? 0 : 1;
        output.sampleTimeIndex = 1 - input.sampleTimeIndex;
    }
    const bool multiTasking = in.ConsumeBool();
    block.setTasking(multiTasking);
    if (in.ConsumeBool()) {
        block.call(119);
        if (!accepted(block, "119")) return;
    }
    block.call(117);
    if (!accepted(block, "117")) return;
    block.call(102);
    if (!accepted(block, "102")) return;

    const int32_t k = c.nch == -1 ? input.width : c.nch;
    const int32_t n = ruqGetNumberOfElements(params.arrays[0].get());
    const int32_t p = k > 0 ? output.width / k : 0;
    const bool multiRate = input.sampleTime != output.sampleTime;
    const size_t outDoubles = block.outputDoubles();

    // The run.
    int steps = in.ConsumeIntegralInRange<int>(1, 64);
    for (int s = 0; s < steps && in.remaining_bytes() > 0; ++s) {
        switch (in.ConsumeIntegralInRange<int>(0, 9)) {
        case 0: block.call(102); if (!accepted(block, "re-initialisation")) return; break;
        case 1: block.call(112); if (!accepted(block, "112 in the run")) return; break;
        case 2: block.call(119); if (!accepted(block, "119 in the run")) return; break;
        case 3: callUnhandled(block, in); break;
        default: {
            for (double &v : block.inputData()) v = in.ConsumeIntegralInRange<int>(0, 15) == 0 ? fuzz::pickDouble(in) : fuzz::smallInteger(in);
            bool inputHit = in.ConsumeBool(), outputHit = in.ConsumeBool();
            bool major = in.ConsumeIntegralInRange<int>(0, 3) != 0;
            block.setHits(inputHit, outputHit, major);
            if (input.sampleTimeIndex == output.sampleTimeIndex) block.setHits(inputHit, inputHit, major);
            std::vector<double> before(block.outputData(), block.outputData() + outDoubles);
            std::vector<uint8_t> state = kernelState(block);
            static const int32_t arguments[] = {-2, -1, 0};
            block.record().sizes.entry[SIZE_CALL_ARGUMENT] = arguments[in.ConsumeIntegralInRange<size_t>(0, 2)];
            block.call(104);
            fuzz::require(!block.hasError(), "the output method posted " + block.error());
            if (!major)
                fuzz::require(outDoubles == 0 || std::memcmp(before.data(), block.outputData(), outDoubles * 8) == 0,
                              "a minor step wrote the output");
            bool inHit = block.taskHitFlags()[block.record().sampleTimeTaskIds[input.sampleTimeIndex]] != 0;
            if (multiTasking && multiRate && !(major && inHit))
                fuzz::require(kernelState(block) == state, "a call without an input hit ran the kernel");
            const int32_t phase = block.work<int32_t>(0)[0];
            const int32_t tap = block.work<int32_t>(1)[0];
            const int32_t out = block.work<int32_t>(2)[0];
            fuzz::require(phase >= 0 && phase < c.d, "PhaseIdx out of range");
            fuzz::require(tap >= 0 && tap < n - 1, "TapDelayIndex out of range");
            fuzz::require(p == 0 || (out >= 0 && out < p), "OutIdx out of range");
            fuzz::require(block.work<uint8_t>(5)[0] <= 1 && block.work<uint8_t>(6)[0] <= 1, "flags not boolean");
            break;
        }
        }
    }
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int *, char ***) {
    fuzz::plugin();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
    FuzzedDataProvider in(data, size);
    run(in);
    return 0;
}
