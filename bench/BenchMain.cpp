// The benchmark executable: the library's stored forms against memcpy,
// pugixml used directly and libxml2, all in one run.

#include "BenchCommon.h"

#include <malloc.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <utility>

namespace plm3dbench {

std::atomic<bool> g_AnyCaseFailed{false};

// --iterations=N: a fixed number of iterations per case instead of a
// minimum time, for profiling runs (perf stat, callgrind).
static int64_t g_FixedIterations = 0;

void Fail(benchmark::State& state, const std::string& message) {
  g_AnyCaseFailed = true;
  state.SkipWithError(message.c_str());
}

benchmark::internal::Benchmark* Register(const std::string& operation, const std::string& implementation,
                                         const std::string& size, std::function<void(benchmark::State&)> body) {
  const std::string name = operation + "/" + implementation + "/" + size;
  benchmark::internal::Benchmark* b =
      benchmark::RegisterBenchmark(name.c_str(), [body = std::move(body)](benchmark::State& state) { body(state); })
          ->Unit(benchmark::kMicrosecond);
  if (g_FixedIterations > 0) b->Iterations(g_FixedIterations);
  return b;
}

}  // namespace plm3dbench

namespace {

// The C library's allocator adapts where it takes large blocks from (its
// mmap threshold follows the largest block freed so far, and the heap is
// trimmed above twice that), so without a fixed policy a case's cost would
// depend on which cases ran before it. Every case runs under one policy:
//   warm (default): blocks up to 32 MiB come from the heap, which is never
//       trimmed; memory is reused between iterations, as in a long-running
//       host, and the figures show the work of the code itself;
//   cold: every block of 128 KiB or more is mapped afresh and given back
//       when freed, so each large buffer also pays for its new pages;
//   system: the allocator's own adaptive policy.
// Returns false for an unknown policy. An allocator that takes no such
// settings (a sanitizer's, for one) runs with its own, and the context of
// the run says so.
bool SetMallocPolicy(std::string& policy) {
  bool applied = true;
  if (policy == "warm") {
    applied = mallopt(M_MMAP_THRESHOLD, 32 << 20) == 1 && mallopt(M_TRIM_THRESHOLD, 1 << 30) == 1;
  } else if (policy == "cold") {
    applied = mallopt(M_MMAP_THRESHOLD, 128 << 10) == 1 && mallopt(M_TRIM_THRESHOLD, 128 << 10) == 1;
  } else if (policy != "system") {
    return false;
  }
  if (!applied) {
    std::fprintf(stderr, "plm3d_bench: the allocator does not take the '%s' policy; running with its own\n",
                 policy.c_str());
    policy += " (not applied)";
  }
  return true;
}

}  // namespace

int main(int argc, char** argv) {
  // Our own options, --malloc=warm|cold|system and --iterations=N, are
  // taken out before Google Benchmark reads the rest.
  std::string policy = "warm";
  int kept = 1;
  for (int i = 1; i < argc; ++i) {
    if (std::strncmp(argv[i], "--malloc=", 9) == 0) {
      policy = argv[i] + 9;
    } else if (std::strncmp(argv[i], "--iterations=", 13) == 0) {
      plm3dbench::g_FixedIterations = std::atoll(argv[i] + 13);
    } else {
      argv[kept++] = argv[i];
    }
  }
  argc = kept;
  argv[argc] = nullptr;
  if (!SetMallocPolicy(policy)) {
    std::fprintf(stderr, "plm3d_bench: --malloc must be warm, cold or system, not '%s'\n", policy.c_str());
    return 2;
  }
  benchmark::AddCustomContext("malloc", policy);
  benchmark::Initialize(&argc, argv);
  if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
  plm3dbench::RegisterSignatureBenchmarks();
  plm3dbench::RegisterSpecificationsBenchmarks();
  plm3dbench::RegisterExpatBaselines();
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  if (plm3dbench::g_AnyCaseFailed) {
    std::fprintf(stderr, "plm3d_bench: at least one case failed (see the error lines above)\n");
    return 1;
  }
  return 0;
}
