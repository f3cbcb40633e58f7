// USM per pair: 4 queries against the other files of up to 40 lactate
// dehydrogenases, in text mode (kept deflate states), in text mode the way
// every pair compressed both joined texts afresh, and in contact-map mode;
// and one compression of a file's text and of its contact map. The ratios
// of one run are printed at the end.
//
// The files: the *.pdb of $KESTREL_BENCH_LDH (e.g. the 45 chains of the
// shared data set), else the ten of the test data pool.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <iostream>
#include <map>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "bench/bench_data.h"
#include "usm/contact_map.h"
#include "usm/usm.h"

namespace {

using Clock = std::chrono::steady_clock;

constexpr size_t kFiles = 40;
constexpr size_t kQueries = 4;

struct Dataset {
  std::string dir;
  std::vector<std::string> names;
  std::set<std::string> queries;
};

const Dataset& dataset() {
  static const Dataset data = [] {
    Dataset d;
    const char* env = std::getenv("KESTREL_BENCH_LDH");
    d.dir = env ? env : kestrel_bench::ldh_directory();
    d.dir += "/";
    for (const auto& entry : std::filesystem::directory_iterator(d.dir))
      if (entry.path().extension() == ".pdb") d.names.push_back(entry.path().filename());
    std::sort(d.names.begin(), d.names.end());
    if (d.names.size() > kFiles) d.names.resize(kFiles);
    for (size_t k = 0; k < kQueries && k < d.names.size(); ++k) d.queries.insert(d.names[k]);
    return d;
  }();
  return data;
}

// Loads the data set in the given mode; the progress lines are dropped.
void load(USM& usm, UsmInput input) {
  const Dataset& d = dataset();
  std::vector<std::string> names = d.names;
  std::vector<char*> argv;
  for (std::string& n : names) argv.push_back(n.data());
  usm.input = input;
  std::ostringstream sink;
  std::streambuf* out = std::cout.rdbuf(sink.rdbuf());
  usm.load_data(static_cast<int>(argv.size()), d.dir.c_str(), argv.data());
  std::cout.rdbuf(out);
}

// Seconds per pair of each benchmark, for the ratios.
std::map<std::string, double> per_pair;

void record(benchmark::State& state, const std::string& name, Clock::duration spent,
            size_t pairs) {
  const double total = static_cast<double>(pairs) * static_cast<double>(state.iterations());
  state.SetItemsProcessed(static_cast<int64_t>(total));
  per_pair[name] = std::chrono::duration<double>(spent).count() / total;
  state.counters["us_per_pair"] = 1e6 * per_pair[name];
}

size_t pair_count() {
  const Dataset& d = dataset();
  return d.queries.size() * (d.names.size() - d.queries.size());
}

// The whole pair loop, result lines included (written to a string).
void pair_loop(benchmark::State& state, UsmInput input, const std::string& name) {
  USM usm;
  load(usm, input);
  Clock::duration spent{};
  for (auto _ : state) {
    std::ostringstream sink;
    std::streambuf* out = std::cout.rdbuf(sink.rdbuf());
    auto a = Clock::now();
    usm.calculate_pairwise_distances(dataset().queries);
    spent += Clock::now() - a;
    std::cout.rdbuf(out);
    benchmark::DoNotOptimize(sink);
  }
  record(state, name, spent, pair_count());
}

void BM_UsmPairsText(benchmark::State& state) { pair_loop(state, UsmInput::kText, "text"); }
void BM_UsmPairsContactMap(benchmark::State& state) {
  pair_loop(state, UsmInput::kContactMap, "contact-map");
}


// Text mode as it was: both joined texts of every pair compressed from
// their start.
void BM_UsmPairsTextAfresh(benchmark::State& state) {
  USM usm;
  load(usm, UsmInput::kText);
  const Dataset& d = dataset();
  Clock::duration spent{};
  for (auto _ : state) {
    auto a = Clock::now();
    for (const std::string& q : d.queries)
      for (const std::string& other : d.names) {
        if (d.queries.count(other)) continue;
        benchmark::DoNotOptimize(usm.calculate_pairwise_distances(
            usm.compressed_sizes[q], usm.compressed_sizes[other], usm.structure_tokens[q],
            usm.structure_tokens[other]));
      }
    spent += Clock::now() - a;
  }
  record(state, "text afresh", spent, pair_count());
}

void compress_one(benchmark::State& state, UsmInput input, const std::string& name) {
  USM usm;
  load(usm, input);
  // The file's text as one token: the same bytes its tokens join to.
  const std::vector<std::string> text{usm.text_of(dataset().names[0])};
  Clock::duration spent{};
  for (auto _ : state) {
    auto a = Clock::now();
    benchmark::DoNotOptimize(compressIt(text));
    spent += Clock::now() - a;
  }
  record(state, name, spent, 1);
}

void BM_CompressText(benchmark::State& state) {
  compress_one(state, UsmInput::kText, "one text");
}
void BM_CompressContactMap(benchmark::State& state) {
  compress_one(state, UsmInput::kContactMap, "one contact map");
}

BENCHMARK(BM_UsmPairsTextAfresh)->Unit(benchmark::kMillisecond)->MinTime(2.0);
BENCHMARK(BM_UsmPairsText)->Unit(benchmark::kMillisecond)->MinTime(2.0);
BENCHMARK(BM_UsmPairsContactMap)->Unit(benchmark::kMillisecond)->MinTime(1.0);
BENCHMARK(BM_CompressText)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_CompressContactMap)->Unit(benchmark::kMicrosecond);

void print_ratio(const char* what, const std::string& a, const std::string& b) {
  if (per_pair.count(a) && per_pair.count(b))
    std::printf("%-45s %8.3f\n", what, per_pair[a] / per_pair[b]);
}

}  // namespace

int main(int argc, char** argv) {
  benchmark::Initialize(&argc, argv);
  if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
  const Dataset& d = dataset();
  std::printf("%zu files of %s, %zu queries, %zu pairs\n", d.names.size(), d.dir.c_str(),
              d.queries.size(), pair_count());
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  std::printf("\nratios per pair\n");
  print_ratio("text (kept states) / text afresh", "text", "text afresh");
  print_ratio("text afresh / contact-map", "text afresh", "contact-map");
  print_ratio("text (kept states) / contact-map", "text", "contact-map");
  print_ratio("one text / one contact map (one compression)", "one text", "one contact map");
  return 0;
}
