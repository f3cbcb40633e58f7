// main_process on real pairs: an LDH pair of about 310 x 320 residues and a
// pair of zinc fingers of about 30.  Reports the peak resident set as a counter.
// The WithAlignment runs add the residue alignment that --alignments reports,
// so their ratio to the plain runs is that option's cost in TM-align.
#include <benchmark/benchmark.h>
#include <sys/resource.h>

#include <cstdio>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "tmalign/report.h"
#include "tmalign/tmalign.h"

namespace {

struct Slot {
  int length = 0;
  std::vector<float> coords = std::vector<float>(3 * kTmMaxResidues, 0.f);
  std::vector<char> names = std::vector<char>(3 * kTmMaxResidues, 0);
  std::vector<int> numbers = std::vector<int>(kTmMaxResidues, 0);
};

Slot load(const char* file) {
  Slot s;
  const std::string path = std::string(KESTREL_SOURCE_DIR) + "/tests/data/pdb/" + file;
  s.length = tmalign_read_pdb_structure(path.c_str(), s.coords.data(), s.names.data(), s.numbers.data());
  return s;
}

void run_pair(benchmark::State& state, const char* a, const char* b, bool with_alignment = false) {
  Slot s1 = load(a), s2 = load(b);
  auto backbone = std::make_unique<Backbone>();
  std::memcpy(backbone->xyz, s1.coords.data(), sizeof(float) * 3 * kTmMaxResidues);
  std::memcpy(backbone->xyz + 3 * kTmMaxResidues, s2.coords.data(), sizeof(float) * 3 * kTmMaxResidues);
  ClientToMasterTransferBlock result{};
  // main_process prints one line per call; keep it out of the report.
  std::FILE* saved = stdout;
  stdout = std::fopen("/dev/null", "w");
  for (auto _ : state) {
    main_process(s1.names.data(), s2.names.data(), &result, backbone.get(), s1.numbers.data(),
                 s2.numbers.data(), s1.length, s2.length);
    benchmark::DoNotOptimize(result);
    if (with_alignment) benchmark::DoNotOptimize(tmalign_final_alignment(backbone.get()));
  }
  std::fclose(stdout);
  stdout = saved;
  struct rusage usage {};
  getrusage(RUSAGE_SELF, &usage);
  state.counters["len1"] = s1.length;
  state.counters["len2"] = s2.length;
  state.counters["TM1"] = result.tm1;
  state.counters["peak_rss_MB"] = static_cast<double>(usage.ru_maxrss) / 1024.0;
}

void BM_MainProcessLdh(benchmark::State& state) { run_pair(state, "1a5z_A.pdb", "1ldn_A.pdb"); }
void BM_MainProcessZincFingers(benchmark::State& state) { run_pair(state, "1ard.pdb", "1zaa1.pdb"); }
void BM_MainProcessCytochromes(benchmark::State& state) { run_pair(state, "d1cih__.pdb", "d1crj__.pdb"); }

void BM_MainProcessWithAlignmentLdh(benchmark::State& state) {
  run_pair(state, "1a5z_A.pdb", "1ldn_A.pdb", true);
}
void BM_MainProcessWithAlignmentCytochromes(benchmark::State& state) {
  run_pair(state, "d1cih__.pdb", "d1crj__.pdb", true);
}

BENCHMARK(BM_MainProcessLdh)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_MainProcessWithAlignmentLdh)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_MainProcessWithAlignmentCytochromes)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_MainProcessZincFingers)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_MainProcessCytochromes)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
