// The code-generation record through flag 119 on a host-made record, with
// the runner's renderer as the host's hooks.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "codegen/bkwrite.h"
#include "runner/codegen_render.h"
#include "runner/host.h"
#include "tests/plugin_fixture.h"

namespace {

using runner::ArrayPtr;
using runner::CodegenCall;
using runner::CodegenRenderer;
using runner::HostBlock;

using fixture::plugin;

// Checks the name, type code, shape and data of the entries that flag 119 hands to the host's
// hooks, and what happens when a hook refuses. A test fills params first, because make() builds
// the block from them, runs the sizes call and then installs the renderer into the block's info.
// generate() does this and then issues flag 119, leaving the recorded calls in the shared renderer
// for the test to compare. Tests that must change something between the sizes call and flag 119
// use make() themselves. The names here are the expected entries in output order.
const std::vector<std::string> kNames = {"IC",      "IC_ROWS",   "IC_COLS", "FILTER",
                                         "DFACTOR", "NUM_CHANS", "FRAMING"};

// A block after its sizes call, the renderer installed.
struct Codegen : ::testing::Test {
    // Declared before block, so it is destroyed after it. Some tests write through these arrays
    // after make() and expect flag 119 to see the new values.
    runner::BlockParams params;
    std::unique_ptr<HostBlock> block;
    CodegenRenderer renderer;

    // Returns void because the ASSERT macros leave with a plain return. A failed sizes call ends
    // here, before the renderer is installed.
    void make() {
        block = std::make_unique<HostBlock>(plugin(), params);
        auto sizes = block->sizesCall();
        ASSERT_FALSE(sizes.raised) << sizes.message;
        ASSERT_FALSE(block->hasError()) << block->error();
        renderer.install(block->info());
    }
    std::vector<CodegenCall> generate() {
        make();
        // An ASSERT that fails in make() returns from make() alone, so without this check flag 119
        // would still run on an unprepared block.
        if (::testing::Test::HasFatalFailure()) return {};
        block->call(119);
        return renderer.pairs();
    }
    std::vector<std::string> names() const {
        std::vector<std::string> out;
        for (const auto &pair : renderer.pairs()) out.push_back(pair.name);
        return out;
    }
};

// The integer an int32 entry carries.
double intValue(const CodegenCall &pair) {
    EXPECT_EQ(pair.code, BKWRITE_VALUE_TYPED_SCALAR) << pair.name;
    EXPECT_EQ(pair.dataTypeWord, DATA_TYPE_INT32) << pair.name;
    EXPECT_EQ(pair.rows, 1) << pair.name;
    EXPECT_EQ(pair.columns, 1) << pair.name;
    // -12345 matches no expected value, so an entry without data shows up as a mismatch instead of
    // an out-of-range read.
    return pair.real.empty() ? -12345.0 : pair.real[0];
}

TEST_F(Codegen, RealFilterGivesTheSevenEntriesInOrder) {
    std::vector<double> taps;
    // Dividing each time gives the double nearest to each decimal. Adding 0.1 repeatedly would
    // make the third tap 0.30000000000000004, and the exact text below would no longer match.
    for (int i = 1; i <= 12; ++i) taps.push_back(i / 10.0);
    params = runner::makeParams(4, 3, taps, 2, 1, {5});
    auto pairs = generate();
    ASSERT_EQ(pairs.size(), 7u);
    EXPECT_FALSE(block->hasError());

    // The 4-by-3 matrix is expected as one column of 4 * 3 = 12 values. Its column count, 3,
    // reappears as DFACTOR.
    const CodegenCall &filter = pairs[3];
    EXPECT_EQ(filter.code, BKWRITE_VALUE_SPLIT_VECTOR);
    EXPECT_EQ(filter.dataTypeWord, 0);
    EXPECT_EQ(filter.rows, 12);
    EXPECT_EQ(filter.columns, 1);
    // Equal pointers show that the entry refers to the parameter's own storage, not to a copy.
    EXPECT_EQ(filter.realPointer, params.filter->realData);
    EXPECT_EQ(filter.imagPointer, nullptr);
    EXPECT_EQ(filter.real, taps);  // column 0 first, as stored
    EXPECT_EQ(intValue(pairs[4]), 3);
    EXPECT_EQ(intValue(pairs[5]), 2);
    EXPECT_EQ(intValue(pairs[6]), 1);

    EXPECT_EQ(renderer.text(),
              "SFcnParamSettings {\n"
              "  IC = [5] (code 9, double, 1x1)\n"
              "  IC_ROWS = [1] (code 6, int32, 1x1)\n"
              "  IC_COLS = [1] (code 6, int32, 1x1)\n"
              "  FILTER = [0.10000000000000001 0.20000000000000001 0.29999999999999999 "
              "0.40000000000000002 0.5 0.59999999999999998 0.69999999999999996 "
              "0.80000000000000004 0.90000000000000002 1 1.1000000000000001 "
              "1.2] (code 9, double, 12x1)\n"
              "  DFACTOR = [3] (code 6, int32, 1x1)\n"
              "  NUM_CHANS = [2] (code 6, int32, 1x1)\n"
              "  FRAMING = [1] (code 6, int32, 1x1)\n"
              "}\n");
}

TEST_F(Codegen, ComplexFilterPassesBothArraysAndTheComplexWord) {
    const std::vector<double> re = {1, 2, 3, 4}, im = {-0.5, 0, 0.25, 8};
    params = runner::makeParams(2, 2, re, 1, 2);
    // Replaces the real filter that makeParams built. This has to happen before generate(), which
    // builds the block from params.
    params.filter = runner::makeComplexMatrix(2, 2, re, im);
    auto pairs = generate();
    ASSERT_EQ(pairs.size(), 7u);
    const CodegenCall &filter = pairs[3];
    EXPECT_EQ(filter.dataTypeWord, BKWRITE_DATA_TYPE_COMPLEX);
    EXPECT_EQ(filter.rows, 4);
    EXPECT_EQ(filter.realPointer, params.filter->realData);
    EXPECT_EQ(filter.imagPointer, params.filter->imagData);
    EXPECT_EQ(filter.real, re);
    EXPECT_EQ(filter.imag, im);
    EXPECT_EQ(intValue(pairs[4]), 2);
    // IC stays real and empty.
    EXPECT_EQ(pairs[0].dataTypeWord, 0);
}

// One initial-condition array and the entries expected from it. count is the number of rows in the
// IC entry, while rows and columns are the values of IC_ROWS and IC_COLS. An empty im stands for a
// real array.
struct IcCase {
    const char *what;
    std::vector<int32_t> dims;
    std::vector<double> re, im;
    int32_t count, rows, columns, word;
};

TEST_F(Codegen, InitialConditionsKeepTheirOwnDimensions) {
    // Non-empty arrays go out flattened: {2, 1, 2} gives 4 values, with 2 rows and 1 * 2 = 2
    // columns. An empty array still sends one value, so 0x3 has count 1 but keeps rows 0 and
    // columns 3.
    const IcCase cases[] = {
        {"empty 0x0", {0, 0}, {}, {}, 1, 0, 0, 0},
        {"empty 0x3", {0, 3}, {}, {}, 1, 0, 3, 0},
        {"scalar 5", {1, 1}, {5}, {}, 1, 1, 1, 0},
        {"column of 2W", {4, 1}, {1, 2, 3, 4}, {}, 4, 4, 1, 0},
        {"row of 2W", {1, 4}, {1, 2, 3, 4}, {}, 4, 1, 4, 0},
        {"three dimensions", {2, 1, 2}, {1, 2, 3, 4}, {}, 4, 2, 2, 0},
        {"complex 1+2i", {1, 1}, {1}, {2}, 1, 1, 1, BKWRITE_DATA_TYPE_COMPLEX},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.what);
        // One renderer serves all the cases, whereas generate() builds a new block for each, so
        // the previous case's record is dropped here.
        renderer.clear();
        params = runner::makeParams(2, 2, {1, 2, 3, 4}, 1, 2);
        params.ic = runner::makeArray(c.dims, c.re, c.im.empty() ? nullptr : &c.im);
        auto pairs = generate();
        ASSERT_EQ(pairs.size(), 7u);
        const CodegenCall &ic = pairs[0];
        EXPECT_EQ(ic.code, BKWRITE_VALUE_SPLIT_VECTOR);
        EXPECT_EQ(ic.rows, c.count);
        EXPECT_EQ(ic.columns, 1);
        EXPECT_EQ(ic.dataTypeWord, c.word);
        // An empty array has no element to point at, so the entry must supply a zero of its own
        // through a non-null pointer.
        if (c.re.empty()) {
            EXPECT_EQ(ic.real, std::vector<double>{0.0});
            EXPECT_NE(ic.realPointer, nullptr);
        } else {
            EXPECT_EQ(ic.real, c.re);
            EXPECT_EQ(ic.realPointer, params.ic->realData);
        }
        EXPECT_EQ(ic.imag, c.im);
        if (c.im.empty()) {
            EXPECT_EQ(ic.imagPointer, nullptr);
        }
        EXPECT_EQ(intValue(pairs[1]), c.rows);
        EXPECT_EQ(intValue(pairs[2]), c.columns);
    }
}

TEST_F(Codegen, EmptyComplexInitialConditionsGoOutAsARealZero) {
    // An empty array that still carries an imaginary block: the zero written
    // in its place is real, so the entry must not claim an imaginary part.
    params = runner::makeParams(2, 2, {1, 2, 3, 4}, 1, 2);
    // Built with one element so that both data blocks exist, then cut to 0x0. A 7 or 8 in the
    // entry would mean that the data was read despite the zero dimensions.
    params.ic = runner::makeComplexMatrix(1, 1, {7}, {8});
    params.ic->dims[0] = 0;
    params.ic->dims[1] = 0;
    auto pairs = generate();
    EXPECT_FALSE(block->hasError()) << block->error();
    ASSERT_EQ(pairs.size(), 7u);
    EXPECT_EQ(pairs[0].dataTypeWord, 0);
    EXPECT_EQ(pairs[0].real, std::vector<double>{0.0});
    EXPECT_EQ(pairs[0].imagPointer, nullptr);
}

TEST_F(Codegen, SampleBasedChannelsStayMinusOneWhateverTheInputWidth) {
    params = runner::makeParams(2, 2, {1, 2, 3, 4}, -1, 2);
    make();
    // Gives input port 0 a width of 6 between the sizes call and flag 119, which generate() leaves
    // no room for. NUM_CHANS must still report the parameter, -1, not a count taken from the
    // width.
    block->callValue(115, 0, 6);
    ASSERT_FALSE(block->hasError()) << block->error();
    block->call(119);
    auto pairs = renderer.pairs();
    ASSERT_EQ(pairs.size(), 7u);
    EXPECT_EQ(intValue(pairs[5]), -1);
    EXPECT_EQ(intValue(pairs[6]), 2);
}

TEST_F(Codegen, IntegersAreTruncatedTowardZero) {
    // mdlQGX checks nothing, so values changed after validation show how
    // it converts them.
    params = runner::makeParams(2, 2, {1, 2, 3, 4}, 1, 2);
    // The sizes call has to see the valid values, so the parameters are altered only after it.
    make();
    *static_cast<double *>(params.dfactor->realData) = 2.9;
    *static_cast<double *>(params.numChans->realData) = -1.7;
    *static_cast<double *>(params.framing->realData) = 1.99;
    block->call(119);
    auto pairs = renderer.pairs();
    ASSERT_EQ(pairs.size(), 7u);
    // The three values tell truncation from other conversions: rounding would turn 2.9 into 3 and
    // 1.99 into 2, and rounding down would turn -1.7 into -2.
    EXPECT_EQ(intValue(pairs[4]), 2);
    EXPECT_EQ(intValue(pairs[5]), -1);
    EXPECT_EQ(intValue(pairs[6]), 1);
}

TEST_F(Codegen, RefusedOpeningLineWritesNoEntry) {
    params = runner::makeParams(2, 2, {1, 2, 3, 4}, 1, 2);
    renderer.failTextAt(1, 0);
    generate();
    EXPECT_TRUE(renderer.pairs().empty());
    // The refused call is itself recorded, so a count of one shows that nothing was tried after
    // it, not even the closing brace.
    EXPECT_EQ(renderer.calls().size(), 1u);
    EXPECT_EQ(renderer.text(), "");
    EXPECT_FALSE(block->hasError());
}

TEST_F(Codegen, FailedFilterEntryEndsTheRecordThere) {
    params = runner::makeParams(2, 2, {1, 2, 3, 4}, 1, 2);
    renderer.failPairAt(4, 2);
    generate();
    // FILTER is listed because the renderer records the refused pair too, though it adds no line
    // of text for it.
    EXPECT_EQ(names(), (std::vector<std::string>{"IC", "IC_ROWS", "IC_COLS", "FILTER"}));
    EXPECT_EQ(renderer.lines().size(), 4u);  // opening line and three entries
    EXPECT_EQ(renderer.text().find('}'), std::string::npos);
    EXPECT_FALSE(block->hasError());
}

TEST_F(Codegen, EveryEntryNameAndCodeIsFixed) {
    params = runner::makeParams(3, 2, {1, 2, 3, 4, 5, 6}, 3, 1, {0, 0, 0});
    auto pairs = generate();
    EXPECT_EQ(names(), kNames);
    const int32_t codes[] = {9, 6, 6, 9, 6, 6, 6};
    // The name comparison above does not stop the test when it fails, so the loop is also bounded
    // by the number of entries received.
    for (size_t i = 0; i < pairs.size() && i < 7; ++i) EXPECT_EQ(pairs[i].code, codes[i]);
    EXPECT_EQ(renderer.lines().front(), "SFcnParamSettings {");
    EXPECT_EQ(renderer.lines().back(), "}");
}

TEST_F(Codegen, WithoutHooksFlag119WritesNothingAndPostsNothing) {
    params = runner::makeParams(2, 2, {1, 2, 3, 4}, 1, 2);
    make();
    // The hooks are cleared after make(), which installs them. Calling generate() here would put
    // them back before flag 119.
    block->info().codeGenTextHook = nullptr;
    block->info().codeGenPairHook = nullptr;
    block->call(119);
    EXPECT_FALSE(block->hasError());
    EXPECT_TRUE(renderer.calls().empty());
}

}  // namespace
