#include "loader/tlpdb.h"

#include <dirent.h>
#include <fcntl.h>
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

#include "db/cairn.h"
#include "base/miscutil.h"
#include "features/folio_df.h"
#include "loader/dictionary.h"
#include "loader/entry_layout.h"
#include "loader/molecule.h"

namespace fs = std::filesystem;

namespace {

// Installation settings: where update looks for PDB files and which
// database it maintains when the caller names none.
#ifndef KESTREL_DEFAULT_SOURCE_DIR
#define KESTREL_DEFAULT_SOURCE_DIR "/var/lib/kestrel/pdb"
#endif

const char kLockItem[] = "lock_pid.misc";
const char kLogName[] = "folio_log";
const char kDefaultPattern[] = "pdb*.ent";
// Names the archive mirror gives compressed files, taken with the default
// pattern: pdb1abc.ent.gz (PDB) and 1abc.cif.gz (mmCIF).
const char* const kCompressedPatterns[] = {"*.ent.gz", "*.cif.gz"};
const char kLockedMessage[] = "DB locked by %d\n";
const char kLogError[] = "Error opening logfile!";

// Ends the process with status 1 after a message already printed on the
// error stream (or none).
[[noreturn]] void quit() {
  std::fflush(stderr);
  fatal("%s", "");
}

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
// fatal condition of any module before the working copy was swapped in.
// It is written with plain system calls so that the exit path cannot fail
// into another fatal message.
struct LiveLock {
  std::string file;  // full path of the lock item, empty when not held
  int pid = 0;
};

LiveLock& live_lock() {
  static LiveLock lock;
  return lock;
}

void write_lock_file(const std::string& file, int expected, int value) {
  int fd = ::open(file.c_str(), O_RDWR);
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
  if (lock.file.empty()) return;
  write_lock_file(lock.file, lock.pid, -1);
  lock.file.clear();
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
  live_lock().file = file;
  live_lock().pid = static_cast<int>(getpid());
}

void forget_live_lock() { live_lock().file.clear(); }

[[noreturn]] void fail_path(const char* what, const std::string& path) {
  std::string message = std::string("Tlpdb::update - ") + what + " " + path;
  fatal_perror(message.c_str());
}

// Copies one file's bytes, mode and times; an existing target is written over.
void copy_file_keep(const std::string& src, const std::string& dst, const struct stat& st) {
  int in = ::open(src.c_str(), O_RDONLY);
  if (in < 0) fail_path("can't read", src);
  int out = ::open(dst.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
  if (out < 0) fail_path("can't write", dst);
  std::vector<char> buffer(1 << 16);
  for (;;) {
    ssize_t n = ::read(in, buffer.data(), buffer.size());
    if (n < 0) {
      if (errno == EINTR) continue;
      fail_path("can't read", src);
    }
    if (n == 0) break;
    for (ssize_t done = 0; done < n;) {
      ssize_t w = ::write(out, buffer.data() + done, static_cast<size_t>(n - done));
      if (w < 0) {
        if (errno == EINTR) continue;
        fail_path("can't write", dst);
      }
      done += w;
    }
  }
  ::close(in);
  if (::fchmod(out, st.st_mode & 07777) != 0) fail_path("can't set the mode of", dst);
  struct timespec times[2] = {st.st_atim, st.st_mtim};
  if (::futimens(out, times) != 0) fail_path("can't set the times of", dst);
  if (::close(out) != 0) fail_path("can't write", dst);
}

// Recursive copy of src into dst (created when missing) keeping modes and
// times; symbolic links are copied as links.
void copy_tree(const std::string& src, const std::string& dst) {
  struct stat st;
  if (::lstat(src.c_str(), &st) != 0) fail_path("can't examine", src);
  if (S_ISLNK(st.st_mode)) {
    std::vector<char> target(static_cast<size_t>(st.st_size) + 2);
    ssize_t n = ::readlink(src.c_str(), target.data(), target.size() - 1);
    if (n < 0) fail_path("can't read the link", src);
    target[static_cast<size_t>(n)] = '\0';
    ::unlink(dst.c_str());
    if (::symlink(target.data(), dst.c_str()) != 0) fail_path("can't link", dst);
    struct timespec times[2] = {st.st_atim, st.st_mtim};
    ::utimensat(AT_FDCWD, dst.c_str(), times, AT_SYMLINK_NOFOLLOW);
    return;
  }
  if (!S_ISDIR(st.st_mode)) {
    copy_file_keep(src, dst, st);
    return;
  }
  if (::mkdir(dst.c_str(), 0700) != 0 && errno != EEXIST) fail_path("can't create", dst);
  DIR* dir = ::opendir(src.c_str());
  if (dir == nullptr) fail_path("can't list", src);
  std::vector<std::string> names;
  while (dirent* entry = ::readdir(dir)) {
    if (std::strcmp(entry->d_name, ".") == 0 || std::strcmp(entry->d_name, "..") == 0) continue;
    names.emplace_back(entry->d_name);
  }
  ::closedir(dir);
  for (const std::string& name : names) copy_tree(src + "/" + name, dst + "/" + name);
  // The directory's own times last, after its contents changed them.
  if (::chmod(dst.c_str(), st.st_mode & 07777) != 0) fail_path("can't set the mode of", dst);
  struct timespec times[2] = {st.st_atim, st.st_mtim};
  if (::utimensat(AT_FDCWD, dst.c_str(), times, 0) != 0) fail_path("can't set the times of", dst);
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
  Property lock(kLockItem, db);
  if (lock.count < 1) return -1;
  return lock.item4(0, 0)[0];
}

void Tlpdb::writeLock(int pid) {
  Property lock(kLockItem, db);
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
  for (const char* name : {"i_enp.com", "i_enc.com"}) {
    Property p(name, db);
    p.addItem(0);
  }
}

void Tlpdb::load() {
  db->setPath(dbPath.c_str());
  db->setDefault();
  if (!appendMode) {
    createProperties();
    Property fresh(kLockItem, db);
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
  if (argc < 4) quit();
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
    Property ids("id.com", db);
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

}  // namespace

int Tlpdb::findFiles(const std::string& dir, const char* pattern, int collect) {
  DIR* listing = ::opendir(dir.c_str());
  if (listing == nullptr) fatal("stat failed on path '%s'\n", dir.c_str());
  std::vector<std::string> names;
  while (dirent* entry = ::readdir(listing)) {
    if (std::strcmp(entry->d_name, ".") == 0 || std::strcmp(entry->d_name, "..") == 0) continue;
    names.emplace_back(entry->d_name);
  }
  ::closedir(listing);

  std::unordered_set<std::string> known;
  if (skipKnown)
    for (const std::string& id : knownIds) known.insert(lowercase(id));

  int found = 0;
  std::vector<bool> is_dir(names.size(), false);
  for (size_t k = 0; k < names.size(); ++k) {
    std::string path = dir + "/" + names[k];
    struct stat st;
    if (::stat(path.c_str(), &st) != 0) fatal("stat failed on path '%s'\n", path.c_str());
    if (S_ISDIR(st.st_mode)) {
      is_dir[k] = true;
      found += findFiles(path, pattern, collect);
    }
  }
  for (size_t k = 0; k < names.size(); ++k) {
    const std::string& name = names[k];
    // A directory named like a PDB file is searched, never loaded.
    if (is_dir[k] || !is_selected(name, pattern)) continue;
    if (skipKnown) {
      std::string lower = lowercase(name);
      bool skip = false;
      for (size_t p = 0; p + 4 <= lower.size() && !skip; ++p)
        skip = known.count(lower.substr(p, 4)) != 0;
      if (skip) continue;
    }
    ++found;
    if (collect) {
      loadList.push_back(dir + (!dir.empty() && dir.back() == '/' ? "" : "/") + name);
      nLoad = static_cast<int>(loadList.size());
    }
  }
  return found;
}

void Tlpdb::update(int argc, char** argv) {
  if (argc < 5) quit();
  const std::string live = trim_slashes(argv[2]);
  const std::string work = trim_slashes(argv[4]);

  // A live path that is a link is the trace of an interrupted swap: the
  // working copy it points to must not be removed under it.
  struct stat st;
  if (::lstat(live.c_str(), &st) == 0 && S_ISLNK(st.st_mode))
    fatal("Tlpdb::update - %s is a symbolic link, not a database directory\n", live.c_str());
  // The working copy is removed and rebuilt: it must neither be the live
  // database, nor lie inside it, nor contain it.
  std::error_code ec;
  if (within(work, live) || within(live, work))
    fatal("Tlpdb::update - working directory %s overlaps the database %s\n", work.c_str(),
          live.c_str());

  db->setPath(argv[2]);
  db->setDefault();
  dbPath = with_slash(argv[2]);
  {
    int holder = readLock();
    if (holder != -1) fatal(kLockedMessage, holder);
    writeLock(static_cast<int>(getpid()));
    hold_live_lock(dbPath + kLockItem);
  }

  sourceDir = argv[3];
  logMode = 1;
  appendMode = 1;
  if (!db->testFile("id.com")) {
    std::fprintf(stderr, "Could not check with db at %s - exiting!\n", dbPath.c_str());
    quit();
  }
  {
    Property ids("id.com", 1, db);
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
  fs::remove_all(work, ec);
  if (ec) {
    errno = ec.value();
    fail_path("can't remove", work);
  }
  copy_tree(live, work);
  db->setPath(work.c_str());
  dbPath = with_slash(work);
  logPath = dbPath + kLogName;
  writeLock(-1);  // the copy carries this process's id from the live lock

  if (dictionary == nullptr) dictionary = new Connectivity();
  if (molecule == nullptr) molecule = new Molecule(dictionary, this);
  int before = 0, after = 0;
  {
    Property ids("id.com", db);
    before = ids.count;
  }
  load();
  {
    Property ids("id.com", db);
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

  // Swap: readers that open the live path during the copy back see the new
  // database through the link.
  const std::string bak = live + ".bak";
  fs::remove_all(bak, ec);
  if (::rename(live.c_str(), bak.c_str()) != 0) fail_path("can't rename", live);
  // From here the live lock item is the one in the ".bak" directory, and
  // the copy below overwrites it with the working copy's free lock.
  forget_live_lock();
  const std::string target = fs::absolute(work, ec).lexically_normal().string();
  if (::symlink(target.c_str(), live.c_str()) != 0) fail_path("can't link", live);
  copy_tree(work, bak);
  if (::unlink(live.c_str()) != 0) fail_path("can't remove the link", live);
  if (::rename(bak.c_str(), live.c_str()) != 0) fail_path("can't rename", bak);
}

void alt_entry(int argc, char** argv) {
  if (argc < 2 || argv[1] == nullptr) return;
  Tlpdb loader;
  if (std::strcmp(argv[1], "update") == 0)
    loader.update(argc, argv);
  else if (std::strcmp(argv[1], "scratch") == 0)
    loader.scratch(argc, argv);
}
