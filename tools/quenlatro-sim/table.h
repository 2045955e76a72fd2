// table.h - text files of numbers: CSV signals, polyphase matrices, tap lists.
#ifndef QUENLATRO_SIM_TABLE_H
#define QUENLATRO_SIM_TABLE_H

#include <complex>
#include <string>
#include <vector>

#include "signal.h"

namespace qsim {

// A rectangular table read from text: rows of equally many values.
struct Table {
    std::vector<std::vector<std::complex<double>>> rows;
    std::size_t columns = 0;
    bool complex = false;  // some value was written with an imaginary part
};

// Reads a table. Values are separated by commas, or by blanks on a line with
// no comma. Empty lines and lines starting with '#' are skipped. Rows of more
// than 65536 values, and more than 2^27 values in all, are refused. A line whose
// value count differs from the first row's, or a value that is not a number,
// is reported with the file name and line number (exit code 2).
Table readTable(const std::string &path);

// Reads every value of the file in order, rows and columns alike (a tap list
// written one per line or comma separated).
std::vector<std::complex<double>> readValueList(const std::string &path, bool &complex);

// Parses a comma-separated list given on the command line.
std::vector<std::complex<double>> parseList(const std::string &option, const std::string &text,
                                            bool &complex);

}  // namespace qsim

#endif  // QUENLATRO_SIM_TABLE_H
