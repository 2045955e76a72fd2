// block_setup.cpp - dialog parameters and input layout.
#include "block_setup.h"

#include <cmath>

#include "cli.h"
#include "limits.h"
#include "numbers.h"
#include "table.h"

namespace qsim {

namespace {

// The tool designs filters only up to this factor; larger ones need a file.
constexpr int kMaxDesignedDecimation = 4096;
// With D = 4 the default frame is 64 * 4 = 256 samples per channel. Scaling by D makes every
// default frame a whole multiple of the decimation.
constexpr long long kDefaultFramesPerD = 64;

// The flag, not the value, decides the array's type. An option marked complex stays complex even
// when its imaginary part is zero; with the flag false the imaginary part is dropped.
runner::ArrayPtr scalar(const std::complex<double> &value, bool complex) {
    if (!complex) return runner::makeScalar(value.real());
    return runner::makeComplexMatrix(1, 1, {value.real()}, {value.imag()});
}

// The values must come in column order, rows * columns of them, which is how makeBlockSetup fills
// matrixValues. The real and imaginary parts are split because the runner takes them as separate
// arrays.
runner::ArrayPtr matrix(int rows, int columns, const std::vector<std::complex<double>> &values,
                        bool complex) {
    std::vector<double> re(values.size()), im(values.size());
    for (std::size_t i = 0; i < values.size(); ++i) {
        re[i] = values[i].real();
        im[i] = values[i].imag();
    }
    if (complex) return runner::makeComplexMatrix(rows, columns, re, im);
    return runner::makeMatrix(rows, columns, re);
}

}  // namespace

// The sign bit is tested as well as the value, so an imaginary part of negative zero is still
// printed as a complex number, while plain zero gives the short real form.
std::string describe(const std::complex<double> &value) {
    if (value.imag() != 0.0 || std::signbit(value.imag()))
        return formatComplex(value.real(), value.imag());
    return formatReal(value.real());
}

// The matrix comes from the first source present: --filter, then --taps, then a design. A
// decimation that is not a usable whole number is no error here: setup.d stays empty,
// setup.decimation keeps the value as given, and the block judges it. Code that needs an integer D
// must therefore test setup.d first.
BlockSetup makeBlockSetup(const BlockOptions &options, int defaultChannels) {
    BlockSetup setup;
    std::vector<std::complex<double>> matrixValues;

    std::optional<Table> filterTable;
    // The table is read before D is settled because its column count is the default for D.
    if (options.filterFile) {
        filterTable = readTable(*options.filterFile);
    }

    // D as handed to the block: given, else the matrix's columns, else 4.
    bool dComplex = false;
    if (options.decimation) {
        setup.decimation = options.decimation->value;
        dComplex = options.decimation->complex;
        // Outside 1 to 2^30, or when not whole, D leaves setup.d empty, yet the raw value set
        // above still goes to the block.
        if (auto whole = options.decimation->whole(1, 1 << 30)) setup.d = static_cast<int>(*whole);
    } else if (filterTable) {
        setup.decimation = static_cast<double>(filterTable->columns);
        setup.d = static_cast<int>(filterTable->columns);
    } else {
        setup.decimation = 4.0;
        setup.d = 4;
    }

    if (filterTable) {
        setup.rows = static_cast<int>(filterTable->rows.size());
        setup.columns = static_cast<int>(filterTable->columns);
        setup.filterComplex = filterTable->complex;
        // Table rows are turned into column order. In a table of 2 rows and 3 columns, row 1 of
        // column 2 lands at index 2 * 2 + 1 = 5.
        matrixValues.resize(filterTable->rows.size() * filterTable->columns);
        for (std::size_t r = 0; r < filterTable->rows.size(); ++r)
            for (std::size_t p = 0; p < filterTable->columns; ++p)
                matrixValues[p * filterTable->rows.size() + r] = filterTable->rows[r][p];
        setup.filterSource = *options.filterFile;
        // The columns are the polyphase branches only when their number equals D. Otherwise the
        // prototype stays empty, and the matrix is still handed to the block as it was read.
        if (setup.d && *setup.d == setup.columns)
            setup.prototype = prototypeFromMatrix(matrixValues, setup.rows, setup.columns);
    } else if (options.tapsFile) {
        std::vector<std::complex<double>> taps = readValueList(*options.tapsFile, setup.filterComplex);
        setup.filterSource = *options.tapsFile + " (" + std::to_string(taps.size()) + " taps)";
        setup.prototype = taps;
        if (setup.d) {
            // Rounded up so that a last, partly filled row still counts: 10 taps with D = 4 give
            // (10 + 3) / 4 = 3 rows, or 12 coefficients. The sum is done in 64 bits and checked
            // before the matrix is built, since a large D can make a huge matrix from few taps.
            const int64_t rows = (static_cast<int64_t>(taps.size()) + *setup.d - 1) / *setup.d;
            if (rows * *setup.d > kMaxMatrixCoefficients)
                throw usageError("--decimation " + describe(setup.decimation) + " with --taps " +
                                 *options.tapsFile + ": the polyphase matrix would hold " +
                                 std::to_string(rows) + " x " + std::to_string(*setup.d) + " = " +
                                 std::to_string(rows * *setup.d) +
                                 " coefficients, over the limit of " +
                                 powerOfTwoText(kMaxMatrixCoefficients));
            // The call also fills in setup.rows, which nothing else sets on this path.
            matrixValues = polyphaseMatrix(taps, *setup.d, setup.rows);
            setup.columns = *setup.d;
        } else {
            // No whole D to arrange the taps for: the block refuses D itself.
            matrixValues = taps;
            // One column keeps rows * columns equal to the number of values, as matrix() needs.
            setup.rows = static_cast<int>(taps.size());
            setup.columns = 1;
        }
    } else {
        // The block needs some filter even when D is unusable, so one is designed for 2. The value
        // handed over as D remains the one the user gave.
        int designD = 2;
        if (setup.d) {
            if (*setup.d > kMaxDesignedDecimation)
                throw usageError("--decimation " + describe(setup.decimation) +
                                 ": the tool designs filters up to D = " +
                                 std::to_string(kMaxDesignedDecimation) +
                                 "; give --filter or --taps");
            designD = *setup.d;
        }
        // Any design option sends the request through resolveDesignSpec, which also gets the input
        // rate; without one, the standard lowpass for this D is used.
        setup.design = options.design.any()
                           ? designLowpass(resolveDesignSpec(options.design, designD,
                                                             options.inputRate),
                                           designD)
                           : designDecimationLowpass(designD);
        // setup.filterComplex keeps its false default on this path, so a designed filter reaches
        // the block as a real matrix.
        setup.prototype.assign(setup.design->taps.begin(), setup.design->taps.end());
        matrixValues = polyphaseMatrix(setup.prototype, designD, setup.rows);
        setup.columns = designD;
        setup.filterSource = describeDesign(*setup.design);
    }

    // Both flags stay false for the defaults below, which are thus handed over as real scalars.
    bool chComplex = false, frComplex = false;
    if (options.channels) {
        setup.channels = options.channels->value;
        chComplex = options.channels->complex;
    } else {
        setup.channels = static_cast<double>(defaultChannels);
    }
    if (options.framing) {
        setup.framing = options.framing->value;
        frComplex = options.framing->complex;
    } else {
        setup.framing = 2.0;
    }

    // The arrays are built last, once whichever branch ran has settled the rows, columns and
    // values together.
    setup.params.filter = matrix(setup.rows, setup.columns, matrixValues, setup.filterComplex);
    setup.params.dfactor = scalar(setup.decimation, dComplex);
    setup.params.numChans = scalar(setup.channels, chComplex);
    setup.params.framing = scalar(setup.framing, frComplex);
    // Without initial conditions the block gets an empty array rather than zeros; given ones
    // become a column vector.
    setup.params.ic = options.ic.empty()
                          ? runner::makeEmpty()
                          : matrix(static_cast<int>(options.ic.size()), 1, options.ic, options.icComplex);
    return setup;
}

// The frame size is chosen first, then the frame and the delay lines are checked against their
// limits, and only then is the port filled in. Every limit that is exceeded ends in a usage error.
InputLayout makeInputLayout(const BlockOptions &options, const BlockSetup &setup, int columns,
                            bool complex, double sampleTime) {
    InputLayout layout;
    layout.channels = columns;
    layout.sampleTime = sampleTime;
    std::optional<long long> nch;
    // Only a real, finite, whole channel count is converted. The finiteness test matters because
    // infinity equals its own floor and would otherwise reach the integer cast.
    if (setup.channels.imag() == 0.0 && std::isfinite(setup.channels.real()) &&
        std::floor(setup.channels.real()) == setup.channels.real())
        nch = static_cast<long long>(setup.channels.real());
    layout.sampleBased = nch && *nch == -1;
    // Only counts of 1 or more are compared with the input. Values such as 0 or 1.5 pass here and
    // are left to the block.
    if (nch && *nch >= 1 && *nch != columns)
        throw usageError("--channels " + std::to_string(*nch) + " does not match the input's " +
                         std::to_string(columns) + " column" + (columns == 1 ? "" : "s"));
    if (layout.sampleBased) {
        // Sample-based input has one sample per frame, so any --frame-size is ignored.
        layout.frameSize = 1;
    } else if (options.frameSize) {
        layout.frameSize = *options.frameSize;
        if (layout.frameSize > kMaxFrameSamples)
            throw usageError("--frame-size " + std::to_string(layout.frameSize) +
                             ": over the limit of " + powerOfTwoText(kMaxFrameSamples) +
                             " samples per channel in a frame");
    } else {
        // Without a usable D the factor is 1, giving 64 samples.
        layout.frameSize = kDefaultFramesPerD * (setup.d ? *setup.d : 1);
        if (layout.frameSize > kMaxFrameSamples)
            throw usageError("the default frame size 64*D = " + std::to_string(layout.frameSize) +
                             " is over the limit of " + powerOfTwoText(kMaxFrameSamples) +
                             " samples per channel in a frame; give --frame-size");
    }
    // Kept in 64 bits so the limit can be tested before the value is narrowed for the port below;
    // 256 samples on 2 channels give 512.
    long long width = layout.frameSize * columns;
    if (width > kMaxFrameElements)
        throw usageError("--frame-size " + std::to_string(layout.frameSize) + " with " +
                         std::to_string(columns) + " channels: a frame of " +
                         std::to_string(width) + " values, over the limit of " +
                         powerOfTwoText(kMaxFrameElements));
    // The block keeps a delay line as long as the filter for every channel.
    const long long delay = static_cast<long long>(columns) * setup.rows * setup.columns;
    if (delay > kMaxDelayLineSamples)
        throw usageError("the block's delay lines would hold " + std::to_string(delay) +
                         " samples (" + std::to_string(columns) + " channels x " +
                         std::to_string(static_cast<long long>(setup.rows) * setup.columns) +
                         " coefficients), over the limit of " +
                         powerOfTwoText(kMaxDelayLineSamples));
    layout.port.width = static_cast<int32_t>(width);
    layout.port.complex = complex;
    // The port's period is that of a frame, not a sample: 240 samples at 48 kHz give 240 / 48000 =
    // 0.005 s.
    layout.port.sampleTime = sampleTime * static_cast<double>(layout.frameSize);
    layout.port.offsetTime = 0.0;
    return layout;
}

}  // namespace qsim
