// CE on real lactate dehydrogenase chains (about 300 residues each): the
// whole of ce_1 per pair, its stages, its search alone, and the
// residue-level dynamic programming.
#include <benchmark/benchmark.h>

#include <random>
#include <string>
#include <vector>

#include "ce/ce_align.h"
#include "tmalign/tmalign.h"

namespace {

// Times the alignment of ordered pairs drawn from three chains, and the dynamic programming on a
// random square matrix. The chains are loaded once and shared, so each pair benchmark takes
// pointers to its two chains and their lengths while setting up. The whole, staged and search-only
// benchmarks pass the same 8, 3.0 and 4.0 over the same pair numbers, so their times can be
// compared pair by pair.
const char* const kChains[] = {"1a5z_A_backbone.pdb", "1ldb_A_backbone.pdb", "1hyh_A_backbone.pdb"};

// Every residue of these backbone files has its CA, so the CA trace that
// TM-align's reader takes is the chain CE would get from the database.
std::vector<XYZ> read_chain(const std::string& path) {
  // The reader fills these arrays and returns the residue count, so they are sized for
  // kTmMaxResidues up front, three floats per residue: residue 2 is at coords[6] to coords[8].
  std::vector<float> coords(3 * kTmMaxResidues);
  std::vector<char> names(3 * kTmMaxResidues);
  std::vector<int> numbers(kTmMaxResidues);
  const int n = tmalign_read_pdb_structure(path.c_str(), coords.data(), names.data(), numbers.data());
  std::vector<XYZ> chain;
  for (int k = 0; k < n; k++) chain.push_back(XYZ{coords[3 * k], coords[3 * k + 1], coords[3 * k + 2]});
  return chain;
}

std::vector<std::vector<XYZ>>& chains() {
  static std::vector<std::vector<XYZ>> loaded = [] {
    std::vector<std::vector<XYZ>> out;
    for (const char* name : kChains)
      out.push_back(read_chain(std::string(KESTREL_SOURCE_DIR) + "/tests/data/pdb/" + name));
    return out;
  }();
  return loaded;
}

// Ordered pair k of the fixtures (6 of them).
std::pair<std::vector<XYZ>*, std::vector<XYZ>*> pair_of(int k) {
  auto& c = chains();
  // k from 0 to 5 gives (0,1), (0,2), (1,2), (1,0), (2,0), (2,1), so no chain meets itself. k = 6
  // would make i = 3, past the last chain; the registered ranges must stop at 5.
  const int i = k / 2, j = (i + 1 + k % 2) % 3;
  return {&c[i], &c[j]};
}

void BM_ce_1(benchmark::State& state) {
  auto [a, b] = pair_of(static_cast<int>(state.range(0)));
  const int l1 = static_cast<int>(a->size()), l2 = static_cast<int>(b->size());
  std::vector<int> one(l1 + l2), two(l1 + l2);
  char n1[] = "a", n2[] = "b";
  for (auto _ : state) {
    int length = 0, pairs = 0, gaps = 0;
    float rmsd = 0.0f;
    double t[12];
    double z = ce_1(n1, n2, a->data(), b->data(), l1, l2, one.data(), two.data(), length, 8, 3.0,
                    4.0, t, 0, &pairs, &gaps, &rmsd);
    benchmark::DoNotOptimize(z);
  }
}
BENCHMARK(BM_ce_1)->DenseRange(0, 5)->Unit(benchmark::kMillisecond);

// The stages of ce_1 one after the other, as ce_1 runs them.
void BM_ce_stages(benchmark::State& state) {
  auto [a, b] = pair_of(static_cast<int>(state.range(0)));
  const int l1 = static_cast<int>(a->size()), l2 = static_cast<int>(b->size());
  std::vector<int> one(l1 + l2), two(l1 + l2);
  for (auto _ : state) {
    double t[12];
    CeSearch search = ce_search(a->data(), b->data(), l1, l2, 8, 3.0, 4.0);
    // path refers into search.pool, so search has to live until ce_realign has its arguments. The
    // same t passes from here through the boundary moves to the realignment, which ties the calls
    // to this order.
    const CePath& path = search.pool[ce_select_path(search, a->data(), b->data(), 8, t)];
    std::vector<CeBlock> blocks = ce_blocks(path, 8);
    double block_rmsd = ce_move_boundaries(a->data(), b->data(), l1, l2, blocks, 8, t);
    int length = 0;
    CeRealignment r = ce_realign(a->data(), b->data(), l1, l2, t, path.length * 8, block_rmsd,
                                 one.data(), two.data(), length, kRealignPassLimit, dpAlign);
    benchmark::DoNotOptimize(r.rmsd);
  }
}
BENCHMARK(BM_ce_stages)->DenseRange(0, 5)->Unit(benchmark::kMillisecond);

void BM_ce_search(benchmark::State& state) {
  auto [a, b] = pair_of(static_cast<int>(state.range(0)));
  for (auto _ : state) {
    CeSearch s = ce_search(a->data(), b->data(), static_cast<int>(a->size()),
                           static_cast<int>(b->size()), 8, 3.0, 4.0);
    benchmark::DoNotOptimize(s.best_length);
  }
}
BENCHMARK(BM_ce_search)->DenseRange(0, 5)->Unit(benchmark::kMillisecond);

void BM_dpAlign(benchmark::State& state) {
  const int n = static_cast<int>(state.range(0));
  // The fixed seed gives every run the same matrix for a given n.
  std::mt19937 random(3);
  std::vector<double> values(static_cast<size_t>(n) * n);
  for (double& v : values) v = std::uniform_real_distribution<double>(-3.0, 2.5)(random);
  std::vector<double> work(values.size());
  std::vector<double*> rows(n);
  for (int i = 0; i < n; i++) rows[i] = work.data() + static_cast<size_t>(i) * n;
  std::vector<int> one(2 * n), two(2 * n);
  for (auto _ : state) {
    // dpAlign gets writable rows, so each iteration starts from a fresh copy, whose cost is part
    // of the measured time. The sizes are equal, so the assignment reuses the storage that rows
    // points into.
    work = values;
    int length = 0;
    benchmark::DoNotOptimize(dpAlign(rows.data(), n, n, one.data(), two.data(), length, 5.0, 0.5, 0, 0));
  }
}
BENCHMARK(BM_dpAlign)->Arg(100)->Arg(330)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
