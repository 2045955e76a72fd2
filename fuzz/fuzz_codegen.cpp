// The two code-generation writers with arbitrary codes, names, data type
// words, counts, rows, columns, null values and hook results. They are
// internal to the plug-in, so this target links its objects. Every argument
// list matches the codes it carries; value buffers hold exactly the elements
// an entry announces, and the pair hook reads all of them, as a host does.
//
// Invariants: result, posted message and the hook calls are those the
// writers' rules call for; nothing is read past a value's elements.
#include <cstring>
#include <memory>
#include <tuple>

#include "block/methods.h"
#include "codegen/bkwrite.h"
#include "fuzz/fuzz_support.h"

namespace {

// One pair hook call as recorded. The double and the split pointers are copied out during the
// call, because the record writer takes them by value and what value points at may not outlive the
// call.
struct Seen {
    int32_t code, dataTypeWord, rows, columns;
    std::string name;
    const void *value;
    double number;  // code 3: the double value points at, read during the call
    const void *real, *imag;  // codes 9, 10: the split value's pointers
};

// Context shared by both hooks. Text and pair calls draw from the same queue, so answers are used
// up in call order across the two kinds; a drained queue answers 1.
struct Hooks {
    std::vector<std::string> lines;
    std::vector<Seen> pairs;
    std::vector<int32_t> results;  // what successive hook calls return
    size_t next = 0;
    int32_t answer() { return next < results.size() ? results[next++] : 1; }
};

// Bytes per element of one part. Codes 3 to 5 are doubles whatever the word says; from code 6 on
// the masked type id decides, and an unlisted id gives 0, so nothing is read.
size_t elementSize(int32_t code, int32_t word) {
    if (code >= 3 && code <= 5) return 8;
    if (code < 6) return 0;
    switch (word & BKWRITE_DATA_TYPE_ID_MASK) {
    case DATA_TYPE_DOUBLE: return 8;
    case DATA_TYPE_INT32: return 4;
    case DATA_TYPE_BOOLEAN: return 1;
    default: return 0;
    }
}

// The volatile store keeps the compiler from dropping the reads in readAll, whose result is
// otherwise unused.
volatile uint8_t sink;
void readAll(const void *p, size_t bytes) {
    const uint8_t *b = static_cast<const uint8_t *>(p);
    uint8_t x = 0;
    for (size_t i = 0; i < bytes; ++i) x ^= b[i];
    sink = x;
}

int32_t textHook(void *context, const char *text) {
    Hooks *h = static_cast<Hooks *>(context);
    h->lines.push_back(text);
    return h->answer();
}

int32_t pairHook(void *context, int32_t code, const char *name, const void *value, int32_t word,
                 int32_t rows, int32_t columns) {
    Hooks *h = static_cast<Hooks *>(context);
    double number = 0;
    if (code == 3 && value != nullptr) std::memcpy(&number, value, sizeof number);
    const BkWriteSplitValue *split = (code == 9 || code == 10) ? static_cast<const BkWriteSplitValue *>(value) : nullptr;
    // Building the recorded name needs a non-null pointer; by the rules in expectPair a null or
    // empty name is refused before the hook is reached.
    h->pairs.push_back({code, word, rows, columns, name, value, number, split ? split->real : nullptr,
                        split ? split->imag : nullptr});
    // Code 8 with 3 rows, 5 columns and an int32 word reads 15 * 4 = 60 bytes, the size pickEntry
    // allocates for it.
    size_t count = rows > 0 && columns > 0 ? static_cast<size_t>(rows) * static_cast<size_t>(columns) : 0;
    size_t bytes = count * elementSize(code, word);
    if (bytes > 0) {
        if (code == 9 || code == 10) {
            const BkWriteSplitValue *split = static_cast<const BkWriteSplitValue *>(value);
            readAll(split->real, bytes);
            // The imaginary part may be null when the complex bit is clear, so it is read only
            // when the bit is set.
            if (word & BKWRITE_DATA_TYPE_COMPLEX) readAll(split->imag, bytes);
        } else {
            readAll(value, bytes);
        }
    }
    return h->answer();
}

// One entry and the memory its value needs.
struct Entry {
    int32_t code = 0;
    // Owns the characters that name points into, so an entry must stay where it is once pickEntry
    // has filled it.
    std::string nameText;
    const char *name = nullptr;
    int32_t word = 0, n1 = 1, n2 = 1;  // data type word; count or rows; columns
    double number = 0;
    // These own the buffers; value and split hold plain pointers into them.
    std::unique_ptr<uint8_t[]> data, imag;
    const void *value = nullptr;  // codes 0-8
    BkWriteSplitValue split{};    // codes 9, 10 (the pair writer takes its address)
    // Makes pairValue pass a null split pointer. The record writer gets the two parts as separate
    // arguments, so this flag has no effect there.
    bool nullSplit = false;
};

// Matrix codes use n1 as rows and n2 as columns, counted codes use n1 alone, and the remaining
// codes describe a single 1 by 1 value.
bool isMatrix(int32_t code) { return code == 5 || code == 8 || code == 10; }
bool hasCount(int32_t code) { return code == 2 || code == 4 || code == 7 || code == 9; }

void pickEntry(FuzzedDataProvider &in, Entry &e) {
    // One draw in sixteen comes from a range that also covers invalid codes on both sides of 0 to
    // 10; the rest are valid.
    e.code = in.ConsumeIntegralInRange<int>(0, 15) == 0 ? in.ConsumeIntegralInRange<int32_t>(-3, 14)
                                                         : in.ConsumeIntegralInRange<int32_t>(0, 10);
    switch (in.ConsumeIntegralInRange<int>(0, 5)) {
    case 0: e.name = nullptr; break;
    case 1: e.nameText = ""; e.name = e.nameText.c_str(); break;
    // Reassigning from c_str() cuts the text at its first NUL, so "A\0B" becomes "A" and equals
    // what the hook sees as a C string. If nothing is left, a fixed name keeps this branch on
    // valid names.
    default: e.nameText = in.ConsumeRandomLengthString(16); e.nameText = e.nameText.c_str();
             if (e.nameText.empty()) e.nameText = "FILTER";
             e.name = e.nameText.c_str(); break;
    }
    static const int32_t words[] = {0, 6, 8, 0x10000, 0x10006, 0x10008, 7, 0x20000};
    e.word = words[in.ConsumeIntegralInRange<size_t>(0, 7)];
    static const int32_t sizes[] = {-2, -1, 0, 1, 2, 3, 5, 8};
    // Rows and columns are drawn separately, so a matrix can come out as 0 by 3, a mismatch the
    // rules refuse.
    e.n1 = sizes[in.ConsumeIntegralInRange<size_t>(0, 7)];
    e.n2 = sizes[in.ConsumeIntegralInRange<size_t>(0, 7)];
    e.number = fuzz::pickDouble(in);
    // The elements the entry announces, exactly.
    int32_t rows = hasCount(e.code) || isMatrix(e.code) ? e.n1 : 1;
    int32_t columns = isMatrix(e.code) ? e.n2 : 1;
    int32_t word = e.code >= 6 ? e.word : 0;
    size_t count = rows > 0 && columns > 0 ? static_cast<size_t>(rows) * static_cast<size_t>(columns) : 0;
    // At least one byte is allocated, even for an empty shape or an unsized type, so a null value
    // comes from the draws below and not from the size.
    size_t bytes = std::max<size_t>(1, count * std::max<size_t>(1, elementSize(e.code, word)));
    bool nullData = in.ConsumeIntegralInRange<int>(0, 5) == 0;
    // The buffers are zero-filled, so the hook reads initialized bytes. Data and imag are dropped
    // independently, which gives splits with either part missing.
    if (!nullData) e.data.reset(new uint8_t[bytes]());
    if (in.ConsumeIntegralInRange<int>(0, 3) != 0) e.imag.reset(new uint8_t[bytes]());
    e.value = e.data.get();
    e.split = {e.data.get(), e.imag.get()};
    e.nullSplit = in.ConsumeIntegralInRange<int>(0, 9) == 0;
}

// For codes 9 and 10 the result is the address of the entry's own split, so repeated calls agree
// and the hook's pointer can be compared with it.
const void *pairValue(Entry &e) {
    if (e.code == 9 || e.code == 10) return e.nullSplit ? nullptr : &e.split;
    return e.value;
}

// The writers' rules, for one entry as the pair writer receives it.
struct Expected {
    int32_t result;
    std::string message;  // "" when nothing is posted
    bool hookCalled;
    int32_t word, rows, columns;
};

// The checks run in the order code, name, negative size, mismatched zero sizes, null value. The
// first failure decides the message, so the order matters when an entry breaks several rules.
Expected expectPair(int32_t code, const char *name, const void *value, int32_t word, int32_t n1,
                    int32_t n2, int32_t hookResult) {
    Expected x{0, "", false, 0, 1, 1};
    if (code < 0 || code > 10) return {0, "Invalid BKWRITE_VALUE_type passed to bkWriteQGXNameValuePair", false, 0, 1, 1};
    x.word = code >= 3 ? word : 0;
    if (hasCount(code)) x.rows = n1;
    if (isMatrix(code)) { x.rows = n1; x.columns = n2; }
    if (name == nullptr || name[0] == '\0') return {0, "Invalid name passed to bkWriteQGXNameValuePair", false, 0, 1, 1};
    const std::string dims = "Invalid number of rows or columns passed to bkWriteQGXNameValuePair";
    if (x.rows < 0 || x.columns < 0) return {0, dims, false, 0, 1, 1};
    // An empty value may be null, so zero rows skip the null check. A matrix must have both sizes
    // zero or neither: 0 by 0 passes, 0 by 3 is refused.
    bool check = x.rows != 0;
    if (isMatrix(code)) {
        if ((x.rows == 0) != (x.columns == 0)) return {0, dims, false, 0, 1, 1};
    }
    if (check) {
        bool present;
        if (code == 9 || code == 10) {
            const BkWriteSplitValue *s = static_cast<const BkWriteSplitValue *>(value);
            present = s != nullptr && s->real != nullptr && (!(x.word & BKWRITE_DATA_TYPE_COMPLEX) || s->imag != nullptr);
        } else {
            present = value != nullptr;
        }
        if (!present) return {0, "Invalid value (NULL) passed to bkWriteQGXNameValuePair", false, 0, 1, 1};
    }
    x.hookCalled = true;
    // The hook's answer is handed back unchanged, including 2 and -1.
    x.result = hookResult;
    return x;
}

int32_t callPair(BlockRecord *r, Entry &e) {
    const void *v = pairValue(e);
    // The trailing arguments must match what the code calls for. Here the word comes before the
    // counts, the reverse of the order in buildRecord.
    switch (e.code) {
    case 0: case 1: return quenlatro::bkWriteQGXNameValuePair(r, e.code, e.name, v);
    case 2: return quenlatro::bkWriteQGXNameValuePair(r, e.code, e.name, v, e.n1);
    case 3: case 6: return quenlatro::bkWriteQGXNameValuePair(r, e.code, e.name, v, e.word);
    case 4: case 7: case 9: return quenlatro::bkWriteQGXNameValuePair(r, e.code, e.name, v, e.word, e.n1);
    case 5: case 8: case 10: return quenlatro::bkWriteQGXNameValuePair(r, e.code, e.name, v, e.word, e.n1, e.n2);
    default: return quenlatro::bkWriteQGXNameValuePair(r, e.code, e.name, v);
    }
}

template <typename... A>
int32_t callRecord(BlockRecord *r, int32_t count, const std::tuple<A...> &args) {
    return std::apply([&](auto... a) { return quenlatro::bkWriteQGXParamSettings(r, count, a...); }, args);
}

// Appends each entry's arguments in the order the record writer reads them.
template <int Depth, typename... A>
int32_t buildRecord(BlockRecord *r, int32_t count, std::vector<Entry> &es, size_t i, const std::tuple<A...> &args) {
    // Each level adds one entry's argument types to the tuple, turning run-time codes into a
    // compile-time argument list. Depth bounds that recursion and must be at least the number of
    // entries; raising it multiplies the tuple types to compile.
    if constexpr (Depth == 0) {
        return callRecord(r, count, args);
    } else {
        if (i == es.size()) return callRecord(r, count, args);
        Entry &e = es[i];
        auto head = std::tuple_cat(args, std::make_tuple(e.code, e.name));
        const void *v = e.value, *re = e.split.real, *im = e.split.imag;
        switch (e.code) {
        case 0: case 1: return buildRecord<Depth - 1>(r, count, es, i + 1, std::tuple_cat(head, std::make_tuple(v)));
        case 2: case 4: return buildRecord<Depth - 1>(r, count, es, i + 1, std::tuple_cat(head, std::make_tuple(v, e.n1)));
        // Code 3 passes the double itself, not a pointer, and like codes 4 and 5 it carries no
        // data type word.
        case 3: return buildRecord<Depth - 1>(r, count, es, i + 1, std::tuple_cat(head, std::make_tuple(e.number)));
        case 5: return buildRecord<Depth - 1>(r, count, es, i + 1, std::tuple_cat(head, std::make_tuple(v, e.n1, e.n2)));
        case 6: return buildRecord<Depth - 1>(r, count, es, i + 1, std::tuple_cat(head, std::make_tuple(v, e.word)));
        case 7: return buildRecord<Depth - 1>(r, count, es, i + 1, std::tuple_cat(head, std::make_tuple(v, e.n1, e.word)));
        case 8: return buildRecord<Depth - 1>(r, count, es, i + 1, std::tuple_cat(head, std::make_tuple(v, e.n1, e.n2, e.word)));
        case 9: return buildRecord<Depth - 1>(r, count, es, i + 1, std::tuple_cat(head, std::make_tuple(re, im, e.n1, e.word)));
        case 10: return buildRecord<Depth - 1>(r, count, es, i + 1, std::tuple_cat(head, std::make_tuple(re, im, e.n1, e.n2, e.word)));
        default: return callRecord(r, count, head);  // the writer stops at this code
        }
    }
}

// Maps "nothing posted" to the empty string that Expected uses for the same case.
std::string posted(const BlockRecord &r) { return r.errorMessage ? r.errorMessage : ""; }

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
    FuzzedDataProvider in(data, size);
    Hooks hooks;
    for (int i = 0; i < 6; ++i) {
        // Four of the seven choices are 1, so longer runs stay likely. Six answers are enough: an
        // opening line, three pairs and a closing line use five.
        static const int32_t answers[] = {1, 1, 1, 1, 0, 2, -1};
        hooks.results.push_back(answers[in.ConsumeIntegralInRange<size_t>(0, 6)]);
    }
    HostInfo info{};
    info.codeGenTextHook = textHook;
    info.codeGenPairHook = pairHook;
    info.codeGenContext = &hooks;
    BlockRecord record{};
    record.rootRecord = &record;
    record.hostInfo = &info;

    // The vector gets its final size before any entry is filled; growing it later would move
    // entries and could leave name and split addresses dangling.
    std::vector<Entry> entries(static_cast<size_t>(in.ConsumeIntegralInRange<int>(1, 3)));
    for (Entry &e : entries) pickEntry(in, e);

    if (in.ConsumeBool()) {  // the pair writer alone
        Entry &e = entries[0];
        // The pair writer makes at most one hook call, so the first answer is the one it would
        // return.
        Expected x = expectPair(e.code, e.name, pairValue(e), e.word, e.n1, e.n2, hooks.results[0]);
        int32_t result = callPair(&record, e);
        fuzz::require(result == x.result, "pair result " + std::to_string(result) + " for code " + std::to_string(e.code));
        fuzz::require(posted(record) == x.message, "pair message \"" + posted(record) + "\"");
        fuzz::require(hooks.pairs.size() == (x.hookCalled ? 1u : 0u), "pair hook calls");
        if (x.hookCalled) {
            const Seen &s = hooks.pairs[0];
            fuzz::require(s.code == e.code && s.name == e.name && s.value == pairValue(e) &&
                              s.dataTypeWord == x.word && s.rows == x.rows && s.columns == x.columns,
                          "the pair hook got other arguments");
        }
        return 0;
    }

    // The record writer: count matches the entries given (or is below 1).
    int32_t count = in.ConsumeIntegralInRange<int>(0, 7) == 0 ? in.ConsumeIntegralInRange<int32_t>(-1, 0)
                                                              : static_cast<int32_t>(entries.size());
    int32_t result = buildRecord<3>(&record, count, entries, 0, std::tuple<>());

    // What the rules call for.
    Hooks model;
    // The model replays the same answers from its own position, so it must draw them in the order
    // the writer makes its calls.
    model.results = hooks.results;
    int32_t want = 0;
    std::string message;
    std::vector<Expected> calls;
    if (count >= 1) {
        // Any answer but 1 ends the record at once and becomes its result. With two valid entries,
        // answers 1, 1, 2 give result 2, two pair calls and no closing line.
        want = model.answer();  // the opening line
        if (want == 1) {
            bool stopped = false;
            for (Entry &e : entries) {
                // A bad code is refused under the record writer's own message, so it is tested
                // before expectPair, which would give the pair writer's.
                if (e.code < 0 || e.code > 10) {
                    want = 0;
                    message = "Invalid BKWRITE_VALUE_type passed to bkWriteQGXParamSettings";
                    stopped = true;
                    break;
                }
                // A number passed by value cannot be missing, so a non-null address stands in for
                // it here.
                const void *value = e.code == 3 ? &e.number : (e.code == 9 || e.code == 10) ? &e.split : e.value;
                int32_t word = (e.code >= 3 && e.code <= 5) ? 0 : e.word;
                // The 0 is a placeholder. An answer is drawn only when the hook is expected to
                // run, since a refused entry must not use one up.
                Expected x = expectPair(e.code, e.name, value, word, e.n1, e.n2, 0);
                if (x.hookCalled) x.result = model.answer();
                // Refused entries are stored too, which keeps calls[i] in step with entries[i] for
                // the comparison below.
                calls.push_back(x);
                if (x.result != 1) {
                    want = x.result;
                    message = x.message;
                    stopped = true;
                    break;
                }
            }
            if (!stopped) want = model.answer();  // the closing line
        }
    }
    fuzz::require(result == want, "record result " + std::to_string(result) + " where " + std::to_string(want));
    fuzz::require(posted(record) == message, "record message \"" + posted(record) + "\"");
    size_t hooked = 0;
    for (const Expected &x : calls) hooked += x.hookCalled;
    fuzz::require(hooks.pairs.size() == hooked, "record pair calls");
    // Here i follows the entries while k advances only over those that reached the hook.
    for (size_t i = 0, k = 0; i < calls.size(); ++i) {
        if (!calls[i].hookCalled) continue;
        const Seen &s = hooks.pairs[k++];
        const Entry &e = entries[i];
        fuzz::require(s.code == e.code && s.name == e.name && s.dataTypeWord == calls[i].word &&
                          s.rows == calls[i].rows && s.columns == calls[i].columns,
                      "the pair hook got other arguments in the record");
        // Comparing bytes lets a NaN match itself and tells 0.0 from -0.0, which == would not. The
        // address is not compared, because the double was passed by value.
        if (e.code == 3) fuzz::require(std::memcmp(&s.number, &e.number, sizeof(double)) == 0, "number copy");
        else if (e.code == 9 || e.code == 10) {
            // The record writer received two separate pointers, so the parts are compared and not
            // the address of the split.
            fuzz::require(s.real == e.split.real && s.imag == e.split.imag, "split value");
        } else fuzz::require(s.value == e.value, "value pointer");
    }
    if (count >= 1) fuzz::require(!hooks.lines.empty() && hooks.lines[0] == "SFcnParamSettings {", "opening line");
    else fuzz::require(hooks.lines.empty(), "a record of count below 1 wrote a line");
    return 0;
}
