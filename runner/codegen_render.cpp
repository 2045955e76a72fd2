// codegen_render.cpp - renders the code-generation record that a block hands
// its host, and keeps each hook call for inspection.
#include "runner/codegen_render.h"

#include <cstdio>
#include <cstring>

#include "codegen/bkwrite.h"

namespace runner {

namespace {

// Turns each hook call into a CodegenCall and, if the call is accepted, into one line of text. The
// static hooks recover the renderer from the context that install stored and pass on to onText or
// onPair. A pair goes through decode first, which copies the values out as doubles, and then
// through renderEntry, which formats those copies and does not read the block's memory again. The
// rendered lines, the kept calls and the two call counters are shared state that grows until
// clear. Rendering relies on decode having run, because it tells an empty value from an absent one
// by the decoded flag.
enum class Element { Item, Double, Int32, Boolean, Unknown };

// Works by the order of the codes: up to the item list they are items, from there up to the number
// matrix doubles, and above that the data type word decides. A code below the known range would
// also come out as Item, so callers check isKnownCode first.
Element elementOf(int32_t code, int32_t dataTypeWord) {
    if (code <= BKWRITE_VALUE_ITEM_LIST) return Element::Item;
    if (code <= BKWRITE_VALUE_NUMBER_MATRIX) return Element::Double;  // always doubles
    switch (dataTypeWord & BKWRITE_DATA_TYPE_ID_MASK) {
    case DATA_TYPE_DOUBLE: return Element::Double;
    case DATA_TYPE_INT32: return Element::Int32;
    case DATA_TYPE_BOOLEAN: return Element::Boolean;
    default: return Element::Unknown;
    }
}

bool isKnownCode(int32_t code) { return code >= BKWRITE_VALUE_FIRST && code <= BKWRITE_VALUE_LAST; }

bool isSplit(int32_t code) {
    return code == BKWRITE_VALUE_SPLIT_VECTOR || code == BKWRITE_VALUE_SPLIT_MATRIX;
}

bool isMatrix(int32_t code) {
    return code == BKWRITE_VALUE_NUMBER_MATRIX || code == BKWRITE_VALUE_TYPED_MATRIX ||
           code == BKWRITE_VALUE_SPLIT_MATRIX;
}

// The factors are widened before multiplying, so a product beyond the int32_t range, such as 65536
// x 65536, does not overflow where size_t has 64 bits.
size_t elementCount(int32_t rows, int32_t columns) {
    if (rows <= 0 || columns <= 0) return 0;
    return static_cast<size_t>(rows) * static_cast<size_t>(columns);
}

std::vector<double> readElements(const void *data, Element element, size_t count) {
    std::vector<double> out(count);
    for (size_t i = 0; i < count; ++i) {
        switch (element) {
        case Element::Double: {
            double v;
            // memcpy reads the value without requiring the block's pointer to be aligned for a
            // double.
            std::memcpy(&v, static_cast<const char *>(data) + i * sizeof v, sizeof v);
            out[i] = v;
            break;
        }
        case Element::Int32: {
            int32_t v;
            std::memcpy(&v, static_cast<const char *>(data) + i * sizeof v, sizeof v);
            out[i] = v;
            break;
        }
        case Element::Boolean:
            // A boolean takes one byte and its value is kept as it is, so a byte of 2 reads as 2,
            // not as 1.
            out[i] = static_cast<const unsigned char *>(data)[i];
            break;
        default:
            break;
        }
    }
    return out;
}

// Reads the values the entry carries; leaves decoded false where there is
// nothing readable (items, an unknown data type, a null pointer).
void decode(CodegenCall &call) {
    // The two pointers are kept before any early return, so they can be inspected even when the
    // type is unknown or the size is zero.
    if (call.value != nullptr && isSplit(call.code)) {
        const auto *split = static_cast<const BkWriteSplitValue *>(call.value);
        call.realPointer = split->real;
        call.imagPointer = split->imag;
    }
    if (!isKnownCode(call.code)) return;
    Element element = elementOf(call.code, call.dataTypeWord);
    if (element == Element::Item || element == Element::Unknown) return;
    size_t count = elementCount(call.rows, call.columns);
    // An empty value counts as decoded even with a null pointer, so a vector of size 0 renders as
    // "[]" and not as "NULL".
    if (count == 0) {
        call.decoded = true;
        return;
    }
    if (call.value == nullptr) return;
    if (!isSplit(call.code)) {
        call.real = readElements(call.value, element, count);
        call.decoded = true;
        return;
    }
    if (call.realPointer == nullptr) return;
    call.real = readElements(call.realPointer, element, count);
    // imag stays empty unless the word has the complex bit and the pointer is set; formatElement
    // takes an empty imag to mean real values.
    if ((call.dataTypeWord & BKWRITE_DATA_TYPE_COMPLEX) != 0 && call.imagPointer != nullptr)
        call.imag = readElements(call.imagPointer, element, count);
    call.decoded = true;
}

std::string formatElement(const CodegenCall &call, size_t index) {
    std::string out = CodegenRenderer::formatDouble(call.real[index]);
    if (!call.imag.empty()) {
        char buffer[40];
        // The forced sign doubles as the separator between the parts: 1 and -2 give "1-2i", 1 and
        // 2 give "1+2i".
        std::snprintf(buffer, sizeof buffer, "%+.17g", call.imag[index]);
        out += buffer;
        out += 'i';
    }
    return out;
}

std::string renderValues(const CodegenCall &call) {
    if (!isKnownCode(call.code)) return "?";
    Element element = elementOf(call.code, call.dataTypeWord);
    if (element == Element::Item) {
        if (call.code != BKWRITE_VALUE_ITEM_LIST) return "<item>";
        return "<" + std::to_string(call.rows) + " items>";
    }
    if (element == Element::Unknown) return "<values of an unknown type>";
    // With a known code and a known type, decoded is false only when a pointer that was needed is
    // null.
    if (!call.decoded) return "NULL";
    std::string out = "[";
    if (isMatrix(call.code)) {
        // Row by row, from column-by-column storage.
        for (int32_t r = 0; r < call.rows; ++r) {
            if (r > 0) out += "; ";
            for (int32_t c = 0; c < call.columns; ++c) {
                if (c > 0) out += ' ';
                // For a 2x3 matrix, row 1 of column 2 is element 2 * 2 + 1 = 5. The cast comes
                // first so that the product is formed in size_t.
                out += formatElement(call, static_cast<size_t>(c) * call.rows + r);
            }
        }
    } else {
        for (size_t i = 0; i < call.real.size(); ++i) {
            if (i > 0) out += ' ';
            out += formatElement(call, i);
        }
    }
    return out + "]";
}

}  // namespace

void CodegenRenderer::install(HostInfo &info) {
    info.codeGenTextHook = &CodegenRenderer::textHook;
    info.codeGenPairHook = &CodegenRenderer::pairHook;
    info.codeGenContext = this;
}

std::string CodegenRenderer::text() const {
    std::string out;
    for (const auto &line : lines_) {
        out += line;
        out += '\n';
    }
    return out;
}

std::vector<CodegenCall> CodegenRenderer::pairs() const {
    std::vector<CodegenCall> out;
    for (const auto &call : calls_)
        if (call.kind == CodegenCall::Kind::Pair) out.push_back(call);
    return out;
}

// The counters restart too, so a failure set for call 3 strikes again at the third call after
// this.
void CodegenRenderer::clear() {
    lines_.clear();
    calls_.clear();
    textCalls_ = 0;
    pairCalls_ = 0;
}

std::string CodegenRenderer::formatDouble(double value) {
    char buffer[32];
    // 17 significant digits identify a double uniquely, at the price of longer text: 0.1 prints as
    // 0.10000000000000001. The longest result, such as -1.7976931348623157e+308, has 24 characters
    // and fits the buffer.
    std::snprintf(buffer, sizeof buffer, "%.17g", value);
    return buffer;
}

std::string CodegenRenderer::dataTypeName(int32_t dataTypeWord) {
    std::string out = (dataTypeWord & BKWRITE_DATA_TYPE_COMPLEX) != 0 ? "complex " : "";
    int32_t id = dataTypeWord & BKWRITE_DATA_TYPE_ID_MASK;
    switch (id) {
    case DATA_TYPE_DOUBLE: return out + "double";
    case DATA_TYPE_INT32: return out + "int32";
    case DATA_TYPE_BOOLEAN: return out + "boolean";
    default: return out + "type " + std::to_string(id);
    }
}

std::string CodegenRenderer::renderEntry(const CodegenCall &call) {
    std::string out = call.nameNull ? std::string("(null)") : call.name;
    out += " = " + renderValues(call) + " (code " + std::to_string(call.code);
    // Items have no element type, so the data type is left out for their codes.
    if (call.code > BKWRITE_VALUE_ITEM_LIST) out += ", " + dataTypeName(call.dataTypeWord);
    out += ", " + std::to_string(call.rows) + "x" + std::to_string(call.columns) + ")";
    return out;
}

int32_t CodegenRenderer::onText(const char *text) {
    CodegenCall call;
    call.kind = CodegenCall::Kind::Text;
    call.text = text != nullptr ? text : "";
    ++textCalls_;
    // The counter is raised before the comparison, so calls count from 1 and a setting of 0
    // matches none of them.
    if (textCalls_ == failText_.call) call.result = failText_.result;
    if (call.result == 1) lines_.push_back(call.text);
    calls_.push_back(call);
    return call.result;
}

int32_t CodegenRenderer::onPair(int32_t code, const char *name, const void *value,
                                int32_t dataTypeWord, int32_t rows, int32_t columns) {
    CodegenCall call;
    call.kind = CodegenCall::Kind::Pair;
    call.code = code;
    call.nameNull = name == nullptr;
    call.name = name != nullptr ? name : "";
    call.value = value;
    call.dataTypeWord = dataTypeWord;
    call.rows = rows;
    call.columns = columns;
    // The values are read while the hook is running; later rendering needs only the copies,
    // whatever becomes of the block's pointers.
    decode(call);
    ++pairCalls_;
    if (pairCalls_ == failPair_.call) call.result = failPair_.result;
    // A refused call adds no line but is still recorded below, with the result it returned.
    if (call.result == 1) lines_.push_back("  " + renderEntry(call));
    calls_.push_back(call);
    return call.result;
}

int32_t CodegenRenderer::textHook(void *context, const char *text) {
    return static_cast<CodegenRenderer *>(context)->onText(text);
}

int32_t CodegenRenderer::pairHook(void *context, int32_t code, const char *name,
                                  const void *value, int32_t dataTypeWord, int32_t rows,
                                  int32_t columns) {
    return static_cast<CodegenRenderer *>(context)->onPair(code, name, value, dataTypeWord, rows,
                                                           columns);
}

}  // namespace runner
