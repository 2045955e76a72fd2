// table.cpp - reading and writing text tables of numbers.
#include "table.h"

#include <cerrno>
#include <cstring>
#include <sstream>

#include "cli.h"
#include "files.h"
#include "limits.h"
#include "reader.h"
#include "numbers.h"

namespace qsim {

namespace {

// Turns number text into complex values, from files or from a command-line list. For a file,
// forEachRow pulls lines from a ByteSource, drops blank and comment lines, splits and parses the
// rest, and hands one finished row at a time to a callback. readTable uses that callback to insist
// on rows of equal length, while readValueList joins the rows end to end. parseList does its own
// comma splitting, as its text comes from an option and its errors name that option rather than a
// file and line.
std::vector<std::string> splitFields(const char *begin, const char *end) {
    std::vector<std::string> fields;
    const std::string line(begin, end);
    if (line.find(',') != std::string::npos) {
        std::size_t start = 0;
        while (true) {
            std::size_t comma = line.find(',', start);
            // An empty field is kept, not dropped: "1,,3" gives "1", "" and "3", and "1," gives
            // "1" and "". Positions in error messages therefore match the columns of the line.
            fields.push_back(line.substr(start, comma == std::string::npos ? std::string::npos
                                                                           : comma - start));
            if (comma == std::string::npos) break;
            start = comma + 1;
        }
    } else {
        std::istringstream words(line);
        std::string word;
        while (words >> word) fields.push_back(word);
    }
    return fields;
}

// Blanks may come before the '#', but any other character ends the scan with false, so "1 # x" is
// a data row and its '#' goes on to the number parser.
bool skippable(const char *begin, const char *end) {
    for (const char *p = begin; p < end; ++p) {
        if (*p == '#') return true;
        if (*p != ' ' && *p != '\t' && *p != '\r') return false;
    }
    return true;
}

std::string shown(const std::string &field) {
    return shownText(field.data(), field.data() + field.size());
}

// onRow receives the line number, the parsed values to keep as its own, and whether some value in
// that row was complex. Exceptions thrown by onRow end the reading.
template <typename RowFn>
void forEachRow(const std::string &path, RowFn onRow) {
    ByteSource source(openInput(path), path, true);
    const char *begin = nullptr, *end = nullptr;
    int64_t total = 0;
    while (source.nextLine(begin, end)) {
        const long lineNumber = source.lineNumber();
        if (skippable(begin, end)) continue;
        std::vector<std::string> fields = splitFields(begin, end);
        // Both size limits are tested before the fields are parsed, so an oversized row is refused
        // before its values are allocated.
        if (static_cast<int64_t>(fields.size()) > kMaxColumns)
            throw fileError(path, lineNumber,
                            "the row holds " + std::to_string(fields.size()) +
                                " values, over the limit of 65536 columns");
        total += static_cast<int64_t>(fields.size());
        if (total > kMaxMatrixCoefficients)
            throw fileError(path, lineNumber,
                            "the file holds more than " + powerOfTwoText(kMaxMatrixCoefficients) +
                                " values, the limit of a filter");
        std::vector<std::complex<double>> values;
        values.reserve(fields.size());
        bool complex = false;
        for (std::size_t i = 0; i < fields.size(); ++i) {
            std::optional<ParsedNumber> number = parseNumber(fields[i]);
            if (!number)
                throw fileError(path, lineNumber,
                                "value " + std::to_string(i + 1) + " is not a number: " +
                                    shown(fields[i]));
            values.push_back(number->value);
            complex = complex || number->complex;
        }
        onRow(lineNumber, std::move(values), complex);
    }
}

}  // namespace

Table readTable(const std::string &path) {
    Table table;
    forEachRow(path, [&](long lineNumber, std::vector<std::complex<double>> values, bool complex) {
        // An empty rows vector marks the first data row, which sets the width that later rows must
        // match.
        if (table.rows.empty()) {
            table.columns = values.size();
        } else if (values.size() != table.columns) {
            throw fileError(path, lineNumber,
                            "expected " + std::to_string(table.columns) + " values, found " +
                                std::to_string(values.size()));
        }
        table.complex = table.complex || complex;
        table.rows.push_back(std::move(values));
    });
    if (table.rows.empty()) throw fileError(path, "holds no values");
    return table;
}

std::vector<std::complex<double>> readValueList(const std::string &path, bool &complex) {
    std::vector<std::complex<double>> values;
    complex = false;
    forEachRow(path, [&](long, std::vector<std::complex<double>> row, bool rowComplex) {
        // Row widths are not compared here, so lines of 3, 1 and 2 values make a list of 6.
        values.insert(values.end(), row.begin(), row.end());
        complex = complex || rowComplex;
    });
    if (values.empty()) throw fileError(path, "holds no values");
    return values;
}

std::vector<std::complex<double>> parseList(const std::string &option, const std::string &text,
                                            bool &complex) {
    std::vector<std::complex<double>> values;
    complex = false;
    // Blank text is a valid empty list; without this return the loop below would hand one blank
    // field to parseNumber.
    if (text.find_first_not_of(" \t") == std::string::npos) return values;
    std::size_t start = 0;
    while (true) {
        std::size_t comma = text.find(',', start);
        std::string field =
            text.substr(start, comma == std::string::npos ? std::string::npos : comma - start);
        std::optional<ParsedNumber> number = parseNumber(field);
        if (!number)
            throw usageError(option + ": value " + std::to_string(values.size() + 1) +
                             " is not a number: " + shown(field));
        values.push_back(number->value);
        complex = complex || number->complex;
        if (comma == std::string::npos) break;
        start = comma + 1;
    }
    return values;
}

}  // namespace qsim
