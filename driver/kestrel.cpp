#include "driver/kestrel.h"

#include <dirent.h>
#include <unistd.h>

#include <cerrno>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <iostream>
#include <memory>
#include <new>
#include <optional>
#include <string>
#include <system_error>
#include <vector>

#include "ce/ce_align.h"
#include "base/fileinput.h"
#include "base/miscutil.h"
#include "base/structure_file.h"
#include "driver/pair_result.h"
#include "driver/progress.h"
#include "driver/scratch.h"
#include "driver/tm_names.h"
#include "driver/workers.h"
#include "tmalign/report.h"
#include "tmalign/tmalign.h"
#include "usm/usm.h"

namespace {

// CE parameters of every comparison.
constexpr int kFragmentLength = 8;
constexpr double kAfpCutoff = 3.0;
constexpr double kPathCutoff = 4.0;

DIR* open_listing(const char* directory) {
  DIR* dir = opendir(directory);
  if (!dir)
    fatal_stderr("kestrel: cannot list directory %s: %s\n", directory, std::strerror(errno));
  return dir;
}

// A file of the run that cannot be written: the message on standard error,
// like every message that names a file.
[[noreturn]] void output_failed(const std::string& path, const char* what, int error) {
  fatal_stderr("kestrel: %s: %s: %s\n", path.c_str(), what, std::strerror(error));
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

// Everything the run writes for one comparison: a pure function of the result
// and the options, so that it can run wherever the comparison ran.
PairTexts render(const PairResult& r, const RunOptions& options) {
  PairTexts texts;
  if (options.tsv_path != "-") texts.line = format_result_line(r);
  if (!options.tsv_path.empty()) texts.table_row = format_table_row(r);
  if (!options.alignments_path.empty()) texts.alignment = format_alignment_block(r);
  if (r.algo == kAlgoUsm && r.note == kNoteBeyondWindow)
    texts.warning = USM::beyond_window_message(r.name1, r.name2);
  return texts;
}

// The files of the run besides standard output.  With the table on standard
// output, everything else the run prints there goes to standard error.
class RunOutputs {
 public:
  explicit RunOutputs(const RunOptions& options)
      : table_path_(options.tsv_path), alignments_path_(options.alignments_path) {
    if (table_path_ == "-") {
      std::fflush(stdout);
      std::cout.flush();
      const int table_fd = dup(STDOUT_FILENO);
      if (table_fd < 0 || dup2(STDERR_FILENO, STDOUT_FILENO) < 0)
        output_failed("-", "cannot keep standard output for the table", errno);
      table_ = fdopen(table_fd, "w");
      table_path_ = "standard output";
    } else if (!table_path_.empty()) {
      table_ = open_for_writing(table_path_);
    }
    if (!alignments_path_.empty()) alignments_ = open_for_writing(alignments_path_);
    if (table_) put(table_, table_path_, table_header());
  }
  RunOutputs(const RunOutputs&) = delete;
  RunOutputs& operator=(const RunOutputs&) = delete;
  ~RunOutputs() { close(); }

  void write(const PairTexts& texts) {
    if (!texts.warning.empty() && !warned_) {
      std::fflush(stdout);
      std::fputs(texts.warning.c_str(), stderr);
      warned_ = true;
    }
    if (!texts.line.empty()) {
      std::fputs(texts.line.c_str(), stdout);
      std::fflush(stdout);
    }
    if (table_ && !texts.table_row.empty()) put(table_, table_path_, texts.table_row);
    if (alignments_ && !texts.alignment.empty())
      put(alignments_, alignments_path_, texts.alignment);
  }

  // A table or alignment file that could not be written completely ends the
  // run with status 1.
  void close() {
    finish(table_, table_path_);
    finish(alignments_, alignments_path_);
  }

 private:
  static std::FILE* open_for_writing(const std::string& path) {
    std::FILE* f = std::fopen(path.c_str(), "w");
    if (!f) output_failed(path, "cannot open for writing", errno);
    return f;
  }
  static void put(std::FILE* f, const std::string& path, const std::string& text) {
    if (std::fwrite(text.data(), 1, text.size(), f) != text.size())
      output_failed(path, "cannot write", errno);
  }
  static void finish(std::FILE*& f, const std::string& path) {
    if (!f) return;
    const bool failed = std::fflush(f) != 0 || std::ferror(f);
    const int error = errno;
    std::fclose(f);
    f = nullptr;
    if (failed) output_failed(path, "cannot write", error);
  }

  std::string table_path_, alignments_path_;
  std::FILE* table_ = nullptr;
  std::FILE* alignments_ = nullptr;
  bool warned_ = false;  // the warning is given for the first pair that has one
};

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

// Every unordered pair once, i < j in item order; flag -1 marks an item that
// takes part in nothing.
std::vector<PairJob> all_pairs(const std::vector<int>& flag) {
  std::vector<PairJob> pairs;
  for (int i = 0; i < static_cast<int>(flag.size()); ++i) {
    if (flag[i] < 0) continue;
    for (int j = i + 1; j < static_cast<int>(flag.size()); ++j)
      if (flag[j] >= 0) pairs.push_back(PairJob{i, j});
  }
  return pairs;
}

// What TM-align could not use in a structure of the pair, for the table.
std::string tm_unusable_note(const std::string& record_name, int length) {
  std::string file, chain;
  split_record_name(record_name, file, chain);
  if (length == -2) return "TM-align could not open " + file;
  return "TM-align read " + std::to_string(length) + " CA atoms of " + file + " (fewer than 3)";
}

void add_note(std::string& note, const std::string& text) {
  if (text.empty()) return;
  if (!note.empty()) note += "; ";
  note += text;
}

// TM-align's loaded tables for the pair, copied out before the clock starts.
class TmPairBuffers {
 public:
  TmPairBuffers()
      : names1_(3 * kTmMaxResidues), names2_(3 * kTmMaxResidues), numbers1_(kTmMaxResidues),
        numbers2_(kTmMaxResidues), backbone_(std::make_unique<Backbone>()) {}

  PairResult compare(const PairJob& job, const std::vector<std::string>& names,
                     bool with_alignment) {
    const int i = job.i, j = job.j;
    const TmChain& a = tm_dataset().chain(static_cast<size_t>(i));
    const TmChain& b = tm_dataset().chain(static_cast<size_t>(j));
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
    r.name1 = names[i];
    r.name2 = names[j];
    r.len1 = a.length;
    r.len2 = b.length;
    r.rmsd = block.rmsd;
    r.tm1 = block.tm1;
    r.tm2 = block.tm2;
    if (a.length < 3 || b.length < 3) {
      r.scored = false;
      if (a.length < 3) add_note(r.note, tm_unusable_note(r.name1, a.length));
      if (b.length < 3) add_note(r.note, tm_unusable_note(r.name2, b.length));
      return r;
    }
    r.aligned = block.aligned_count;
    r.identical = block.identical_count;
    if (with_alignment) {
      const TmFinalAlignment final_alignment = tmalign_final_alignment(backbone_.get());
      ResidueAlignment aligned;
      aligned.sequence1 =
          tmalign_one_letter_sequence(names1_.data(), std::min(a.length, kTmMaxResidues));
      aligned.sequence2 =
          tmalign_one_letter_sequence(names2_.data(), std::min(b.length, kTmMaxResidues));
      for (const TmAlignedPair& p : final_alignment.pairs)
        aligned.pairs.push_back(AlignedResidues{p.i, p.j, p.distance});
      aligned.superposed = final_alignment.superposed;
      std::memcpy(aligned.rotation, final_alignment.rotation, sizeof aligned.rotation);
      std::memcpy(aligned.translation, final_alignment.translation, sizeof aligned.translation);
      r.alignment = std::move(aligned);
    }
    return r;
  }

 private:
  std::vector<char> names1_, names2_;
  std::vector<int> numbers1_, numbers2_;
  std::unique_ptr<Backbone> backbone_;
};

bool has_coordinates(const XYZ& p) { return p.x < 1e10; }

// CE's own sequence letter of residue k; X beyond a short sequence.
char residue_letter(const protein_data& record, int k) {
  const size_t n = record.sequence ? std::strlen(record.sequence) : 0;
  return static_cast<size_t>(k) < n ? record.sequence[k] : 'X';
}

// CE's alignment with the superposition of the query onto the target fitted
// on the aligned pairs, the pairs behind its RMSD.
ResidueAlignment ce_residue_alignment(const protein_data& a, const protein_data& b,
                                      const std::vector<int>& alignment1,
                                      const std::vector<int>& alignment2, int alignment_length) {
  ResidueAlignment out;
  for (int k = 0; k < a.length; ++k) out.sequence1 += residue_letter(a, k);
  for (int k = 0; k < b.length; ++k) out.sequence2 += residue_letter(b, k);
  std::vector<XYZ> query, target;
  for (int k = 0; k < alignment_length; ++k) {
    const int i = alignment1[k], j = alignment2[k];
    if (i < 0 || j < 0) continue;
    out.pairs.push_back(AlignedResidues{i, j, std::nanf("")});
    if (has_coordinates(a.ca[i]) && has_coordinates(b.ca[j])) {
      query.push_back(a.ca[i]);
      target.push_back(b.ca[j]);
    }
  }
  // CE computes its RMSD only over more than three pairs.
  if (query.size() <= 3) return out;
  double transform[12];
  sup_str(target.data(), query.data(), static_cast<int>(query.size()), transform);
  out.superposed = true;
  for (int row = 0; row < 3; ++row) {
    for (int c = 0; c < 3; ++c) out.rotation[row][c] = transform[3 * row + c];
    out.translation[row] = transform[9 + row];
  }
  for (AlignedResidues& p : out.pairs) {
    const XYZ& q = a.ca[p.i];
    const XYZ& t = b.ca[p.j];
    if (!has_coordinates(q) || !has_coordinates(t)) continue;
    double d2 = 0.0;
    const double qc[3] = {q.x, q.y, q.z}, tc[3] = {t.x, t.y, t.z};
    for (int row = 0; row < 3; ++row) {
      const double moved = out.rotation[row][0] * qc[0] + out.rotation[row][1] * qc[1] +
                           out.rotation[row][2] * qc[2] + out.translation[row];
      d2 += (moved - tc[row]) * (moved - tc[row]);
    }
    p.distance = static_cast<float>(std::sqrt(d2));
  }
  return out;
}

// notes: what the table says of each record's chain (empty for most).
PairResult compare_ce(const protein_data& a, const protein_data& b, bool with_alignment,
                      const std::string& note_a, const std::string& note_b) {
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
  double z_score = 0.0;
  std::vector<int> alignment1, alignment2;
  r.start = wall_now();
  alignment1.resize(static_cast<size_t>(a.length + b.length));
  alignment2.resize(static_cast<size_t>(a.length + b.length));
  z_score = ce_1(a.name, b.name, a.ca, b.ca, a.length, b.length, alignment1.data(),
                 alignment2.data(), alignment_length, kFragmentLength, kAfpCutoff, kPathCutoff,
                 transform, 0, &aligned_pairs, &gap_count, &rmsd);
  r.end = wall_now();
  r.rmsd = rmsd;
  add_note(r.note, note_a);
  add_note(r.note, note_b);
  if (alignment_length == 0) {
    r.scored = false;
    r.aligned = 0;
    add_note(r.note, "CE found no alignment path");
  } else {
    r.aligned = aligned_pairs;
    r.gaps = gap_count;
    r.z_score = z_score;
    int identical = 0;
    for (int k = 0; k < alignment_length; ++k) {
      const int i = alignment1[k], j = alignment2[k];
      if (i >= 0 && j >= 0 && has_coordinates(a.ca[i]) && has_coordinates(b.ca[j]) &&
          residue_letter(a, i) == residue_letter(b, j))
        ++identical;
    }
    r.identical = identical;
  }
  if (with_alignment)
    r.alignment = ce_residue_alignment(a, b, alignment1, alignment2, alignment_length);
  return r;
}

// A CE pair needs its two distance matrices and the score table of its
// search at once, and two tables of n x m in the final pass: memory that a
// chain of tens of thousands of residues may not get.  Such a pair is left
// out, the run goes on.
std::optional<PairResult> compare_ce_or_skip(const protein_data& a, const protein_data& b,
                                             bool with_alignment, const std::string& note_a,
                                             const std::string& note_b) {
  try {
    return compare_ce(a, b, with_alignment, note_a, note_b);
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
std::vector<std::string> usm_items(const USM& usm) {
  std::vector<std::string> items;
  for (const auto& entry : usm.structure_tokens) items.push_back(entry.first);
  return items;
}

std::vector<int> usm_query_flags(const std::vector<std::string>& items,
                                 const std::set<std::string>& queries) {
  std::vector<int> flag(items.size());
  for (size_t k = 0; k < items.size(); ++k) flag[k] = iComp(items[k], queries) == 1 ? 1 : 0;
  return flag;
}

PairResult compare_usm(USM& usm, const std::string& x, const std::string& y) {
  UsmPairResult pair = usm.compare(x, y);
  PairResult r;
  r.algo = kAlgoUsm;
  r.name1 = pair.name1;
  r.name2 = pair.name2;
  r.len1 = static_cast<long>(pair.len1);
  r.len2 = static_cast<long>(pair.len2);
  r.distance = pair.distance;
  r.note = pair.note;
  r.start = pair.start;
  r.end = pair.end;
  return r;
}


// The K-th of N contiguous blocks of a pair list (the whole list for 1/1).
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
void compare_pairs(Phases& run, RunOutputs& outputs, const std::string& method,
                   const std::vector<PairJob>& pairs,
                   const std::function<std::optional<PairResult>(const PairJob&)>& compare,
                   const std::function<std::string(int)>& name_of) {
  PhaseWork work;
  // A pair that could not be compared (out of memory) has no texts.
  work.run = [&](size_t k) {
    std::optional<PairResult> r = compare(pairs[k]);
    return r ? pack_texts(render(*r, run.options)) : std::string();
  };
  work.deliver = [&](size_t, const std::string& printed, const std::string& result) {
    write_printed(printed);
    if (!result.empty()) outputs.write(unpack_texts(result));
  };
  work.describe = [&](size_t k) {
    return method + " of " + name_of(pairs[k].i) + " with " + name_of(pairs[k].j);
  };
  run_items(run, method + " pairs", pairs.size(), work);
}

// CE's loading: the per-file databases built by the workers, each file's
// loader lines printed in dataset order, then the records read back here.
void load_ce(Phases& run, char* dataset_dir, char** dataset, int n, char* db_tmp_path,
             protein_data* records) {
  std::vector<char> built(static_cast<size_t>(n), 0);
  PhaseWork work;
  work.run = [&](size_t k) {
    return std::string(
        1, build_scratch_database(dataset_dir, dataset[k], db_tmp_path, run.options.reuse_scratch)
               ? '1'
               : '0');
  };
  work.deliver = [&](size_t k, const std::string& printed, const std::string& result) {
    write_printed(printed);
    built[k] = result == "1";
  };
  work.describe = [&](size_t k) { return std::string(dataset[k]) + " (building its CE database)"; };
  run_items(run, "CE databases", static_cast<size_t>(n), work);

  PhaseWork read;
  read.run = [&](size_t k) { return read_packed_record(dataset[k], db_tmp_path, built[k]); };
  read.deliver = [&](size_t k, const std::string& printed, const std::string& result) {
    write_printed(printed);
    unpack_record(result, records[k]);
  };
  read.describe = [&](size_t k) { return std::string(dataset[k]) + " (reading its CE record)"; };
  run_items(run, "CE records", static_cast<size_t>(n), read);
}

// TM-align's loading of every file: which files take part, and so a shard's
// pairs, depends on what TM-align reads of each.
void load_tmalign(Phases& run, char* dataset_dir, char** dataset, int n) {
  if (run.workers <= 1) {
    tmalign_load_data(n, dataset, dataset_dir);
    return;
  }
  const std::vector<size_t> files = all_items(static_cast<size_t>(n));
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
    put_text(bytes, chain.chain_id);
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
    chain.chain_id = in.text();
    tm_dataset().set(files[k], std::move(chain));
  };
  work.describe = [&](size_t k) { return std::string(dataset[files[k]]) + " (reading its CA trace)"; };
  run_items(run, "TM-align loading", files.size(), work);
}

// The USM files a shard's pairs use, in file order.  Every name is entered
// first, empty, so that the table's order (and with it the pair list) is
// that of the whole run.
std::vector<size_t> usm_shard_files(USM& usm, const char* usm_dir, int count, char** usm_names,
                                    const std::function<void(int, USM::FileData)>& store,
                                    const std::set<std::string>& queries,
                                    const RunOptions& options) {
  // A file the whole run skips (not a regular file) is left out here too.
  for (int k = 0; k < count; ++k)
    if (special_file_kind((std::string(usm_dir) + usm_names[k]).c_str()).empty())
      store(k, USM::FileData{});
  const std::vector<std::string> items = usm_items(usm);
  const std::vector<int> flags = usm_query_flags(items, queries);
  std::set<std::string> wanted;
  for (size_t u : used_items(
           shard_of(options.all_pairs ? all_pairs(flags) : query_pairs(flags), options),
           items.size()))
    wanted.insert(items[u]);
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
  // The files are read and compressed by the workers; kept deflate states
  // are made here, one after the other, as each file is stored, and the
  // workers of the comparisons share them.  Only the queries keep one: a few
  // compressions here that save a quarter of every pair's work.
  usm.keeps_state = [&queries, &run](const std::string& name) {
    return !run.options.all_pairs && iComp(name, queries) == 1;
  };
  auto visit = [&](int count, const std::function<USM::FileData(int)>& read,
                   const std::function<void(int, USM::FileData)>& store) {
    const std::vector<size_t> files =
        run.sharded() ? usm_shard_files(usm, usm_dir, count, usm_names, store, queries, run.options)
                      : all_items(static_cast<size_t>(count));
    PhaseWork work;
    work.run = [&](size_t k) {
      USM::FileData data = read(static_cast<int>(files[k]));
      if (!data.skipped) data.size = usm.compressed_size(data);
      std::string bytes;
      put_value(bytes, data.skipped);
      put_value(bytes, data.size);
      put_value(bytes, data.residues);
      put_value<uint64_t>(bytes, data.tokens.size());
      put_text(bytes, data.tokens.text());
      put_text(bytes, data.map_text);
      return bytes;
    };
    work.deliver = [&](size_t k, const std::string& printed, const std::string& result) {
      write_printed(printed);
      Unpacker in(result);
      USM::FileData data;
      data.skipped = in.value<bool>();
      data.size = in.value<int>();
      data.residues = in.value<int>();
      const uint64_t tokens = in.value<uint64_t>();
      data.tokens = TokenList::from_text(in.text(), tokens);
      data.map_text = in.text();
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
  // Each file's reading problem is said once, whichever worker meets it.
  if (run.workers > 1) share_file_reports();
  RunOutputs outputs(options);
  auto pair_list = [&](const std::vector<int>& flag) {
    return shard_of(options.all_pairs ? all_pairs(flag) : query_pairs(flag), options);
  };
  const bool with_alignment = !options.alignments_path.empty();
  std::cout << "reading params" << std::endl;
  char* db_tmp_path = nullptr;
  setText(&db_tmp_path, options.scratch_dir.c_str());
  char* dataset_dir = directory_text(options.dataset_dir.c_str());
  char* usm_dir = directory_text(options.usm_dir.c_str());
  std::printf("db_tmp_path: %s\n", options.scratch_dir.c_str());
  std::fflush(stdout);
  check_scratch(db_tmp_path, dataset_dir, usm_dir);
  lock_scratch(db_tmp_path, options.reuse_scratch);

  auto queries = std::make_unique<std::set<std::string>>();
  // Every pair is compared without queries: the list is not read.
  if (!options.all_pairs) {
    const std::string bad_list = read_name_list(options.query_list.c_str(), *queries);
    if (!bad_list.empty())
      fatal("kestrel: %s: not a query list: %s\n", options.query_list.c_str(), bad_list.c_str());
  }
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
  if (options.join_chain_breaks)
    join_chain_breaks(dataset_dir, dataset.data(), n, db_tmp_path, records.data());
  print_duration("CE data load time: ", start, wall_now());

  std::cout << "loading TMalign data" << std::endl;
  start = wall_now();
  load_tmalign(run, dataset_dir, dataset.data(), n);
  print_duration("TMalign data load time: ", start, wall_now());
  std::vector<std::string> ce_notes(static_cast<size_t>(n));
  if (!options.tsv_path.empty())
    for (int k = 0; k < n; ++k)
      if (records[k].name && records[k].length < tm_dataset().chain(static_cast<size_t>(k)).length)
        ce_notes[k] = chain_break_note(db_tmp_path, dataset[k], records[k]);

  std::cout << "loading USM data" << std::endl;
  start = wall_now();
  auto usm = std::make_unique<USM>();
  if (options.usm_input == "contact-map") usm->input = UsmInput::kContactMap;
  usm->contact_map_dir = options.write_contact_maps;
  load_usm(run, *usm, usm_dir, usm_names.data(), m, *queries);
  print_duration("USM data load time: ", start, wall_now());

  start = wall_now();
  std::cout << "calculating pairwise distances" << std::endl;
  {
    const std::vector<std::string> items = usm_items(*usm);
    compare_pairs(
        run, outputs, "USM", pair_list(usm_query_flags(items, *queries)),
        [&](const PairJob& job) { return compare_usm(*usm, items[job.i], items[job.j]); },
        [&](int k) { return items[k]; });
  }
  std::cout << "done calculating pairwise distances" << std::endl;
  std::printf("USM Total time (msec): %ld\n", elapsed_msec(start, wall_now()));
  std::fflush(stdout);

  // A record whose chain was not found takes part in no CE comparison;
  // TM-align's own reading decides which files it compares.
  std::vector<int> query(static_cast<size_t>(n), 0);
  for (int k = 0; k < n; ++k) query[k] = records[k].name ? isQuery(records[k].name, *queries) : -1;
  const std::vector<PairJob> pairs = pair_list(query);
  const TmStructures tm_items =
      tm_structures(n, dataset.data(), records.data(), *queries);

  start = wall_now();
  {
    TmPairBuffers tm;
    compare_pairs(
        run, outputs, "TM-align", pair_list(tm_items.flags),
        [&](const PairJob& job) { return tm.compare(job, tm_items.names, with_alignment); },
        [&](int k) { return tm_items.names[k]; });
  }
  std::printf("TMalign Total time (msec): %ld\n", elapsed_msec(start, wall_now()));
  std::fflush(stdout);

  start = wall_now();
  compare_pairs(
      run, outputs, "CE", pairs,
      [&](const PairJob& job) {
        return compare_ce_or_skip(records[job.i], records[job.j], with_alignment,
                                  ce_notes[job.i], ce_notes[job.j]);
      },
      [&](int k) { return std::string(records[k].name); });
  std::printf("CE Total time (msec): %ld\n", elapsed_msec(start, wall_now()));
  std::fflush(stdout);

  usm.reset();
  ce.reset();
  queries.reset();
  outputs.close();
}
