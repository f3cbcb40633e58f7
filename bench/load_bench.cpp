// Loading PDB files into a structure database: time per file, split into
// parsing (makeMolecule), writing (writeDB) and derived features, and the
// cost of loading n files into one database (which must grow linearly).
#include <benchmark/benchmark.h>
#include <dirent.h>
#include <stdlib.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "bench/bench_data.h"
#include "db/cairn.h"
#include "db/files.h"
#include "features/folio_df.h"
#include "loader/dictionary.h"
#include "loader/molecule.h"
#include "loader/tlpdb.h"

namespace {

using Clock = std::chrono::steady_clock;

using kestrel_bench::ldh_files;

std::string scratch_dir() {
  char pattern[] = "/tmp/kestrel_load_bench_XXXXXX";
  return mkdtemp(pattern);
}

double seconds(Clock::time_point a, Clock::time_point b) {
  return std::chrono::duration<double>(b - a).count();
}

struct Phases {
  double create = 0, parse = 0, write = 0, features = 0;
};

// Loads `files` into a fresh database in dir the way the loader does, timing
// each phase.
Phases load_timed(const std::string& dir, const std::vector<std::string>& files) {
  Phases t;
  Tlpdb loader;
  loader.dbPath = dir + "/";
  loader.db->setPath(dir.c_str());
  loader.db->setDefault();
  {
    auto a = Clock::now();
    loader.createProperties();
    Property lock(dbfile::kLockPidMisc, loader.db);
    lock.addItem(-1);
    t.create = seconds(a, Clock::now());
  }
  loader.fixedId = 1;
  auto dictionary = std::make_unique<Connectivity>();
  auto molecule = std::make_unique<Molecule>(dictionary.get(), &loader);
  dictionary->read();
  for (const std::string& f : files) {
    auto a = Clock::now();
    if (molecule->makeMolecule(f.c_str()) != 0) continue;
    auto b = Clock::now();
    molecule->writeDB();
    auto c = Clock::now();
    t.parse += seconds(a, b);
    t.write += seconds(b, c);
  }
  {
    // Headers and reference tables reach the disk when the files close.
    auto a = Clock::now();
    molecule.reset();
    dictionary.reset();
    t.write += seconds(a, Clock::now());
  }
  auto a = Clock::now();
  DF::assignDF(loader.dbPath.c_str(), 0, static_cast<int>(files.size()), 1);
  t.features = seconds(a, Clock::now());
  return t;
}

// One scratch database per file, as the comparison runs build them.
void BM_ScratchPerFile(benchmark::State& state) {
  const std::vector<std::string> files = ldh_files();
  const std::string dir = scratch_dir();
  Phases total;
  int loaded = 0;
  for (auto _ : state) {
    for (const std::string& f : files) {
      Phases t = load_timed(dir, {f});
      total.create += t.create;
      total.parse += t.parse;
      total.write += t.write;
      total.features += t.features;
      ++loaded;
    }
  }
  state.counters["create_ms"] = 1000 * total.create / loaded;
  state.counters["parse_ms"] = 1000 * total.parse / loaded;
  state.counters["write_ms"] = 1000 * total.write / loaded;
  state.counters["features_ms"] = 1000 * total.features / loaded;
  state.SetItemsProcessed(loaded);
  std::filesystem::remove_all(dir);
}
BENCHMARK(BM_ScratchPerFile)->Unit(benchmark::kMillisecond);

// alt_entry scratch, everything included (argument handling, lock, log).
void BM_AltEntryScratch(benchmark::State& state) {
  const std::vector<std::string> files = ldh_files();
  const std::string dir = scratch_dir();
  int loaded = 0;
  for (auto _ : state) {
    for (const std::string& f : files) {
      std::string a0 = "folio", a1 = "scratch", a2 = dir, a3 = f;
      char* argv[] = {&a0[0], &a1[0], &a2[0], &a3[0], nullptr};
      alt_entry(4, argv);
      ++loaded;
    }
  }
  state.SetItemsProcessed(loaded);
  std::filesystem::remove_all(dir);
}
BENCHMARK(BM_AltEntryScratch)->Unit(benchmark::kMillisecond);

// n files (the ten cycled) into one database: time per file stays flat.
void BM_LoadIntoOneDatabase(benchmark::State& state) {
  const std::vector<std::string> ten = ldh_files();
  std::vector<std::string> files;
  for (int k = 0; k < state.range(0); ++k) files.push_back(ten[static_cast<size_t>(k) % ten.size()]);
  const std::string dir = scratch_dir();
  Phases total;
  for (auto _ : state) {
    Phases t = load_timed(dir, files);
    total.parse += t.parse;
    total.write += t.write;
    total.features += t.features;
  }
  const double per = static_cast<double>(state.iterations()) * static_cast<double>(files.size());
  state.counters["parse_ms_per_file"] = 1000 * total.parse / per;
  state.counters["write_ms_per_file"] = 1000 * total.write / per;
  state.counters["features_ms_per_file"] = 1000 * total.features / per;
  state.SetItemsProcessed(static_cast<int64_t>(per));
  std::filesystem::remove_all(dir);
}
BENCHMARK(BM_LoadIntoOneDatabase)->Arg(1)->Arg(5)->Arg(10)->Arg(20)->Arg(40)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
