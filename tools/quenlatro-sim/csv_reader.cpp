// csv_reader.cpp - a CSV signal read row by row: one row per time instant,
// one column per channel; values separated by commas, or by blanks on a line
// without a comma; '#' starts a comment; empty lines are skipped.
#include <cstring>

#include "cli.h"
#include "limits.h"
#include "numbers.h"
#include "reader.h"

namespace qsim {

namespace {

// Turns CSV text into frames of samples, holding one parsed row at a time. The CsvReader
// constructor skips rows or a header, parses the first data row to fix the channel count, and
// settles whether the signal is complex, scanning the rest of a regular file and seeking back.
// After that read and atEnd share row_ through pending_, which marks a row parsed but not yet
// delivered. The free functions cut lines into fields and work on pointers into the source's
// buffer without copying.
bool isBlank(char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\v' || c == '\f'; }

// The line without its comment; false when nothing but blanks is left.
bool dataPart(const char *begin, const char *&end) {
    // end is moved back to the '#', so the caller goes on to parse only what stands before the
    // comment.
    if (const void *hash = std::memchr(begin, '#', static_cast<std::size_t>(end - begin)))
        end = static_cast<const char *>(hash);
    for (const char *p = begin; p < end; ++p)
        if (!isBlank(*p)) return true;
    return false;
}

// Calls field(begin, end) for each value of a data line; stops when it
// returns false. Returns the number of fields visited.
template <typename Field>
int64_t forEachField(const char *begin, const char *end, Field field) {
    // The count includes the field at which the callback returned false, so a caller that stops
    // can use it as a 1-based position.
    int64_t count = 0;
    // One comma anywhere makes commas the only separator on that line. "1,,2" then has three
    // fields, the middle one empty, and "1, 2 3" has two, while "1  2" without a comma splits at
    // the blanks into two.
    if (std::memchr(begin, ',', static_cast<std::size_t>(end - begin)) != nullptr) {
        const char *p = begin;
        while (true) {
            const void *comma = std::memchr(p, ',', static_cast<std::size_t>(end - p));
            const char *stop = comma != nullptr ? static_cast<const char *>(comma) : end;
            ++count;
            if (!field(p, stop)) return count;
            if (comma == nullptr) return count;
            p = stop + 1;
        }
    }
    const char *p = begin;
    while (true) {
        while (p < end && isBlank(*p)) ++p;
        if (p == end) return count;
        const char *stop = p;
        while (stop < end && !isBlank(*stop)) ++stop;
        ++count;
        if (!field(p, stop)) return count;
        p = stop;
    }
}

// A j or i in a line: the only way a value there can be complex.
bool mayHoldImaginary(const char *begin, const char *end) {
    bool found = false;
    for (const char *p = begin; p < end; ++p) {
        const char c = static_cast<char>(*p | 0x20);
        found |= c == 'j' || c == 'i';
    }
    return found;
}

// row_ holds a real row as one value per channel in its first slots, and a complex row as real and
// imaginary pairs. complex_ says which layout is in use and does not change after construction.
class CsvReader : public SignalReader {
public:
    CsvReader(std::unique_ptr<ByteSource> source, const InputOptions &options, bool regular,
              uint64_t size)
        : source_(std::move(source)), size_(size) {
        const std::string &name = source_->name();
        // Running out of lines here is no error yet; the loop below then finds nothing and throws.
        for (long skipped = 0; skipped < options.skipRows; ++skipped) {
            const char *b, *e;
            if (!source_->nextLine(b, e)) break;
        }
        const char *begin = nullptr, *end = nullptr;
        // Any explicit skip count, 0 included, turns header detection off.
        bool headerChecked = options.skipRows >= 0;
        while (true) {
            if (!source_->nextLine(begin, end))
                throw fileError(name, notes_.empty() ? "holds no values"
                                                     : "holds no values after its header row");
            if (!dataPart(begin, end)) continue;
            if (!headerChecked) {
                // Set before the test, so at most one line can pass as a header; a second line of
                // words reaches parseRow and is an error.
                headerChecked = true;
                bool anyNumber = false;
                ParsedNumber number;
                // Stops at the first number, which is enough to make the line data. "time,1" is
                // therefore not a header, and parseRow rejects it for its first value.
                const int64_t fields = forEachField(begin, end, [&](const char *b, const char *e) {
                    anyNumber = parseNumber(b, e, number);
                    return !anyNumber;
                });
                // With no number found each field was visited, so fields is the full count. A
                // header that is too wide is not skipped and runs into the column limit below.
                if (!anyNumber && fields <= kMaxColumns) {
                    notes_.push_back("line " + std::to_string(source_->lineNumber()) +
                                     " skipped as a header row: " + shownText(begin, end) +
                                     " (--skip-rows N skips rows without this check)");
                    continue;
                }
            }
            break;
        }
        // The first data row sets the channels, and the complexity unless a
        // later row of a regular file holds a complex value.
        int64_t fields = forEachField(begin, end, [&](const char *, const char *) {
            return true;
        });
        // Checked before the count is narrowed to int and before row_ is sized from it.
        if (fields > kMaxColumns)
            throw fileError(name, source_->lineNumber(),
                            "the row holds " + std::to_string(fields) +
                                " values, over the limit of 65536 columns");
        channels_ = static_cast<int>(fields);
        // Two slots per channel whatever the complexity, so the layout can change below without
        // resizing.
        row_.assign(static_cast<std::size_t>(2 * channels_), 0.0);
        complex_ = true;  // parse the first row as complex, then settle
        parseRow(begin, end);
        complex_ = firstComplex_;
        if (!complex_) {
            // Packs the pairs into single values. Going upwards works because slot 2c is never
            // behind slot c: 1, 0, 3, 0 becomes 1, 3.
            for (int c = 0; c < channels_; ++c) row_[static_cast<std::size_t>(c)] = row_[static_cast<std::size_t>(2 * c)];
        }
        // The first row is already parsed, so read must deliver it before fetching another.
        pending_ = true;
        // Only a regular file can be scanned and rewound; a stream has to live with what its first
        // row says. The line number is restored with the position so that later errors name the
        // right line.
        if (!complex_ && regular) {
            const uint64_t after = source_->position();
            const long line = source_->lineNumber();
            complex_ = scanForComplex();
            source_->seekTo(after, line);
            if (complex_) {
                // Back to pairs: the first row's imaginary parts are zero.
                for (int c = channels_ - 1; c >= 0; --c) {
                    // Spreads values out again from the last channel down. Going upwards, channel
                    // 0's zero imaginary part would overwrite channel 1's value in slot 1 before
                    // it was moved.
                    row_[static_cast<std::size_t>(2 * c)] = row_[static_cast<std::size_t>(c)];
                    row_[static_cast<std::size_t>(2 * c + 1)] = 0.0;
                }
            }
        }
    }

    // Writes channel by channel, frameSize apart: with a frame size of 4, instant 2 of channel 1
    // goes to 1 * 4 + 2 = 6, or to 12 and 13 when complex. Returns fewer than count only when the
    // input has ended.
    int64_t read(double *frame, int64_t frameSize, int64_t count) override {
        const std::size_t f = static_cast<std::size_t>(frameSize);
        const std::size_t k = static_cast<std::size_t>(channels_);
        int64_t done = 0;
        for (; done < count; ++done) {
            // A row left by the constructor or by atEnd is used first, else it would be lost when
            // nextRow overwrites row_.
            if (!pending_ && !nextRow()) break;
            pending_ = false;
            const std::size_t s = static_cast<std::size_t>(done);
            if (complex_) {
                for (std::size_t c = 0; c < k; ++c) {
                    frame[2 * (c * f + s)] = row_[2 * c];
                    frame[2 * (c * f + s) + 1] = row_[2 * c + 1];
                }
            } else {
                for (std::size_t c = 0; c < k; ++c) frame[c * f + s] = row_[c];
            }
        }
        return done;
    }

    // Finds out by parsing the next row, so it can throw on a bad one. Repeated calls do not
    // advance further, as the row stays pending until read takes it.
    bool atEnd() override {
        if (!pending_) pending_ = nextRow();
        return !pending_;
    }

    double progress() const override {
        // A size of 0 means the total is unknown, and -1 reports that.
        return size_ > 0 ? static_cast<double>(source_->position()) / static_cast<double>(size_)
                         : -1.0;
    }

private:
    // Overwrites row_, so it may be called only when no row is pending.
    bool nextRow() {
        const char *begin = nullptr, *end = nullptr;
        while (source_->nextLine(begin, end)) {
            if (!dataPart(begin, end)) continue;
            parseRow(begin, end);
            return true;
        }
        return false;
    }

    // Parses a data line into row_; a wrong count or a bad value is a file
    // error with the line number.
    void parseRow(const char *begin, const char *end) {
        // k is the count expected, index the values stored so far, and fields below the values
        // visited, including one that was refused.
        const int64_t k = channels_;
        int64_t index = 0;
        bool anyComplex = false;
        ParsedNumber number;
        const char *bad = nullptr, *badEnd = nullptr;
        const int64_t fields = forEachField(begin, end, [&](const char *b, const char *e) {
            // Keeps a row that is too long from writing past the end of row_.
            if (index >= k) return false;
            if (!parseNumber(b, e, number)) {
                bad = b;
                badEnd = e;
                return false;
            }
            if (complex_) {
                row_[static_cast<std::size_t>(2 * index)] = number.value.real();
                row_[static_cast<std::size_t>(2 * index + 1)] = number.value.imag();
            } else {
                row_[static_cast<std::size_t>(index)] = number.value.real();
            }
            anyComplex |= number.complex;
            ++index;
            return true;
        });
        const std::string &name = source_->name();
        // fields equals the bad value's position, because the visit stopped there: "1,x,3" reports
        // value 2.
        if (bad != nullptr)
            throw fileError(name, source_->lineNumber(),
                            "value " + std::to_string(fields) + " is not a number: " +
                                shownText(bad, badEnd));
        // A row that is too long was cut off at k + 1 fields, so it is counted again for the
        // message. With 2 channels and 5 values, fields is 3 and the recount gives 5.
        if (index < k || fields > k) {
            const int64_t found = fields > k ? forEachField(begin, end, [](const char *, const char *) {
                return true;
            }) : fields;
            throw fileError(name, source_->lineNumber(),
                            "expected " + std::to_string(k) + " values, found " +
                                std::to_string(found));
        }
        // The first call comes from the constructor while complex_ is still true, so it only
        // records what the row held. Later rows must fit the settled layout, which has no slot for
        // an imaginary part in a real signal.
        if (!firstParsed_) {
            firstParsed_ = true;
            firstComplex_ = anyComplex;
        } else if (anyComplex && !complex_) {
            throw fileError(name, source_->lineNumber(),
                            "a complex value in a signal whose first row is real; a stream's "
                            "first row sets its complexity (write it as a+0j)");
        }
    }

    // Whether a data line after the first holds a complex value.
    bool scanForComplex() {
        // Moves the source forward, to the end if nothing complex turns up, so the caller has to
        // seek back. Values that do not parse are passed over here and reported when read reaches
        // their line.
        const char *block = nullptr, *blockEnd = nullptr;
        ParsedNumber number;
        while (source_->nextLines(block, blockEnd)) {
            // Most blocks hold no j or i at all: four memchr passes settle them.
            const std::size_t size = static_cast<std::size_t>(blockEnd - block);
            if (std::memchr(block, 'j', size) == nullptr && std::memchr(block, 'J', size) == nullptr &&
                std::memchr(block, 'i', size) == nullptr && std::memchr(block, 'I', size) == nullptr)
                continue;
            // The end of the block also ends a line, which covers a last line without a newline.
            for (const char *begin = block; begin < blockEnd;) {
                const void *newline = std::memchr(begin, '\n', static_cast<std::size_t>(blockEnd - begin));
                const char *next = newline != nullptr ? static_cast<const char *>(newline) + 1 : blockEnd;
                const char *end = newline != nullptr ? static_cast<const char *>(newline) : blockEnd;
                if (end > begin && end[-1] == '\r') --end;
                const char *line = begin;
                begin = next;
                if (!dataPart(line, end) || !mayHoldImaginary(line, end)) continue;
                bool found = false;
                forEachField(line, end, [&](const char *b, const char *e) {
                    // Stops at the first complex value; one in the whole file is enough to decide.
                    found = parseNumber(b, e, number) && number.complex;
                    return !found;
                });
                if (found) return true;
            }
        }
        return false;
    }

    std::unique_ptr<ByteSource> source_;
    uint64_t size_;
    std::vector<double> row_;
    bool pending_ = false;
    bool firstParsed_ = false, firstComplex_ = false;
};

}  // namespace

std::unique_ptr<SignalReader> openCsvReader(std::unique_ptr<ByteSource> source,
                                            const InputOptions &options, bool regular,
                                            uint64_t size) {
    // The constructor already reads the first row, and perhaps the whole file, so opening can
    // throw file errors, and a returned reader knows its channels and complexity.
    return std::make_unique<CsvReader>(std::move(source), options, regular, size);
}

}  // namespace qsim
