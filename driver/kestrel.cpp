#include "driver/kestrel.h"

#include <dirent.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <memory>
#include <system_error>
#include <vector>

#include "ce/ce_align.h"
#include "base/miscutil.h"
#include "tmalign/tmalign.h"
#include "usm/usm.h"

namespace {

const char kResultLine[] =
    "Algo: %d, Protein1: %s, Protein2: %s, len1: %d, len2: %d, Rmsd: %.2fA, TM1: %.2f, "
    "TM2: %.2f, id: %d, sec_job_start: %ld, sec_result_send: %ld, processing_time_msec: %ld, "
    "data_collect_time_msec: %ld, idle_time_msec: %ld\n";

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

// CE's loading replaces whatever bears a dataset file's name under the scratch
// directory. An empty scratch path would put that at the root of the file
// system, and a scratch directory that is also an input directory would
// replace the input files themselves.
void check_scratch(const char* scratch, const char* dataset_dir, const char* usm_dir) {
  if (scratch[0] == '\0') fatal("kestrel: the scratch directory must not be empty\n");
  for (const char* input : {dataset_dir, usm_dir}) {
    std::error_code not_there;
    if (std::filesystem::equivalent(scratch, input, not_there))
      fatal("kestrel: the scratch directory %s is also an input directory\n", scratch);
  }
}

void print_result(int algo, const char* name1, const char* name2, int len1, int len2,
                  float rmsd, float tm1, float tm2, const WallTime& start, const WallTime& end) {
  std::printf(kResultLine, algo, name1, name2, len1, len2, static_cast<double>(rmsd),
              static_cast<double>(tm1), static_cast<double>(tm2), 0, start.sec, end.sec,
              elapsed_msec(start, end), 0L, 0L);
  std::fflush(stdout);
}

void print_duration(const char* label, const WallTime& start, const WallTime& end) {
  std::cout << label << elapsed_msec(start, end) << std::endl;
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

  auto queries = std::make_unique<std::set<std::string>>();
  auto query_stream = std::make_unique<std::ifstream>(options.query_list);
  for (std::string line; std::getline(*query_stream, line);) queries->insert(line);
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
  if (options.usm_input == "contact-map") usm->input = UsmInput::kContactMap;
  usm->contact_map_dir = options.write_contact_maps;
  usm->load_data(m, usm_dir, usm_names.data());
  print_duration("USM data load time: ", start, wall_now());

  start = wall_now();
  usm->calculate_pairwise_distances(*queries);
  std::printf("USM Total time (msec): %ld\n", elapsed_msec(start, wall_now()));
  std::fflush(stdout);

  // A record whose chain was not found takes part in no comparison.
  std::vector<int> query(static_cast<size_t>(n), 0);
  for (int k = 0; k < n; ++k) query[k] = records[k].name ? isQuery(records[k].name, *queries) : -1;

  // The pair is copied out of the tables before the clock starts.
  std::vector<char> names1(15000), names2(15000);
  std::vector<int> numbers1(kTmMaxResidues), numbers2(kTmMaxResidues);
  auto backbone = std::make_unique<Backbone>();
  const size_t coord_block = 3 * kTmMaxResidues;
  start = wall_now();
  for (int i = 0; i < n; ++i) {
    if (query[i] != 1) continue;
    for (int j = 0; j < n; ++j) {
      if (query[j] != 0) continue;
      std::memcpy(names1.data(), seq_amino_acids + i * coord_block, coord_block);
      std::memcpy(names2.data(), seq_amino_acids + j * coord_block, coord_block);
      std::memcpy(numbers1.data(), atom_index + i * kTmMaxResidues, kTmMaxResidues * sizeof(int));
      std::memcpy(numbers2.data(), atom_index + j * kTmMaxResidues, kTmMaxResidues * sizeof(int));
      std::memcpy(backbone->xyz, seq_coords + i * coord_block, coord_block * sizeof(float));
      std::memcpy(backbone->xyz + coord_block, seq_coords + j * coord_block,
                  coord_block * sizeof(float));
      ClientToMasterTransferBlock result{};
      WallTime s = wall_now();
      main_process(names1.data(), names2.data(), &result, backbone.get(), numbers1.data(),
                   numbers2.data(), seq_length[i], seq_length[j]);
      WallTime e = wall_now();
      print_result(0, records[i].name, records[j].name, seq_length[i], seq_length[j], result.rmsd,
                   result.tm1, result.tm2, s, e);
    }
  }
  std::printf("TMalign Total time (msec): %ld\n", elapsed_msec(start, wall_now()));
  std::fflush(stdout);

  start = wall_now();
  for (int i = 0; i < n; ++i) {
    if (query[i] != 1) continue;
    for (int j = 0; j < n; ++j) {
      if (query[j] != 0) continue;
      protein_data& a = records[i];
      protein_data& b = records[j];
      // ce_1 leaves the RMSD alone when it finds no path.
      float rmsd = 0.0f;
      double transform[12];
      int alignment_length = 0, aligned_pairs = 0, gap_count = 0;
      WallTime s = wall_now();
      std::vector<int> alignment1(static_cast<size_t>(a.length + b.length));
      std::vector<int> alignment2(static_cast<size_t>(a.length + b.length));
      ce_1(a.name, b.name, a.ca, b.ca, a.length, b.length, alignment1.data(), alignment2.data(),
           alignment_length, kFragmentLength, kAfpCutoff, kPathCutoff, transform, 0,
           &aligned_pairs, &gap_count, &rmsd);
      alignment1 = std::vector<int>();
      alignment2 = std::vector<int>();
      WallTime e = wall_now();
      print_result(1, a.name, b.name, a.length, b.length, rmsd, -1.0f, -1.0f, s, e);
    }
  }
  std::printf("CE Total time (msec): %ld\n", elapsed_msec(start, wall_now()));
  std::fflush(stdout);

  usm.reset();
  ce.reset();
  queries.reset();
  query_stream.reset();
}
