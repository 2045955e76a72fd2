// table.cpp - reading and writing text tables of numbers.
#include "table.h"

#include <cerrno>
#include <cstring>
#include <fstream>
#include <sstream>

#include "cli.h"
#include "files.h"
#include "numbers.h"

namespace qsim {

namespace {

std::vector<std::string> splitFields(const std::string &line) {
    std::vector<std::string> fields;
    if (line.find(',') != std::string::npos) {
        std::size_t start = 0;
        while (true) {
            std::size_t comma = line.find(',', start);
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

bool skippable(const std::string &line) {
    std::size_t first = line.find_first_not_of(" \t\r");
    return first == std::string::npos || line[first] == '#';
}

std::string shown(const std::string &field) {
    std::string text = field.size() > 40 ? field.substr(0, 40) + "..." : field;
    return "\"" + text + "\"";
}

template <typename RowFn>
void forEachRow(const std::string &path, RowFn onRow) {
    requireReadableFile(path);
    std::ifstream in(path, std::ios::binary);
    if (!in) throw fileError(path, std::string("cannot open: ") + std::strerror(errno));
    std::string line;
    long lineNumber = 0;
    while (std::getline(in, line)) {
        ++lineNumber;
        if (!line.empty() && line.back() == '\r') line.pop_back();
        if (skippable(line)) continue;
        std::vector<std::string> fields = splitFields(line);
        std::vector<std::complex<double>> values;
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
    if (in.bad()) throw fileError(path, std::string("read error: ") + std::strerror(errno));
}

}  // namespace

Table readTable(const std::string &path) {
    Table table;
    forEachRow(path, [&](long lineNumber, std::vector<std::complex<double>> values, bool complex) {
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

Signal readCsvSignal(const std::string &path) {
    Table table = readTable(path);
    Signal signal;
    signal.resize(table.columns, table.rows.size(), table.complex);
    for (std::size_t n = 0; n < table.rows.size(); ++n) {
        for (std::size_t c = 0; c < table.columns; ++c) {
            signal.re[c][n] = table.rows[n][c].real();
            if (signal.complex) signal.im[c][n] = table.rows[n][c].imag();
        }
    }
    return signal;
}

std::string formatCsvSignal(const Signal &signal) {
    std::string text;
    text.reserve(signal.length() * signal.channels() * 24);
    for (std::size_t n = 0; n < signal.length(); ++n) {
        for (std::size_t c = 0; c < signal.channels(); ++c) {
            if (c > 0) text += ',';
            text += signal.complex ? formatComplex(signal.re[c][n], signal.im[c][n])
                                   : formatReal(signal.re[c][n]);
        }
        text += '\n';
    }
    return text;
}

}  // namespace qsim
