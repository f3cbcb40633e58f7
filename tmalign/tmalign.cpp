// TM-align: CA traces read from the dataset files, and the comparison of one
// pair with its final scores.
#include "tmalign/tmalign.h"

#include <algorithm>
#include <cctype>
#include <cmath>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <new>
#include <stdexcept>
#include <string>
#include <vector>

#include "base/fileinput.h"
#include "base/miscutil.h"
#include "base/mmcif.h"
#include "base/structure_file.h"
#include "tmalign/tm_internal.h"

namespace {

constexpr int kLineBuffer = 500;  // lines are read in pieces of at most 499 characters

bool is_ca_name(const char name[4]) {
  return std::memcmp(name, "CA  ", 4) == 0 || std::memcmp(name, " CA ", 4) == 0 ||
         std::memcmp(name, "  CA", 4) == 0;
}

// Three coordinates in free format; a field that does not parse, and every
// one after it, reads as 0.
void parse_coordinates(const char* text, float out[3]) {
  out[0] = out[1] = out[2] = 0.f;
  const char* p = text;
  for (int c = 0; c < 3; ++c) {
    char* end = nullptr;
    const float v = std::strtof(p, &end);
    if (end == p) return;
    out[c] = v;
    p = end;
  }
}

// The residue name from the start of `text` on: its first word, at most
// three characters kept.
void residue_word(const char* text, size_t len, char residue[3]) {
  size_t p = 0;
  while (p < len && std::isspace(static_cast<unsigned char>(text[p]))) ++p;
  for (int k = 0; k < 3 && p < len && !std::isspace(static_cast<unsigned char>(text[p])); ++k, ++p)
    residue[k] = text[p];
}

// What a trace reader found beside the trace.
struct TraceExtras {
  std::string chain = "_";  // chain of the first CA kept, "_" for a blank one
  int unusable = 0;         // CA atoms left out for impossible coordinates
};

// The CA trace of PDB text: the CA atoms of ATOM records up to the first TER
// after one of them.
int read_pdb_trace(std::FILE* f, float* coords, char* names, int* numbers, TraceExtras& extras) {
  char line[kLineBuffer];
  int i = 1;
  while (std::fgets(line, kLineBuffer, f) != nullptr) {
    const size_t len = std::strlen(line);
    auto col = [&](size_t p) { return p < len ? line[p] : '\0'; };
    if (std::strncmp(line, "TER", 3) == 0) {
      if (i > 1) break;
      continue;
    }
    if (std::strncmp(line, "ATO", 3) != 0) continue;
    const char atom[4] = {col(12), col(13), col(14), col(15)};
    if (!is_ca_name(atom)) continue;

    // Residue name: the word starting at column 18.
    char residue[3] = {0, 0, 0};
    if (len > 17) residue_word(line + 17, len - 17, residue);

    // Residue number: columns 23 to 26; a field without digits reads as 0.
    char number_field[5] = {col(22), col(23), col(24), col(25), 0};
    const int number = static_cast<int>(std::strtol(number_field, nullptr, 10));

    float xyz[3] = {0.f, 0.f, 0.f};
    if (len > 30) parse_coordinates(line + 30, xyz);

    const char alt = col(16);
    if (alt != ' ' && alt != 'A') continue;
    // A position no PDB file can hold would dominate every superposition.
    if (!usable_coordinate(xyz[0]) || !usable_coordinate(xyz[1]) || !usable_coordinate(xyz[2])) {
      ++extras.unusable;
      continue;
    }

    if (i == 1 && col(21) != ' ' && col(21) != '\0') extras.chain = std::string(1, col(21));
    numbers[i - 1] = number;
    for (int c = 0; c < 3; ++c) coords[3 * (i - 1) + c] = xyz[c];
    std::memcpy(names + 3 * (i - 1), residue, 3);
    if (i == kTmMaxResidues) return kTmMaxResidues;
    ++i;
  }
  return i - 1;
}

// The same trace from mmCIF atom records.  A PDB file of the structure
// has a TER record after the last residue of each polymer subchain; here
// that is where a row leaves a polymer subchain.
int read_cif_trace(const MmcifStructure& structure, float* coords, char* names, int* numbers,
                   TraceExtras& extras) {
  int i = 1;
  const AtomSite* previous = nullptr;
  for (const AtomSite& atom : structure.atoms) {
    const bool ter = previous != nullptr && previous->polymer && atom.subchain != previous->subchain;
    previous = &atom;
    if (ter && i > 1) break;
    if (atom.hetatm || !is_ca_name(atom.name.c_str())) continue;
    if (atom.altloc != ' ' && atom.altloc != 'A') continue;
    if (!usable_coordinate(atom.x) || !usable_coordinate(atom.y) || !usable_coordinate(atom.z)) {
      ++extras.unusable;
      continue;
    }
    if (i == 1 && !atom.chain.empty() && atom.chain != " ") extras.chain = atom.chain;
    char residue[3] = {0, 0, 0};
    residue_word(atom.res_name.c_str(), atom.res_name.size(), residue);
    numbers[i - 1] = atom.seq_number;
    coords[3 * (i - 1)] = atom.x;
    coords[3 * (i - 1) + 1] = atom.y;
    coords[3 * (i - 1) + 2] = atom.z;
    std::memcpy(names + 3 * (i - 1), residue, 3);
    if (i == kTmMaxResidues) return kTmMaxResidues;
    ++i;
  }
  return i - 1;
}

// The reader behind both entry points; messages only when report.
int read_ca_trace(const char* path, float* coords, char* names, int* numbers,
                  TraceExtras& extras, bool report) {
  StructureText input = read_structure_file(path);
  // A FIFO or device is never read; the runner has said it is skipped.
  if (!input.special.empty()) return -2;
  if (input.open_error != 0) {
    errno = input.open_error;
    if (report) std::perror(path);
    return -2;
  }
  if (report && !input.problem.empty()) report_file_problem(path, input.problem);
  int count = 0;
  if (input.format == StructureFormat::kMmcif) {
    MmcifStructure structure;
    std::string problem;
    if (!read_mmcif(input.text, false, structure, problem)) {
      if (report) report_file_problem(path, problem);
      return 0;
    }
    count = read_cif_trace(structure, coords, names, numbers, extras);
  } else {
    std::FILE* f = open_text_stream(input.text);
    count = read_pdb_trace(f, coords, names, numbers, extras);
    std::fclose(f);
  }
  if (extras.unusable > 0 && report)
    report_file_message(path, std::to_string(extras.unusable) + " CA atoms left out: " +
                                  kUnusableCoordinates);
  return count;
}

}  // namespace

int tmalign_read_pdb_structure(const char* path, float* coords, char* names, int* numbers) {
  TraceExtras extras;
  return read_ca_trace(path, coords, names, numbers, extras, true);
}


TmChain tmalign_read_chain(const char* path) {
  // Read at full size, then kept at the chain's own length.
  thread_local std::vector<float> coords(3 * kTmMaxResidues);
  thread_local std::vector<char> names(3 * kTmMaxResidues);
  thread_local std::vector<int> numbers(kTmMaxResidues);
  TmChain chain;
  TraceExtras extras;
  chain.length = read_ca_trace(path, coords.data(), names.data(), numbers.data(), extras, true);
  chain.chain_id = extras.chain;
  const size_t kept = chain.length > 0 ? static_cast<size_t>(chain.length) : 0;
  chain.coords.assign(coords.begin(), coords.begin() + 3 * kept);
  chain.names.assign(names.begin(), names.begin() + 3 * kept);
  chain.numbers.assign(numbers.begin(), numbers.begin() + kept);
  return chain;
}

void TmDataset::resize(size_t count) {
  try {
    chains_.clear();
    chains_.shrink_to_fit();
    chains_.resize(count);
  } catch (const std::bad_alloc&) {
    fatal("tmalign_load_data - cannot allocate the tables of %zu structures\n", count);
  } catch (const std::length_error&) {
    fatal("tmalign_load_data - cannot allocate the tables of %zu structures\n", count);
  }
}

TmDataset& tm_dataset() {
  static TmDataset dataset;
  return dataset;
}

void tmalign_load_data(int count, char** names, char* directory) {
  if (count < 0) count = 0;
  const size_t n = static_cast<size_t>(count);
  TmDataset& dataset = tm_dataset();
  dataset.resize(n);
  for (size_t k = 0; k < n; ++k) {
    // The directory comes with its trailing separator.
    const std::string path = std::string(directory != nullptr ? directory : "") + names[k];
    dataset.set(k, tmalign_read_chain(path.c_str()));
  }
}

namespace tmalign {

float search_d8(float lmin) { return static_cast<float>(1.5 * std::pow(static_cast<double>(lmin), 0.3) + 3.5); }

float search_d0(float lmin) {
  if (lmin > 19.f) {
    const double root = std::pow(static_cast<double>(lmin - 15.f), 1.0 / 3.0);
    // 1.24 and 1.8 are float constants, the 0.8 added for the search is not:
    // the whole sum is taken in double and rounded once.
    return static_cast<float>(1.24f * root - 1.8f + 0.8);
  }
  return 0.968f;
}

float final_d0(int len) {
  if (len > 21) {
    const double root = std::pow(static_cast<double>(len - 15), 1.0 / 3.0);
    const float d0 = static_cast<float>(1.24f * root - 1.8f);
    if (d0 >= 0.5f) return d0;
  }
  return 0.5f;
}

}  // namespace tmalign

namespace {

tmalign::FinalState& f_ = tmalign::pair_state_.f_;

}  // namespace

void main_process(char* names1, char* names2, ClientToMasterTransferBlock* result,
                  Backbone* backbone_, int* numbers1, int* numbers2, int length1, int length2) {
  using namespace tmalign;
  const int l1 = std::min(length1, kMax);
  const int l2 = std::min(length2, kMax);
  if (l1 < 3 || l2 < 3) {
    // Too short to superpose: report zero scores rather than stop the run.
    std::printf("do alignment\n");
    *result = ClientToMasterTransferBlock{0, length1, length2, 0.f, 0.f, 0.f, 0.f, 0};
    return;
  }

  const float lmin = static_cast<float>(std::min(l1, l2));
  d0_.anseq = lmin;
  d8_ = search_d8(lmin);
  d0min_ = search_d0(lmin);
  d0_.d0 = d0min_;
  d00_.d00 = std::min(std::max(d0_.d0, 4.5f), 8.f);
  d00_.d002 = d00_.d00 * d00_.d00;
  std::fill(w, w + kMax, 1.0);
  std::copy(numbers1, numbers1 + l1, initial4_.n[0] + 1);
  std::copy(numbers2, numbers2 + l2, initial4_.n[1] + 1);
  length_.len1 = l1;
  length_.len2 = l2;

  std::printf("do alignment\n");
  tm_align__(backbone_);

  int n = 0;
  for (int j = 1; j <= l2; ++j) {
    const int i = alignrst_[j];
    if (i > 0) {
      f_.m1[n] = i;
      f_.m2[n] = j;
      f_.xa[n] = x1c(backbone_, i, 0);
      f_.ya[n] = x1c(backbone_, i, 1);
      f_.za[n] = x1c(backbone_, i, 2);
      f_.xb[n] = x2c(backbone_, j, 0);
      f_.yb[n] = x2c(backbone_, j, 1);
      f_.zb[n] = x2c(backbone_, j, 2);
      ++n;
    }
  }
  float tm = 0.f, rmsd = 0.f;
  int lcomm = 0;
  tmscore8_(d0_.d0, n, f_.xa, f_.ya, f_.za, n, f_.xb, f_.yb, f_.zb, &tm, &rmsd, &lcomm);

  int kept = 0;
  int identical = 0;
  for (int k = 0; k < n; ++k) {
    const float dx = f_.xa[k] - f_.xb[k], dy = f_.ya[k] - f_.yb[k], dz = f_.za[k] - f_.zb[k];
    const float dis = std::sqrt(dx * dx + dy * dy + dz * dz);
    if (!(dis <= d8_)) continue;
    f_.m1[kept] = f_.m1[k];
    f_.m2[kept] = f_.m2[k];
    f_.xa[kept] = f_.xa[k];
    f_.ya[kept] = f_.ya[k];
    f_.za[kept] = f_.za[k];
    f_.xb[kept] = f_.xb[k];
    f_.yb[kept] = f_.yb[k];
    f_.zb[kept] = f_.zb[k];
    if (std::strncmp(names1 + 3 * (f_.m1[kept] - 1), names2 + 3 * (f_.m2[kept] - 1), 3) == 0)
      ++identical;
    ++kept;
  }
  const float identity = static_cast<float>(identical) / (static_cast<float>(kept) + 1e-8f);

  d0min_ = 0.5f;
  float tm1 = 0.f, rmsd1 = 0.f;
  tmscore_(final_d0(l1), kept, f_.xa, f_.ya, f_.za, kept, f_.xb, f_.yb, f_.zb, &tm1, &rmsd1,
           &lcomm);
  tm1 = static_cast<float>(kept) * tm1 / static_cast<float>(l1);
  float tm2 = 0.f, rmsd2 = 0.f;
  tmscore_(final_d0(l2), kept, f_.xa, f_.ya, f_.za, kept, f_.xb, f_.yb, f_.zb, &tm2, &rmsd2,
           &lcomm);
  tm2 = static_cast<float>(kept) * tm2 / static_cast<float>(l2);

  *result = ClientToMasterTransferBlock{kept, length1, length2, rmsd1, tm1, tm2, identity, identical};
}
