// Whole simulations with random parameter sets, valid and invalid, random
// port settings fixed from either side, either tasking mode, and random
// input frames.
//
// Invariants: a refused configuration ends with one of the block's texts;
// an accepted one emits, frame by frame, the decimated FIR convolution of
// each channel's input computed directly (the initial conditions first when
// the output is delayed by one frame). Inputs and coefficients are small
// integers, so every sum is exact and the comparison is bit for bit.
#include <complex>

#include "fuzz/fuzz_support.h"
#include "runner/direct_convolution.h"
#include "runner/simulation.h"

namespace {

using Complex = std::complex<double>;

}  // namespace

extern "C" int LLVMFuzzerInitialize(int *, char ***) {
    fuzz::plugin();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
    FuzzedDataProvider in(data, size);
    int32_t d = 1, nch = 1, framing = 1;
    bool complexFilter = false;
    fuzz::ParamSet params = fuzz::validParams(in, d, nch, framing, complexFilter);
    int hostile = -1;
    if (in.ConsumeIntegralInRange<int>(0, 5) == 0) {  // one parameter made anything at all
        hostile = in.ConsumeIntegralInRange<int>(0, 4);
        params.arrays[hostile] = fuzz::pickArray(in);
        // A valid channel count of millions is the host's memory to find,
        // not the block's fault: keep the runs small.
        const HostArray *a = params.arrays[hostile].get();
        if (hostile == 2 && a->classId == ARRAY_CLASS_DOUBLE && a->realData != nullptr &&
            ruqGetNumberOfElements(a) >= 1 && !(static_cast<const double *>(a->realData)[0] <= 16.0))
            return 0;
    }

    runner::InputSpec inputSpec;
    const int32_t frameSize = in.ConsumeIntegralInRange<int32_t>(0, 3) == 0
                                  ? in.ConsumeIntegralInRange<int32_t>(0, 6)
                                  : d * in.ConsumeIntegralInRange<int32_t>(1, 2);
    inputSpec.width = in.ConsumeIntegralInRange<int>(0, 7) == 0 ? in.ConsumeIntegralInRange<int32_t>(0, 9)
                 : nch == -1 ? in.ConsumeIntegralInRange<int32_t>(1, 4)
                             : nch * frameSize;
    inputSpec.complex = in.ConsumeIntegralInRange<int>(0, 3) == 0;
    static const double times[] = {1.0, 1.0, 1.0, 0.0, 2.0, -1.0};
    inputSpec.sampleTime = times[in.ConsumeIntegralInRange<size_t>(0, 5)];
    inputSpec.offsetTime = in.ConsumeIntegralInRange<int>(0, 15) == 0 ? 0.5 : 0.0;
    runner::OutputSpec outSpec;
    if (in.ConsumeIntegralInRange<int>(0, 3) == 0) {
        switch (in.ConsumeIntegralInRange<int>(0, 2)) {
        case 0: outSpec.width = in.ConsumeIntegralInRange<int32_t>(0, 9); break;
        case 1: outSpec.complexity = in.ConsumeIntegralInRange<int32_t>(0, 1); break;
        default: outSpec.sampleTime = times[in.ConsumeIntegralInRange<size_t>(0, 4)]; break;
        }
    }
    const bool multiTasking = in.ConsumeBool();
    runner::Simulation sim(fuzz::plugin(), params.pointers(), inputSpec,
                           multiTasking ? runner::Tasking::Multi : runner::Tasking::Single, outSpec);
    const std::string error = sim.configure();
    if (!error.empty()) {
        fuzz::require(fuzz::isMethodMessage(error) || error.rfind("runner:", 0) == 0,
                      "configuration refused with \"" + error + "\" at " + sim.failedCall());
        return 0;
    }

    // An accepted configuration: run it and compare with the reference. A
    // hostile parameter the check let through holds valid values.
    d = static_cast<int32_t>(static_cast<const double *>(params.arrays[1]->realData)[0]);
    nch = static_cast<int32_t>(static_cast<const double *>(params.arrays[2]->realData)[0]);
    framing = static_cast<int32_t>(static_cast<const double *>(params.arrays[3]->realData)[0]);
    complexFilter = params.arrays[0]->imagData != nullptr;
    // Hostile coefficients or initial values need not be exact: run, do not compare.
    const bool compare = hostile != 0 && hostile != 4;
    const runner::SimulationSummary &sum = sim.summary();
    const HostArray *filter = params.arrays[0].get();
    const std::vector<runner::Tap> h =
        runner::prototypeTaps(static_cast<const double *>(filter->realData),
                              static_cast<const double *>(filter->imagData),
                              ruqGetNumberOfElements(filter) / d, d);
    const int32_t wi = sum.input.width, w = sum.output.width;
    const int32_t k = nch == -1 ? wi : nch;
    const int32_t f = nch == -1 ? 1 : wi / nch;
    const int32_t p = k > 0 ? w / k : 0;
    const bool complexOut = sum.output.complexity == 1;
    fuzz::require(complexOut == (inputSpec.complex || complexFilter), "output complexity");
    fuzz::require((nch != -1 && framing == 2) ? wi == w * d : wi == w, "output width");
    const bool multiRate = sum.input.sampleTime != sum.output.sampleTime;
    const bool delayed = multiRate && (multiTasking || (nch != -1 && framing == 1));
    fuzz::require(sum.delayedOutput == delayed, "output delay");
    if (k <= 0 || p <= 0) return 0;

    const std::string describe =
        "D " + std::to_string(d) + " Nch " + std::to_string(nch) + " framing " + std::to_string(framing) +
        " widths " + std::to_string(wi) + "/" + std::to_string(w) + " times " +
        std::to_string(sum.input.sampleTime) + "/" + std::to_string(sum.output.sampleTime) +
        (multiTasking ? " multitasking" : " single-tasking") + (delayed ? " delayed" : "");

    // The double buffer as the host sees it: both halves start as the
    // initial conditions filled them; completed samples go to the half being
    // filled, each emission copies the other flag's half.
    const HostArray *ic = params.arrays[4].get();
    const int32_t nic = ruqGetNumberOfElements(ic);
    std::vector<Complex> halves(static_cast<size_t>(2 * w));
    for (int32_t j = 0; j < 2 * w && nic > 0; ++j) {
        const double *re = static_cast<const double *>(ic->realData);
        const double *im = static_cast<const double *>(ic->imagData);
        int32_t idx = nic == 1 ? 0 : j;
        halves[static_cast<size_t>(j)] = Complex(re[idx], im ? im[idx] : 0.0);
    }
    bool filling = !delayed, reading = true;
    int32_t out = 0;
    int64_t n = 0, m = 0;

    const int frames = in.ConsumeIntegralInRange<int>(1, 12);
    std::vector<std::vector<Complex>> x(static_cast<size_t>(k));
    std::vector<double> frame(sim.inputDoubles());
    const int stride = inputSpec.complex ? 2 : 1;
    int emissions = 0;
    // Every call consumes the port's contents, except in multitasking
    // multirate operation, where only the input rate's call does.
    const bool gated = multiTasking && multiRate;
    auto consume = [&]() {
        for (int32_t s = 0; s < f; ++s, ++n) {
            for (int32_t c = 0; c < k; ++c) {
                size_t e = static_cast<size_t>((c * f + s) * stride);
                x[static_cast<size_t>(c)].push_back(Complex(frame[e], inputSpec.complex ? frame[e + 1] : 0.0));
            }
            if (n % d != 0) continue;  // the first sample completes an output sample at once
            for (int32_t c = 0; c < k; ++c) {
                const std::vector<Complex> &xc = x[static_cast<size_t>(c)];
                halves[static_cast<size_t>((filling ? w : 0) + c * p + out)] =
                    runner::directSample(h, d, m, static_cast<int64_t>(xc.size()),
                                         [&xc](int64_t i) { return xc[static_cast<size_t>(i)]; })
                        .y;
            }
            ++m;
            if (++out == p) {
                out = 0;
                filling = !filling;
            }
        }
    };
    auto emit = [&]() {
        const std::vector<double> &got = sim.output();
        fuzz::require(got.size() == static_cast<size_t>(w * (complexOut ? 2 : 1)), "output frame size");
        for (int32_t at = 0; compare && at < w; ++at) {
            Complex want = halves[static_cast<size_t>((reading ? w : 0) + at)];
            Complex have = complexOut ? Complex(got[2 * at], got[2 * at + 1]) : Complex(got[at], 0.0);
            if (have != want)
                fuzz::fail("emission " + std::to_string(emissions) + " element " + std::to_string(at) +
                           ": got (" + std::to_string(have.real()) + ", " + std::to_string(have.imag()) +
                           ") want (" + std::to_string(want.real()) + ", " + std::to_string(want.imag()) +
                           "); " + describe);
        }
        reading = !reading;
        ++emissions;
    };
    for (int step = 0; step < 200 && emissions < frames + 2; ++step) {
        const bool inputHit = sim.inputHitNext(), outputHit = sim.outputHitNext();
        if (inputHit)
            for (double &v : frame) v = fuzz::smallInteger(in);
        runner::StepResult r = sim.step(frame);
        fuzz::require(r.ok, "a step failed: " + sim.error());
        fuzz::require(r.outputHit == outputHit && r.inputHit == inputHit, "hits");
        const bool outputFirst = gated && sum.output.sampleTimeIndex == 0;
        if (outputFirst && outputHit) emit();
        if (!gated || inputHit) consume();
        if (!outputFirst && outputHit) emit();
    }
    return 0;
}
