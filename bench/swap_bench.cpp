// The price of the update's crash-safe swap: a copy flushed to disk and
// exchanged with the live database, against the plain copy of the same
// database that an unsafe swap would make.  Reported as a ratio.
#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <stdlib.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <string>
#include <vector>

#include "bench/bench_data.h"
#include "loader/tlpdb.h"
#include "loader/tlpdb_swap.h"

namespace {

using Clock = std::chrono::steady_clock;

void run_folio(std::vector<std::string> args) {
  args.insert(args.begin(), "folio");
  std::vector<char*> argv;
  for (std::string& a : args) argv.push_back(&a[0]);
  argv.push_back(nullptr);
  alt_entry(static_cast<int>(args.size()), argv.data());
}

// A database of the ten dehydrogenase chains, built once.
std::string ldh_database(const std::string& root) {
  const std::vector<std::string> files = kestrel_bench::ldh_files();
  const std::string live = root + "/live", src = root + "/src";
  std::filesystem::create_directories(live);
  std::filesystem::create_directories(src);
  run_folio({"scratch", live, files[0], "LDH0"});
  for (size_t k = 1; k < files.size(); ++k) {
    char name[32];
    std::snprintf(name, sizeof name, "/pdb%04zuq.ent", k);
    std::filesystem::copy_file(files[k], src + name);
  }
  // "N entries selected" is no benchmark output.
  int saved = ::dup(2), null = ::open("/dev/null", O_WRONLY);
  ::dup2(null, 2);
  run_folio({"update", live, src, root + "/work"});
  ::dup2(saved, 2);
  ::close(saved);
  ::close(null);
  return live;
}

void BM_SwapAgainstPlainCopy(benchmark::State& state) {
  char pattern[] = "/tmp/kestrel_swap_bench_XXXXXX";
  const std::string root = mkdtemp(pattern);
  const std::string live = ldh_database(root);
  const std::string work = root + "/work";
  double plain = 0, swap = 0;
  for (auto _ : state) {
    std::filesystem::remove_all(root + "/plain");
    auto a = Clock::now();
    dbswap::copy_tree(work, root + "/plain", false);
    auto b = Clock::now();
    dbswap::swap_in(live, work);
    auto c = Clock::now();
    plain += std::chrono::duration<double>(b - a).count();
    swap += std::chrono::duration<double>(c - b).count();
  }
  const double n = static_cast<double>(state.iterations());
  state.counters["plain_copy_ms"] = 1000 * plain / n;
  state.counters["safe_swap_ms"] = 1000 * swap / n;
  state.counters["ratio"] = swap / plain;
  std::filesystem::remove_all(root);
}
BENCHMARK(BM_SwapAgainstPlainCopy)->Unit(benchmark::kMillisecond)->Iterations(20);

}  // namespace

BENCHMARK_MAIN();
