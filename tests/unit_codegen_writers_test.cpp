// The two code-generation writers called directly, with the runner's
// renderer as the host's hooks.
#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

#include "block/methods.h"
#include "codegen/bkwrite.h"
#include "runner/codegen_render.h"

namespace {

using quenlatro::bkWriteQGXNameValuePair;
using quenlatro::bkWriteQGXParamSettings;
using runner::CodegenCall;
using runner::CodegenRenderer;

// Tests compare these texts in full. The two code messages differ in the writer they name, so a
// test can tell which writer refused a code. Names, sizes and null values have the pair writer's
// text, also when the entry came through the record writer.
const char kPairType[] = "Invalid BKWRITE_VALUE_type passed to bkWriteQGXNameValuePair";
const char kSettingsType[] = "Invalid BKWRITE_VALUE_type passed to bkWriteQGXParamSettings";
const char kName[] = "Invalid name passed to bkWriteQGXNameValuePair";
const char kDims[] = "Invalid number of rows or columns passed to bkWriteQGXNameValuePair";
const char kNull[] = "Invalid value (NULL) passed to bkWriteQGXNameValuePair";

// A bare record: itself as root, a HostInfo carrying the renderer's hooks.
struct Writers : ::testing::Test {
    BlockRecord record{};
    HostInfo info{};
    CodegenRenderer renderer;
    void SetUp() override {
        record.rootRecord = &record;
        record.hostInfo = &info;
        renderer.install(info);
    }
    // A null message reads as an empty string, so a test can check for no message by comparing
    // with "". Tests that reuse the record set errorMessage back to null first, because a
    // successful write leaves an older message standing.
    std::string error() const { return record.errorMessage ? record.errorMessage : ""; }
    // Filters the renderer's log down to the text hook, in call order. For a record these are its
    // opening and closing lines; the entries go through the pair hook and do not show up here.
    std::vector<std::string> textCalls() const {
        std::vector<std::string> out;
        for (const auto &call : renderer.calls())
            if (call.kind == CodegenCall::Kind::Text) out.push_back(call.text);
        return out;
    }
    std::vector<std::string> pairNames() const {
        std::vector<std::string> out;
        for (const auto &call : renderer.pairs()) out.push_back(call.name);
        return out;
    }
};

// ---- forwarding -------------------------------------------------------------

struct Seen {
    int32_t code;
    const void *value;  // the pointer the hook must get; null: the writer's own copy
    // A scalar is announced as 1 by 1 and a vector of n as n rows by 1 column, so a count in the
    // argument list arrives at the hook as rows.
    int32_t word, rows, columns;
};

// The entries stand in code order and are named A to K, so the index gives both the code and the
// letter. The list is variadic: the writer can tell an argument's type only from the code before
// it, hence the explicit pointer casts.
TEST_F(Writers, RecordWriterForwardsEachCodeAsTheHookSeesIt) {
    int item = 0;
    int items[3] = {};
    const double numbers[6] = {1, 2, 3, 4, 5, 6};
    const int32_t ints[4] = {7, 8, 9, 10};
    const unsigned char flags[4] = {1, 0, 0, 1};
    const double re[4] = {1, 2, 3, 4};
    const double im[4] = {-1, -2, -3, -4};

    // All eleven codes in one list: a code that takes one argument too many
    // or too few shifts every entry after it.
    int32_t result = bkWriteQGXParamSettings(
        &record, 11,
        BKWRITE_VALUE_ITEM, "A", static_cast<const void *>(&item),
        BKWRITE_VALUE_ITEM_ALT, "B", static_cast<const void *>(&item),
        BKWRITE_VALUE_ITEM_LIST, "C", static_cast<const void *>(items), 3,
        BKWRITE_VALUE_NUMBER, "D", 2.5,
        BKWRITE_VALUE_NUMBER_VECTOR, "E", static_cast<const void *>(numbers), 3,
        BKWRITE_VALUE_NUMBER_MATRIX, "F", static_cast<const void *>(numbers), 2, 3,
        BKWRITE_VALUE_TYPED_SCALAR, "G", static_cast<const void *>(ints), DATA_TYPE_INT32,
        BKWRITE_VALUE_TYPED_VECTOR, "H", static_cast<const void *>(ints), 4, DATA_TYPE_INT32,
        BKWRITE_VALUE_TYPED_MATRIX, "I", static_cast<const void *>(flags), 2, 2,
        DATA_TYPE_BOOLEAN,
        BKWRITE_VALUE_SPLIT_VECTOR, "J", static_cast<const void *>(re),
        static_cast<const void *>(im), 2, BKWRITE_DATA_TYPE_COMPLEX,
        BKWRITE_VALUE_SPLIT_MATRIX, "K", static_cast<const void *>(re),
        static_cast<const void *>(im), 2, 2, BKWRITE_DATA_TYPE_COMPLEX);
    EXPECT_EQ(result, 1);
    EXPECT_EQ(error(), "");
    EXPECT_EQ(textCalls(), (std::vector<std::string>{"SFcnParamSettings {", "}"}));

    const Seen expected[] = {
        {0, &item, 0, 1, 1},       {1, &item, 0, 1, 1},
        {2, items, 0, 3, 1},       {3, nullptr, 0, 1, 1},
        {4, numbers, 0, 3, 1},     {5, numbers, 0, 2, 3},
        {6, ints, 6, 1, 1},        {7, ints, 6, 4, 1},
        {8, flags, 8, 2, 2},       {9, nullptr, 0x10000, 2, 1},
        {10, nullptr, 0x10000, 2, 2},
    };
    auto pairs = renderer.pairs();
    ASSERT_EQ(pairs.size(), 11u);
    for (size_t i = 0; i < pairs.size(); ++i) {
        SCOPED_TRACE(pairs[i].name);
        EXPECT_EQ(pairs[i].name, std::string(1, static_cast<char>('A' + i)));
        EXPECT_EQ(pairs[i].code, expected[i].code);
        // Null marks codes 3, 9 and 10, where the hook gets the address of something the writer
        // built itself. That address cannot be predicted, so these entries are checked by content
        // after the loop.
        if (expected[i].value != nullptr) {
            EXPECT_EQ(pairs[i].value, expected[i].value);
        }
        EXPECT_EQ(pairs[i].dataTypeWord, expected[i].word);
        EXPECT_EQ(pairs[i].rows, expected[i].rows);
        EXPECT_EQ(pairs[i].columns, expected[i].columns);
    }
    // Code 3: a pointer to the writer's own copy of 2.5.
    ASSERT_NE(pairs[3].value, nullptr);
    // Compared through the numbers the renderer collected, not through pairs[3].value: the
    // writer's own copy need not outlive the call that made it.
    EXPECT_EQ(pairs[3].real, std::vector<double>{2.5});
    // Codes 9 and 10: a split value built from the two pointers.
    for (size_t i : {9u, 10u}) {
        EXPECT_EQ(pairs[i].realPointer, re);
        EXPECT_EQ(pairs[i].imagPointer, im);
    }
    // The 2 by 2 split matrix announces four elements, so four imaginary parts must have been
    // read, not just one column of two.
    EXPECT_EQ(pairs[10].imag, (std::vector<double>{-1, -2, -3, -4}));
}

TEST_F(Writers, RecordWriterGivesTheNumberCodesDataTypeWordZero) {
    // Codes 3 to 5 carry no data type word in the list; 4 and 5 read the
    // next int as count or rows, not as a word. The hook reads every element
    // the entry announces: 6 for the vector, 6 by 6 for the matrix.
    const double numbers[36] = {1, 2, 3, 4};
    // The count and rows are 6 on purpose: that is also the word DATA_TYPE_INT32 stands for. A
    // writer that took the next int as a data type word would report word 6 here and then read
    // every later argument one place off.
    EXPECT_EQ(bkWriteQGXParamSettings(&record, 3, BKWRITE_VALUE_NUMBER, "N", -0.0,
                                      BKWRITE_VALUE_NUMBER_VECTOR, "V",
                                      static_cast<const void *>(numbers), 6,
                                      BKWRITE_VALUE_NUMBER_MATRIX, "M",
                                      static_cast<const void *>(numbers), 6, 6),
              1);
    auto pairs = renderer.pairs();
    ASSERT_EQ(pairs.size(), 3u);
    for (const auto &pair : pairs) EXPECT_EQ(pair.dataTypeWord, 0) << pair.name;
    EXPECT_EQ(pairs[1].rows, 6);
    EXPECT_EQ(pairs[2].rows, 6);
    EXPECT_EQ(pairs[2].columns, 6);
    // -0.0 compares equal to 0.0, so only the sign bit shows that the double came through the
    // argument list unchanged.
    EXPECT_TRUE(std::signbit(pairs[0].real.at(0)));
}

struct PairArgs {
    int32_t code;
    // Its length picks the call form in the loop below, so it must match what the code reads: none
    // for an item, one for an item list or a scalar with a word, two for a vector, three for a
    // matrix.
    std::vector<int32_t> after;  // the ints after value
    int32_t word, rows, columns;
};

// The order is the reverse of the record writer's list, and here codes 3 to 5 carry a word too.
// Row {4, {8, 3}} means word 8, then count 3, and the hook must see 3 rows by 1 column. Code 2 has
// no word, so its single int is the count.
TEST_F(Writers, PairWriterReadsTheWordFirstThenCountOrRowsAndColumns) {
    // The hook reads as many elements as a row announces, at most 2 by 5 here, so 64 doubles cover
    // each row whatever its data type word.
    const double data[64] = {};
    const BkWriteSplitValue split = {data, data};
    const PairArgs rows[] = {
        {0, {}, 0, 1, 1},          {1, {}, 0, 1, 1},          {2, {5}, 0, 5, 1},
        {3, {6}, 6, 1, 1},         {4, {8, 3}, 8, 3, 1},      {5, {6, 2, 4}, 6, 2, 4},
        {6, {8}, 8, 1, 1},         {7, {6, 4}, 6, 4, 1},      {8, {0, 3, 2}, 0, 3, 2},
        {9, {0x10000, 4}, 0x10000, 4, 1},                     {10, {0, 2, 5}, 0, 2, 5},
    };
    for (const auto &row : rows) {
        SCOPED_TRACE(row.code);
        // Empties the log, so the size check below counts this row's call alone.
        renderer.clear();
        // For codes 9 and 10 the caller passes a pointer to the pair of part pointers. The pair
        // writer hands that same pointer on, unlike the record writer, which builds the pair
        // itself.
        const void *value = row.code >= 9 ? static_cast<const void *>(&split) : data;
        const auto &a = row.after;
        // The number of variadic arguments is fixed where a call is written, so each length needs
        // a call of its own. Passing fewer ints than the code reads would be undefined behaviour.
        int32_t result = a.size() == 0   ? bkWriteQGXNameValuePair(&record, row.code, "X", value)
                         : a.size() == 1 ? bkWriteQGXNameValuePair(&record, row.code, "X", value,
                                                                   a[0])
                         : a.size() == 2 ? bkWriteQGXNameValuePair(&record, row.code, "X", value,
                                                                   a[0], a[1])
                                         : bkWriteQGXNameValuePair(&record, row.code, "X", value,
                                                                   a[0], a[1], a[2]);
        EXPECT_EQ(result, 1);
        auto pairs = renderer.pairs();
        ASSERT_EQ(pairs.size(), 1u);
        EXPECT_EQ(pairs[0].value, value);
        EXPECT_EQ(pairs[0].dataTypeWord, row.word);
        EXPECT_EQ(pairs[0].rows, row.rows);
        EXPECT_EQ(pairs[0].columns, row.columns);
    }
    EXPECT_EQ(error(), "");
}

// ---- the pair writer's refusals -------------------------------------------

struct Refusal {
    const char *what;
    int32_t code;
    const char *name;
    // True passes a null value. Combined with a bad code, name or size it shows which check comes
    // first.
    bool nullValue;
    std::vector<int32_t> after;
    const char *message;  // null: the hook is called
};

// The order is code, name, sizes, value. Rows with several faults pin it down: code 4 with an
// empty name, -1 rows and a null value must report the name; with a good name, the same call must
// report the sizes.
TEST_F(Writers, PairWriterChecksInOrderAndReportsTheFirstFault) {
    const double data[4] = {1, 2, 3, 4};
    // Zero elements are allowed, and then the value may be null: a vector of 0 or a matrix of 0 by
    // 0. A matrix with one zero side, such as 0 by 3, is refused as a bad size even though it
    // holds no elements either.
    const Refusal rows[] = {
        {"code 11 before a null name", 11, nullptr, true, {}, kPairType},
        {"negative code", -1, "X", false, {}, kPairType},
        {"empty name before negative rows", 4, "", true, {0, -1}, kName},
        {"null name", 0, nullptr, false, {}, kName},
        {"negative rows before null value", 4, "X", true, {0, -1}, kDims},
        {"negative columns", 5, "X", false, {0, 2, -1}, kDims},
        {"matrix with 0 rows, 3 columns", 5, "X", false, {0, 0, 3}, kDims},
        {"matrix with 3 rows, 0 columns", 8, "X", false, {0, 3, 0}, kDims},
        {"split matrix with 0 columns", 10, "X", false, {0, 2, 0}, kDims},
        {"matrix 0 by 0 skips the value", 5, "X", true, {0, 0, 0}, nullptr},
        {"item list of 0", 2, "X", true, {0}, nullptr},
        {"number vector of 0", 4, "X", true, {0, 0}, nullptr},
        {"typed vector of 0", 7, "X", true, {6, 0}, nullptr},
        {"split vector of 0", 9, "X", true, {0, 0}, nullptr},
        {"null item", 0, "X", true, {}, kNull},
        {"null number", 3, "X", true, {0}, kNull},
        {"null typed scalar", 6, "X", true, {6}, kNull},
        {"null typed matrix", 8, "X", true, {6, 1, 1}, kNull},
        {"null split value", 9, "X", true, {0, 1}, kNull},
    };
    for (const auto &row : rows) {
        SCOPED_TRACE(row.what);
        renderer.clear();
        // Needed for the accepted rows: a successful call does not clear the message, so the
        // refusal of the row before would still be there.
        record.errorMessage = nullptr;
        const void *value = row.nullValue ? nullptr : data;
        if (!row.nullValue && (row.code == 9 || row.code == 10)) {
            static const BkWriteSplitValue split = {data, nullptr};
            value = &split;
        }
        const auto &a = row.after;
        int32_t result = a.size() == 0   ? bkWriteQGXNameValuePair(&record, row.code, row.name,
                                                                   value)
                         : a.size() == 1 ? bkWriteQGXNameValuePair(&record, row.code, row.name,
                                                                   value, a[0])
                         : a.size() == 2 ? bkWriteQGXNameValuePair(&record, row.code, row.name,
                                                                   value, a[0], a[1])
                                         : bkWriteQGXNameValuePair(&record, row.code, row.name,
                                                                   value, a[0], a[1], a[2]);
        if (row.message != nullptr) {
            EXPECT_EQ(result, 0);
            EXPECT_EQ(error(), row.message);
            // A refusal happens before the hook is called, so nothing of the faulty entry reaches
            // the output.
            EXPECT_TRUE(renderer.calls().empty());
        } else {
            EXPECT_EQ(result, 1);
            EXPECT_EQ(error(), "");
            ASSERT_EQ(renderer.pairs().size(), 1u);
            // The accepted rows have no elements and pass null. The hook is still called, with
            // that null, so a hook must look at the sizes before it reads the value.
            EXPECT_EQ(renderer.pairs()[0].value, nullptr);
        }
    }
}

TEST_F(Writers, SplitValueNeedsItsImaginaryPartOnlyWhenTheWordSaysComplex) {
    const double re[2] = {1, 2};
    const double im[2] = {3, 4};
    const BkWriteSplitValue noImag = {re, nullptr};
    const BkWriteSplitValue noReal = {nullptr, im};

    EXPECT_EQ(bkWriteQGXNameValuePair(&record, 9, "S", &noImag, 0x10000, 2), 0);
    EXPECT_EQ(error(), kNull);
    EXPECT_TRUE(renderer.calls().empty());

    record.errorMessage = nullptr;
    // The real part is required whatever the word says: word 0 is not complex, and the missing
    // real part is still refused.
    EXPECT_EQ(bkWriteQGXNameValuePair(&record, 9, "S", &noReal, 0, 2), 0);
    EXPECT_EQ(error(), kNull);
    record.errorMessage = nullptr;
    // 0x10006 is the complex flag 0x10000 together with type 6. The imaginary part is still
    // required, so the check must look at the flag and not compare the whole word with 0x10000.
    EXPECT_EQ(bkWriteQGXNameValuePair(&record, 10, "S", &noImag, 0x10006, 1, 2), 0);
    EXPECT_EQ(error(), kNull);

    record.errorMessage = nullptr;
    // The same value as in the first call, refused there with word 0x10000. With word 0 the null
    // imaginary pointer is accepted and passed on as it is.
    EXPECT_EQ(bkWriteQGXNameValuePair(&record, 9, "S", &noImag, 0, 2), 1);
    EXPECT_EQ(error(), "");
    auto pairs = renderer.pairs();
    ASSERT_EQ(pairs.size(), 1u);
    EXPECT_EQ(pairs[0].value, &noImag);
    EXPECT_EQ(pairs[0].realPointer, re);
    EXPECT_EQ(pairs[0].imagPointer, nullptr);
    EXPECT_EQ(pairs[0].real, (std::vector<double>{1, 2}));
}

TEST_F(Writers, ALaterFaultReplacesTheMessageAndSuccessLeavesItInPlace) {
    const double one = 1;
    EXPECT_EQ(bkWriteQGXNameValuePair(&record, 12, "X", &one), 0);
    EXPECT_EQ(error(), kPairType);
    EXPECT_EQ(bkWriteQGXNameValuePair(&record, 0, "", &one), 0);
    EXPECT_EQ(error(), kName);
    // The call succeeds while the message of the earlier refusal stays. A caller must therefore
    // judge by the result, not by whether a message is set.
    EXPECT_EQ(bkWriteQGXNameValuePair(&record, 3, "X", &one, 0), 1);
    EXPECT_EQ(error(), kName);
}

TEST_F(Writers, PairWriterPassesTheHookResultBack) {
    const double one = 1;
    // 2 and -7 are neither success nor plain refusal. They must come back as they are, not turned
    // into 1 or 0.
    renderer.failPairAt(1, 2);
    EXPECT_EQ(bkWriteQGXNameValuePair(&record, 3, "X", &one, 0), 2);
    // The renderer numbers pair calls from 1 and keeps counting, so the second write is call 2.
    renderer.failPairAt(2, -7);
    EXPECT_EQ(bkWriteQGXNameValuePair(&record, 3, "X", &one, 0), -7);
    EXPECT_EQ(error(), "");
    // A call that was made to fail adds no rendered line, though the hook was reached.
    EXPECT_TRUE(renderer.lines().empty());
}

// ---- the record writer's failures -------------------------------------------

TEST_F(Writers, CountBelowOneWritesNothing) {
    for (int32_t count : {0, -1}) {
        // The result is 0 as for a refusal, but no message is posted, so the two can be told apart
        // only by the message. The value is written 1.0 because the writer reads a double; an int
        // 1 in a variadic list would not be converted.
        EXPECT_EQ(bkWriteQGXParamSettings(&record, count, BKWRITE_VALUE_NUMBER, "X", 1.0), 0);
        EXPECT_TRUE(renderer.calls().empty());
        EXPECT_EQ(error(), "");
    }
}

// The writer cannot step over an unknown code, since the code alone tells how many arguments
// follow. It stops at the third entry, and the valid fourth entry D is never reached.
TEST_F(Writers, BadCodeInTheThirdEntryStopsBeforeIt) {
    for (int32_t bad : {11, -1}) {
        SCOPED_TRACE(bad);
        renderer.clear();
        record.errorMessage = nullptr;
        EXPECT_EQ(bkWriteQGXParamSettings(&record, 4, BKWRITE_VALUE_NUMBER, "A", 1.0,
                                          BKWRITE_VALUE_NUMBER, "B", 2.0, bad, "C",
                                          BKWRITE_VALUE_NUMBER, "D", 3.0),
                  0);
        // The message names the record writer, so the code was refused there and not by the pair
        // writer.
        EXPECT_EQ(error(), kSettingsType);
        EXPECT_EQ(textCalls(), std::vector<std::string>{"SFcnParamSettings {"});
        EXPECT_EQ(pairNames(), (std::vector<std::string>{"A", "B"}));
        // What was written before the fault stays: the opening line, A and B, without a closing
        // brace. Nothing is rolled back.
        EXPECT_EQ(renderer.text(), "SFcnParamSettings {\n  A = [1] (code 3, double, 1x1)\n"
                                   "  B = [2] (code 3, double, 1x1)\n");
    }
}

TEST_F(Writers, PairWriterRefusalMidRecordStopsWithItsMessage) {
    const double v[2] = {1, 2};
    EXPECT_EQ(bkWriteQGXParamSettings(&record, 3, BKWRITE_VALUE_NUMBER, "A", 1.0,
                                      BKWRITE_VALUE_NUMBER_VECTOR, "",
                                      static_cast<const void *>(v), 2,
                                      BKWRITE_VALUE_NUMBER, "C", 3.0),
              0);
    // The code is valid here, so the entry gets as far as the pair writer's checks, and that
    // writer's message about the empty name is the one that remains.
    EXPECT_EQ(error(), kName);
    EXPECT_EQ(pairNames(), std::vector<std::string>{"A"});
    EXPECT_EQ(textCalls(), std::vector<std::string>{"SFcnParamSettings {"});
}

struct HookFailure {
    const char *what;
    bool text;     // which hook fails
    int call;      // its call number, from 1
    int32_t result;
    // The failing entry counts as seen, because the hook was called for it: a failure at the
    // second entry gives A and B.
    std::vector<std::string> pairs;  // entries the hook saw
    // Includes the opening line, so 1 means the closing line was never tried.
    size_t textCalls;
};

// In the closing line row, text call 1 opens the record, A, B and C pass, and text call 2 returns
// 2, which becomes the record writer's result. A failure at entry B returns at once, so C and the
// closing line are skipped.
TEST_F(Writers, AFailingHookStopsTheRecordAndItsResultComesBack) {
    const HookFailure rows[] = {
        {"opening line refused", true, 1, 0, {}, 1},
        {"opening line returns 2", true, 1, 2, {}, 1},
        {"closing line returns 2", true, 2, 2, {"A", "B", "C"}, 2},
        {"second entry refused", false, 2, 0, {"A", "B"}, 1},
        {"second entry returns 2", false, 2, 2, {"A", "B"}, 1},
        {"third entry returns -1", false, 3, -1, {"A", "B", "C"}, 1},
    };
    for (const auto &row : rows) {
        SCOPED_TRACE(row.what);
        // A new renderer for each row starts its call numbers at 1 and has no failure left over
        // from the row before. Installing it replaces the fixture's hooks in info.
        CodegenRenderer local;
        local.install(info);
        if (row.text) {
            local.failTextAt(row.call, row.result);
        } else {
            local.failPairAt(row.call, row.result);
        }
        record.errorMessage = nullptr;
        int32_t result = bkWriteQGXParamSettings(&record, 3, BKWRITE_VALUE_NUMBER, "A", 1.0,
                                                 BKWRITE_VALUE_NUMBER, "B", 2.0,
                                                 BKWRITE_VALUE_NUMBER, "C", 3.0);
        EXPECT_EQ(result, row.result);
        // A failing hook gets no message from the writers, even when it returns 0.
        EXPECT_EQ(error(), "");
        std::vector<std::string> names;
        size_t texts = 0;
        for (const auto &call : local.calls()) {
            if (call.kind == CodegenCall::Kind::Pair) names.push_back(call.name);
            else ++texts;
        }
        EXPECT_EQ(names, row.pairs);
        EXPECT_EQ(texts, row.textCalls);
        // Holds for the closing line row too: that call is logged, but a failed line is not
        // rendered.
        EXPECT_EQ(local.text().find('}'), std::string::npos);
    }
}

TEST_F(Writers, MissingHooksWriteNothingAndPostNothing) {
    info.codeGenTextHook = nullptr;
    EXPECT_EQ(bkWriteQGXParamSettings(&record, 1, BKWRITE_VALUE_NUMBER, "A", 1.0), 0);
    // Puts the text hook back, so that the next call lacks the pair hook alone.
    renderer.install(info);
    info.codeGenPairHook = nullptr;
    EXPECT_EQ(bkWriteQGXParamSettings(&record, 1, BKWRITE_VALUE_NUMBER, "A", 1.0), 0);
    // The single opening line comes from the second call: without a text hook nothing goes out,
    // while a missing pair hook stops the record after its opening line.
    EXPECT_EQ(textCalls(), std::vector<std::string>{"SFcnParamSettings {"});
    EXPECT_EQ(error(), "");
}

// ---- the renderer -------------------------------------------------------------

TEST_F(Writers, RendererDecodesValuesByCodeAndDataType) {
    const double tenth[2] = {0.1, -3};
    const double matrix[4] = {1, 2, 3, 4};  // column by column: [1 3; 2 4]
    const int32_t ints[2] = {-2, 2147483647};
    const unsigned char flags[2] = {1, 0};
    const double re[2] = {1, 0.5};
    const double im[2] = {2, -0.25};
    int item = 0;
    // R passes an imaginary pointer with a word that is not complex, so its text must show the
    // real part alone. EMPTY passes null with count 0, which is accepted and shown as 0x1.
    ASSERT_EQ(bkWriteQGXParamSettings(
                  &record, 9, BKWRITE_VALUE_ITEM, "ITEM", static_cast<const void *>(&item),
                  BKWRITE_VALUE_ITEM_LIST, "LIST", static_cast<const void *>(&item), 2,
                  BKWRITE_VALUE_NUMBER_VECTOR, "TENTH", static_cast<const void *>(tenth), 2,
                  BKWRITE_VALUE_NUMBER_MATRIX, "M", static_cast<const void *>(matrix), 2, 2,
                  BKWRITE_VALUE_TYPED_VECTOR, "I", static_cast<const void *>(ints), 2,
                  DATA_TYPE_INT32,
                  BKWRITE_VALUE_TYPED_VECTOR, "B", static_cast<const void *>(flags), 2,
                  DATA_TYPE_BOOLEAN,
                  BKWRITE_VALUE_SPLIT_VECTOR, "Z", static_cast<const void *>(re),
                  static_cast<const void *>(im), 2, BKWRITE_DATA_TYPE_COMPLEX,
                  BKWRITE_VALUE_SPLIT_VECTOR, "R", static_cast<const void *>(re),
                  static_cast<const void *>(im), 1, DATA_TYPE_DOUBLE,
                  BKWRITE_VALUE_TYPED_VECTOR, "EMPTY", static_cast<const void *>(nullptr), 0,
                  DATA_TYPE_INT32),
              1);
    // 0.1 appears with 17 significant digits, enough to read any double back exactly. In Z, 0.5
    // and -0.25 give 0.5-0.25i: a negative imaginary part brings its own sign in place of the
    // plus.
    EXPECT_EQ(renderer.text(),
              "SFcnParamSettings {\n"
              "  ITEM = <item> (code 0, 1x1)\n"
              "  LIST = <2 items> (code 2, 2x1)\n"
              "  TENTH = [0.10000000000000001 -3] (code 4, double, 2x1)\n"
              "  M = [1 3; 2 4] (code 5, double, 2x2)\n"
              "  I = [-2 2147483647] (code 7, int32, 2x1)\n"
              "  B = [1 0] (code 7, boolean, 2x1)\n"
              "  Z = [1+2i 0.5-0.25i] (code 9, complex double, 2x1)\n"
              "  R = [1] (code 9, double, 1x1)\n"
              "  EMPTY = [] (code 7, int32, 0x1)\n"
              "}\n");
    EXPECT_EQ(std::stod(CodegenRenderer::formatDouble(0.1)), 0.1);
}

}  // namespace
