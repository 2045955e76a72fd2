// summary.h - the one-screen run summary printed on stderr.
#ifndef QUENLATRO_SIM_SUMMARY_H
#define QUENLATRO_SIM_SUMMARY_H

#include <cstdio>
#include <string>
#include <vector>

#include "block_setup.h"
#include "drive.h"

namespace qsim {

struct SummaryHeader {
    std::string title;                 // "run: in.wav -> out.wav"
    std::string plugin;                // the loaded library
    std::vector<std::string> outputs;  // files written
    std::vector<std::string> inputNotes;  // what reading the input skipped
};

void printSummary(std::FILE *out, const SummaryHeader &header, const BlockSetup &setup,
                  const BlockOptions &options, const InputLayout &layout,
                  const DriveResult &result);

}  // namespace qsim

#endif  // QUENLATRO_SIM_SUMMARY_H
