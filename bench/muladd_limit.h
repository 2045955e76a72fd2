// muladd_limit.h - the microbenchmarks of the core's multiply+add limit and
// of the latency of one addition.
#ifndef QUENLATRO_BENCH_MULADD_LIMIT_H
#define QUENLATRO_BENCH_MULADD_LIMIT_H

namespace benchmark {
class State;
}

namespace bench {
int limitLanes();
// The vector instructions the limit runs on ("AVX-512", "AVX", "SSE2").
const char *limitPathName();
void MulAddLimit(benchmark::State &state);
void AddLatency(benchmark::State &state);
}  // namespace bench

#endif  // QUENLATRO_BENCH_MULADD_LIMIT_H
