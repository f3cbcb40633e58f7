// The code paths the fuzz targets drive, shared with the regression tests
// that replay saved inputs, so that a replay takes exactly the road the
// fuzzer took.
//
// Damaged database files and some hostile PDB texts end the process on
// purpose (a message on standard output or standard error, exit status 1).
// libFuzzer takes any exit() for a crash, so those paths run first in a
// forked child: run_in_child() tells a deliberate exit(1) apart from a
// sanitizer report, a signal or a hang.  An input the child survives is
// then run again in the fuzzer's own process, where coverage is counted and
// the leak and memory limits apply.
#ifndef KESTREL_FUZZ_FUZZ_TARGETS_H
#define KESTREL_FUZZ_FUZZ_TARGETS_H

#include <signal.h>
#include <stdlib.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iostream>
#include <memory>
#include <set>
#include <sstream>
#include <stdexcept>
#include <string>
#include <vector>

#include "db/cairn.h"
#include "loader/tlpdb.h"
#include "tmalign/tmalign.h"
#include "usm/contact_map.h"
#include "usm/primed_deflate.h"
#include "usm/usm.h"

namespace kestrel_fuzz {

// Status a child reports when the code under test called exit(1); chosen
// apart from the sanitizers' own exit status 1.
constexpr int kChildFatal = 101;
// Any other exit() status inside the code under test.
constexpr int kChildOtherExit = 102;
// A child still running after this long counts as a hang.
constexpr unsigned kChildSeconds = 8;

// One temporary directory per process (fuzz workers and test processes
// never share files), removed at a normal end of the process.  A fuzzer
// stopped by its time limit skips the exit handlers, so scripts/fuzz.sh
// puts these directories under KESTREL_FUZZ_TMP and removes that at the end.
inline const std::string& work_dir() {
  // Never destroyed: the removal at exit runs after static destructors.
  static const std::string* dir = [] {
    const char* base = std::getenv("KESTREL_FUZZ_TMP");
    std::filesystem::path root = base != nullptr && *base != '\0' ? std::filesystem::path(base)
                                                                   : std::filesystem::temp_directory_path();
    std::string pattern = (root / "kestrel_fuzz_XXXXXX").string();
    std::vector<char> buffer(pattern.begin(), pattern.end());
    buffer.push_back('\0');
    if (mkdtemp(buffer.data()) == nullptr) {
      std::perror("kestrel_fuzz: mkdtemp");
      std::abort();
    }
    std::atexit([] {
      std::error_code ignored;
      std::filesystem::remove_all(work_dir(), ignored);
    });
    return new std::string(buffer.data());
  }();
  return *dir;
}

inline void write_bytes(const std::string& path, const uint8_t* data, size_t size) {
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out.write(reinterpret_cast<const char*>(data), static_cast<std::streamsize>(size));
}

inline void fresh_dir(const std::string& path) {
  std::error_code ignored;
  std::filesystem::remove_all(path, ignored);
  std::filesystem::create_directories(path);
}

enum class Outcome { kClean, kFatal, kCrash };

struct ChildRun {
  Outcome outcome = Outcome::kCrash;
  std::string output;  // standard output and standard error of the child
  std::string why;     // for kCrash: what went wrong
};

// True when the last line of text begins with one of prefixes.
inline bool last_line_starts_with(const std::string& text, const std::vector<std::string>& prefixes) {
  std::string trimmed = text;
  while (!trimmed.empty() && trimmed.back() == '\n') trimmed.pop_back();
  size_t cut = trimmed.rfind('\n');
  std::string last = cut == std::string::npos ? trimmed : trimmed.substr(cut + 1);
  for (const std::string& p : prefixes) {
    if (last.compare(0, p.size(), p) == 0) return true;
  }
  return false;
}

// Runs body in a forked child.  kFatal needs exit status 1 and a last output
// line that begins with one of the documented message prefixes.
inline ChildRun run_in_child(const std::function<void()>& body,
                             const std::vector<std::string>& fatal_prefixes) {
  ChildRun run;
  std::fflush(nullptr);
  std::cout.flush();
  int pipe_fds[2];
  if (pipe(pipe_fds) != 0) {
    run.why = "pipe failed";
    return run;
  }
  pid_t pid = fork();
  if (pid < 0) {
    run.why = "fork failed";
    close(pipe_fds[0]);
    close(pipe_fds[1]);
    return run;
  }
  if (pid == 0) {
    close(pipe_fds[0]);
    dup2(pipe_fds[1], 1);
    dup2(pipe_fds[1], 2);
    close(pipe_fds[1]);
    // The fuzzer's own SIGALRM handler (its -timeout) would swallow ours.
    signal(SIGALRM, SIG_DFL);
    alarm(kChildSeconds);
    // Registered last, so it runs before any handler of the fuzzer or the
    // test framework, and keeps them from reporting the exit themselves.
    on_exit(
        [](int status, void*) {
          std::fflush(nullptr);
          _exit(status == 1 ? kChildFatal : kChildOtherExit);
        },
        nullptr);
    body();
    std::fflush(nullptr);
    std::cout.flush();
    _exit(0);
  }
  close(pipe_fds[1]);
  char chunk[4096];
  ssize_t got;
  while ((got = read(pipe_fds[0], chunk, sizeof chunk)) > 0 || (got < 0 && errno == EINTR)) {
    if (got > 0) run.output.append(chunk, static_cast<size_t>(got));
  }
  close(pipe_fds[0]);
  int status = 0;
  while (waitpid(pid, &status, 0) < 0) {
    if (errno != EINTR) {
      run.why = "waitpid failed";
      return run;
    }
  }
  if (WIFSIGNALED(status)) {
    run.why = WTERMSIG(status) == SIGALRM ? "child hung" : "child killed by signal " + std::to_string(WTERMSIG(status));
  } else if (WEXITSTATUS(status) == 0) {
    run.outcome = Outcome::kClean;
  } else if (WEXITSTATUS(status) == kChildFatal) {
    if (last_line_starts_with(run.output, fatal_prefixes)) run.outcome = Outcome::kFatal;
    else run.why = "exit(1) without a known message";
  } else if (WEXITSTATUS(status) == kChildOtherExit) {
    run.why = "exit with a status other than 1";
  } else {
    run.why = "child ended with status " + std::to_string(WEXITSTATUS(status)) + " (sanitizer report?)";
  }
  return run;
}

// Messages of the database engine's fatal conditions.
inline const std::vector<std::string>& db_fatal_prefixes() {
  static const std::vector<std::string> prefixes = {"Property::", "Collection::", "DB::"};
  return prefixes;
}

// ---- Target: PDB text through a scratch load into a fresh database.
inline void load_pdb_scratch(const uint8_t* data, size_t size) {
  const std::string pdb = work_dir() + "/input.pdb";
  const std::string dbdir = work_dir() + "/scratch_db";
  write_bytes(pdb, data, size);
  fresh_dir(dbdir);
  std::string mode = "scratch";
  std::string program = "folio";
  std::vector<char*> argv = {&program[0], &mode[0], const_cast<char*>(dbdir.c_str()),
                             const_cast<char*>(pdb.c_str()), nullptr};
  alt_entry(4, argv.data());
}

// ---- Target: the TM-align CA reader.  The blocks are exactly as large as
// the dataset tables give one structure, so a write past them is caught.
inline int read_ca_trace(const uint8_t* data, size_t size) {
  const std::string path = work_dir() + "/input_ca.pdb";
  write_bytes(path, data, size);
  std::vector<float> coords(kTmMaxResidues * 3);
  std::vector<char> names(kTmMaxResidues * 3);
  std::vector<int> numbers(kTmMaxResidues);
  int n = tmalign_read_pdb_structure(path.c_str(), coords.data(), names.data(), numbers.data());
  if (n < 0 || n > kTmMaxResidues) std::abort();
  // Reads every stored slot, so an uninitialised or short store is seen by
  // the sanitizers rather than hidden.
  volatile float sum = 0;
  for (int k = 0; k < 3 * n; ++k) sum = sum + coords[static_cast<size_t>(k)] + names[static_cast<size_t>(k)];
  for (int k = 0; k < n; ++k) sum = sum + static_cast<float>(numbers[static_cast<size_t>(k)]);
  return n;
}

// ---- Target: two CA traces (the input's halves) compared as the runner
// compares a TM-align pair.
inline ClientToMasterTransferBlock compare_ca_traces(const uint8_t* data, size_t size) {
  const size_t half = size / 2;
  std::vector<float> coords[2];
  std::vector<char> names[2];
  std::vector<int> numbers[2];
  int lengths[2];
  for (int s = 0; s < 2; ++s) {
    coords[s].assign(kTmMaxResidues * 3, 0.f);
    names[s].assign(kTmMaxResidues * 3, 0);
    numbers[s].assign(kTmMaxResidues, 0);
    const std::string path = work_dir() + "/pair_" + std::to_string(s) + ".pdb";
    if (s == 0) write_bytes(path, data, half);
    else write_bytes(path, data + half, size - half);
    lengths[s] = tmalign_read_pdb_structure(path.c_str(), coords[s].data(), names[s].data(), numbers[s].data());
  }
  auto backbone = std::make_unique<Backbone>();
  std::copy(coords[0].begin(), coords[0].end(), backbone->xyz);
  std::copy(coords[1].begin(), coords[1].end(), backbone->xyz + 3 * kTmMaxResidues);
  ClientToMasterTransferBlock result{};
  main_process(names[0].data(), names[1].data(), &result, backbone.get(), numbers[0].data(), numbers[1].data(),
               lengths[0], lengths[1]);
  return result;
}

template <typename T>
inline void touch(const T* a, int n) {
  volatile double sum = 0;
  for (int k = 0; k < n; ++k) sum = sum + static_cast<double>(a[k]);
}

template <typename T, typename Read, typename ReadN>
inline void read_items(Property& p, Read read, ReadN read_n) {
  for (int i = 0; i < p.count; ++i) {
    int n = -1;
    T* borrowed = (p.*read_n)(i, n, 0);
    if (n != p.getItemSize(i)) std::abort();
    touch(borrowed, n);
    T* owned = (p.*read_n)(i, n, 1);
    touch(owned, n);
    delete[] owned;
    touch((p.*read)(i, 0), n);
  }
}

template <typename T, typename ReadN>
inline void append_one(Property& p, ReadN read_n) {
  const int n = p.size > 0 ? p.size : 3;
  if (n > 4096) return;  // a hostile fixed size would only make a large item
  std::vector<T> item(static_cast<size_t>(n), static_cast<T>(7));
  p.addItem(item.data(), n);
  int got = -1;
  T* back = (p.*read_n)(p.count - 1, got, 1);
  if (got != n) std::abort();
  touch(back, got);
  delete[] back;
}

inline void append_and_reread(Property& p) {
  switch (p.type) {
    case DT_CHAR: append_one<char>(p, &Property::item1n); break;
    case DT_INT2: append_one<short>(p, &Property::item2n); break;
    case DT_INT4: append_one<int>(p, &Property::item4n); break;
    case DT_FLOAT: append_one<float>(p, &Property::itemfn); break;
    case DT_DOUBLE: append_one<double>(p, &Property::itemdn); break;
    default: break;
  }
}

// ---- Target: a property file opened in each access mode, every item read
// with its type's family, and the searches on the in-memory forms.
inline void read_property_file(const uint8_t* data, size_t size, int load_in_memory) {
  const std::string dir = work_dir() + "/prop_db";
  fresh_dir(dir);
  write_bytes(dir + "/fz.enp", data, size);
  DB db(dir.c_str());
  Property p(&db);
  p.open("fz.enp", load_in_memory, &db, 1000);
  switch (p.type) {
    case DT_CHAR: read_items<char>(p, &Property::item1, &Property::item1n); break;
    case DT_INT2: read_items<short>(p, &Property::item2, &Property::item2n); break;
    case DT_INT4:
      read_items<int>(p, &Property::item4, &Property::item4n);
      break;
    case DT_FLOAT: read_items<float>(p, &Property::itemf, &Property::itemfn); break;
    case DT_DOUBLE: read_items<double>(p, &Property::itemd, &Property::itemdn); break;
    default: break;
  }
  // An update appends to the files of an existing database: one item of
  // the property's own type, read back, written out at close.
  append_and_reread(p);
  if (p.load_in_memory == 0) return;
  if (p.type == DT_CHAR) {
    p.find("A", 0);
    p.find("", 1);
    int pos = 0;
    int mode = 0;
    while (p.find("A", 0, pos, mode) >= 0) {
    }
  }
  if (p.size == 1) {
    int mode = 0;
    if (p.type == DT_FLOAT) {
      while (p.find(0.0f, 1.0f, mode) >= 0) {
      }
    } else if (p.type == DT_CHAR || p.type == DT_INT2 || p.type == DT_INT4) {
      while (p.find(0, -1, mode) >= 0) {
      }
    }
  }
}

// ---- Target: the same bytes as a collection, every row and element read.
inline void read_collection_file(const uint8_t* data, size_t size, int load_in_memory) {
  const std::string dir = work_dir() + "/col_db";
  fresh_dir(dir);
  write_bytes(dir + "/fz.col", data, size);
  DB db(dir.c_str());
  Collection c(&db);
  c.open("fz.col", load_in_memory, &db, 1000);
  for (int row = 0; row < c.count; ++row) {
    int n = -1;
    if (c.type == DT_INT2) {
      touch(c.item2n(row, n), n);
      for (int col = 0; col < n; ++col) c.itemValue2(row, col);
    } else if (c.type == DT_INT4) {
      touch(c.item4n(row, n), n);
      for (int col = 0; col < n; ++col) c.itemValue4(row, col);
    } else {
      continue;
    }
    for (int col = 0; col < n; ++col) c.itemValue(row, col);
  }
  // Rows grow only in memory; the close writes the collection back.
  if (c.load_in_memory && c.count > 0) {
    int values[2] = {5, 9};
    short shorts[2] = {5, 9};
    if (c.type == DT_INT4) {
      c.add(c.count - 1, 3);
      c.add(0, values, 2);
    } else if (c.type == DT_INT2) {
      c.add(c.count - 1, static_cast<short>(3));
      c.add(0, shorts, 2);
    }
  }
}

// The property reader in its three modes, then the collection reader in
// its two, each reader in its own guarded run (the header checks do not
// depend on the mode, so a fatal header ends all modes alike).
struct DbRuns {
  ChildRun property;
  ChildRun collection;
};

inline DbRuns read_db_files_guarded(const uint8_t* data, size_t size, bool rerun_in_process) {
  auto as_property = [&] {
    read_property_file(data, size, -1);
    read_property_file(data, size, 0);
    read_property_file(data, size, 1);
  };
  auto as_collection = [&] {
    read_collection_file(data, size, 1);
    read_collection_file(data, size, 0);
  };
  DbRuns runs;
  runs.property = run_in_child(as_property, db_fatal_prefixes());
  if (runs.property.outcome == Outcome::kClean && rerun_in_process) as_property();
  runs.collection = run_in_child(as_collection, db_fatal_prefixes());
  if (runs.collection.outcome == Outcome::kClean && rerun_in_process) as_collection();
  return runs;
}

// Messages the scratch load may end with on a hostile PDB text.
inline const std::vector<std::string>& loader_fatal_prefixes() {
  static const std::vector<std::string> prefixes = {"Property::",    "Collection::", "DB::",
                                                   "Molecule",      "Connectivity::", "Tlpdb::",
                                                   "DB locked by ", "Error opening logfile!"};
  return prefixes;
}

inline ChildRun load_pdb_guarded(const uint8_t* data, size_t size, bool rerun_in_process) {
  auto body = [&] { load_pdb_scratch(data, size); };
  ChildRun run = run_in_child(body, loader_fatal_prefixes());
  if (run.outcome == Outcome::kClean && rerun_in_process) body();
  return run;
}

// For the fuzz targets: a guarded run that went wrong becomes a crash of
// the fuzzer's own process, which saves the input.
inline void abort_on_crash(const ChildRun& run) {
  if (run.outcome != Outcome::kCrash) return;
  std::fprintf(stderr, "kestrel_fuzz: %s\n--- output of the child ---\n%s\n---\n", run.why.c_str(),
               run.output.c_str());
  std::abort();
}

// ---- Target: USM tokens, their compressed size, and the distance of the
// input's first half with its second half; a kept deflate state; the input
// read for its contact map as PDB and as mmCIF.
inline double usm_distance(const uint8_t* data, size_t size) {
  std::string text(reinterpret_cast<const char*>(data), size);
  auto tokens_of = [](const std::string& s) {
    std::istringstream in(s);
    std::vector<std::string> tokens;
    std::string token;
    while (in >> token) tokens.push_back(token);
    return tokens;
  };
  std::vector<std::string> all = tokens_of(text);
  int whole = compressIt(all);
  std::vector<std::string> x = tokens_of(text.substr(0, size / 2));
  std::vector<std::string> y = tokens_of(text.substr(size / 2));
  int size_x = compressIt(x);
  int size_y = compressIt(y);
  if (whole < 18 || size_x < 18 || size_y < 18) std::abort();  // a gzip member is at least 18 bytes
  USM usm;
  double d = usm.calculate_pairwise_distances(size_x, size_y, x, y);

  // The loading path reads the same bytes from a file.
  const std::string dir = work_dir() + "/";
  write_bytes(dir + "usm_input", data, size);
  std::string name = "usm_input";
  char* names[] = {&name[0]};
  std::streambuf* saved = std::cout.rdbuf(nullptr);  // its two progress lines
  usm.load_data(1, dir.c_str(), names);
  std::cout.rdbuf(saved);
  std::cout.clear();
  if (usm.compressed_sizes[name] != whole || usm.structure_tokens[name] != all) std::abort();

  // A kept deflate state continued with the second half gives the length of
  // the two halves compressed together.
  const std::string first = text.substr(0, size / 2), second = text.substr(size / 2);
  if (PrimedDeflate(first).gzip_length_with(second) != compressIt(std::vector<std::string>{text}))
    std::abort();

  // The input as a structure of either format: one map line per residue.
  auto check_map = [](const std::vector<CaPosition>& trace) {
    std::string map = contact_map_text(trace);
    if (static_cast<size_t>(std::count(map.begin(), map.end(), '\n')) != trace.size())
      std::abort();
  };
  std::istringstream pdb(text);
  check_map(read_pdb_ca_trace(pdb));
  try {
    check_map(read_cif_ca_trace(text, "input"));
  } catch (const std::runtime_error&) {
    // not CIF: reported as unreadable by the caller
  }
  return d;
}

}  // namespace kestrel_fuzz

#endif
