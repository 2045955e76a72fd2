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

// Parses "1.5", "-2e-3", "inf", "3+4j", "3-4j", "4j" (also with i for j).
// The whole text must be the number; surrounding blanks are allowed.
std::optional<ParsedNumber> parseNumber(const std::string &text);

// 17 significant digits: strtod gives back the same double.
std::string formatReal(double value);
// re+imj, or re-imj, each part with 17 significant digits.
std::string formatComplex(double re, double im);

}  // namespace qsim

#endif  // QUENLATRO_SIM_NUMBERS_H
