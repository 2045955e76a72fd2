// host.cpp - the runner's host: plug-in loading, arrays, records and calls.
#include "runner/host.h"

#include <cstdio>
#include <cstring>
#include <stdexcept>

#if defined(_WIN32)
#include <windows.h>
#else
#include <dlfcn.h>
#endif

#include "platform/ruq_host.h"
#include "platform/zorb_host.h"

namespace runner {

// ---- Plugin -----------------------------------------------------------------

std::string Plugin::defaultPath() {
    // A non-empty environment variable wins over the path fixed at build time. Without either, the
    // bare name is left to the system loader's own search.
    const char *fromEnvironment = std::getenv("QUENLATRO_PLUGIN");
    if (fromEnvironment != nullptr && *fromEnvironment != '\0') return fromEnvironment;
#ifdef QUENLATRO_DEFAULT_PLUGIN
    return QUENLATRO_DEFAULT_PLUGIN;
#else
    return "quenlatro";
#endif
}

Plugin::Plugin(const std::string &path) : path_(path.empty() ? defaultPath() : path) {
#if defined(_WIN32)
    HMODULE module = LoadLibraryA(path_.c_str());
    if (module == nullptr) throw std::runtime_error("cannot load plug-in " + path_);
    handle_ = module;
    entry_ = reinterpret_cast<ZorbFunctionPointer>(
        reinterpret_cast<void *>(GetProcAddress(module, "zorbFunction")));
#else
    // RTLD_NOW resolves the plug-in's undefined functions here, so a missing one fails the load
    // and not some later call. RTLD_LOCAL keeps its symbols from resolving those of libraries
    // loaded afterwards.
    handle_ = dlopen(path_.c_str(), RTLD_NOW | RTLD_LOCAL);
    if (handle_ == nullptr) {
        // dlerror clears its message when read, so it is called once and the result kept; it may
        // be null, which must not be appended to a string.
        const char *why = dlerror();
        throw std::runtime_error("cannot load plug-in " + path_ + ": " + (why ? why : "?"));
    }
    entry_ = reinterpret_cast<ZorbFunctionPointer>(dlsym(handle_, "zorbFunction"));
#endif
    if (entry_ == nullptr) throw std::runtime_error("plug-in " + path_ + " has no zorbFunction");
}

// After unloading, entry_ and any pointer into the module's code or data may dangle, so whatever
// still calls into the plug-in has to be finished first.
Plugin::~Plugin() {
#if defined(_WIN32)
    if (handle_ != nullptr) FreeLibrary(static_cast<HMODULE>(handle_));
#else
    if (handle_ != nullptr) dlclose(handle_);
#endif
}

// ---- arrays -------------------------------------------------------------------

void ArrayDeleter::operator()(HostArray *array) const { ruqHostDestroy(array); }

ArrayPtr makeArray(const std::vector<int32_t> &dims, const std::vector<double> &re,
                   const std::vector<double> *im) {
    // The product is formed in 64 bits, so two large int32_t dimensions do not overflow it.
    // Dimensions {2, 3} ask for 6 values, and a zero dimension asks for an empty vector.
    int64_t count = 1;
    for (int32_t d : dims) count *= d;
    if (static_cast<int64_t>(re.size()) != count || (im != nullptr && im->size() != re.size()))
        throw std::invalid_argument("makeArray: data size does not match the dimensions");
    return ArrayPtr(ruqHostCreateDouble(static_cast<int32_t>(dims.size()), dims.data(),
                                        re.empty() ? nullptr : re.data(),
                                        im == nullptr ? nullptr : im->data()));
}

ArrayPtr makeScalar(double value) { return makeArray({1, 1}, {value}); }

ArrayPtr makeEmpty(int32_t rows, int32_t columns) {
    return makeArray({rows, columns}, std::vector<double>());
}

ArrayPtr makeMatrix(int32_t rows, int32_t columns, const std::vector<double> &re) {
    return makeArray({rows, columns}, re);
}

ArrayPtr makeComplexMatrix(int32_t rows, int32_t columns, const std::vector<double> &re,
                           const std::vector<double> &im) {
    return makeArray({rows, columns}, re, &im);
}

// Unlike makeArray, nothing here compares the number of values with rows * columns; the caller has
// to keep them equal.
ArrayPtr makeInt32(int32_t rows, int32_t columns, const std::vector<int32_t> &values) {
    const int32_t dims[2] = {rows, columns};
    return ArrayPtr(ruqHostCreateNumeric(ARRAY_CLASS_INT32, 2, dims, values.data(), nullptr));
}

ArrayPtr makeText(const std::string &text) { return ArrayPtr(ruqHostCreateText(text.c_str())); }

ArrayPtr makeSparse(int32_t rows, int32_t columns, const std::vector<double> &dense) {
    return ArrayPtr(ruqHostCreateSparse(rows, columns, dense.data()));
}

ArrayPtr makeRecordHandle(const BlockRecord *record, double stamp) {
    // A double holds integers exactly up to 2^53, so an ordinary user-space address of 47 bits
    // survives the conversion and can be turned back into the same pointer.
    double address = static_cast<double>(reinterpret_cast<uintptr_t>(record));
    return makeMatrix(2, 1, {address, stamp});
}

BlockParams makeParams(int32_t rows, int32_t columns, const std::vector<double> &filter,
                       double numChans, double framing, const std::vector<double> &ic) {
    BlockParams p;
    p.filter = makeMatrix(rows, columns, filter);
    // The decimation factor is not a separate argument: it is the number of columns of the filter
    // matrix, so the two agree by construction.
    p.dfactor = makeScalar(columns);
    p.numChans = makeScalar(numChans);
    p.framing = makeScalar(framing);
    // Initial conditions become a column vector; an empty list becomes an empty array, not a
    // column of length 0 made from the list.
    p.ic = ic.empty() ? makeEmpty() : makeMatrix(static_cast<int32_t>(ic.size()), 1, ic);
    return p;
}

// ---- the sizes call -----------------------------------------------------------

namespace {

// Applies to the whole process and not to one block. Only the i386 callEntry below reads it; zero
// selects the plain call.
uint32_t entryStackSkew = 0;

#if defined(__i386__) && defined(__GNUC__)
// Calls entry(args[1..4]) with the stack pointer skew bytes below a 64-byte
// boundary at the call instruction. edi (preserved by the callee) holds the
// caller's stack pointer across the call; the arguments are read through
// esi, since operands addressed from esp would move with it.
void callSkewed(const void *const *args, uint32_t skew) {
    // The stack pointer drops by 256 and is rounded down to a 64-byte boundary, which keeps the
    // new frame clear of the compiler's own. Then skew is subtracted and 16 added, because the
    // four pushes take 16 bytes again: with skew 4 the call is made exactly 4 bytes below the
    // boundary. The arguments are pushed last to first, as cdecl expects, and restoring esp from
    // edi drops them together with the padding.
    __asm__ volatile(
        "movl %%esp, %%edi\n\t"
        "leal -256(%%esp), %%eax\n\t"
        "andl $-64, %%eax\n\t"
        "subl %%ecx, %%eax\n\t"
        "addl $16, %%eax\n\t"
        "movl %%eax, %%esp\n\t"
        "pushl 16(%%esi)\n\t"
        "pushl 12(%%esi)\n\t"
        "pushl 8(%%esi)\n\t"
        "pushl 4(%%esi)\n\t"
        "call *(%%esi)\n\t"
        "movl %%edi, %%esp\n\t"
        : "+S"(args), "+c"(skew)
        :
        : "eax", "edx", "edi", "memory", "cc", "xmm0", "xmm1", "xmm2", "xmm3", "xmm4", "xmm5",
          "xmm6", "xmm7");
}
#endif

// The guarded call hands its function a single context pointer, so the entry and its four
// arguments travel in this bundle, which runEntry unpacks.
struct EntryCall {
    ZorbFunctionPointer entry;
    int32_t lhsCount;
    void **lhs;
    int32_t rhsCount;
    HostArray **rhs;
};

void runEntry(void *context) {
    auto *call = static_cast<EntryCall *>(context);
    callEntry(call->entry, call->lhsCount, call->lhs, call->rhsCount, call->rhs);
}

// Arguments the entry does not read still get a valid array.
HostArray *unusedArgument() {
    // Created on first use and then shared by all later calls, so no caller may change or destroy
    // it. The temporary vector lives until the end of the full expression, long enough for the
    // creating call to read the dimensions.
    static HostArray *empty = ruqHostCreateDouble(2, std::vector<int32_t>{0, 0}.data(), nullptr, nullptr);
    return empty;
}

}  // namespace

// Only the position within 64 bytes matters: 68 acts like 4, and 64 like 0, which turns the skew
// off.
void setEntryStackSkew(uint32_t bytes) { entryStackSkew = bytes % 64; }

#if defined(__i386__) && defined(__GNUC__)
void callEntry(ZorbFunctionPointer entry, int32_t lhsCount, void *lhs[], int32_t rhsCount,
               HostArray *rhs[]) {
    if (entryStackSkew != 0) {
        // The order is fixed by callSkewed, which calls args[0] and pushes args[4] down to
        // args[1]. Pointers and int32_t are both 4 bytes on i386, so each count fills one stack
        // slot unchanged.
        const void *args[5] = {reinterpret_cast<const void *>(entry),
                               reinterpret_cast<const void *>(static_cast<intptr_t>(lhsCount)), lhs,
                               reinterpret_cast<const void *>(static_cast<intptr_t>(rhsCount)), rhs};
        callSkewed(args, entryStackSkew);
        return;
    }
    entry(lhsCount, lhs, rhsCount, rhs);
}
#endif

SizesResult sizesCall(const Plugin &plugin, int32_t lhsCount, const std::vector<HostArray *> &rhs) {
    // The slots start out null so that a null lhs[0] after the call means that no array was
    // returned.
    void *lhs[4] = {nullptr, nullptr, nullptr, nullptr};
    // A copy, because the entry takes a plain HostArray ** and the caller's list is const.
    std::vector<HostArray *> arguments(rhs);
    EntryCall call{plugin.entry(), lhsCount, lhs, static_cast<int32_t>(arguments.size()),
                   arguments.data()};
    const char *message = nullptr;
    SizesResult result;
    result.raised = zorbHostGuardedCall(runEntry, &call, &message) != 0;
    if (result.raised) result.message = message;
    // Checked even after a raise, so an array that was stored before the error is still read and
    // released. The values are copied out before the array is destroyed.
    if (lhs[0] != nullptr) {
        auto *column = static_cast<HostArray *>(lhs[0]);
        result.hasColumn = true;
        const double *values = static_cast<const double *>(column->realData);
        result.column.assign(values, values + ruqGetNumberOfElements(column));
        ruqHostDestroy(column);
    }
    return result;
}

SizesResult standaloneSizesCall(const Plugin &plugin, const std::vector<HostArray *> &params) {
    ArrayPtr flag = makeScalar(0.0);
    // The parameters start at index 4, after three placeholders and the flag. The local ArrayPtr
    // keeps the flag array alive until the call has returned.
    std::vector<HostArray *> rhs = {unusedArgument(), unusedArgument(), unusedArgument(), flag.get()};
    rhs.insert(rhs.end(), params.begin(), params.end());
    return sizesCall(plugin, 1, rhs);
}

// ---- HostBlock ----------------------------------------------------------------

HostBlock::HostBlock(const Plugin &plugin, std::vector<HostArray *> params, const char *moduleName)
    : plugin_(plugin), params_(std::move(params)), moduleName_(moduleName) {
    // The vectors get their sizes before their addresses go into the record. Resizing one of them
    // later would leave the record with a dangling pointer, and since the record also points to
    // this object and to itself, the block has to stay where it was constructed.
    attributes_.assign(params_.size(), 0);
    pointerWork_.assign(kPointerWorkSlots, nullptr);
    sampleTimes_.assign(2, -1.0);
    taskIds_ = {0, 1};
    hitFlags_.assign(2, 0);
    record_.moduleName = moduleName_.c_str();
    record_.blockPath = "model/quenlatro";
    record_.rootRecord = &record_;
    record_.inputPortCountHook = inputPortHook;
    record_.inputPortCountContext = this;
    record_.outputPortCountHook = outputPortHook;
    record_.outputPortCountContext = this;
    record_.paramCount = static_cast<int32_t>(params_.size());
    record_.params = params_.data();
    record_.paramAttributes = attributes_.data();
    record_.extraMethods = &extra_;
    record_.pointerWork = pointerWork_.data();
    record_.hostInfo = &info_;
    record_.workCountHook = workHook;
    record_.sampleTimes = sampleTimes_.data();
    record_.sampleTimeTaskIds = taskIds_.data();
    // workHook receives only the record and finds its block through this pointer; the port hooks
    // have their own context pointers for that.
    record_.hostContext = this;
    info_.sampleHitFlags = hitFlags_.data();
    info_.timeStepKind = TIME_STEP_MAJOR;
}

HostBlock::~HostBlock() = default;

int32_t HostBlock::inputPortHook(void *context, int32_t count) {
    auto *self = static_cast<HostBlock *>(context);
    // A refusal returns 0 and leaves the ports and the record as they were.
    if (self->refuseInputPorts_ || count < 0) return 0;
    // The ports are replaced, not extended: settings made on earlier ports are lost, and pointers
    // to them must not be used any more.
    self->inputs_.assign(static_cast<size_t>(count), InputPortRecord{});
    for (auto &port : self->inputs_) port.sampleTimeIndex = 0;
    self->record_.sizes.entry[SIZE_INPUT_PORT_COUNT] = count;
    self->record_.inputPorts = self->inputs_.empty() ? nullptr : self->inputs_.data();
    return 1;
}

int32_t HostBlock::outputPortHook(void *context, int32_t count) {
    auto *self = static_cast<HostBlock *>(context);
    if (self->refuseOutputPorts_ || count < 0) return 0;
    self->outputs_.assign(static_cast<size_t>(count), OutputPortRecord{});
    // Outputs start with the second sample time and inputs with the first, so by default the two
    // sides have separate hit flags.
    for (auto &port : self->outputs_) port.sampleTimeIndex = 1;
    self->record_.sizes.entry[SIZE_OUTPUT_PORT_COUNT] = count;
    self->record_.outputPorts = self->outputs_.empty() ? nullptr : self->outputs_.data();
    return 1;
}

int32_t HostBlock::workHook(BlockRecord *record, int32_t count) {
    auto *self = static_cast<HostBlock *>(record->hostContext);
    // Logged before the refusal test, so that refused counts can be seen too.
    self->workCountCalls_.push_back(count);
    // Here 0 means that no count is refused, so a request for 0 records cannot be made to fail
    // this way.
    if (self->refusedWorkCount_ != 0 && count == self->refusedWorkCount_) return 0;
    if (count > 0) {
        self->works_.assign(static_cast<size_t>(count), WorkRecord{});
        // This drops the storage of an earlier allocateWork, so allocateWork has to run again
        // after the new records have been described.
        self->workStorage_.assign(static_cast<size_t>(count), std::vector<unsigned char>());
        record->workRecords = self->works_.data();
    }
    return 1;
}

SizesResult HostBlock::sizesCall() {
    ArrayPtr handle = makeRecordHandle(&record_);
    ArrayPtr flag = makeScalar(0.0);
    // The qualification is needed, because inside the class the plain name finds this member and
    // not the free function. The record's handle goes in as the second argument, and no parameters
    // follow the flag.
    return runner::sizesCall(plugin_, 1,
                             {unusedArgument(), handle.get(), unusedArgument(), flag.get()});
}

void HostBlock::call(double flag) {
    ArrayPtr flagArray = makeScalar(flag);
    // A method call is marked by a left-hand count of -1 and takes the record itself in lhs[1],
    // where the sizes call passes a numeric handle on the right.
    void *lhs[2] = {nullptr, &record_};
    HostArray *rhs[4] = {unusedArgument(), unusedArgument(), unusedArgument(), flagArray.get()};
    EntryCall entryCall{plugin_.entry(), -1, lhs, 4, rhs};
    const char *message = nullptr;
    // Only a raised error becomes an exception. A message that the block leaves in the record does
    // not stop the call from returning normally, so callers have to look at error() as well.
    if (zorbHostGuardedCall(runEntry, &entryCall, &message) != 0)
        throw std::runtime_error(std::string("method call raised: ") + message);
}

void HostBlock::callValue(double flag, int32_t port, int32_t value) {
    // The arguments travel in the record and the host info, so they must be in place before the
    // call. They stay there afterwards until another call overwrites them, as in the two methods
    // below.
    record_.sizes.entry[SIZE_CALL_ARGUMENT] = port;
    info_.callValue = value;
    call(flag);
}

void HostBlock::callSampleTime(double flag, int32_t port, double sampleTime, double offsetTime) {
    record_.sizes.entry[SIZE_CALL_ARGUMENT] = port;
    info_.callSampleTime = sampleTime;
    info_.callOffsetTime = offsetTime;
    call(flag);
}

void HostBlock::callDims(double flag, int32_t port, intptr_t dimsInfo) {
    record_.sizes.entry[SIZE_CALL_ARGUMENT] = port;
    info_.callDimsInfo = dimsInfo;
    call(flag);
}

std::string HostBlock::error() const {
    return record_.errorMessage == nullptr ? std::string() : std::string(record_.errorMessage);
}

namespace {
size_t elementBytes(int32_t dataType) {
    switch (dataType) {
        case DATA_TYPE_DOUBLE: return 8;
        case DATA_TYPE_INT32: return 4;
        case DATA_TYPE_BOOLEAN: return 1;
        // An unlisted type gets 8 bytes per element, the largest of the known sizes.
        default: return 8;
    }
}
}  // namespace

void HostBlock::allocateWork() {
    for (size_t i = 0; i < works_.size(); ++i) {
        WorkRecord &work = works_[i];
        size_t width = work.width > 0 ? static_cast<size_t>(work.width) : 0;
        // A complex int32 vector of width 3 takes 3 * 4 * 2 = 24 bytes. A negative width was
        // turned into 0 above, since a cast to size_t would make it huge.
        size_t bytes = width * elementBytes(work.dataType) * (work.complexity == 1 ? 2 : 1);
        // Exactly the described size, so that an access one element past a
        // work vector shows under AddressSanitizer and valgrind; a vector of
        // width 0 gets one byte, so that its storage is not null. The
        // allocator aligns it for any element type.
        workStorage_[i].assign(bytes > 0 ? bytes : 1, 0);
        work.storage = workStorage_[i].data();
    }
}

void HostBlock::allocateSignals() {
    InputPortRecord &in = input();
    OutputPortRecord &out = output();
    size_t inWidth = in.width > 0 ? static_cast<size_t>(in.width) : 0;
    size_t inStride = in.complexity == 1 ? 2 : 1;
    // The buffer gets its final size before element addresses are taken, because assign may move
    // it.
    inputData_.assign(inWidth * inStride, 0.0);
    elementPointers_.resize(inWidth);
    // Each pointer leads to the start of one element. Complex elements take two doubles, so
    // pointer 1 leads to inputData_[2] there and to inputData_[1] for real input.
    for (size_t i = 0; i < inWidth; ++i) elementPointers_[i] = &inputData_[i * inStride];
    in.elementPointers = elementPointers_.empty() ? nullptr : elementPointers_.data();
    size_t outWidth = out.width > 0 ? static_cast<size_t>(out.width) : 0;
    outputData_.assign(outWidth * (out.complexity == 1 ? 2 : 1), 0.0);
    // With width 0 the port gets an explicit null, since data() of an empty vector need not be
    // null.
    out.buffer = outputData_.empty() ? nullptr : outputData_.data();
}

namespace {

typedef uintptr_t Addresses16 __attribute__((vector_size(16)));
typedef uintptr_t Addresses32 __attribute__((vector_size(32)));
typedef uintptr_t Addresses64 __attribute__((vector_size(64)));

// Addresses base, base + step, ... into pointers[0 .. width), a vector of
// them at a time in two chains.
template <typename Addresses>
inline __attribute__((always_inline)) void formAddresses(const void **pointers, size_t width,
                                                         uintptr_t base, uintptr_t step) {
    // With 16-byte vectors and 64-bit addresses kPer is 2. For a step of 8, a0 then starts as base
    // and base + 8, a1 as base + 16 and base + 24, and both advance by 32 each round.
    constexpr size_t kPer = sizeof(Addresses) / sizeof(uintptr_t);
    Addresses a0, a1, advance;
    for (size_t j = 0; j < kPer; ++j) {
        a0[j] = base + j * step;
        a1[j] = base + (kPer + j) * step;
        advance[j] = 2 * kPer * step;
    }
    size_t i = 0;
    // Runs only while a full pair of vectors fits. Of 19 pointers, 64-byte vectors with kPer 8
    // write 16 in one round and the loop below writes the last 3.
    for (; i + 2 * kPer <= width; i += 2 * kPer) {
        // memcpy allows a store to an address that is not aligned to the vector size, which the
        // pointer array does not guarantee.
        std::memcpy(pointers + i, &a0, sizeof a0);
        std::memcpy(pointers + i + kPer, &a1, sizeof a1);
        a0 += advance;
        a1 += advance;
    }
    for (; i < width; ++i) pointers[i] = reinterpret_cast<const void *>(base + i * step);
}

#if (defined(__x86_64__) || defined(__i386__)) && defined(__GNUC__)
// The target attribute enables these instructions for this function alone, and formAddresses is
// always inlined so that its body is compiled with them. Calling it on a CPU without AVX-512F
// would be an illegal instruction, so the caller checks first.
__attribute__((target("avx512f"))) void formAddressesAvx512(const void **pointers, size_t width,
                                                            uintptr_t base, uintptr_t step) {
    formAddresses<Addresses64>(pointers, width, base, step);
}
__attribute__((target("avx2"))) void formAddressesAvx2(const void **pointers, size_t width,
                                                       uintptr_t base, uintptr_t step) {
    formAddresses<Addresses32>(pointers, width, base, step);
}
#endif

}  // namespace

void HostBlock::pointInputAt(const double *data) {
    // Null switches back to the block's own input buffer. Other data must hold width * stride
    // doubles and stay valid as long as the block may read through the pointers.
    if (data == nullptr) data = inputData_.data();
    const size_t stride = input().complexity == 1 ? 2 : 1;
    // This runs at every step of a host that hands the block its upstream
    // buffer, so the addresses are formed with the widest stores the CPU has.
    const void **pointers = elementPointers_.data();
    // The count comes from allocateSignals, which has to run first; before that there are no
    // pointers to set. The array is rewritten in place, so the address stored in the port stays
    // valid.
    const size_t width = elementPointers_.size();
    const uintptr_t base = reinterpret_cast<uintptr_t>(data);
    const uintptr_t step = stride * sizeof(double);
    // Below two vectors of the widest kind no vector store is made: the
    // addresses go one at a time, without the vectors' set-up.
    if (width < 16) {
        for (size_t i = 0; i < width; ++i) pointers[i] = reinterpret_cast<const void *>(base + i * step);
        return;
    }
#if (defined(__x86_64__) || defined(__i386__)) && defined(__GNUC__)
    // The widest kind is tried first, as a CPU with AVX-512F has AVX2 as well; the 16-byte version
    // below is left for the others.
    if (__builtin_cpu_supports("avx512f")) return formAddressesAvx512(pointers, width, base, step);
    if (__builtin_cpu_supports("avx2")) return formAddressesAvx2(pointers, width, base, step);
#endif
    formAddresses<Addresses16>(pointers, width, base, step);
}

void HostBlock::setSampleTimes(double inputTs, double outputTs) {
    // The smaller time goes into slot 0 whichever side it belongs to: both (0.1, 0.4) and (0.4,
    // 0.1) store 0.1 and then 0.4. The ports' sample time indices are not touched.
    sampleTimes_[0] = inputTs < outputTs ? inputTs : outputTs;
    sampleTimes_[1] = inputTs < outputTs ? outputTs : inputTs;
}

void HostBlock::setHits(bool inputHit, bool outputHit, bool majorStep) {
    // The flag is found in two steps, from the port's sample time index to a task id and from
    // there to the flag. With the initial indices and task ids the input uses flag 0 and the
    // output flag 1.
    hitFlags_[static_cast<size_t>(taskIds_[static_cast<size_t>(input().sampleTimeIndex)])] = inputHit;
    // If both ports have the same sample time index they share one flag, and the output's value,
    // written last, is the one that stays.
    hitFlags_[static_cast<size_t>(taskIds_[static_cast<size_t>(output().sampleTimeIndex)])] = outputHit;
    info_.timeStepKind = majorStep ? TIME_STEP_MAJOR : 0;
}

}  // namespace runner
