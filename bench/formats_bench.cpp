// Reading one structure file in each accepted format: the ldh files as
// PDB, as mmCIF made from them by the gemmi command, and as gzip-compressed
// mmCIF.
// Each iteration reads every file in the three forms, so the ratios to PDB
// come out of one run: the loader's makeMolecule (records, bonding,
// dictionary, chains) and TM-align's CA trace reader.
#include <benchmark/benchmark.h>
#include <stdlib.h>
#include <zlib.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "bench/bench_data.h"
#include "db/cairn.h"
#include "loader/dictionary.h"
#include "loader/molecule.h"
#include "loader/tlpdb.h"
#include "tmalign/tmalign.h"

namespace {

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

enum Form { kPdb, kCif, kCifGz, kForms };
const char* const kFormNames[kForms] = {"pdb", "cif", "cif_gz"};

std::string read_bytes(const fs::path& p) {
  std::ifstream in(p, std::ios::binary);
  std::ostringstream s;
  s << in.rdbuf();
  return s.str();
}

// Lines cut to 78 columns: some files carry junk where gemmi reads a charge.
std::string cut_lines(const std::string& text) {
  std::istringstream in(text);
  std::string out;
  for (std::string line; std::getline(in, line);) out += line.substr(0, 78) + "\n";
  return out;
}

struct Inputs {
  fs::path dir;
  std::vector<std::string> files[kForms];
};

// The ten ldh files in the three forms, written once into a temporary dir.
const Inputs& inputs() {
  static Inputs in = [] {
    Inputs made;
    char pattern[] = "/tmp/kestrel_formats_bench_XXXXXX";
    made.dir = mkdtemp(pattern);
    std::vector<fs::path> sources;
    for (const std::string& file : kestrel_bench::ldh_files()) sources.push_back(file);
    std::sort(sources.begin(), sources.end());
    for (const fs::path& src : sources) {
      const std::string stem = src.stem().string();
      const std::string pdb = (made.dir / (stem + ".pdb")).string();
      fs::copy_file(src, pdb);
      const std::string cut = (made.dir / (stem + "_cut.pdb")).string();
      std::ofstream(cut, std::ios::binary) << cut_lines(read_bytes(src));
      const std::string cif_path = (made.dir / (stem + ".cif")).string();
      // The names are ours (a temporary directory and the ldh file names).
      const std::string command = "gemmi convert --to=mmcif '" + cut + "' '" + cif_path + "'";
      if (std::system(command.c_str()) != 0) {
        std::fprintf(stderr, "formats_bench: cannot run %s\n", command.c_str());
        std::exit(1);
      }
      const std::string cif = read_bytes(cif_path);
      const std::string gz_path = cif_path + ".gz";
      gzFile gz = gzopen(gz_path.c_str(), "wb");
      gzwrite(gz, cif.data(), static_cast<unsigned>(cif.size()));
      gzclose(gz);
      made.files[kPdb].push_back(pdb);
      made.files[kCif].push_back(cif_path);
      made.files[kCifGz].push_back(gz_path);
    }
    return made;
  }();
  return in;
}

double seconds(Clock::time_point a, Clock::time_point b) {
  return std::chrono::duration<double>(b - a).count();
}

// Times read(path) on every file in the three forms, file after file, and
// reports the time per file of each form and its ratio to PDB; after(path)
// runs outside the clock.
template <typename Read, typename After>
void time_forms(benchmark::State& state, Read read, After after) {
  const Inputs& in = inputs();
  double total[kForms] = {0, 0, 0};
  int files = 0;
  for (auto _ : state) {
    for (size_t k = 0; k < in.files[kPdb].size(); ++k) {
      for (int f = 0; f < kForms; ++f) {
        auto a = Clock::now();
        read(in.files[f][k]);
        total[f] += seconds(a, Clock::now());
        after(in.files[f][k]);
      }
      ++files;
    }
  }
  for (int f = 0; f < kForms; ++f)
    state.counters[std::string(kFormNames[f]) + "_ms"] = 1000 * total[f] / files;
  state.counters["cif_ratio"] = total[kCif] / total[kPdb];
  state.counters["cif_gz_ratio"] = total[kCifGz] / total[kPdb];
}

// The loader's reading and assembly of one file (the entry is written
// outside the clock, since the database must take it before the next file).
void BM_MakeMolecule(benchmark::State& state) {
  char pattern[] = "/tmp/kestrel_formats_db_XXXXXX";
  const std::string dir = mkdtemp(pattern);
  Tlpdb loader;
  loader.dbPath = dir + "/";
  loader.db->setPath(dir.c_str());
  loader.db->setDefault();
  loader.createProperties();
  loader.fixedId = 1;
  auto dictionary = std::make_unique<Connectivity>();
  auto molecule = std::make_unique<Molecule>(dictionary.get(), &loader);
  dictionary->read();
  time_forms(
      state, [&](const std::string& path) { molecule->makeMolecule(path.c_str()); },
      [&](const std::string&) { molecule->writeDB(); });
  molecule.reset();
  dictionary.reset();
  fs::remove_all(dir);
}
BENCHMARK(BM_MakeMolecule)->Unit(benchmark::kMillisecond);

// TM-align's CA trace of one file.
void BM_CaTrace(benchmark::State& state) {
  std::vector<float> coords(3 * kTmMaxResidues);
  std::vector<char> names(3 * kTmMaxResidues);
  std::vector<int> numbers(kTmMaxResidues);
  time_forms(
      state,
      [&](const std::string& path) {
        int n = tmalign_read_pdb_structure(path.c_str(), coords.data(), names.data(),
                                           numbers.data());
        benchmark::DoNotOptimize(n);
      },
      [](const std::string&) {});
}
BENCHMARK(BM_CaTrace)->Unit(benchmark::kMillisecond);

}  // namespace

int main(int argc, char** argv) {
  benchmark::Initialize(&argc, argv);
  benchmark::RunSpecifiedBenchmarks();
  fs::remove_all(inputs().dir);
  return 0;
}
