#ifndef PLM3DBench_BenchCommon_H
#define PLM3DBench_BenchCommon_H
// Registration and error reporting shared by the benchmark sources.
//
// Every case is named "<operation>/<implementation>/<size>", for example
// "Sig.FromBinBuffer/ours/D=1000/P=0" and "Sig.FromBinBuffer/memcpy/D=1000/P=0":
// the compare script pairs the implementation "ours" with the others of the
// same operation and size.

#include <benchmark/benchmark.h>

#include <atomic>
#include <functional>
#include <string>

namespace plm3dbench {

// Set when any case fails (an operation did not succeed, or its result was
// wrong); the executable then exits with status 1.
extern std::atomic<bool> g_AnyCaseFailed;

// Marks the case as failed with `message`. The caller leaves the timing loop
// right after (Google Benchmark requires it).
void Fail(benchmark::State& state, const std::string& message);

// Registers one case, timed in microseconds of the thread's CPU time (user
// and system), which other processes on a shared machine disturb less than
// wall-clock time.
benchmark::internal::Benchmark* Register(const std::string& operation, const std::string& implementation,
                                         const std::string& size, std::function<void(benchmark::State&)> body);

void RegisterSignatureBenchmarks();
void RegisterSpecificationsBenchmarks();
void RegisterExpatBaselines();

}  // namespace plm3dbench

#endif
