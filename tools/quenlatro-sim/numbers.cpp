// numbers.cpp - number parsing and exact printing.
//
// Values are read with std::from_chars, which rounds correctly as strtod
// does; texts it does not take (hexadecimal floats, values beyond the
// double range) go through strtod, so both give the same doubles.
#include "numbers.h"

#include <charconv>
#include <cmath>
#include <cstdlib>
#include <cstring>

namespace qsim {

namespace {

bool isBlank(char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\n'; }
bool isSign(char c) { return c == '+' || c == '-'; }
bool isImaginaryUnit(char c) { return c == 'j' || c == 'i' || c == 'J' || c == 'I'; }

// strtod on a copy of [cursor, end): the rare texts from_chars refuses.
bool readWithStrtod(const char *&cursor, const char *end, double &value) {
    char buffer[128];
    std::size_t n = static_cast<std::size_t>(end - cursor);
    if (n >= sizeof buffer) n = sizeof buffer - 1;
    std::memcpy(buffer, cursor, n);
    buffer[n] = '\0';
    char *stop = nullptr;
    value = std::strtod(buffer, &stop);
    if (stop == buffer) return false;
    cursor += stop - buffer;
    return true;
}

// One real with an optional sign, no leading blank; moves cursor past it.
bool readDouble(const char *&cursor, const char *end, double &value) {
    if (cursor == end || isBlank(*cursor)) return false;
    const char *digits = cursor;
    bool negative = false;
    if (isSign(*digits)) {
        negative = *digits == '-';
        ++digits;
        if (digits == end || isSign(*digits) || isBlank(*digits)) return false;
    }
    std::from_chars_result result = std::from_chars(digits, end, value);
    if (result.ec == std::errc() && result.ptr != digits) {
        // from_chars reads no "0x"; "0x1p3" stops after the 0.
        if (!(result.ptr < end && (*result.ptr == 'x' || *result.ptr == 'X'))) {
            if (negative) value = -value;
            cursor = result.ptr;
            return true;
        }
    }
    // Overflow to inf is a value the block may judge; underflow rounds to 0.
    return readWithStrtod(cursor, end, value);
}

}  // namespace

bool parseNumber(const char *begin, const char *end, ParsedNumber &number) {
    while (begin < end && isBlank(*begin)) ++begin;
    while (end > begin && isBlank(end[-1])) --end;
    if (begin == end) return false;
    if (*begin == '(') {
        if (end - begin < 3 || end[-1] != ')') return false;
        ++begin;
        --end;
    }
    const char *cursor = begin;
    double a = 0.0;
    if (!readDouble(cursor, end, a)) return false;
    if (cursor == end) {
        number.value = {a, 0.0};
        number.complex = false;
        return true;
    }
    if (isImaginaryUnit(*cursor) && cursor + 1 == end) {
        number.value = {0.0, a};
        number.complex = true;
        return true;
    }
    if (!isSign(*cursor)) return false;
    const bool minus = *cursor == '-';
    ++cursor;
    // numpy writes a negative imaginary part as "+-b".
    if (!minus && cursor < end && *cursor == '-') {
        double b = 0.0;
        if (!readDouble(cursor, end, b)) return false;
        if (cursor + 1 != end || !isImaginaryUnit(*cursor)) return false;
        number.value = {a, b};
        number.complex = true;
        return true;
    }
    if (cursor == end || isSign(*cursor) || isBlank(*cursor)) return false;
    double b = 0.0;
    if (!readDouble(cursor, end, b)) return false;
    if (cursor + 1 != end || !isImaginaryUnit(*cursor)) return false;
    number.value = {a, minus ? -b : b};
    number.complex = true;
    return true;
}

std::optional<ParsedNumber> parseNumber(const std::string &text) {
    ParsedNumber number;
    if (!parseNumber(text.data(), text.data() + text.size(), number)) return std::nullopt;
    return number;
}

char *writeReal(char *out, double value) {
    // to_chars with a precision prints as printf's %.17g does.
    return std::to_chars(out, out + kMaxNumberText / 2, value, std::chars_format::general, 17).ptr;
}

char *writeComplex(char *out, double re, double im) {
    out = writeReal(out, re);
    // The sign of im is always written, including that of -0 and of nan.
    if (!std::signbit(im)) *out++ = '+';
    out = writeReal(out, im);
    *out++ = 'j';
    return out;
}

std::string formatReal(double value) {
    char buffer[kMaxNumberText];
    return std::string(buffer, writeReal(buffer, value));
}

std::string formatComplex(double re, double im) {
    char buffer[kMaxNumberText];
    return std::string(buffer, writeComplex(buffer, re, im));
}

}  // namespace qsim
