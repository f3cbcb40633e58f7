#include "driver/kestrel.h"

#include <dirent.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <iostream>
#include <memory>
#include <new>
#include <optional>
#include <vector>

#include "ce/ce_align.h"
#include "base/fileinput.h"
#include "base/miscutil.h"
#include "driver/pair_result.h"
#include "driver/scratch.h"
#include "driver/tm_names.h"
#include "tmalign/tmalign.h"
#include "usm/usm.h"

namespace {

// CE parameters of every comparison.
constexpr int kFragmentLength = 8;
constexpr double kAfpCutoff = 3.0;
constexpr double kPathCutoff = 4.0;

DIR* open_listing(const char* directory) {
  DIR* dir = opendir(directory);
  if (!dir) {
    std::fflush(stdout);
    std::fprintf(stderr, "kestrel: cannot list directory %s: %s\n", directory,
                 std::strerror(errno));
    std::exit(1);
  }
  return dir;
}

bool is_dot_entry(const char* name) {
  return std::strcmp(name, ".") == 0 || std::strcmp(name, "..") == 0;
}

// Entries of a directory without "." and "..": the listing count less two
// where both are listed, and still exact on a file system that omits them.
int count_entries(const char* directory) {
  DIR* dir = open_listing(directory);
  int count = 0;
  while (dirent* entry = readdir(dir))
    if (!is_dot_entry(entry->d_name)) ++count;
  closedir(dir);
  return count;
}

// Fills names[0 .. capacity-1] in listing order, skipping "." and "..";
// returns how many were stored.
int list_entries(const char* directory, char** names, int capacity) {
  DIR* dir = open_listing(directory);
  int stored = 0;
  while (dirent* entry = readdir(dir)) {
    if (is_dot_entry(entry->d_name)) continue;
    if (stored >= capacity) break;
    setText(&names[stored++], entry->d_name);
  }
  closedir(dir);
  return stored;
}

// The loaders join directory and file name directly, so a directory given
// without its trailing separator gets one. An empty argument stays empty (it
// cannot be listed) rather than turning into the root directory.
char* directory_text(const char* arg) {
  char* text = nullptr;
  setText(&text, arg);
  size_t len = std::strlen(text);
  if (len > 0 && text[len - 1] != '/') addText(&text, "/");
  return text;
}

// Everything the run writes for one comparison.
PairTexts render(const PairResult& r) {
  PairTexts texts;
  texts.line = format_result_line(r);
  return texts;
}

void write_texts(const PairTexts& texts) {
  std::fputs(texts.line.c_str(), stdout);
  std::fflush(stdout);
}

void emit(const PairResult& r) { write_texts(render(r)); }

void print_duration(const char* label, const WallTime& start, const WallTime& end) {
  std::cout << label << elapsed_msec(start, end) << std::endl;
}

// Every query against every structure that is not a query, query-major in
// list order; flag 1 marks a query, 0 a structure to compare with, anything
// else (a record without chain) takes part in nothing.
std::vector<PairJob> query_pairs(const std::vector<int>& flag) {
  std::vector<PairJob> pairs;
  for (int i = 0; i < static_cast<int>(flag.size()); ++i) {
    if (flag[i] != 1) continue;
    for (int j = 0; j < static_cast<int>(flag.size()); ++j)
      if (flag[j] == 0) pairs.push_back(PairJob{i, j});
  }
  return pairs;
}

// TM-align's loaded tables for the pair, copied out before the clock starts.
class TmPairBuffers {
 public:
  TmPairBuffers()
      : names1_(3 * kTmMaxResidues), names2_(3 * kTmMaxResidues), numbers1_(kTmMaxResidues),
        numbers2_(kTmMaxResidues), backbone_(std::make_unique<Backbone>()) {}

  PairResult compare(const PairJob& job, const std::vector<std::string>& names) {
    const size_t coord_block = 3 * kTmMaxResidues;
    const int i = job.i, j = job.j;
    std::memcpy(names1_.data(), seq_amino_acids + i * coord_block, coord_block);
    std::memcpy(names2_.data(), seq_amino_acids + j * coord_block, coord_block);
    std::memcpy(numbers1_.data(), atom_index + i * kTmMaxResidues, kTmMaxResidues * sizeof(int));
    std::memcpy(numbers2_.data(), atom_index + j * kTmMaxResidues, kTmMaxResidues * sizeof(int));
    std::memcpy(backbone_->xyz, seq_coords + i * coord_block, coord_block * sizeof(float));
    std::memcpy(backbone_->xyz + coord_block, seq_coords + j * coord_block,
                coord_block * sizeof(float));
    ClientToMasterTransferBlock block{};
    PairResult r;
    r.algo = kAlgoTmAlign;
    r.start = wall_now();
    main_process(names1_.data(), names2_.data(), &block, backbone_.get(), numbers1_.data(),
                 numbers2_.data(), seq_length[i], seq_length[j]);
    r.end = wall_now();
    r.name1 = names[i];
    r.name2 = names[j];
    r.len1 = seq_length[i];
    r.len2 = seq_length[j];
    r.rmsd = block.rmsd;
    r.tm1 = block.tm1;
    r.tm2 = block.tm2;
    return r;
  }

 private:
  std::vector<char> names1_, names2_;
  std::vector<int> numbers1_, numbers2_;
  std::unique_ptr<Backbone> backbone_;
};

PairResult compare_ce(const protein_data& a, const protein_data& b) {
  PairResult r;
  r.algo = kAlgoCe;
  r.name1 = a.name;
  r.name2 = b.name;
  r.len1 = a.length;
  r.len2 = b.length;
  r.tm1 = r.tm2 = -1.0f;
  // ce_1 leaves the RMSD alone when it finds no path.
  float rmsd = 0.0f;
  double transform[12];
  int alignment_length = 0, aligned_pairs = 0, gap_count = 0;
  r.start = wall_now();
  {
    std::vector<int> alignment1(static_cast<size_t>(a.length + b.length));
    std::vector<int> alignment2(static_cast<size_t>(a.length + b.length));
    ce_1(a.name, b.name, a.ca, b.ca, a.length, b.length, alignment1.data(), alignment2.data(),
         alignment_length, kFragmentLength, kAfpCutoff, kPathCutoff, transform, 0,
         &aligned_pairs, &gap_count, &rmsd);
  }
  r.end = wall_now();
  r.rmsd = rmsd;
  return r;
}

// A CE pair needs its two distance matrices and the score table of its
// search at once, and two tables of n x m in the final pass: memory that a
// chain of tens of thousands of residues may not get.  Such a pair is left
// out, the run goes on.
std::optional<PairResult> compare_ce_or_skip(const protein_data& a, const protein_data& b) {
  try {
    return compare_ce(a, b);
  } catch (const std::bad_alloc&) {
    const double n = a.length, m = b.length;
    std::fflush(stdout);
    std::fprintf(stderr,
                 "kestrel: CE of %s and %s: not enough memory for %d x %d residues (about %.0f "
                 "MB); pair skipped\n",
                 a.name, b.name, a.length, b.length, 8.0 * (n * n + m * m + n * m) / 1e6);
    return std::nullopt;
  }
}

// USM's files in the iteration order of its table, which fixes the order of
// its result lines.
struct UsmItem {
  const std::string* name;
  std::vector<std::string>* tokens;
  int size;
};

std::vector<UsmItem> usm_items(USM& usm) {
  std::vector<UsmItem> items;
  for (auto& [name, tokens] : usm.structure_tokens)
    items.push_back(UsmItem{&name, &tokens, usm.compressed_sizes[name]});
  return items;
}

std::vector<int> usm_query_flags(const std::vector<UsmItem>& items,
                                 const std::set<std::string>& queries) {
  std::vector<int> flag(items.size());
  for (size_t k = 0; k < items.size(); ++k) flag[k] = iComp(*items[k].name, queries) == 1 ? 1 : 0;
  return flag;
}

PairResult compare_usm(USM& usm, UsmItem& x, UsmItem& y) {
  PairResult r;
  r.algo = kAlgoUsm;
  r.name1 = *x.name;
  r.name2 = *y.name;
  r.len1 = static_cast<long>(x.tokens->size());
  r.len2 = static_cast<long>(y.tokens->size());
  r.start = wall_now();
  r.distance = usm.calculate_pairwise_distances(x.size, y.size, *x.tokens, *y.tokens);
  r.end = wall_now();
  return r;
}

}  // namespace

int isQuery(const char* name, std::set<std::string> queries) {
  for (const std::string& q : queries)
    if (std::strncmp(name, q.c_str(), q.size()) == 0) return 1;
  return 0;
}

XYZ* arrayToXYZ(float* coords, int count) {
  XYZ* points = new XYZ[count > 0 ? count : 0];
  for (int k = 0; k < count; ++k)
    points[k] = XYZ{coords[3 * k], coords[3 * k + 1], coords[3 * k + 2]};
  return points;
}

void do_target_pc(int argc, char** argv) {
  RunOptions options;
  if (argc > 1) options.scratch_dir = argv[1];
  if (argc > 2) options.dataset_dir = argv[2];
  if (argc > 3) options.usm_dir = argv[3];
  if (argc > 4) options.query_list = argv[4];
  run_kestrel(options);
}

void run_kestrel(const RunOptions& options) {
  std::cout << "reading params" << std::endl;
  char* db_tmp_path = nullptr;
  setText(&db_tmp_path, options.scratch_dir.c_str());
  char* dataset_dir = directory_text(options.dataset_dir.c_str());
  char* usm_dir = directory_text(options.usm_dir.c_str());
  std::printf("db_tmp_path: %s\n", options.scratch_dir.c_str());
  std::fflush(stdout);
  check_scratch(db_tmp_path, dataset_dir, usm_dir);
  lock_scratch(db_tmp_path);

  auto queries = std::make_unique<std::set<std::string>>();
  const std::string bad_list = read_name_list(options.query_list.c_str(), *queries);
  if (!bad_list.empty())
    fatal("kestrel: %s: not a query list: %s\n", options.query_list.c_str(), bad_list.c_str());
  std::cout << "loaded query names" << std::endl;

  int n = count_entries(dataset_dir);
  std::vector<char*> dataset(static_cast<size_t>(n) + 1, nullptr);
  std::vector<protein_data> records(static_cast<size_t>(n) + 1);

  int m = count_entries(usm_dir);
  std::vector<char*> usm_names(static_cast<size_t>(m) + 1, nullptr);
  m = list_entries(usm_dir, usm_names.data(), m);

  auto ce = std::make_unique<CE>();
  std::cout << "loading CE data" << std::endl;
  WallTime start = wall_now();
  n = list_entries(dataset_dir, dataset.data(), n);
  ce->parse_dataset_files_make_entries(dataset_dir, dataset.data(), n, db_tmp_path,
                                       records.data());
  print_duration("CE data load time: ", start, wall_now());

  std::cout << "loading TMalign data" << std::endl;
  start = wall_now();
  tmalign_load_data(n, dataset.data(), dataset_dir);
  print_duration("TMalign data load time: ", start, wall_now());

  std::cout << "loading USM data" << std::endl;
  start = wall_now();
  auto usm = std::make_unique<USM>();
  usm->load_data(m, usm_dir, usm_names.data());
  print_duration("USM data load time: ", start, wall_now());

  start = wall_now();
  std::cout << "calculating pairwise distances" << std::endl;
  {
    std::vector<UsmItem> items = usm_items(*usm);
    for (const PairJob& job : query_pairs(usm_query_flags(items, *queries)))
      emit(compare_usm(*usm, items[job.i], items[job.j]));
  }
  std::cout << "done calculating pairwise distances" << std::endl;
  std::printf("USM Total time (msec): %ld\n", elapsed_msec(start, wall_now()));
  std::fflush(stdout);

  // A record whose chain was not found takes part in no comparison.
  std::vector<int> query(static_cast<size_t>(n), 0);
  for (int k = 0; k < n; ++k) query[k] = records[k].name ? isQuery(records[k].name, *queries) : -1;

  const std::vector<PairJob> pairs = query_pairs(query);
  const TmStructures tm_items =
      tm_structures(n, dataset.data(), dataset_dir, records.data(), *queries);
  start = wall_now();
  {
    TmPairBuffers tm;
    for (const PairJob& job : query_pairs(tm_items.flags)) emit(tm.compare(job, tm_items.names));
  }
  std::printf("TMalign Total time (msec): %ld\n", elapsed_msec(start, wall_now()));
  std::fflush(stdout);

  start = wall_now();
  for (const PairJob& job : pairs)
    if (auto r = compare_ce_or_skip(records[job.i], records[job.j])) emit(*r);
  std::printf("CE Total time (msec): %ld\n", elapsed_msec(start, wall_now()));
  std::fflush(stdout);

  usm.reset();
  ce.reset();
  queries.reset();
}
