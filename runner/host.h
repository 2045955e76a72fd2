// host.h - a small host for the block: loads the plug-in, makes host arrays
// and block records, and calls zorbFunction the way the host does.
#ifndef QUENLATRO_RUNNER_HOST_H
#define QUENLATRO_RUNNER_HOST_H

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "host/host_services.h"

namespace runner {

// ---- the plug-in, loaded as a host loads it -------------------------------
class Plugin {
public:
    // Loads the library at path (the built plug-in when empty) and finds its entry.
    explicit Plugin(const std::string &path = std::string());
    ~Plugin();
    Plugin(const Plugin &) = delete;
    Plugin &operator=(const Plugin &) = delete;

    ZorbFunctionPointer entry() const { return entry_; }
    const std::string &path() const { return path_; }
    static std::string defaultPath();

private:
    void *handle_ = nullptr;
    ZorbFunctionPointer entry_ = nullptr;
    std::string path_;
};

// ---- host arrays ------------------------------------------------------------
struct ArrayDeleter {
    void operator()(HostArray *array) const;
};
using ArrayPtr = std::unique_ptr<HostArray, ArrayDeleter>;

ArrayPtr makeScalar(double value);
ArrayPtr makeEmpty(int32_t rows = 0, int32_t columns = 0);
// A real matrix from column-major values.
ArrayPtr makeMatrix(int32_t rows, int32_t columns, const std::vector<double> &re);
// A complex matrix from column-major real and imaginary parts.
ArrayPtr makeComplexMatrix(int32_t rows, int32_t columns, const std::vector<double> &re,
                           const std::vector<double> &im);
ArrayPtr makeArray(const std::vector<int32_t> &dims, const std::vector<double> &re,
                   const std::vector<double> *im = nullptr);
ArrayPtr makeInt32(int32_t rows, int32_t columns, const std::vector<int32_t> &values);
ArrayPtr makeText(const std::string &text);
ArrayPtr makeSparse(int32_t rows, int32_t columns, const std::vector<double> &dense);
// A record handle: a 2-by-1 double column (address, stamp).
ArrayPtr makeRecordHandle(const BlockRecord *record, double stamp = VERSION_STAMP);

// The five dialog parameters, in order.
struct BlockParams {
    ArrayPtr filter, dfactor, numChans, framing, ic;
};
// Typical parameters: a real filter of the given column-major taps.
BlockParams makeParams(int32_t rows, int32_t columns, const std::vector<double> &filter,
                       double numChans, double framing,
                       const std::vector<double> &ic = std::vector<double>());

// ---- calling the entry -------------------------------------------------------
// Every call of the plug-in's entry goes through here. On 32-bit x86 a host
// may call with the stack pointer set to this many bytes below a 64-byte
// boundary at the call (0, the default: as this program's compiler keeps
// it). Windows' 32-bit convention keeps only 4-byte alignment, so a host
// built with another compiler may call with any multiple of 4; the tests use
// this to check that the plug-in aligns what its wide registers spill. It
// has no effect elsewhere.
void setEntryStackSkew(uint32_t bytes);
#if defined(__i386__) && defined(__GNUC__)
void callEntry(ZorbFunctionPointer entry, int32_t lhsCount, void *lhs[], int32_t rhsCount,
               HostArray *rhs[]);
#else
// Inline where there is no skew to apply: it runs at every call.
inline void callEntry(ZorbFunctionPointer entry, int32_t lhsCount, void *lhs[], int32_t rhsCount,
                      HostArray *rhs[]) {
    entry(lhsCount, lhs, rhsCount, rhs);
}
#endif

// ---- the sizes call -------------------------------------------------------
struct SizesResult {
    bool raised = false;         // zorbErrMsgTxt ended the call
    std::string message;         // its text
    bool hasColumn = false;      // lhs[0] received an array
    std::vector<double> column;  // the size column's values
};
// Calls zorbFunction(lhsCount, lhs, rhs.size(), rhs) guarded against zorbErrMsgTxt.
SizesResult sizesCall(const Plugin &plugin, int32_t lhsCount, const std::vector<HostArray *> &rhs);
// The command-language form: zorbFunction with four leading arguments and params.
SizesResult standaloneSizesCall(const Plugin &plugin, const std::vector<HostArray *> &params);

// ---- a host-made block record ---------------------------------------------
// One block instance: its record, port records, host information, hooks and
// work memory, all owned here. The parameter arrays are borrowed.
class HostBlock {
public:
    HostBlock(const Plugin &plugin, std::vector<HostArray *> params,
              const char *moduleName = "quenlatro");
    explicit HostBlock(const Plugin &plugin, const BlockParams &params)
        : HostBlock(plugin, {params.filter.get(), params.dfactor.get(), params.numChans.get(),
                             params.framing.get(), params.ic.get()}) {}
    ~HostBlock();
    HostBlock(const HostBlock &) = delete;
    HostBlock &operator=(const HostBlock &) = delete;

    BlockRecord &record() { return record_; }
    const BlockRecord &record() const { return record_; }
    HostInfo &info() { return info_; }
    InputPortRecord &input() { return record_.inputPorts[0]; }
    OutputPortRecord &output() { return record_.outputPorts[0]; }

    // The sizes call with this record's handle; lhs count 1.
    SizesResult sizesCall();
    // A method call with flag; callArgument and the call fields as given.
    void call(double flag);
    void callValue(double flag, int32_t port, int32_t value);
    void callSampleTime(double flag, int32_t port, double sampleTime, double offsetTime);
    void callDims(double flag, int32_t port, intptr_t dimsInfo);

    // The posted message, or "" when none; clearing is the host's task.
    std::string error() const;
    bool hasError() const { return record_.errorMessage != nullptr; }
    void clearError() { record_.errorMessage = nullptr; }

    // Hooks' behaviour, for tests.
    void refuseInputPorts(bool refuse) { refuseInputPorts_ = refuse; }
    void refuseOutputPorts(bool refuse) { refuseOutputPorts_ = refuse; }
    void refuseWorkCount(int32_t count) { refusedWorkCount_ = count; }
    void removeWorkCountHook() { record_.workCountHook = nullptr; }
    const std::vector<int32_t> &workCountCalls() const { return workCountCalls_; }

    // Allocates every work vector's storage from its described width, data type
    // and complexity, zeroed and of exactly that many bytes (one byte for a
    // width of 0); and the two pointer-work entries.
    void allocateWork();
    // Allocates the input element pointers and the output buffer for the
    // settled widths and complexities; the input data lives here.
    void allocateSignals();
    // The input data: width doubles, or width (re, im) pairs when complex.
    std::vector<double> &inputData() { return inputData_; }
    // Points the input element pointers at data (laid out as inputData()),
    // as a host points them at an upstream block's output buffer; null points
    // them back at inputData().
    void pointInputAt(const double *data);
    double *outputData() { return outputData_.data(); }
    std::size_t outputDoubles() const { return outputData_.size(); }

    // Sample-time table and rate information the host provides.
    void setSampleTimes(double inputTs, double outputTs);
    void setTasking(bool multiTasking) { info_.hostMultiTasking = multiTasking ? 1 : 0; }
    void setHits(bool inputHit, bool outputHit, bool majorStep = true);
    // The per-task hit flags that hostInfo->sampleHitFlags points at (two tasks).
    int32_t *taskHitFlags() { return hitFlags_.data(); }

    template <typename T>
    T *work(int index) { return static_cast<T *>(record_.workRecords[index].storage); }

private:
    static int32_t inputPortHook(void *context, int32_t count);
    static int32_t outputPortHook(void *context, int32_t count);
    static int32_t workHook(BlockRecord *record, int32_t count);

    static constexpr size_t kPointerWorkSlots = 4;  // room the host gives pointer work
    const Plugin &plugin_;
    BlockRecord record_{};
    HostInfo info_{};
    ExtraMethodTable extra_{};
    std::vector<HostArray *> params_;
    std::vector<int32_t> attributes_;
    std::vector<InputPortRecord> inputs_;
    std::vector<OutputPortRecord> outputs_;
    std::vector<WorkRecord> works_;
    std::vector<std::vector<unsigned char>> workStorage_;
    std::vector<void *> pointerWork_;
    std::vector<double> sampleTimes_;
    std::vector<int32_t> taskIds_;
    std::vector<int32_t> hitFlags_;
    std::vector<double> inputData_;
    std::vector<const void *> elementPointers_;
    std::vector<double> outputData_;
    std::vector<int32_t> workCountCalls_;
    bool refuseInputPorts_ = false;
    bool refuseOutputPorts_ = false;
    int32_t refusedWorkCount_ = 0;
    std::string moduleName_;
};

}  // namespace runner

#endif  // QUENLATRO_RUNNER_HOST_H
