// muladd_limit.h - the microbenchmarks of the core's multiply+add limit and
// of the latency of one addition.
#ifndef QUENLATRO_BENCH_MULADD_LIMIT_H
#define QUENLATRO_BENCH_MULADD_LIMIT_H

#include <string>

namespace benchmark {
class State;
}

namespace bench {
int limitLanes();
// The vector instructions the limit runs on, and the kernel path the
// plug-in selects on this CPU ("AVX-512", "AVX2", "SSE2").
const char *limitPathName();
const char *kernelPathName();
// The CPU's brand text with its family and model numbers.
std::string cpuModel();
void MulAddLimit(benchmark::State &state);
void AddLatency(benchmark::State &state);
}  // namespace bench

#endif  // QUENLATRO_BENCH_MULADD_LIMIT_H
