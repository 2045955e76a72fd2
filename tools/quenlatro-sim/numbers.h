// numbers.h - reading and writing the tool's numbers: reals and complex
// values written as a+bj, printed so that they read back exactly.
#ifndef QUENLATRO_SIM_NUMBERS_H
#define QUENLATRO_SIM_NUMBERS_H

#include <complex>
#include <optional>
#include <string>

namespace qsim {

struct ParsedNumber {
    std::complex<double> value;
    bool complex = false;  // written with an imaginary part
};

// Parses "1.5", "-2e-3", "inf", "3+4j", "3-4j", "4j" (also with i for j),
// and numpy's complex forms "(3+4j)" and "3+-4j". The whole text must be the
// number; surrounding blanks are allowed.
std::optional<ParsedNumber> parseNumber(const std::string &text);
// The same on [begin, end), without a copy.
bool parseNumber(const char *begin, const char *end, ParsedNumber &number);

// 17 significant digits: strtod gives back the same double.
std::string formatReal(double value);
// re+imj, or re-imj, each part with 17 significant digits.
std::string formatComplex(double re, double im);

// The same texts written at out, which has room for kMaxNumberText chars;
// return the end of the text.
constexpr std::size_t kMaxNumberText = 64;
char *writeReal(char *out, double value);
char *writeComplex(char *out, double re, double im);

}  // namespace qsim

#endif  // QUENLATRO_SIM_NUMBERS_H
