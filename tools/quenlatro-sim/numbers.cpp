// numbers.cpp - number parsing and exact printing.
#include "numbers.h"

#include <cerrno>
#include <cmath>
#include <cstdio>
#include <cstdlib>

namespace qsim {

namespace {

bool isBlank(char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\n'; }

// strtod without its leading-blank skipping, so "1+ 2j" is refused.
bool readDouble(const char *&cursor, double &value) {
    if (*cursor == '\0' || isBlank(*cursor)) return false;
    char *end = nullptr;
    errno = 0;
    value = std::strtod(cursor, &end);
    if (end == cursor) return false;
    // Overflow to inf is a value the block may judge; underflow rounds to 0.
    cursor = end;
    return true;
}

bool isImaginaryUnit(char c) { return c == 'j' || c == 'i'; }

}  // namespace

std::optional<ParsedNumber> parseNumber(const std::string &text) {
    std::size_t first = 0, last = text.size();
    while (first < last && isBlank(text[first])) ++first;
    while (last > first && isBlank(text[last - 1])) --last;
    if (first == last) return std::nullopt;
    const std::string body = text.substr(first, last - first);
    const char *cursor = body.c_str();
    const char *end = cursor + body.size();

    double a = 0.0;
    if (!readDouble(cursor, a)) return std::nullopt;
    ParsedNumber result;
    if (cursor == end) {
        result.value = {a, 0.0};
        return result;
    }
    if (isImaginaryUnit(*cursor) && cursor + 1 == end) {
        result.value = {0.0, a};
        result.complex = true;
        return result;
    }
    if (*cursor != '+' && *cursor != '-') return std::nullopt;
    double b = 0.0;
    if (!readDouble(cursor, b)) return std::nullopt;
    if (cursor + 1 != end || !isImaginaryUnit(*cursor)) return std::nullopt;
    result.value = {a, b};
    result.complex = true;
    return result;
}

std::string formatReal(double value) {
    char buffer[40];
    std::snprintf(buffer, sizeof buffer, "%.17g", value);
    return buffer;
}

std::string formatComplex(double re, double im) {
    char buffer[84];
    // %+ writes the sign of im, including -0 and -nan; both read back.
    std::snprintf(buffer, sizeof buffer, "%.17g%+.17gj", re, im);
    return buffer;
}

}  // namespace qsim
