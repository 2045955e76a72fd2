// module.cpp - quenlatro._core: the block driven through zorbFunction by the
// runner, for the Python package. The package's Python layer converts and
// checks the user's arguments; this layer takes float64 arrays only (complex
// data as interleaved (re, im) pairs), checks what it relies on again, and
// runs the block with the interpreter lock released.
#include <pybind11/numpy.h>
#include <pybind11/pybind11.h>
#include <pybind11/stl.h>

#include <algorithm>
#include <cmath>
#include <complex>
#include <cstdint>
#include <cstring>
#include <limits>
#include <memory>
#include <mutex>
#include <stdexcept>
#include <string>
#include <vector>

#include "host/copy_doubles.h"
#include "tools/quenlatro-sim/design.h"
#include "runner/codegen_render.h"
#include "runner/host.h"
#include "runner/simulation.h"

namespace py = pybind11;

namespace {

using DoubleArray = py::array_t<double, py::array::c_style>;

// One dialog parameter as the Python layer hands it: host dimensions and the
// column-major real and imaginary parts (imaginary None for a real array).
struct ParamSpec {
    std::vector<int32_t> dims;
    std::vector<double> re;
    // Stays empty for a real array; for a complex one it is as long as re.
    std::vector<double> im;
    // Kept apart from im, since a complex array without elements has an empty im too.
    bool complex = false;
};

// Copies the values, so the result does not depend on the Python object's lifetime. The c_style
// flag makes the data contiguous, which the pointer range relies on. A failed conversion gives an
// empty handle, which the first test turns into a TypeError.
std::vector<double> doubles(const py::handle &values) {
    auto a = py::array_t<double, py::array::c_style | py::array::forcecast>::ensure(values);
    if (!a || a.ndim() != 1) throw py::type_error("a parameter's parts are 1-D float64 arrays");
    return std::vector<double>(a.data(), a.data() + a.shape(0));
}

ParamSpec toParamSpec(const py::tuple &entry) {
    if (entry.size() != 3) throw py::type_error("a parameter is (dims, real, imag or None)");
    ParamSpec p;
    p.dims = entry[0].cast<std::vector<int32_t>>();
    p.re = doubles(entry[1]);
    if (!entry[2].is_none()) {
        p.im = doubles(entry[2]);
        p.complex = true;
        if (p.im.size() != p.re.size())
            throw py::value_error("a parameter's real and imaginary parts differ in length");
    }
    return p;
}

// The five parameter arrays, owned for the lifetime of every simulation that
// borrows them.
struct Params {
    std::vector<runner::ArrayPtr> arrays;

    explicit Params(const py::sequence &entries) {
        if (entries.size() != 5) throw py::type_error("the block takes five parameters");
        for (const py::handle &item : entries) {
            ParamSpec p = toParamSpec(py::reinterpret_borrow<py::tuple>(item));
            // The flag, not the length of im, decides whether an imaginary part is passed on; null
            // marks a real array.
            arrays.push_back(runner::makeArray(p.dims, p.re, p.complex ? &p.im : nullptr));
        }
    }
    // These pointers are borrowed, in parameter order, and are valid only as long as the arrays
    // here live.
    std::vector<HostArray *> pointers() const {
        std::vector<HostArray *> out;
        for (const runner::ArrayPtr &a : arrays) out.push_back(a.get());
        return out;
    }
};

runner::Tasking toTasking(const std::string &tasking) {
    if (tasking == "single") return runner::Tasking::Single;
    if (tasking == "multi") return runner::Tasking::Multi;
    throw py::value_error("tasking must be 'single' or 'multi', not '" + tasking + "'");
}

// Returns a simulation that is ready to step. A non-empty text from configure() is the reason for
// a refusal and becomes a ValueError, with the half-made simulation destroyed on the way out. The
// caller must keep params alive longer than the result.
std::unique_ptr<runner::Simulation> configured(const runner::Plugin &plugin, const Params &params,
                                               const runner::InputSpec &input,
                                               runner::Tasking tasking) {
    auto sim = std::make_unique<runner::Simulation>(plugin, params.pointers(), input, tasking);
    std::string refusal = sim->configure();
    if (!refusal.empty()) throw py::value_error(refusal);
    return sim;
}

runner::InputSpec inputSpec(int64_t width, bool complexInput, double portSampleTime) {
    // Checked while the width is still 64 bits wide, because the cast below could not represent a
    // larger value.
    if (width < 1 || width > std::numeric_limits<int32_t>::max())
        throw py::value_error("the input port's width must lie between 1 and 2**31-1, not " +
                              std::to_string(width));
    runner::InputSpec port;
    port.width = static_cast<int32_t>(width);
    port.complex = complexInput;
    port.sampleTime = portSampleTime;
    return port;
}

// The code-generation record as the host's hooks receive it, one entry per
// pair: the split vectors as float64 or complex128 arrays, the integers as int.
py::dict codegenRecord(runner::Simulation &sim) {
    runner::CodegenRenderer renderer;
    // The renderer has to be in place before the call below, since its pairs are read once that
    // call is over.
    renderer.install(sim.block().info());
    try {
        sim.block().call(119);
    } catch (const std::runtime_error &error) {
        throw py::value_error(error.what());
    }
    // The call can fail in two ways, by an exception or by an error left on the block; both reach
    // Python as a ValueError.
    if (sim.block().hasError()) throw py::value_error(sim.block().error());
    py::dict record;
    for (const runner::CodegenCall &call : renderer.pairs()) {
        if (!call.decoded) continue;
        // Codes 9 and 10 stay arrays even at length 1, so their type does not change with the
        // length. Under another code a single value becomes an int: {8} gives 8, while {0.5} under
        // code 9 gives a one-element array.
        const bool split = call.code == 9 || call.code == 10;
        if (!split && call.real.size() == 1) {
            record[py::str(call.name)] = py::int_(static_cast<long long>(call.real[0]));
            continue;
        }
        // An empty imaginary part selects float64. Otherwise it must be as long as the real part,
        // because one index runs over both. The values are copied, so the dict outlives the
        // renderer.
        if (call.imag.empty()) {
            py::array_t<double> values(static_cast<py::ssize_t>(call.real.size()));
            std::copy(call.real.begin(), call.real.end(), values.mutable_data());
            record[py::str(call.name)] = values;
        } else {
            py::array_t<std::complex<double>> values(static_cast<py::ssize_t>(call.real.size()));
            std::complex<double> *out = values.mutable_data();
            for (size_t i = 0; i < call.real.size(); ++i) out[i] = {call.real[i], call.imag[i]};
            record[py::str(call.name)] = values;
        }
    }
    return record;
}

// The block, streaming: one Simulation, stepped one input frame at a time.
class Block {
public:
    // The simulation is built last because it needs the four stored arguments. They are kept for
    // reset() and codegen(), which configure again from the same values.
    Block(std::shared_ptr<runner::Plugin> plugin, const py::sequence &params, int64_t width,
          bool complexInput, double portSampleTime, const std::string &tasking)
        : plugin_(std::move(plugin)),
          params_(params),
          input_(inputSpec(width, complexInput, portSampleTime)),
          tasking_(toTasking(tasking)) {
        sim_ = configured(*plugin_, params_, input_, tasking_);
        const runner::SimulationSummary &s = sim_->summary();
        // Every configuration the block accepts has the input at the faster
        // rate, so each step reads one frame; the stepping below relies on it.
        if (s.input.hitPeriod != 1)
            throw std::runtime_error("the input port has no hit at every step");
        // Cached from the first configuration. reset() uses the same settings and does not refresh
        // these numbers.
        channels_ = s.channels;
        frameSize_ = s.frameSize;
        perChannel_ = s.outputPerChannel;
        // Doubles per element, 2 for complex. The output's value is read from the configured port
        // rather than taken from the input flag.
        inElem_ = complexInput ? 2 : 1;
        outElem_ = s.output.complexity == 1 ? 2 : 1;
        frame_.assign(sim_->inputDoubles(), 0.0);
    }

    // rows (frames * F) by K (times 2 for complex) doubles, time along the
    // rows; returns the delivered output frames the same way.
    DoubleArray process(const DoubleArray &input) {
        // Columns are counted in doubles: three complex channels need six columns.
        if (input.ndim() != 2 || input.shape(1) != static_cast<py::ssize_t>(channels_) * inElem_)
            throw py::value_error("process: the frames must be a (samples, channels) array of " +
                                  std::to_string(channels_) + " channels");
        const int64_t rows = input.shape(0);
        // A partial frame is refused rather than padded or held back: with frames of 4, 12 rows
        // make 3 steps and 10 rows are an error. Zero rows are accepted and give an empty result.
        if (rows % frameSize_ != 0)
            throw py::value_error("process: " + std::to_string(rows) +
                                  " samples per channel are not whole frames of " +
                                  std::to_string(frameSize_));
        // Fails at once instead of waiting. This thread holds the interpreter lock, and the thread
        // inside run() needs that lock back before it lets go of the mutex, so a blocking wait
        // here would deadlock.
        std::unique_lock<std::mutex> lock(mutex_, std::try_to_lock);
        if (!lock.owns_lock())
            throw std::runtime_error("this Decimator is in use on another thread");
        const int64_t frames = rows / frameSize_;
        // Worked out before any step is made, because it starts from the simulation's current step
        // count. The array below has room for exactly these hits, and run() writes one block of
        // rows for each.
        const int64_t hits = outputHits(frames);
        DoubleArray out({static_cast<py::ssize_t>(hits * perChannel_),
                         static_cast<py::ssize_t>(channels_ * outElem_)});
        const double *in = input.data();
        double *dst = out.mutable_data();
        std::string failure;
        {
            // No Python object may be touched in this scope, which is why the data pointers are
            // taken before it and run() reports failure as text. The interpreter lock is back
            // before the exception is raised or the array returned.
            py::gil_scoped_release release;
            failure = run(in, frames, dst);
        }
        if (!failure.empty()) throw py::value_error(failure);
        return out;
    }

    // A fresh block: new record and zeroed work memory, configured again.
    void reset() {
        std::unique_lock<std::mutex> lock(mutex_, std::try_to_lock);
        if (!lock.owns_lock())
            throw std::runtime_error("this Decimator is in use on another thread");
        // The new simulation is configured before the old one is replaced, so if this throws the
        // block keeps its previous state.
        sim_ = configured(*plugin_, params_, input_, tasking_);
    }

    py::dict summary() const {
        const runner::SimulationSummary &s = sim_->summary();
        py::dict d;
        d["input_width"] = s.input.width;
        d["output_width"] = s.output.width;
        d["input_complex"] = s.input.complexity == 1;
        d["output_complex"] = s.output.complexity == 1;
        d["input_sample_time"] = s.input.sampleTime;
        d["output_sample_time"] = s.output.sampleTime;
        d["decimation"] = s.decimation;
        d["channels"] = s.channels;
        d["frame_size"] = s.frameSize;
        d["output_frame_size"] = s.outputPerChannel;
        d["multirate"] = s.multiRate;
        d["multitasking"] = s.multiTasking;
        // Counted in output frames, whereas output_period below is counted in steps.
        d["latency"] = s.latencyOutputFrames;
        d["output_period"] = s.output.hitPeriod;
        return d;
    }

    // The record on a simulation of its own, so the running one stays as it is.
    py::dict codegen() const {
        // Destroyed on return; the dict holds copies of what it needs.
        std::unique_ptr<runner::Simulation> sim = configured(*plugin_, params_, input_, tasking_);
        return codegenRecord(*sim);
    }

private:
    // Output hits among the next `frames` steps: step k (from 0) hits when
    // the output's period divides it.
    int64_t outputHits(int64_t frames) const {
        const int64_t period = sim_->summary().output.hitPeriod;
        const int64_t first = sim_->summary().steps;
        if (frames <= 0) return 0;
        // Subtracting two counts gives the hits in a range. With period 3, 4 steps done and 6 to
        // come, steps 4 to 9 are counted: upTo(9) is 4 and upTo(3) is 2, so there are 2 hits, at
        // steps 6 and 9. Before the first step upTo(-1) must be 0, so that step 0 is counted as a
        // hit.
        auto upTo = [period](int64_t k) { return k < 0 ? 0 : k / period + 1; };  // hits in [0, k]
        return upTo(first + frames - 1) - upTo(first - 1);
    }

    // Steps through the frames and packs the output of each hit into out. It runs without the
    // interpreter lock, so it must stay free of Python calls. An empty string means success; on an
    // error it stops at once, and the steps already made are not undone.
    std::string run(const double *in, int64_t frames, double *out) {
        const size_t k = static_cast<size_t>(channels_), f = static_cast<size_t>(frameSize_);
        const size_t p = static_cast<size_t>(perChannel_);
        const size_t ie = static_cast<size_t>(inElem_), oe = static_cast<size_t>(outElem_);
        const size_t frameDoubles = k * f * ie;
        size_t outRow = 0;
        for (int64_t j = 0; j < frames; ++j) {
            const double *src = in + static_cast<size_t>(j) * frameDoubles;
            // With one channel or one sample per frame both orders are the same, so the caller's
            // memory is passed on directly. Otherwise the frame is transposed: for K = 2, F = 3
            // and real data, src[1], the first sample of channel 1, goes to frame_[3].
            if (k > 1 && f > 1) {
                // Time along the rows: channel c's samples sit K elements apart,
                // where the port holds them one after the other.
                for (size_t c = 0; c < k; ++c)
                    for (size_t s = 0; s < f; ++s)
                        for (size_t t = 0; t < ie; ++t)
                            frame_[(c * f + s) * ie + t] = src[(s * k + c) * ie + t];
                src = frame_.data();
            }
            runner::StepResult r = sim_->step(src);
            if (!r.ok) return sim_->error();
            if (r.outputHit) {
                // The port holds channels one after the other and out holds them side by side. For
                // K = 2, p = 2 and real data at outRow 2, port[2], the first sample of channel 1,
                // goes to out[5].
                const std::vector<double> &port = sim_->output();
                for (size_t c = 0; c < k; ++c)
                    for (size_t i = 0; i < p; ++i)
                        for (size_t t = 0; t < oe; ++t)
                            out[((outRow + i) * k + c) * oe + t] = port[(c * p + i) * oe + t];
                // Moves on only at a hit, so the delivered frames lie back to back with no gaps
                // for the steps between.
                outRow += p;
            }
        }
        return std::string();
    }

    std::shared_ptr<runner::Plugin> plugin_;
    Params params_;
    runner::InputSpec input_;
    runner::Tasking tasking_;
    // Declared after the plug-in and the parameters, so it is destroyed before the things it
    // borrows.
    std::unique_ptr<runner::Simulation> sim_;
    int32_t channels_ = 0, frameSize_ = 0, perChannel_ = 0, inElem_ = 1, outElem_ = 1;
    // Scratch for one transposed frame, sized once so that stepping does not allocate it again.
    std::vector<double> frame_;
    // Held by process() and reset() while they use or replace the simulation.
    std::mutex mutex_;
};

// One shot: x is K rows of n samples (2n doubles a row when complex); returns
// K rows of the first nOut output samples. Frames of frameSize samples a
// channel; a single channel's frames are read where they lie.
DoubleArray decimateSignal(std::shared_ptr<runner::Plugin> plugin, const py::sequence &entries,
                           const DoubleArray &x, bool complexInput, int64_t frameSize,
                           int64_t nOut) {
    const int64_t ie = complexInput ? 2 : 1;
    if (x.ndim() != 2 || x.shape(0) < 1 || x.shape(1) % ie != 0)
        throw py::value_error("decimate: the signal must be a (channels, samples) array");
    const int64_t k = x.shape(0), n = x.shape(1) / ie;
    // Dividing the limit avoids overflow in k * frameSize, and the test for frameSize < 1 comes
    // first so that the divisor is not zero. With frames of 1000 samples, up to 2147483 channels
    // pass.
    if (frameSize < 1 || k > std::numeric_limits<int32_t>::max() / frameSize)
        throw py::value_error("decimate: a frame of " + std::to_string(frameSize) + " samples of " +
                              std::to_string(k) + " channels is too wide for the block's port");
    Params params(entries);
    // The port is one frame of each channel, k * frameSize elements wide. Its sample time equals
    // the frame length, so one sample lasts one time unit.
    std::unique_ptr<runner::Simulation> sim = configured(
        *plugin, params, inputSpec(k * frameSize, complexInput, static_cast<double>(frameSize)),
        runner::Tasking::Single);
    const runner::SimulationSummary &s = sim->summary();
    const int64_t p = s.outputPerChannel;
    const int64_t oe = s.output.complexity == 1 ? 2 : 1;
    // The loop below relies on this: each step must yield an output that belongs to its own input,
    // so it does not look at outputHit. The product also rules out p = 0, by which the code
    // divides later; decimation 4 with frames of 64 needs p = 16.
    if (s.latencyOutputFrames != 0 || s.input.hitPeriod != 1 || s.output.hitPeriod != 1 ||
        p * s.decimation != frameSize)
        throw std::runtime_error("decimate: the block did not settle as a single-rate decimator");
    // The last frame may be partial and still counts in full. For n = 100, frames of 64 and p =
    // 16, two frames allow up to 32 outputs.
    if (nOut < 0 || nOut > (n + frameSize - 1) / frameSize * p)
        throw py::value_error("decimate: more output samples asked for than the signal gives");

    DoubleArray out({static_cast<py::ssize_t>(k), static_cast<py::ssize_t>(nOut * oe)});
    const double *in = x.data();
    double *dst = out.mutable_data();
    std::string failure;
    {
        py::gil_scoped_release release;
        // The loop copies each output out itself, right after the step that produced it.
        sim->setCollect(false);
        std::vector<double> frame(sim->inputDoubles(), 0.0);
        // Rounded up, and no more frames are stepped than the asked outputs need: 20 outputs at p
        // = 16 take 2 frames.
        const int64_t frames = (nOut + p - 1) / p;
        for (int64_t j = 0; j < frames; ++j) {
            const int64_t start = j * frameSize;
            const double *src;
            // A single channel's frame is read in place only if it lies wholly inside the signal;
            // the last, shorter one takes the copying path, so nothing is read past the end.
            if (k == 1 && start + frameSize <= n) {
                src = in + start * ie;
            } else {
                // Channel c's frame from its row, zeros past the signal's end.
                const int64_t have = std::max<int64_t>(0, std::min(frameSize, n - start));
                // For n = 100 and frames of 64, the second frame starts at 64 and has 36 samples,
                // followed by 28 zeros.
                for (int64_t c = 0; c < k; ++c) {
                    double *to = frame.data() + c * frameSize * ie;
                    const double *from = in + (c * n + start) * ie;
                    quenlatro::copyDoubles(to, from, static_cast<std::ptrdiff_t>(have * ie));
                    // The buffer still holds the previous frame, so the tail has to be cleared
                    // each time.
                    std::fill(to + have * ie, to + frameSize * ie, 0.0);
                }
                src = frame.data();
            }
            runner::StepResult r = sim->stepInPlace(src);
            if (!r.ok) {
                // Leaves the loop instead of throwing, so that the exception is raised after the
                // interpreter lock is held again.
                failure = sim->error();
                break;
            }
            const std::vector<double> &port = sim->output();
            // Cuts the last frame to what was asked for: with 20 outputs and p = 16, the second
            // step gives 4. Row c of the result starts at c * nOut, so channel 1 of that step is
            // written from sample 36 on.
            const int64_t take = std::min(p, nOut - j * p);
            for (int64_t c = 0; c < k; ++c)
                quenlatro::copyDoubles(dst + (c * nOut + j * p) * oe, port.data() + c * p * oe,
                                       static_cast<std::ptrdiff_t>(take * oe));
        }
    }
    if (!failure.empty()) throw py::value_error(failure);
    return out;
}

// The tool's polyphase arrangement of a prototype for decimation by d, as an
// (M, d) array: column p holds phase p.
py::array arrange(const py::array_t<std::complex<double>, py::array::c_style> &taps, int d,
                  bool complex) {
    if (d < 1) throw py::value_error("the decimation factor must be at least 1");
    if (taps.ndim() != 1) throw py::value_error("taps must be one-dimensional");
    std::vector<std::complex<double>> h(taps.data(), taps.data() + taps.shape(0));
    // Filled in by polyphaseMatrix; the array shapes and the index below depend on it.
    int rows = 0;
    std::vector<std::complex<double>> m = qsim::polyphaseMatrix(h, d, rows);
    const py::ssize_t r = rows, c = d;
    if (complex) {
        py::array_t<std::complex<double>> out({r, c});
        auto v = out.mutable_unchecked<2>();
        // The matrix comes back column by column, while the NumPy array is laid out by rows, so
        // elements are placed one at a time. With 3 rows, m[7] is row 1 of column 2.
        for (py::ssize_t p = 0; p < c; ++p)
            for (py::ssize_t i = 0; i < r; ++i) v(i, p) = m[static_cast<size_t>(p * r + i)];
        return std::move(out);
    }
    py::array_t<double> out({r, c});
    auto v = out.mutable_unchecked<2>();
    // Only the real parts are kept here; the caller's flag decides this, not the tap values.
    for (py::ssize_t p = 0; p < c; ++p)
        for (py::ssize_t i = 0; i < r; ++i) v(i, p) = m[static_cast<size_t>(p * r + i)].real();
    return std::move(out);
}

// The tool's default design for d, or, with knobs (a NaN or an empty method
// leaves the default), its design to the targets they give: taps and the
// response measured on them.
py::tuple design(int d, double passband, double stopband, double attenuation,
                 const std::string &method) {
    qsim::LowpassDesign lp;
    const bool knobs = !std::isnan(passband) || !std::isnan(stopband) ||
                       !std::isnan(attenuation) || !method.empty();
    // Only runtime errors get the "design: " prefix. The invalid_argument for an unknown method
    // passes this handler, and pybind11 turns it into a ValueError.
    try {
        if (knobs) {
            // Starting from the defaults for d lets each knob be set alone; the others keep their
            // default targets.
            qsim::DesignSpec asked = qsim::defaultDesignSpec(d);
            if (!std::isnan(passband)) asked.passband = passband;
            if (!std::isnan(stopband)) asked.stopband = stopband;
            if (!std::isnan(attenuation)) asked.attenuation = attenuation;
            // An empty method selects Kaiser once any other knob is given.
            if (method == "equiripple") asked.method = qsim::DesignMethod::Equiripple;
            else if (method == "kaiser" || method.empty()) asked.method = qsim::DesignMethod::Kaiser;
            else throw std::invalid_argument("method must be 'kaiser' or 'equiripple'");
            // Covers just the computation. If that throws, unwinding takes the interpreter lock
            // back before the handler below builds its Python exception.
            py::gil_scoped_release release;
            lp = qsim::designLowpass(asked, d);
        } else {
            py::gil_scoped_release release;
            lp = qsim::designDecimationLowpass(d);
        }
    } catch (const std::runtime_error &error) {
        throw py::value_error(std::string("design: ") + error.what());
    }
    py::array_t<double> taps(static_cast<py::ssize_t>(lp.taps.size()));
    std::copy(lp.taps.begin(), lp.taps.end(), taps.mutable_data());
    py::dict info;
    // The first four entries are the targets held in the design result, not the arguments, which
    // may be NaN or empty. The two _db entries are the measured values.
    info["passband"] = lp.asked.passband;
    info["stopband"] = lp.asked.stopband;
    info["attenuation"] = lp.asked.attenuation;
    info["method"] = qsim::methodName(lp.asked.method);
    info["ripple_db"] = lp.achieved.rippleDb;
    info["attenuation_db"] = lp.achieved.attenuationDb;
    info["pass_through"] = lp.passThrough;
    return py::make_tuple(taps, info);
}

// Makes the sizes call without configuring a simulation. The parameter arrays live until the
// return, and the column is copied into an array of its own.
py::array_t<double> sizes(std::shared_ptr<runner::Plugin> plugin, const py::sequence &entries) {
    Params params(entries);
    runner::SizesResult r = runner::standaloneSizesCall(*plugin, params.pointers());
    // A raised error is reported first, with its own message; a call that ended normally can still
    // lack a column.
    if (r.raised) throw py::value_error(r.message);
    if (!r.hasColumn) throw py::value_error("the sizes call returned no size column");
    py::array_t<double> column(static_cast<py::ssize_t>(r.column.size()));
    std::copy(r.column.begin(), r.column.end(), column.mutable_data());
    return column;
}

}  // namespace

PYBIND11_MODULE(_core, m) {
    m.doc() = "The compiled core of the quenlatro package; use the package's functions.";

    // The shared_ptr holder lets Python and each Block share the plug-in, so it stays loaded while
    // a Block still uses it, even after the Python name is gone.
    py::class_<runner::Plugin, std::shared_ptr<runner::Plugin>>(m, "Plugin")
        .def(py::init<const std::string &>(), py::arg("path"))
        .def_property_readonly("path", &runner::Plugin::path);

    // With noconvert on frames, an array of another dtype is refused rather than converted, so the
    // package's Python layer has to pass float64.
    py::class_<Block>(m, "Block")
        .def(py::init<std::shared_ptr<runner::Plugin>, const py::sequence &, int64_t, bool, double,
                      const std::string &>(),
             py::arg("plugin"), py::arg("params"), py::arg("width"), py::arg("complex_input"),
             py::arg("port_sample_time"), py::arg("tasking"))
        .def("process", &Block::process, py::arg("frames").noconvert())
        .def("reset", &Block::reset)
        .def("summary", &Block::summary)
        .def("codegen", &Block::codegen);

    // The signal must already be float64 here too, with complex samples given as pairs of doubles
    // and complex_input set.
    m.def("decimate", &decimateSignal, py::arg("plugin"), py::arg("params"),
          py::arg("x").noconvert(), py::arg("complex_input"), py::arg("frame_size"),
          py::arg("n_out"));
    // Without noconvert, real float64 taps are accepted and widened to complex.
    m.def("arrange", &arrange, py::arg("taps"), py::arg("decimation"), py::arg("complex"));
    m.def("design", &design, py::arg("decimation"), py::arg("passband"), py::arg("stopband"),
          py::arg("attenuation"), py::arg("method"));
    m.def("sizes", &sizes, py::arg("plugin"), py::arg("params"));
}
