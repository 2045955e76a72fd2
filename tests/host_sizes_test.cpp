// The sizes call, in its command-language and host-record forms.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <limits>
#include <string>

#include "platform/ruq_host.h"
#include "runner/host.h"
#include "tests/plugin_fixture.h"

namespace {

using runner::ArrayPtr;
using runner::HostBlock;
using runner::makeScalar;

using fixture::plugin;

// The error texts quote this identity, so it is kept in one place for the exact comparisons below.
const std::string kIdentity = "ZORB level2 S-function \"quenlatro\"";
const std::string kFlagMessage =
    "The 4th right hand argument, FLAG, passed to " + kIdentity + " must be an integer";

// Builds the whole 38-row column, zero except for the rows given. Comparing whole columns also
// catches a value in a row that should have stayed zero. Rows count from 0 and are not range
// checked, so they must lie within 0 to 37.
std::vector<double> expectedColumn(std::initializer_list<std::pair<int, double>> rows) {
    std::vector<double> column(38, 0.0);
    for (auto [row, value] : rows) column[static_cast<size_t>(row)] = value;
    return column;
}

// Without block parameters there is nothing to check, so rows 2 and 3, the port counts, stay zero.
// Row 7 still says that five parameters are expected.
TEST(SizesCall, StandaloneWithFourArgumentsDeclaresOnlyTheParameterCount) {
    auto result = runner::standaloneSizesCall(plugin(), {});
    ASSERT_FALSE(result.raised) << result.message;
    EXPECT_EQ(result.column, expectedColumn({{7, 5}, {19, 5200229}, {23, 8192}}));
}

TEST(SizesCall, StandaloneWithFiveValidParametersDeclaresPorts) {
    runner::BlockParams p = runner::makeParams(2, 2, {1, 2, 3, 4}, 1, 2);
    // The call gets raw pointers, while p keeps ownership and must outlive it.
    auto result = runner::standaloneSizesCall(
        plugin(), {p.filter.get(), p.dfactor.get(), p.numChans.get(), p.framing.get(), p.ic.get()});
    ASSERT_FALSE(result.raised) << result.message;
    // Compared with the call without parameters, rows 2, 3, 6 and 31 are now filled. Row 23 is
    // 8192, or 0x2000; the host-record test below expects 0x2002 there.
    EXPECT_EQ(result.column, expectedColumn({{2, 1}, {3, 1}, {6, -1}, {7, 5}, {19, 5200229},
                                             {23, 8192}, {31, 2}}));
}

TEST(SizesCall, StandaloneIsSizesOnlySoEmptyParametersPassExceptFraming) {
    ArrayPtr empty = runner::makeEmpty();
    ArrayPtr framing = makeScalar(1);
    auto ok = runner::standaloneSizesCall(
        plugin(), {empty.get(), empty.get(), empty.get(), framing.get(), empty.get()});
    EXPECT_EQ(ok.column[3], 1);  // an input port was declared
    // An empty FRAMING fails the check, so no port is declared.
    auto refused = runner::standaloneSizesCall(
        plugin(), {empty.get(), empty.get(), empty.get(), empty.get(), empty.get()});
    // A refused parameter does not raise here: the column still comes back, equal to the one for a
    // call with no parameters.
    ASSERT_TRUE(refused.hasColumn);
    EXPECT_EQ(refused.column, expectedColumn({{7, 5}, {19, 5200229}, {23, 8192}}));
}

// The second argument of sizesCall is the number of left hand results. The first call is short of
// one right hand argument; the second has all four, so its count of 2 results is the only fault.
// Neither may produce a column.
TEST(SizesCall, ArgumentFaultsRaiseWithTheIdentityText) {
    ArrayPtr flag = makeScalar(0);
    ArrayPtr empty = runner::makeEmpty();
    auto few = runner::sizesCall(plugin(), 1, {empty.get(), empty.get(), flag.get()});
    EXPECT_TRUE(few.raised);
    EXPECT_EQ(few.message, kIdentity + " must be called with at least 4 right hand arguments");
    EXPECT_FALSE(few.hasColumn);
    auto many = runner::sizesCall(plugin(), 2, {empty.get(), empty.get(), empty.get(), flag.get()});
    EXPECT_EQ(many.message, kIdentity + " called with too many left hand arguments");
    EXPECT_FALSE(many.hasColumn);
}

// Two refusals are told apart. A flag that is not a single real whole number within int32 gets the
// "must be an integer" text; a proper integer other than 0 gets "Invalid flag".
TEST(SizesCall, FlagMustBeTheIntegerZero) {
    const double nan = std::numeric_limits<double>::quiet_NaN();
    struct Case {
        const char *what;
        ArrayPtr flag;
        std::string message;
    };
    // 1e10 is whole but above 2147483647, so it counts as no integer. Complex 0+0i is refused for
    // its type although its value is zero, while -0.0 compares equal to 0 and passes. The int32
    // rows show that the flag need not be stored as a double.
    Case cases[] = {
        {"two elements", runner::makeMatrix(1, 2, {0, 0}), kFlagMessage},
        {"half", makeScalar(0.5), kFlagMessage},
        {"NaN", makeScalar(nan), kFlagMessage},
        {"complex 0+1i", runner::makeComplexMatrix(1, 1, {0}, {1}), kFlagMessage},
        {"complex 0+0i", runner::makeComplexMatrix(1, 1, {0}, {0}), kFlagMessage},
        {"not numeric", runner::makeText("0"), kFlagMessage},
        {"empty", runner::makeEmpty(), kFlagMessage},
        {"beyond int32", makeScalar(1e10), kFlagMessage},
        {"Inf", makeScalar(std::numeric_limits<double>::infinity()), kFlagMessage},
        {"one", makeScalar(1), "Invalid flag passed to " + kIdentity},
        {"102", makeScalar(102), "Invalid flag passed to " + kIdentity},
        {"int32 102", runner::makeInt32(1, 1, {102}), "Invalid flag passed to " + kIdentity},
        {"negative zero", makeScalar(-0.0), ""},
        {"int32 zero", runner::makeInt32(1, 1, {0}), ""},
    };
    ArrayPtr empty = runner::makeEmpty();
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        auto result = runner::sizesCall(plugin(), 1, {empty.get(), empty.get(), empty.get(), c.flag.get()});
        // The message column doubles as the verdict: an empty text means the call must not raise
        // and must return a column, and any other text means the reverse.
        EXPECT_EQ(result.raised, !c.message.empty());
        EXPECT_EQ(result.message, c.message);
        EXPECT_EQ(result.hasColumn, c.message.empty());
    }
}

TEST(SizesCall, HostRecordGetsMethodsStampAndDeclaration) {
    runner::BlockParams p = runner::makeParams(2, 2, {1, 2, 3, 4}, 1, 2);
    HostBlock block(plugin(), p);
    // Both bits are set beforehand so that the result can show one being cleared and the other
    // surviving.
    block.record().sizes.entry[SIZE_SIZE_FLAGS] = SIZE_FLAGS_DIMENSION_SETTERS | 0x40;
    // Host entries: rows 15 to 18 come back unsigned, their neighbours signed.
    const std::pair<int, int32_t> hostEntries[] = {{14, -1}, {15, -1}, {16, -2}, {17, INT32_MIN},
                                                   {18, -1}, {20, -1}};
    // Rows 16 and 17 get values of their own so that a mix-up between them would show. Read as
    // unsigned, -1 becomes 2^32 - 1 = 4294967295, -2 becomes 4294967294 and INT32_MIN becomes 2^31
    // = 2147483648. Rows 14 and 20 stay -1 and mark both ends of the unsigned range.
    for (auto [row, value] : hostEntries) block.record().sizes.entry[row] = value;
    // A recognizable address in a slot the plug-in does not fill. It is only compared afterwards;
    // were it called during the sizes call, the program would end.
    block.record().methods.slot[1] = reinterpret_cast<GenericMethod>(&std::abort);
    auto result = block.sizesCall();
    ASSERT_FALSE(result.raised) << result.message;
    EXPECT_FALSE(block.hasError());
    EXPECT_EQ(result.column[14], -1);
    EXPECT_EQ(result.column[15], 4294967295.0);
    EXPECT_EQ(result.column[16], 4294967294.0);
    EXPECT_EQ(result.column[17], 2147483648.0);
    EXPECT_EQ(result.column[18], 4294967295.0);
    EXPECT_EQ(result.column[20], -1);
    EXPECT_EQ(result.column[6], -1);
    EXPECT_EQ(result.column[10], 2);
    EXPECT_EQ(result.column[19], 5200229);
    EXPECT_EQ(result.column[23], 0x2002);
    EXPECT_EQ(result.column[31], 0x40);  // bit 0 cleared by the install, host bits kept
    // The same option bits must be in the record itself, not just in the column returned to the
    // caller.
    EXPECT_EQ(block.record().sizes.entry[SIZE_OPTION_BITS], 0x2002);
    // The check works both ways: a listed slot must be set, and an unlisted one must still be
    // null, so a method installed in the wrong slot fails twice.
    const int filled[] = {0, 3, 4, 7, 8, 9, 10, 11, 12, 13, 14, 16, 17, 20, 21, 22, 23};
    for (int slot = 0; slot < METHOD_TABLE_LENGTH; ++slot) {
        bool expectFilled = std::find(std::begin(filled), std::end(filled), slot) != std::end(filled);
        if (slot == 1) continue;  // the host's own slot stays as it was
        EXPECT_EQ(block.record().methods.slot[slot] != nullptr, expectFilled) << "slot " << slot;
    }
    EXPECT_EQ(block.record().methods.slot[1], reinterpret_cast<GenericMethod>(&std::abort));
    // The install goes into the main table alone; the extra table exists but its entries must
    // remain null.
    for (int entry = 0; entry < EXTRA_METHOD_TABLE_LENGTH; ++entry)
        EXPECT_EQ(block.record().extraMethods->entry[entry], nullptr);
}

// The names cover a longer name with the right beginning, a difference in case only, an empty
// name, and one long enough to overflow the message buffer. Each must raise, so the comparison is
// neither by prefix nor case-blind.
TEST(SizesCall, ModuleNameMustBeExact) {
    runner::BlockParams p = runner::makeParams(2, 2, {1, 2, 3, 4}, 1, 2);
    std::string longName(400, 'x');
    for (std::string name : {std::string("quenlatro2"), std::string("Quenlatro"), std::string(""), longName}) {
        SCOPED_TRACE(name.substr(0, 20));
        // The block is given name.c_str(), so name has to outlive it; as the loop variable it
        // does.
        HostBlock block(plugin(),
                        {p.filter.get(), p.dfactor.get(), p.numChans.get(), p.framing.get(), p.ic.get()},
                        name.c_str());
        auto result = block.sizesCall();
        std::string expected =
            "S-function name mismatch. Name in source is \"#define S_FUNCTION_NAME quenlatro\", "
            "whereas name of the S-function ZORB file is \"" + name +
            "\". The source needs to be updated";
        if (expected.size() > 255) expected.resize(255);  // the message buffer holds 255 characters
        EXPECT_TRUE(result.raised);
        EXPECT_EQ(result.message, expected);
        EXPECT_FALSE(result.hasColumn);
        // A null slot and a zero stamp show that the name is compared before anything is written
        // to the record.
        EXPECT_EQ(block.record().methods.slot[SLOT_DECLARE_SIZES], nullptr);
        EXPECT_EQ(block.record().sizes.entry[SIZE_VERSION_STAMP], 0);
    }
}

// A proper handle is a full 2 by 1 real matrix holding the record's address and 5200229. Each
// handle here departs from that, and the call must neither raise nor follow the address, but
// answer as if no record had been given.
TEST(SizesCall, NearMissHandlesTakeTheStandalonePath) {
    runner::BlockParams p = runner::makeParams(2, 2, {1, 2, 3, 4}, 1, 2);
    HostBlock block(plugin(), p);
    double address = static_cast<double>(reinterpret_cast<uintptr_t>(&block.record()));
    // One more than the largest address a pointer can hold: 2^32 or 2^64, both exact as doubles.
    const double kPointerLimit = sizeof(uintptr_t) == 4 ? 4294967296.0 : 18446744073709551616.0;
    // Kept as a double for the arithmetic in the table. With an alignment of 8, for example, 65536
    // - kAlign is 65528 and kAlign / 2 gives an address 4 bytes off.
    const double kAlign = alignof(BlockRecord);
    ArrayPtr handles[] = {
        runner::makeRecordHandle(&block.record(), 5200229.5),
        runner::makeMatrix(1, 2, {address, 5200229}),           // first dimension 1
        runner::makeMatrix(2, 0, {}),                           // no elements to read
        runner::makeMatrix(2, 1, {0, 5200229}),                 // no record at address 0
        runner::makeMatrix(2, 1, {-8, 5200229}),                // not an address
        runner::makeMatrix(2, 1, {address + 0.5, 5200229}),     // not a whole number
        runner::makeSparse(2, 1, {address, 5200229}),           // sparse, though both are stored
        runner::makeSparse(2, 1, {0, 5200229}),                 // sparse, one value stored
        runner::makeMatrix(2, 1, {kPointerLimit, 5200229}),     // first value beyond a pointer
        runner::makeMatrix(2, 1, {kPointerLimit + address, 5200229}),  // a 32-bit build would wrap
        // Whole addresses where no record can lie.
        runner::makeMatrix(2, 1, {8, 5200229}),                 // in the unmapped low 64 KiB
        runner::makeMatrix(2, 1, {4096, 5200229}),
        runner::makeMatrix(2, 1, {65536 - kAlign, 5200229}),    // the last aligned one below 64 KiB
        runner::makeMatrix(2, 1, {address + 1, 5200229}),       // misaligned
        runner::makeMatrix(2, 1, {address + kAlign / 2, 5200229}),
        runner::makeMatrix(2, 1, {kPointerLimit - kAlign, 5200229}),  // would end past the top
    };
    ArrayPtr flag = makeScalar(0);
    ArrayPtr empty = runner::makeEmpty();
    for (const ArrayPtr &handle : handles) {
        // Prints the position in the table. This works only because handle is a reference into the
        // array; a copy would have an unrelated address.
        SCOPED_TRACE(&handle - handles);
        auto result = runner::sizesCall(plugin(), 1, {empty.get(), handle.get(), empty.get(), flag.get()});
        ASSERT_FALSE(result.raised) << result.message;
        // Only four arguments are passed, so the expected column is the one without ports.
        EXPECT_EQ(result.column, expectedColumn({{7, 5}, {19, 5200229}, {23, 8192}}));
    }
    // Several handles carry the record's true address, so the record is examined after the loop:
    // no method installed and no version stamp written.
    EXPECT_EQ(block.record().methods.slot[SLOT_DECLARE_SIZES], nullptr);
    EXPECT_EQ(block.record().sizes.entry[SIZE_VERSION_STAMP], 0);
}

// A left hand count of 0 is accepted, unlike the count of 2 above, and the full 38-row column is
// still produced.
TEST(SizesCall, LeftHandCountZeroStillReturnsTheColumnInSlotZero) {
    ArrayPtr empty = runner::makeEmpty();
    ArrayPtr flag = makeScalar(0);
    auto result = runner::sizesCall(plugin(), 0, {empty.get(), empty.get(), empty.get(), flag.get()});
    EXPECT_TRUE(result.hasColumn);
    EXPECT_EQ(result.column.size(), 38u);
}

TEST(SizesCall, StandaloneRecordMemoryComesFromTheHostAllocator) {
    runner::BlockParams p = runner::makeParams(2, 2, {1, 2, 3, 4}, 1, 2);
    // The counter is cumulative, so only the difference counts. It is read after the parameters
    // are made, which keeps their creation out of the result.
    int64_t before = ruqHostCallocCount();
    runner::standaloneSizesCall(
        plugin(), {p.filter.get(), p.dfactor.get(), p.numChans.get(), p.framing.get(), p.ic.get()});
    // record, host info, parameter list, attributes, one input and one output port
    EXPECT_EQ(ruqHostCallocCount() - before, 6);
}

}  // namespace
