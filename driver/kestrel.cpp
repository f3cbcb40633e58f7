#include "driver/kestrel.h"

#include <dirent.h>

#include <algorithm>
#include <cerrno>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <functional>
#include <fstream>
#include <iostream>
#include <memory>
#include <system_error>
#include <vector>

#include "ce/ce_align.h"
#include "driver/pair_result.h"
#include "driver/progress.h"
#include "driver/workers.h"
#include "base/miscutil.h"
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

// The shard's contiguous block of a method's pair list: shards 1 .. N one
// after the other give the whole list in its order.
std::vector<PairJob> shard_of(const std::vector<PairJob>& pairs, const RunOptions& options) {
  const uint64_t total = pairs.size();
  const uint64_t first = total * static_cast<uint64_t>(options.shard_index - 1) /
                         static_cast<uint64_t>(options.shard_count);
  const uint64_t last = total * static_cast<uint64_t>(options.shard_index) /
                        static_cast<uint64_t>(options.shard_count);
  return std::vector<PairJob>(pairs.begin() + static_cast<std::ptrdiff_t>(first),
                              pairs.begin() + static_cast<std::ptrdiff_t>(last));
}

// Items 0 .. count-1 that a shard's pairs use.
std::vector<size_t> used_items(const std::vector<PairJob>& pairs, size_t count) {
  std::vector<bool> used(count, false);
  for (const PairJob& job : pairs) used[job.i] = used[job.j] = true;
  std::vector<size_t> items;
  for (size_t k = 0; k < count; ++k)
    if (used[k]) items.push_back(k);
  return items;
}

std::vector<size_t> all_items(size_t count) {
  std::vector<size_t> items(count);
  for (size_t k = 0; k < count; ++k) items[k] = k;
  return items;
}

// The parts of the command line every phase needs.
struct Phases {
  const RunOptions& options;
  int workers;
  Progress progress;
  bool sharded() const { return options.shard_count > 1; }
};

void run_items(Phases& run, const std::string& phase, size_t count, const PhaseWork& work) {
  run.progress.start(phase, count);
  run_phase(run.workers, count, work, run.progress);
  run.progress.finish();
}

void write_printed(const std::string& printed) {
  if (printed.empty()) return;
  std::fwrite(printed.data(), 1, printed.size(), stdout);
  std::fflush(stdout);
}

// One method's comparisons: each pair computed and rendered where it runs,
// its texts written here in pair-list order.
void compare_pairs(Phases& run, const std::string& method, const std::vector<PairJob>& pairs,
                   const std::function<PairResult(const PairJob&)>& compare,
                   const std::function<std::string(int)>& name_of) {
  PhaseWork work;
  work.run = [&](size_t k) { return pack_texts(render(compare(pairs[k]))); };
  work.deliver = [](size_t, const std::string& printed, const std::string& result) {
    write_printed(printed);
    write_texts(unpack_texts(result));
  };
  work.describe = [&](size_t k) {
    return method + " of " + name_of(pairs[k].i) + " with " + name_of(pairs[k].j);
  };
  run_items(run, method + " pairs", pairs.size(), work);
}

// TM-align's loaded chains for the pair, copied out before the clock starts.
class TmPairBuffers {
 public:
  TmPairBuffers()
      : names1_(3 * kTmMaxResidues), names2_(3 * kTmMaxResidues), numbers1_(kTmMaxResidues),
        numbers2_(kTmMaxResidues), backbone_(std::make_unique<Backbone>()) {}

  PairResult compare(const PairJob& job, const std::vector<protein_data>& records) {
    const TmChain& a = tm_dataset().chain(static_cast<size_t>(job.i));
    const TmChain& b = tm_dataset().chain(static_cast<size_t>(job.j));
    std::copy(a.names.begin(), a.names.end(), names1_.begin());
    std::copy(b.names.begin(), b.names.end(), names2_.begin());
    std::copy(a.numbers.begin(), a.numbers.end(), numbers1_.begin());
    std::copy(b.numbers.begin(), b.numbers.end(), numbers2_.begin());
    std::copy(a.coords.begin(), a.coords.end(), backbone_->xyz);
    std::copy(b.coords.begin(), b.coords.end(), backbone_->xyz + 3 * kTmMaxResidues);
    ClientToMasterTransferBlock block{};
    PairResult r;
    r.algo = kAlgoTmAlign;
    r.start = wall_now();
    main_process(names1_.data(), names2_.data(), &block, backbone_.get(), numbers1_.data(),
                 numbers2_.data(), a.length, b.length);
    r.end = wall_now();
    r.name1 = records[job.i].name;
    r.name2 = records[job.j].name;
    r.len1 = a.length;
    r.len2 = b.length;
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

// USM's files in the iteration order of its table, which fixes the order of
// its result lines.
struct UsmItem {
  const std::string* name;
  TokenList* tokens;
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

// CE's loading: the per-file databases built by the workers, each file's
// loader lines printed in dataset order, then the records read back here.
void load_ce(Phases& run, char* dataset_dir, char** dataset, int n, char* db_tmp_path,
             protein_data* records) {
  PhaseWork work;
  work.run = [&](size_t k) {
    build_scratch_database(dataset_dir, dataset[k], db_tmp_path, run.options.reuse_scratch);
    return std::string();
  };
  work.deliver = [](size_t, const std::string& printed, const std::string&) {
    write_printed(printed);
  };
  work.describe = [&](size_t k) { return std::string(dataset[k]) + " (building its CE database)"; };
  run_items(run, "CE databases", static_cast<size_t>(n), work);

  PhaseWork read;
  read.run = [&](size_t k) { return read_packed_record(dataset[k], db_tmp_path); };
  read.deliver = [&](size_t k, const std::string& printed, const std::string& result) {
    write_printed(printed);
    unpack_record(result, records[k]);
  };
  read.describe = [&](size_t k) { return std::string(dataset[k]) + " (reading its CE record)"; };
  run_items(run, "CE records", static_cast<size_t>(n), read);
}

// TM-align's loading of the given files (every file, or those of a shard).
void load_tmalign(Phases& run, char* dataset_dir, char** dataset, int n,
                  const std::vector<size_t>& files) {
  if (!run.sharded() && run.workers <= 1) {
    tmalign_load_data(n, dataset, dataset_dir);
    return;
  }
  tm_dataset().resize(static_cast<size_t>(n));
  PhaseWork work;
  work.run = [&](size_t k) {
    const TmChain chain =
        tmalign_read_chain((std::string(dataset_dir) + dataset[files[k]]).c_str());
    std::string bytes;
    put_value(bytes, chain.length);
    put_array(bytes, chain.coords);
    put_array(bytes, chain.names);
    put_array(bytes, chain.numbers);
    return bytes;
  };
  work.deliver = [&](size_t k, const std::string& printed, const std::string& result) {
    write_printed(printed);
    Unpacker in(result);
    TmChain chain;
    chain.length = in.value<int>();
    chain.coords = in.array<float>();
    chain.names = in.array<char>();
    chain.numbers = in.array<int>();
    tm_dataset().set(files[k], std::move(chain));
  };
  work.describe = [&](size_t k) { return std::string(dataset[files[k]]) + " (reading its CA trace)"; };
  run_items(run, "TM-align loading", files.size(), work);
}

// The USM files a shard's pairs use, in file order.  Every name is entered
// first, empty, so that the table's order (and with it the pair list) is
// that of the whole run.
std::vector<size_t> usm_shard_files(USM& usm, int count, char** usm_names,
                                    const std::function<void(int, USM::FileData)>& store,
                                    const std::set<std::string>& queries,
                                    const RunOptions& options) {
  for (int k = 0; k < count; ++k) store(k, USM::FileData{});
  const std::vector<UsmItem> items = usm_items(usm);
  std::set<std::string> wanted;
  for (size_t u : used_items(shard_of(query_pairs(usm_query_flags(items, queries)), options),
                             items.size()))
    wanted.insert(*items[u].name);
  std::vector<size_t> files;
  for (int k = 0; k < count; ++k)
    if (wanted.count(usm_names[k])) files.push_back(static_cast<size_t>(k));
  return files;
}

// USM's loading spread over the workers; a shard reads only its own files.
void load_usm(Phases& run, USM& usm, char* usm_dir, char** usm_names, int m,
              const std::set<std::string>& queries) {
  if (!run.sharded() && run.workers <= 1) {
    usm.load_data(m, usm_dir, usm_names);
    return;
  }
  auto visit = [&](int count, const std::function<USM::FileData(int)>& read,
                   const std::function<void(int, USM::FileData)>& store) {
    const std::vector<size_t> files =
        run.sharded() ? usm_shard_files(usm, count, usm_names, store, queries, run.options)
                      : all_items(static_cast<size_t>(count));
    PhaseWork work;
    work.run = [&](size_t k) {
      USM::FileData data = read(static_cast<int>(files[k]));
      std::string bytes;
      put_value(bytes, data.size);
      put_value<uint64_t>(bytes, data.tokens.size());
      put_text(bytes, data.tokens.text());
      return bytes;
    };
    work.deliver = [&](size_t k, const std::string& printed, const std::string& result) {
      write_printed(printed);
      Unpacker in(result);
      USM::FileData data;
      data.size = in.value<int>();
      const uint64_t tokens = in.value<uint64_t>();
      data.tokens = TokenList::from_text(in.text(), tokens);
      store(static_cast<int>(files[k]), std::move(data));
    };
    work.describe = [&](size_t k) {
      return std::string(usm_names[files[k]]) + " (reading it for USM)";
    };
    run_items(run, "USM loading", files.size(), work);
  };
  usm.load_data(m, usm_dir, usm_names, visit);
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
  Phases run{options, worker_count(options.jobs), Progress()};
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
  if (!run.sharded() && run.workers <= 1 && !options.reuse_scratch)
    ce->parse_dataset_files_make_entries(dataset_dir, dataset.data(), n, db_tmp_path,
                                         records.data());
  else
    load_ce(run, dataset_dir, dataset.data(), n, db_tmp_path, records.data());
  print_duration("CE data load time: ", start, wall_now());

  // A record whose chain was not found takes part in no comparison.
  std::vector<int> query(static_cast<size_t>(n), 0);
  for (int k = 0; k < n; ++k) query[k] = records[k].name ? isQuery(records[k].name, *queries) : -1;
  const std::vector<PairJob> pairs = shard_of(query_pairs(query), options);

  std::cout << "loading TMalign data" << std::endl;
  start = wall_now();
  load_tmalign(run, dataset_dir, dataset.data(), n,
               run.sharded() ? used_items(pairs, static_cast<size_t>(n))
                             : all_items(static_cast<size_t>(n)));
  print_duration("TMalign data load time: ", start, wall_now());

  std::cout << "loading USM data" << std::endl;
  start = wall_now();
  auto usm = std::make_unique<USM>();
  load_usm(run, *usm, usm_dir, usm_names.data(), m, *queries);
  print_duration("USM data load time: ", start, wall_now());

  start = wall_now();
  std::cout << "calculating pairwise distances" << std::endl;
  {
    std::vector<UsmItem> items = usm_items(*usm);
    compare_pairs(
        run, "USM", shard_of(query_pairs(usm_query_flags(items, *queries)), options),
        [&](const PairJob& job) { return compare_usm(*usm, items[job.i], items[job.j]); },
        [&](int k) { return *items[k].name; });
  }
  std::cout << "done calculating pairwise distances" << std::endl;
  std::printf("USM Total time (msec): %ld\n", elapsed_msec(start, wall_now()));
  std::fflush(stdout);

  auto record_name = [&](int k) { return std::string(records[k].name); };
  start = wall_now();
  {
    TmPairBuffers tm;
    compare_pairs(
        run, "TM-align", pairs, [&](const PairJob& job) { return tm.compare(job, records); },
        record_name);
  }
  std::printf("TMalign Total time (msec): %ld\n", elapsed_msec(start, wall_now()));
  std::fflush(stdout);

  start = wall_now();
  compare_pairs(
      run, "CE", pairs,
      [&](const PairJob& job) { return compare_ce(records[job.i], records[job.j]); },
      record_name);
  std::printf("CE Total time (msec): %ld\n", elapsed_msec(start, wall_now()));
  std::fflush(stdout);

  usm.reset();
  ce.reset();
  queries.reset();
  query_stream.reset();
}
