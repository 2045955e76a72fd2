// summary_json.h - the run summary as JSON (--summary-json FILE, or - for
// standard output): the figures of the text summary, unrounded.
#ifndef QUENLATRO_SIM_SUMMARY_JSON_H
#define QUENLATRO_SIM_SUMMARY_JSON_H

#include <optional>
#include <string>

#include "summary.h"

namespace qsim {

struct SummaryExtras {
    std::optional<double> checkDifference;  // demo: largest |output - convolution|
    long long clippedSamples = -1;          // WAV integer output: samples clipped; -1 none
};

// The summary as a JSON document (indented, ending in a newline).
std::string summaryJson(const SummaryHeader &header, const BlockSetup &setup,
                        const BlockOptions &options, const InputLayout &layout,
                        const DriveResult &result, const SummaryExtras &extras);

}  // namespace qsim

#endif  // QUENLATRO_SIM_SUMMARY_JSON_H
