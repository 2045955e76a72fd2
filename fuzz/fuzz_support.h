// fuzz_support.h - what the fuzz targets share: turning fuzz bytes into host
// arrays, dialog parameters and call values, the block's message texts, and a
// failure that stops the fuzzer with a description of the broken invariant.
#ifndef QUENLATRO_FUZZ_FUZZ_SUPPORT_H
#define QUENLATRO_FUZZ_FUZZ_SUPPORT_H

#include <fuzzer/FuzzedDataProvider.h>

#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <limits>
#include <string>
#include <vector>

#include "platform/ruq_host.h"
#include "runner/host.h"
#include "tests/plugin_fixture.h"

namespace fuzz {

// A broken invariant: print what was seen and abort, which libFuzzer reports
// as a crash and keeps the input.
[[noreturn]] inline void fail(const std::string &what) {
    // Printing through c_str() ends the text at its first zero byte, so a message that quotes
    // fuzzed text can come out shorter than it is.
    std::fprintf(stderr, "INVARIANT BROKEN: %s\n", what.c_str());
    // abort() does not promise to flush open streams, so the description is pushed out first.
    std::fflush(stderr);
    // abort() does not come back, which is what lets fail be marked noreturn and lets callers
    // carry on as if the condition held.
    std::abort();
}

// The text is an ordinary argument, built before the test: a call site pays for its concatenation
// even when the condition holds, and whatever it reads must be valid then too.
inline void require(bool condition, const std::string &what) {
    if (!condition) fail(what);
}

using fixture::plugin;

// Every text a block method may post.
inline const std::vector<std::string> &methodMessages() {
    // Built once, on the first call, and shared by reference afterwards. The order matters:
    // isParameterMessage takes the first six entries as its own, so a new text belongs after them
    // unless that count changes too. Two port width texts stand here both with and without the
    // final period, because the comparison is exact.
    static const std::vector<std::string> texts = {
        "Decimation factor must be a real, scalar integer > 0.",
        "Decimation filter must be a polyphase matrix with the number of columns equal to the "
        "decimation factor.",
        "For proper operation, the number of filter coefficients in the polyphase matrix must be "
        "at least two.  Use a decimation factor >= 2 or increase the filter order.",
        "Number of channels must be a real, scalar integer > 0.If it is -1, the number of "
        "channels equals the input port width.",
        "Output buffer initial conditions must be numeric.",
        "The valid choices for output framing are 1 and 2.",
        "(Input port width)/(Output port width) must equal the decimation factor.",
        "(Input port width)/(Output port width) must equal the decimation factor",
        "Input port width must equal output port width.",
        "Input port width must equal output port width",
        "If the input or filter coefficients are complex then the output must be complex.",
        "Continuous sample times not allowed for decimation filter.",
        "Non-zero sample time offsets not allowed.",
        "Sample time propagation failed for decimation filter.",
        "The input frame size must be a multiple of the decimation factor.",
        "The port width must be a multiple of the number of channels.",
        "Input to block must have a discrete sample time.",
        "Invalid number of output buffer initial conditions.",
        "The work vectors for this filter and port width are too large.",
        "Output initial conditions vector has incorrect dimensions.",
        "Complex output initial conditions are not allowed with real outputs.",
        "Invalid flag encountered in korvalen",
        "To have a variable sample time, you must define MDL_GET_TIME_OF_NEXT_VAR_HIT and add a "
        "mdlGetTimeOfNextVarHit routine",
        "To have nonsampled zero crossings, you must define MDL_ZERO_CROSSINGS and have a "
        "mdlZeroCrossings routine",
        "Unexpected call to mdlSetInputPortDataType",
        "Unexpected call to mdlSetOutputPortDataType",
        "Unexpected call to mdlSetInputPortDimensionInfo",
        "Unexpected call to mdlSetOutputPortDimensionInfo",
        "Unexpected call to mdlSetInputPortFrameData",
        "Unexpected call to mdlSetDefaultPortDimensionInfo",
        "Unexpected call to mdlSetDefaultPortDataTypes",
        "Unexpected call to mdlSetDefaultPortComplexSignals",
        "Invalid BKWRITE_VALUE_type passed to bkWriteQGXNameValuePair",
        "Invalid BKWRITE_VALUE_type passed to bkWriteQGXParamSettings",
        "Invalid name passed to bkWriteQGXNameValuePair",
        "Invalid number of rows or columns passed to bkWriteQGXNameValuePair",
        "Invalid value (NULL) passed to bkWriteQGXNameValuePair",
    };
    return texts;
}

// Matches whole texts only; a known text with anything added before or after it is unknown.
inline bool isMethodMessage(const std::string &text) {
    for (const std::string &known : methodMessages())
        if (text == known) return true;
    return false;
}

// The six texts of the parameter check.
inline bool isParameterMessage(const std::string &text) {
    // Indexes 0 to 5 run from the decimation factor text to the output framing text.
    for (size_t i = 0; i < 6; ++i)
        if (text == methodMessages()[i]) return true;
    return false;
}

// Doubles a host may hand over, hostile ones included.
inline double pickDouble(FuzzedDataProvider &in) {
    // Includes both sides of the int32 limits: 2147483647 and -2147483648 still fit, 2147483648
    // and -2147483649 do not. The infinities and NaN can come only from this table, since the
    // other branches of the switch give finite values.
    static const double special[] = {
        0.0, -0.0, 1.0, -1.0, 2.0, 3.0, 4.0, 0.5, 1.5, 2.5, -2.0, 1e10, -1e10, 2147483647.0,
        2147483648.0, -2147483648.0, -2147483649.0, 4294967296.0, 5200229.0, 5200229.5,
        std::numeric_limits<double>::infinity(), -std::numeric_limits<double>::infinity(),
        std::numeric_limits<double>::quiet_NaN(), std::numeric_limits<double>::denorm_min(),
        std::numeric_limits<double>::max(), -std::numeric_limits<double>::max(),
        std::numeric_limits<double>::min(), 1e300, 1e-300};
    switch (in.ConsumeIntegralInRange<int>(0, 3)) {
    // The range includes its upper end, hence the count less one; the bound follows the table when
    // values are added.
    case 0: return special[in.ConsumeIntegralInRange<size_t>(0, sizeof special / sizeof *special - 1)];
    case 1: return in.ConsumeIntegralInRange<int>(-8, 8);
    case 2: return in.ConsumeFloatingPoint<double>();
    // Whole and half values from -3.0 to 3.5.
    default: return in.ConsumeIntegralInRange<int>(-3, 3) + 0.5 * in.ConsumeIntegralInRange<int>(0, 1);
    }
}

// Dimensions of at most maxElements elements: 2 to 4 dimensions, zeros allowed.
inline std::vector<int32_t> pickDims(FuzzedDataProvider &in, int64_t maxElements) {
    // Keeps the product of the dimensions within maxElements, which must be at least 1. With 24, a
    // first pick of 8 leaves 24 / 8 = 3 as the next limit; picking 3 brings the total to 24, and
    // from then on only 0 or 1 can follow.
    int count = in.ConsumeIntegralInRange<int>(2, 4);
    std::vector<int32_t> dims;
    int64_t total = 1;
    for (int i = 0; i < count; ++i) {
        // Once a dimension is zero the product stays zero, so later ones may go up to 8 freely;
        // testing for it also avoids dividing by zero.
        int32_t limit = static_cast<int32_t>(total == 0 ? 8 : std::min<int64_t>(8, maxElements / total));
        int32_t d = in.ConsumeIntegralInRange<int32_t>(0, std::max<int32_t>(limit, 1));
        if (total * std::max<int32_t>(d, 1) > maxElements) d = 1;
        dims.push_back(d);
        total *= d;
    }
    return dims;
}

// Multiplies in 64 bits; a single zero dimension makes the count 0, and an empty list gives 1.
inline int64_t elementCount(const std::vector<int32_t> &dims) {
    int64_t total = 1;
    for (int32_t d : dims) total *= d;
    return total;
}

// Any array a host might pass: double (real or complex), another numeric
// class, text, sparse, or a numeric array without the numeric flag.
inline runner::ArrayPtr pickArray(FuzzedDataProvider &in, int64_t maxElements = 24) {
    // Kinds 0 to 4 are double, so half of the range goes to them. When the fuzz bytes run out,
    // each draw gives its lowest value, and the result is a real 1 x 1 array holding 0.0.
    int kind = in.ConsumeIntegralInRange<int>(0, 9);
    if (kind <= 4) {  // double, most often
        std::vector<int32_t> dims = kind == 0 ? std::vector<int32_t>{1, 1} : pickDims(in, maxElements);
        std::vector<double> re(static_cast<size_t>(elementCount(dims)));
        for (double &v : re) v = pickDouble(in);
        // Kind 4 is complex, 2 and 3 are by a drawn bit, 0 and 1 stay real.
        if (kind == 4 || (kind >= 2 && in.ConsumeBool())) {
            std::vector<double> im(re.size());
            for (double &v : im) v = in.ConsumeBool() ? 0.0 : pickDouble(in);
            return runner::makeArray(dims, re, &im);
        }
        return runner::makeArray(dims, re);
    }
    if (kind == 5) {  // another numeric class, real or complex
        static const int32_t classes[] = {ARRAY_CLASS_SINGLE, ARRAY_CLASS_INT8, ARRAY_CLASS_UINT8,
                                          ARRAY_CLASS_INT16, ARRAY_CLASS_UINT16, ARRAY_CLASS_INT32,
                                          ARRAY_CLASS_UINT32};
        int32_t classId = classes[in.ConsumeIntegralInRange<size_t>(0, 6)];
        std::vector<int32_t> dims = pickDims(in, maxElements);
        size_t bytes = static_cast<size_t>(elementCount(dims)) * ruqHostElementSize(classId);
        std::vector<uint8_t> re = in.ConsumeBytes<uint8_t>(bytes);
        // ConsumeBytes returns fewer bytes than asked when the input runs short; the resize fills
        // up with zeros so that the host call has data for every element.
        re.resize(bytes);
        // Stays all zero: a complex array of these classes has an imaginary part, but no nonzero
        // value in it.
        std::vector<uint8_t> im(bytes);
        bool complex = in.ConsumeBool();
        return runner::ArrayPtr(ruqHostCreateNumeric(classId, static_cast<int32_t>(dims.size()),
                                                     dims.data(), bytes ? re.data() : nullptr,
                                                     complex && bytes ? im.data() : nullptr));
    }
    if (kind == 6) return runner::makeText(in.ConsumeRandomLengthString(12));
    // Sized by its own ranges, up to 4 x 4 = 16 elements, whatever maxElements says.
    if (kind == 7) {
        int32_t rows = in.ConsumeIntegralInRange<int32_t>(0, 4);
        int32_t columns = in.ConsumeIntegralInRange<int32_t>(0, 4);
        std::vector<double> dense(static_cast<size_t>(rows * columns));
        for (double &v : dense) v = in.ConsumeBool() ? 0.0 : pickDouble(in);
        return runner::makeSparse(rows, columns, dense);
    }
    if (kind == 8) {  // empty of any shape
        std::vector<int32_t> dims = pickDims(in, maxElements);
        // Zeroing one dimension is enough to empty the array while the others keep their size, so
        // {3, 2} may become {0, 2}. The empty value list then matches the count of 0.
        dims[in.ConsumeIntegralInRange<size_t>(0, dims.size() - 1)] = 0;
        return runner::makeArray(dims, {});
    }
    // Numbers without the numeric flag.
    runner::ArrayPtr array = runner::makeScalar(pickDouble(in));
    // Class and data stay those of a double scalar. The sizes target expects such a flag argument
    // to be refused, while methodFlagAsDouble reads it like any other double.
    array->flags &= ~ARRAY_FLAG_NUMERIC;
    return array;
}

// A valid set of dialog parameters, or one with a single part made hostile.
struct ParamSet {
    // In dialog order: filter, decimation factor, channels, framing, initial conditions. The set
    // owns the arrays and pointers() only lends them, so it must outlive their use.
    runner::ArrayPtr arrays[5];
    std::vector<HostArray *> pointers() const {
        return {arrays[0].get(), arrays[1].get(), arrays[2].get(), arrays[3].get(), arrays[4].get()};
    }
};

inline double smallInteger(FuzzedDataProvider &in) { return in.ConsumeIntegralInRange<int>(-8, 8); }

// A valid configuration: filter of rows x D (D 1..4), Nch in {-1, 1..3},
// framing 1 or 2, IC of 0, 1 or 2W values when outputWidth is known (else 0
// or 1). Values are small integers so that sums are exact.
inline ParamSet validParams(FuzzedDataProvider &in, int32_t &d, int32_t &nch, int32_t &framing,
                            bool &complexFilter) {
    ParamSet p;
    d = in.ConsumeIntegralInRange<int32_t>(1, 4);
    // A factor of 1 needs two rows to reach the minimum of two coefficients (2 x 1); from a factor
    // of 2 on, one row is enough (1 x 2).
    int32_t rows = in.ConsumeIntegralInRange<int32_t>(d == 1 ? 2 : 1, 4);
    complexFilter = in.ConsumeIntegralInRange<int>(0, 3) == 0;
    std::vector<double> re(static_cast<size_t>(rows * d)), im(re.size());
    for (double &v : re) v = smallInteger(in);
    // Drawn for a real filter too, and then left unused, so both kinds take the same number of
    // draws before the channel count.
    for (double &v : im) v = smallInteger(in);
    p.arrays[0] = complexFilter ? runner::makeComplexMatrix(rows, d, re, im)
                                : runner::makeMatrix(rows, d, re);
    p.arrays[1] = runner::makeScalar(d);
    // -1 asks for as many channels as the input port is wide. The caller gets the -1 itself in nch
    // and has to resolve it.
    nch = in.ConsumeBool() ? -1 : in.ConsumeIntegralInRange<int32_t>(1, 3);
    p.arrays[2] = runner::makeScalar(nch);
    framing = in.ConsumeIntegralInRange<int32_t>(1, 2);
    p.arrays[3] = runner::makeScalar(framing);
    p.arrays[4] = in.ConsumeBool() ? runner::makeEmpty() : runner::makeScalar(smallInteger(in));
    return p;
}

}  // namespace fuzz

#endif  // QUENLATRO_FUZZ_FUZZ_SUPPORT_H
