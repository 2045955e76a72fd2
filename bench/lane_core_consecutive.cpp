// The 8-lane core without the transposed real-real form, as
// kLaneCoreAvx512Consecutive, for lane_core_bench.cpp.
#define QUENLATRO_CONSECUTIVE_LANES_ONLY 1
#define kLaneCoreAvx512 kLaneCoreAvx512Consecutive
#include "engine/kernel_vector_avx512.cpp"
