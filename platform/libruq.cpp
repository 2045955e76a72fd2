// libruq stand-in: the host's array library. An array is one header with its
// dimension list and data blocks, each allocated at exactly its size, so a
// read past an array's data is caught by the sanitizers. Memory handed out by
// ruqCalloc belongs to the host: it is kept in a registry and released by the
// host's teardown.
#include <atomic>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <unordered_set>

#include "platform/ruq_host.h"

namespace {

std::mutex registryMutex;
std::unordered_set<void *> &registry() {
    static auto *blocks = new std::unordered_set<void *>();  // lives to process exit
    return *blocks;
}
// Goes up with each ruqCalloc and is not lowered by a release. Relaxed order is enough, since no
// other data is published through it.
std::atomic<int64_t> callocCount{0};

[[noreturn]] void outOfMemory() {
    std::fprintf(stderr, "libruq: out of memory\n");
    std::abort();
}

// A null result means that zero bytes were asked for; a failed allocation aborts instead, so
// callers need no error path.
void *allocateBytes(size_t bytes) {
    if (bytes == 0) return nullptr;
    void *memory = std::malloc(bytes);
    if (memory == nullptr) outOfMemory();
    return memory;
}

// The running count is at most INT32_MAX before each multiplication, so one more 32-bit factor
// fits in 64 bits. A larger product is clamped: 50000 by 50000 gives 2147483647, not 2500000000.
// An empty list gives 1.
int64_t elementCountOf(int32_t dimCount, const int32_t *dims) {
    int64_t count = 1;
    for (int32_t i = 0; i < dimCount; ++i) {
        if (dims[i] <= 0) return 0;
        count *= dims[i];
        if (count > INT32_MAX) return INT32_MAX;
    }
    return count;
}

// calloc leaves both data pointers null until a constructor sets them. At least two dimensions are
// kept and each starts at 1, so a dimension the caller does not supply leaves the element count
// unchanged.
HostArray *createArray(int32_t classId, uint32_t flags, int32_t dimCount) {
    auto *array = static_cast<HostArray *>(std::calloc(1, sizeof(HostArray)));
    if (array == nullptr) outOfMemory();
    if (dimCount < 2) dimCount = 2;
    array->classId = classId;
    array->flags = flags;
    array->dimCount = dimCount;
    array->dims = static_cast<int32_t *>(std::calloc(static_cast<size_t>(dimCount), sizeof(int32_t)));
    if (array->dims == nullptr) outOfMemory();
    for (int32_t i = 0; i < dimCount; ++i) array->dims[i] = 1;
    return array;
}

// Negative lengths are stored as 0, which makes the array empty. A single length gives a column:
// {5} becomes 5 by 1.
void copyDims(HostArray *array, int32_t dimCount, const int32_t *dims) {
    for (int32_t i = 0; i < dimCount && i < array->dimCount; ++i) array->dims[i] = dims[i] < 0 ? 0 : dims[i];
    if (dimCount == 1) array->dims[1] = 1;
}

// The caller owns the block. Zero bytes give a null pointer without a look at source; otherwise
// source must be null or hold at least this many bytes.
void *copyData(const void *source, size_t bytes) {
    void *data = allocateBytes(bytes);
    if (data != nullptr) {
        if (source != nullptr) std::memcpy(data, source, bytes);
        else std::memset(data, 0, bytes);
    }
    return data;
}

}  // namespace

extern "C" {

int32_t ruqGetNumberOfElements(const HostArray *array) {
    // A matrix, nearly every array a block asks about (and a block asks on
    // every step): one product, which 64 bits hold.
    if (array->dimCount == 2) {
        const int32_t rows = array->dims[0], columns = array->dims[1];
        if (rows <= 0 || columns <= 0) return 0;
        const int64_t count = static_cast<int64_t>(rows) * columns;
        return count > INT32_MAX ? INT32_MAX : static_cast<int32_t>(count);
    }
    return static_cast<int32_t>(elementCountOf(array->dimCount, array->dims));
}

// Folds the dimensions after the first into one column count: 2 by 3 by 4 gives 12.
int32_t ruqGetN(const HostArray *array) {
    return static_cast<int32_t>(elementCountOf(array->dimCount - 1, array->dims + 1));
}

const int32_t *ruqGetDimensions(const HostArray *array) { return array->dims; }

int32_t ruqIsEmpty(const HostArray *array) { return ruqGetNumberOfElements(array) == 0 ? 1 : 0; }

int32_t ruqIsInf(double value) { return std::isinf(value) ? 1 : 0; }

int32_t ruqIsNaN(double value) { return std::isnan(value) ? 1 : 0; }

void *ruqCalloc(int32_t count, int32_t size) {
    size_t n = count > 0 ? static_cast<size_t>(count) : 0;
    size_t s = size > 0 ? static_cast<size_t>(size) : 0;
    // Dividing tests for overflow without overflowing; s is checked first because it is the
    // divisor.
    if (s != 0 && n > SIZE_MAX / s) outOfMemory();
    size_t bytes = n * s;
    // A request for nothing still gets one byte, so the result is non-null and has an address of
    // its own in the registry.
    void *memory = std::calloc(bytes == 0 ? 1 : bytes, 1);
    if (memory == nullptr) outOfMemory();
    callocCount.fetch_add(1, std::memory_order_relaxed);
    std::lock_guard<std::mutex> lock(registryMutex);
    registry().insert(memory);
    return memory;
}

HostArray *ruqCreateDoubleMatrix(int32_t rows, int32_t columns, int32_t complexity) {
    const int32_t dims[2] = {rows < 0 ? 0 : rows, columns < 0 ? 0 : columns};
    HostArray *array = createArray(ARRAY_CLASS_DOUBLE, ARRAY_FLAG_NUMERIC, 2);
    copyDims(array, 2, dims);
    size_t bytes = static_cast<size_t>(ruqGetNumberOfElements(array)) * sizeof(double);
    array->realData = copyData(nullptr, bytes);
    if (complexity != 0) array->imagData = copyData(nullptr, bytes);
    return array;
}

size_t ruqHostElementSize(int32_t classId) {
    switch (classId) {
        case ARRAY_CLASS_TEXT: return 1;
        case ARRAY_CLASS_DOUBLE: return 8;
        case ARRAY_CLASS_SINGLE: return 4;
        case ARRAY_CLASS_INT8: case ARRAY_CLASS_UINT8: return 1;
        case ARRAY_CLASS_INT16: case ARRAY_CLASS_UINT16: return 2;
        case ARRAY_CLASS_INT32: case ARRAY_CLASS_UINT32: return 4;
        default: return 0;
    }
}

HostArray *ruqHostCreateNumeric(int32_t classId, int32_t dimCount, const int32_t *dims,
                                const void *re, const void *im) {
    HostArray *array = createArray(classId, ARRAY_FLAG_NUMERIC, dimCount);
    copyDims(array, dimCount, dims);
    size_t bytes = static_cast<size_t>(ruqGetNumberOfElements(array)) * ruqHostElementSize(classId);
    array->realData = copyData(re, bytes);
    if (im != nullptr) array->imagData = copyData(im, bytes);
    return array;
}

HostArray *ruqHostCreateDouble(int32_t dimCount, const int32_t *dims, const double *re,
                               const double *im) {
    return ruqHostCreateNumeric(ARRAY_CLASS_DOUBLE, dimCount, dims, re, im);
}

HostArray *ruqHostCreateText(const char *text) {
    const int32_t dims[2] = {1, static_cast<int32_t>(std::strlen(text))};
    HostArray *array = createArray(ARRAY_CLASS_TEXT, 0, 2);
    copyDims(array, 2, dims);
    // The terminating zero is not copied, so readers must go by the dimensions: "abc" is 1 by 3
    // with three bytes.
    array->realData = copyData(text, static_cast<size_t>(dims[1]));
    return array;
}

HostArray *ruqHostCreateSparse(int32_t rows, int32_t columns, const double *dense) {
    const int32_t dims[2] = {rows, columns};
    HostArray *array = createArray(ARRAY_CLASS_DOUBLE, ARRAY_FLAG_NUMERIC | ARRAY_FLAG_SPARSE, 2);
    copyDims(array, 2, dims);
    int32_t total = ruqGetNumberOfElements(array);
    size_t nonzero = 0;
    // The first pass sizes the block and the second uses the same test, so k ends at nonzero. For
    // {0, 3, 0, 5} as 2 by 2, two values (16 bytes) are stored while the element count stays 4.
    // NaN compares unequal to 0 and is kept; negative zero is dropped.
    for (int32_t i = 0; i < total; ++i) nonzero += dense[i] != 0.0;
    auto *values = static_cast<double *>(allocateBytes(nonzero * sizeof(double)));
    size_t k = 0;
    for (int32_t i = 0; i < total; ++i)
        if (dense[i] != 0.0) values[k++] = dense[i];
    array->realData = values;
    return array;
}

void ruqHostDestroy(HostArray *array) {
    if (array == nullptr) return;
    std::free(array->realData);
    std::free(array->imagData);
    std::free(array->dims);
    std::free(array);
}

int64_t ruqHostCallocCount(void) { return callocCount.load(std::memory_order_relaxed); }

void ruqHostFree(void *memory) {
    if (memory == nullptr) return;
    {
        std::lock_guard<std::mutex> lock(registryMutex);
        // Erasing under the lock decides who frees the block: of two threads releasing the same
        // pointer, one finds it. A pointer that is not registered is left alone.
        if (registry().erase(memory) == 0) return;
    }
    std::free(memory);
}

void ruqHostReleaseAll(void) {
    // Held through the loop and the clear, so no block can be added in between and dropped from
    // the registry without being freed.
    std::lock_guard<std::mutex> lock(registryMutex);
    for (void *memory : registry()) std::free(memory);
    registry().clear();
}

}  // extern "C"
