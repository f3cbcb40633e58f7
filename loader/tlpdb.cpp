#include "loader/tlpdb.h"

#include <dirent.h>
#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/time.h>
#include <unistd.h>

#include <cctype>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <filesystem>
#include <memory>
#include <string>
#include <unordered_set>
#include <vector>

#include "base/miscutil.h"
#include "db/cairn.h"
#include "db/files.h"
#include "features/folio_df.h"
#include "loader/dictionary.h"
#include "loader/entry_layout.h"
#include "loader/molecule.h"
#include "loader/tlpdb_swap.h"

namespace fs = std::filesystem;

namespace {

// Installation settings: where update looks for PDB files and which
// database it maintains when the caller names none.
#ifndef KESTREL_DEFAULT_SOURCE_DIR
#define KESTREL_DEFAULT_SOURCE_DIR "/var/lib/kestrel/pdb"
#endif

const char kLogName[] = "folio_log";
const char kDefaultPattern[] = "pdb*.ent";
// Names the archive mirror gives compressed files, taken with the default
// pattern: pdb1abc.ent.gz (PDB) and 1abc.cif.gz (mmCIF).
const char* const kCompressedPatterns[] = {"*.ent.gz", "*.cif.gz"};
const char kLockedMessage[] = "DB locked by %d\n";
const char kLogError[] = "Error opening logfile!";

std::string with_slash(const std::string& dir) {
  if (!dir.empty() && dir.back() == '/') return dir;
  return dir + "/";
}

// "%D %T" in local time.
std::string local_stamp() {
  std::time_t now = std::time(nullptr);
  std::tm local{};
  localtime_r(&now, &local);
  char text[64];
  std::strftime(text, sizeof text, "%D %T", &local);
  return text;
}

// The live database's lock, set free again when the process ends by a
// fatal condition of any module or by SIGINT, SIGTERM or SIGHUP.  It is
// written with plain system calls (async-signal-safe) so that the exit path
// cannot fail into another fatal message, and only while it still holds
// this process's id: once the new copy is in place the live lock item is
// the copy's, already free.
struct LiveLock {
  std::string file;  // full path of the lock item; not changed while held
  int pid = 0;
  volatile sig_atomic_t held = 0;
};

LiveLock& live_lock() {
  static LiveLock lock;
  return lock;
}

void write_lock_file(const char* file, int expected, int value) {
  int fd = ::open(file, O_RDWR);
  if (fd < 0) return;
  int header[8];
  if (::pread(fd, header, sizeof header, 0) == static_cast<ssize_t>(sizeof header) &&
      header[0] >= 1) {
    int held = 0;
    if (::pread(fd, &held, sizeof held, header[4]) == static_cast<ssize_t>(sizeof held) &&
        held == expected) {
      if (::pwrite(fd, &value, sizeof value, header[4]) != static_cast<ssize_t>(sizeof value)) {
        // Nothing more can be done on the way out.
      }
    }
  }
  ::close(fd);
}

void release_live_lock_at_exit() {
  LiveLock& lock = live_lock();
  if (!lock.held) return;
  lock.held = 0;
  write_lock_file(lock.file.c_str(), lock.pid, -1);
}

extern "C" void release_live_lock_on_signal(int sig) {
  LiveLock& lock = live_lock();
  if (lock.held) {
    lock.held = 0;
    write_lock_file(lock.file.c_str(), lock.pid, -1);
  }
  // Ends the process as the signal would have.
  ::signal(sig, SIG_DFL);
  ::raise(sig);
}

void hold_live_lock(const std::string& file) {
  static bool registered = false;
  if (!registered) {
    // The record must outlive the handler: constructed first, it is
    // destroyed after the handler has run.
    live_lock();
    std::atexit(release_live_lock_at_exit);
    registered = true;
  }
  for (int sig : {SIGINT, SIGTERM, SIGHUP}) {
    struct sigaction action {};
    action.sa_handler = release_live_lock_on_signal;
    sigemptyset(&action.sa_mask);
    // A signal the caller chose to ignore stays ignored.
    struct sigaction old {};
    if (::sigaction(sig, nullptr, &old) == 0 && old.sa_handler == SIG_IGN) continue;
    ::sigaction(sig, &action, nullptr);
  }
  live_lock().held = 0;
  live_lock().file = file;
  live_lock().pid = static_cast<int>(getpid());
  live_lock().held = 1;
}

void forget_live_lock() { live_lock().held = 0; }

// Whether the process that wrote its id into a lock item still runs.  An
// id that cannot be a process's (0, negative, this process's own) never
// holds a lock.
bool holder_runs(int pid) {
  if (pid <= 0 || pid == static_cast<int>(getpid())) return false;
  if (::kill(static_cast<pid_t>(pid), 0) != 0 && errno != EPERM) return false;
  // A killed process stays a zombie until its parent collects it; it runs
  // no more.  The state follows the last ')' of /proc/PID/stat.
  std::FILE* stat_file = std::fopen(("/proc/" + std::to_string(pid) + "/stat").c_str(), "r");
  if (stat_file == nullptr) return true;
  char line[512];
  size_t n = std::fread(line, 1, sizeof line - 1, stat_file);
  std::fclose(stat_file);
  line[n] = '\0';
  const char* end = std::strrchr(line, ')');
  return end == nullptr || end[1] != ' ' || (end[2] != 'Z' && end[2] != 'X');
}

std::string lowercase(std::string s) {
  for (char& c : s) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return s;
}

// A path without its trailing slashes ("/" stays "/").
std::string trim_slashes(std::string path) {
  while (path.size() > 1 && path.back() == '/') path.pop_back();
  return path;
}

// True when path names inner itself or a directory below it (after
// resolving links and dot components, also of paths that do not exist yet).
bool within(const std::string& path, const std::string& inner) {
  std::error_code ec;
  fs::path outer_real = fs::weakly_canonical(fs::absolute(path, ec), ec);
  fs::path inner_real = fs::weakly_canonical(fs::absolute(inner, ec), ec);
  auto outer_end = outer_real.end();
  if (!outer_real.empty() && outer_real.filename().empty()) --outer_end;  // a trailing "/"
  auto at = std::mismatch(outer_real.begin(), outer_end, inner_real.begin(), inner_real.end());
  return at.first == outer_end;
}

}  // namespace

Tlpdb::Tlpdb()
    : dictionary(nullptr),
      molecule(nullptr),
      db(new DB(nullptr)),
      sourceDir(KESTREL_DEFAULT_SOURCE_DIR),
      filePattern(kDefaultPattern),
      dbPath(with_slash(KESTREL_DEFAULT_DB_DIR)),
      nLoad(0),
      nKnownIds(0),
      skipKnown(0),
      appendMode(0),
      logMode(0),
      allModels(0),
      fixedId(0),
      fixedIdCode{'U', 'S', 'R', '1', '\0'} {}

Tlpdb::~Tlpdb() {
  destroyLoaders();
  delete db;
}

void Tlpdb::destroyLoaders() {
  // The molecule's and the dictionary's property files reach the disk here.
  delete molecule;
  molecule = nullptr;
  delete dictionary;
  dictionary = nullptr;
}

int Tlpdb::readLock() {
  Property lock(dbfile::kLockPidMisc, db);
  if (lock.count < 1) return -1;
  return lock.item4(0, 0)[0];
}

void Tlpdb::writeLock(int pid) {
  Property lock(dbfile::kLockPidMisc, db);
  if (lock.count < 1)
    lock.addItem(pid);
  else
    lock.setItem(0, pid);
  lock.saveHeader(0);
}

void Tlpdb::appendLog(const std::string& text) {
  std::FILE* log = std::fopen(logPath.c_str(), "a");
  if (log == nullptr) fatal("%s", kLogError);
  std::fputs(text.c_str(), log);
  std::fclose(log);
}

void Tlpdb::createProperties() {
  for (const PropertyListEntry* row = createPropertiesList; row->name != nullptr; ++row) {
    if (!row->enabled) continue;
    if (row->kind == 1) {
      Collection c(db);
      c.create(row->name, row->type, row->size, db);
    } else {
      Property p(db);
      p.create(row->name, row->type, row->size, row->load_in_memory, db, 1000);
    }
  }
  // A fresh database starts its entry-to-chain links with the item 0.
  for (const char* name : {dbfile::kIEnpCom, dbfile::kIEncCom}) {
    Property p(name, db);
    p.addItem(0);
  }
}

void Tlpdb::load() {
  db->setPath(dbPath.c_str());
  db->setDefault();
  if (!appendMode) {
    createProperties();
    Property fresh(dbfile::kLockPidMisc, db);
    fresh.addItem(-1);
  }

  {
    int holder = readLock();
    if (holder != -1) fatal(kLockedMessage, holder);
    writeLock(static_cast<int>(getpid()));
  }

  if (dictionary == nullptr) dictionary = new Connectivity();
  if (molecule == nullptr) molecule = new Molecule(dictionary, this);
  if (fixedId) std::memcpy(molecule->entryId, fixedIdCode, sizeof fixedIdCode);
  dictionary->read();

  int shown = 1;
  long total_msec = 0;
  for (const std::string& path : loadList) {
    WallTime start = wall_now();
    if (logMode) {
      appendLog(local_stamp() + " Loading " + path);
    } else {
      std::printf("Processing [%d] %s", shown, path.c_str());
      std::fflush(stdout);
    }
    int r = molecule->makeMolecule(path.c_str());
    if (r != 0) {
      std::fprintf(stderr, "Error %d in making [%d]: %s\n", r, shown, path.c_str());
      if (logMode) appendLog(" - failed!\n");
      continue;
    }
    if (logMode) {
      appendLog("\n");
    } else {
      std::printf(" * WRITING DB *");
      std::fflush(stdout);
    }
    molecule->writeDB();
    if (!logMode) {
      long msec = elapsed_msec(start, wall_now());
      total_msec += msec;
      std::printf(" %2lds (%lds)\n", msec / 1000, total_msec / 1000);
    }
    ++shown;
  }

  destroyLoaders();
  db->setDefault();
  writeLock(-1);
}

void Tlpdb::scratch(int argc, char** argv) {
  if (argc < 4) fatal_stderr("folio: scratch: needs a database directory and a PDB file\n");
  logMode = 1;
  appendMode = argc > 5 ? 1 : 0;
  fixedId = 1;
  db->setPath(argv[2]);
  dbPath = with_slash(argv[2]);
  logPath = dbPath + kLogName;
  loadList.assign(1, argv[3]);
  nLoad = 1;
  std::memcpy(fixedIdCode, "USR1", 5);
  if (argc != 4) {
    std::memset(fixedIdCode, 0, sizeof fixedIdCode);
    std::strncpy(fixedIdCode, argv[4], 4);
  }
  load();
  int entries = 0;
  {
    Property ids(dbfile::kIdCom, db);
    entries = ids.count;
  }
  DF::assignDF(dbPath.c_str(), 0, entries, 1);
}

namespace {

bool is_selected(const std::string& name, const char* pattern) {
  if (file_cmp(name.c_str(), pattern) == 0) return true;
  if (std::strcmp(pattern, kDefaultPattern) != 0) return false;
  for (const char* compressed : kCompressedPatterns)
    if (file_cmp(name.c_str(), compressed) == 0) return true;
  return false;
}

// The directories from the search's start down to the one being listed, by
// device and inode: a link back to one of them is a loop.
using DirChain = std::vector<std::pair<dev_t, ino_t>>;

bool on_chain(const DirChain& chain, const struct stat& st) {
  for (const auto& dir : chain)
    if (dir.first == st.st_dev && dir.second == st.st_ino) return true;
  return false;
}

enum class EntryKind { kFile, kDirectory, kOther, kSkipped };

int find_files_below(Tlpdb& loader, const std::string& dir, const char* pattern, int collect,
                     DirChain& chain) {
  DIR* listing = ::opendir(dir.c_str());
  if (listing == nullptr) fatal("stat failed on path '%s'\n", dir.c_str());
  struct stat here;
  if (::fstat(dirfd(listing), &here) == 0) chain.emplace_back(here.st_dev, here.st_ino);
  std::vector<std::string> names;
  while (dirent* entry = ::readdir(listing)) {
    if (std::strcmp(entry->d_name, ".") == 0 || std::strcmp(entry->d_name, "..") == 0) continue;
    names.emplace_back(entry->d_name);
  }
  ::closedir(listing);

  std::unordered_set<std::string> known;
  if (loader.skipKnown)
    for (const std::string& id : loader.knownIds) known.insert(lowercase(id));

  // Skipped entries are reported by the collecting pass only, once each.
  auto skip = [&](const std::string& path, const char* why) {
    if (collect) dbswap::note(path, why);
  };
  int found = 0;
  std::vector<EntryKind> kind(names.size(), EntryKind::kFile);
  for (size_t k = 0; k < names.size(); ++k) {
    std::string path = dir + "/" + names[k];
    struct stat st;
    if (::stat(path.c_str(), &st) != 0) {
      // A link that leads nowhere is left out; any other entry that cannot
      // be examined stops the search.
      int cause = errno;
      struct stat link;
      if ((cause == ENOENT || cause == ELOOP) && ::lstat(path.c_str(), &link) == 0 &&
          S_ISLNK(link.st_mode)) {
        skip(path, cause == ELOOP ? "link loop, skipped" : "dangling link, skipped");
        kind[k] = EntryKind::kSkipped;
        continue;
      }
      fatal("stat failed on path '%s'\n", path.c_str());
    }
    if (S_ISDIR(st.st_mode)) {
      if (on_chain(chain, st)) {
        skip(path, "link loop, skipped");
        kind[k] = EntryKind::kSkipped;
        continue;
      }
      kind[k] = EntryKind::kDirectory;
      found += find_files_below(loader, path, pattern, collect, chain);
    } else if (!S_ISREG(st.st_mode)) {
      kind[k] = EntryKind::kOther;
    }
  }
  for (size_t k = 0; k < names.size(); ++k) {
    const std::string& name = names[k];
    // A directory named like a PDB file is searched, never loaded.
    if (kind[k] == EntryKind::kDirectory || kind[k] == EntryKind::kSkipped ||
        !is_selected(name, pattern))
      continue;
    if (loader.skipKnown) {
      std::string lower = lowercase(name);
      bool skip_it = false;
      for (size_t p = 0; p + 4 <= lower.size() && !skip_it; ++p)
        skip_it = known.count(lower.substr(p, 4)) != 0;
      if (skip_it) continue;
    }
    // A device or a FIFO would never end or never come.
    if (kind[k] == EntryKind::kOther) {
      skip(dir + "/" + name, "not a regular file, skipped");
      continue;
    }
    ++found;
    if (collect) {
      loader.loadList.push_back(dir + (!dir.empty() && dir.back() == '/' ? "" : "/") + name);
      loader.nLoad = static_cast<int>(loader.loadList.size());
    }
  }
  if (!chain.empty()) chain.pop_back();
  return found;
}

// Refuses, before anything is touched, paths whose work would destroy one
// another: the working copy is removed and rebuilt, LIVE.bak is where the
// new copy is built, and the source files must not be part of either.
void check_update_paths(const std::string& live, const std::string& src, const std::string& work) {
  for (const std::string* path : {&live, &src, &work})
    if (path->empty()) dbswap::refuse(*path, "empty path");
  const std::string bak = dbswap::staging_path(live);
  if (within(work, live) || within(live, work))
    dbswap::refuse(work, "working directory overlaps the database " + live);
  if (within(work, bak) || within(bak, work))
    dbswap::refuse(work, "working directory overlaps " + bak + ", where the new copy is built");
  if (within(work, src) || within(src, work))
    dbswap::refuse(work, "working directory overlaps the source directory " + src);
  if (within(live, src) || within(bak, src))
    dbswap::refuse(src, "source directory lies inside the database " + live);
}

}  // namespace

int Tlpdb::findFiles(const std::string& dir, const char* pattern, int collect) {
  DirChain chain;
  return find_files_below(*this, dir, pattern, collect, chain);
}

void Tlpdb::takeLiveLock() {
  int holder = readLock();
  if (holder != -1) {
    if (holder_runs(holder)) fatal(kLockedMessage, holder);
    dbswap::note(trim_slashes(dbPath), "took over the lock of process " + std::to_string(holder) +
                                           ", which no longer runs");
  }
  writeLock(static_cast<int>(getpid()));
  hold_live_lock(dbPath + dbfile::kLockPidMisc);
}

void Tlpdb::update(int argc, char** argv) {
  if (argc < 5)
    fatal_stderr("folio: update: needs a database, a source directory and a working directory\n");
  const std::string live = trim_slashes(argv[2]);
  const std::string work = trim_slashes(argv[4]);
  check_update_paths(live, trim_slashes(argv[3]), work);

  // Whatever an interrupted swap left is looked at before the lock, which
  // a swap stopped at the wrong moment leaves without a live directory.
  auto find_trace = [&live] {
    dbswap::Trace found = dbswap::find_trace(live);
    if (found == dbswap::Trace::kForeign)
      dbswap::refuse(dbswap::staging_path(live),
                     "exists and is no copy left by an update; move it out of the way");
    return found;
  };
  dbswap::Trace trace = find_trace();
  struct stat st;
  if (trace == dbswap::Trace::kReady && ::lstat(live.c_str(), &st) != 0 && errno == ENOENT) {
    dbswap::repair(live, trace);
    trace = dbswap::Trace::kNone;
  }
  if (::lstat(live.c_str(), &st) == 0 && S_ISLNK(st.st_mode))
    dbswap::refuse(live, "is a symbolic link, not a database directory");

  db->setPath(argv[2]);
  db->setDefault();
  dbPath = with_slash(argv[2]);
  takeLiveLock();
  // Re-read under the lock: another update may have repaired it meanwhile.
  trace = find_trace();
  // A completed swap put the new copy's lock item in place, which holds the
  // interrupted process's id.
  if (dbswap::repair(live, trace)) {
    writeLock(static_cast<int>(getpid()));
    hold_live_lock(dbPath + dbfile::kLockPidMisc);
  }

  sourceDir = argv[3];
  logMode = 1;
  appendMode = 1;
  if (!db->testFile(dbfile::kIdCom))
    fatal_stderr("Could not check with db at %s - exiting!\n", dbPath.c_str());
  {
    Property ids(dbfile::kIdCom, 1, db);
    knownIds.clear();
    for (int e = 0; e < ids.count; ++e) knownIds.emplace_back(ids.item1(e, 0));
    nKnownIds = static_cast<int>(knownIds.size());
  }
  skipKnown = 1;

  int selected = findFiles(sourceDir, kDefaultPattern, 0);
  loadList.clear();
  loadList.reserve(static_cast<size_t>(selected));
  nLoad = 0;
  findFiles(sourceDir, filePattern.c_str(), 1);
  std::fprintf(stderr, "%d entries selected\n", nLoad);
  if (nLoad == 0) {
    writeLock(-1);
    forget_live_lock();
    return;
  }

  // The working copy: every change happens there, and the live database is
  // only replaced once loading and features have succeeded.
  std::error_code ec;
  fs::remove_all(work, ec);
  if (ec) {
    errno = ec.value();
    fatal_perror(("Tlpdb::update - can't remove " + work).c_str());
  }
  dbswap::copy_tree(live, work, false);
  db->setPath(work.c_str());
  dbPath = with_slash(work);
  logPath = dbPath + kLogName;
  writeLock(-1);  // the copy carries this process's id from the live lock

  if (dictionary == nullptr) dictionary = new Connectivity();
  if (molecule == nullptr) molecule = new Molecule(dictionary, this);
  int before = 0, after = 0;
  {
    Property ids(dbfile::kIdCom, db);
    before = ids.count;
  }
  load();
  {
    Property ids(dbfile::kIdCom, db);
    after = ids.count;
  }
  DF::assignDF(dbPath.c_str(), before, after, 1);
  db->setDefault();

  {
    std::FILE* log = std::fopen(logPath.c_str(), "a");
    if (log == nullptr) fatal("%s", kLogError);
    std::fprintf(log, "%s finished loading and df for %d-%d\n", local_stamp().c_str(), before + 1,
                 after);
    std::fclose(log);
  }

  // The new copy goes in locked by this process, so that no other update
  // starts before the old copy is gone; the lock is set free after that.
  writeLock(static_cast<int>(getpid()));
  dbswap::swap_in(live, work);
  writeLock(-1);
  db->setPath(argv[2]);
  writeLock(-1);
  forget_live_lock();
}

void alt_entry(int argc, char** argv) {
  if (argc < 2 || argv[1] == nullptr) return;
  Tlpdb loader;
  if (std::strcmp(argv[1], "update") == 0)
    loader.update(argc, argv);
  else if (std::strcmp(argv[1], "scratch") == 0)
    loader.scratch(argc, argv);
}
