// Property appends and reads, on disk and in memory: 1,000,000 one-element
// items and 100,000 items of varying size (1 to 16 ints).  An append costs
// one seek and one write; the reference table is written once, at close.
#include <benchmark/benchmark.h>
#include <stdlib.h>

#include <filesystem>
#include <string>
#include <vector>

#include "db/cairn.h"

namespace {

// Measures writing and reading back integer properties, with mode 0 labelled as on disk and mode 1
// as in memory. The append benchmarks build a new database in every iteration, so creating and
// removing its directory is timed along with the items. The read benchmarks fill one database
// before the loop and reopen the property in each iteration, so opening it is part of their time.
constexpr int kScalarItems = 1000000;
constexpr int kVaryingItems = 100000;

class Scratch {
 public:
  Scratch() {
    std::string pattern = (std::filesystem::temp_directory_path() / "kestrel_bench_XXXXXX").string();
    // mkdtemp overwrites the X characters in place, so it needs a writable, NUL-terminated copy.
    std::vector<char> buf(pattern.begin(), pattern.end());
    buf.push_back('\0');
    if (mkdtemp(buf.data()) == nullptr) std::abort();
    path_ = buf.data();
  }
  ~Scratch() {
    std::error_code ec;
    // The error_code overload reports a failed removal without throwing, which would end the
    // program from a destructor.
    std::filesystem::remove_all(path_, ec);
  }
  const char* path() const { return path_.c_str(); }

 private:
  std::string path_;
};

// 7 and 16 share no factor, so any 16 consecutive items take each length from 1 to 16 once: i = 0,
// 1, 2, 3 give 1, 8, 15, 6.
int varying_length(int i) { return 1 + (i * 7) % 16; }

void fill_scalar(DB& db, int mode) {
  Property p(&db);
  p.create("scalar.enc", DT_INT4, 1, mode, &db, 1000);
  for (int i = 0; i < kScalarItems; ++i) p.addItem(i);
}

void fill_varying(DB& db, int mode) {
  std::vector<int> values(16);
  Property p(&db);
  p.create("varying.enc", DT_INT4, 0, mode, &db, 1000);
  for (int i = 0; i < kVaryingItems; ++i) {
    int n = varying_length(i);
    for (int k = 0; k < n; ++k) values[k] = i + k;
    p.addItem(values.data(), n);
  }
}

void BM_AppendScalar(benchmark::State& state) {
  int mode = static_cast<int>(state.range(0));
  for (auto _ : state) {
    // Declared before db so that it is destroyed after it: the directory goes only once the
    // database object is gone.
    Scratch dir;
    DB db(dir.path());
    fill_scalar(db, mode);
  }
  state.SetItemsProcessed(state.iterations() * kScalarItems);
  state.SetLabel(mode ? "in memory" : "on disk");
}

void BM_AppendVarying(benchmark::State& state) {
  int mode = static_cast<int>(state.range(0));
  for (auto _ : state) {
    Scratch dir;
    DB db(dir.path());
    fill_varying(db, mode);
  }
  state.SetItemsProcessed(state.iterations() * kVaryingItems);
  state.SetLabel(mode ? "in memory" : "on disk");
}

void BM_ReadScalar(benchmark::State& state) {
  int mode = static_cast<int>(state.range(0));
  Scratch dir;
  DB db(dir.path());
  // Filled with mode 0 whichever mode is measured; state.range(0) affects only the reader below.
  fill_scalar(db, 0);
  for (auto _ : state) {
    Property p("scalar.enc", mode, &db);
    // The values 0 to 999999 add up to 499999500000, more than a 32-bit int holds.
    long sum = 0;
    for (int i = 0; i < kScalarItems; ++i) sum += p.item4(i, 0)[0];
    benchmark::DoNotOptimize(sum);
  }
  state.SetItemsProcessed(state.iterations() * kScalarItems);
  state.SetLabel(mode ? "in memory" : "on disk");
}

void BM_ReadVarying(benchmark::State& state) {
  int mode = static_cast<int>(state.range(0));
  Scratch dir;
  DB db(dir.path());
  fill_varying(db, 0);
  for (auto _ : state) {
    Property p("varying.enc", mode, &db);
    long sum = 0;
    for (int i = 0; i < kVaryingItems; ++i) {
      int n = 0;
      int* item = p.item4n(i, n, 0);
      // Lengths start at 1, so n - 1 is a valid index; for i = 1, n is 8 and the value added is 8.
      sum += item[n - 1];
    }
    benchmark::DoNotOptimize(sum);
  }
  state.SetItemsProcessed(state.iterations() * kVaryingItems);
  state.SetLabel(mode ? "in memory" : "on disk");
}

BENCHMARK(BM_AppendScalar)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_AppendVarying)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ReadScalar)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ReadVarying)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
