// muladd_limit.h - the microbenchmark of the core's multiply+add limit.
#ifndef QUENLATRO_BENCH_MULADD_LIMIT_H
#define QUENLATRO_BENCH_MULADD_LIMIT_H

namespace benchmark {
class State;
}

namespace bench {
int limitLanes();
void MulAddLimit(benchmark::State &state);
}  // namespace bench

#endif  // QUENLATRO_BENCH_MULADD_LIMIT_H
