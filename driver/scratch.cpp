#include "driver/scratch.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string>
#include <system_error>

#include "base/miscutil.h"

namespace fs = std::filesystem;

const char kScratchLockName[] = ".kestrel.lock";
const char kScratchMarkName[] = ".kestrel-scratch";

namespace {

const char kMarkText[] = "per-file structure database built by kestrel\n";

bool lies_within(const fs::path& inner, const fs::path& outer) {
  auto o = outer.begin(), i = inner.begin();
  for (; o != outer.end(); ++o, ++i) {
    if (o->empty()) continue;  // the empty last element of a trailing "/"
    if (i == inner.end() || *i != *o) return false;
  }
  return true;
}

// The process id the holder of the lock wrote into it; it may not have
// written it yet when the lock was only just taken.
long lock_holder(int fd) {
  for (int attempt = 0; attempt < 50; ++attempt) {
    char text[32] = {};
    ssize_t got = ::pread(fd, text, sizeof text - 1, 0);
    if (got > 0) {
      char* end = nullptr;
      long pid = std::strtol(text, &end, 10);
      if (end != text && *end == '\n' && pid > 0) return pid;
    }
    ::usleep(10000);
  }
  return -1;
}

// A database of an earlier run that wrote no mark: nothing but the regular
// files a structure database consists of (or nothing at all, when that run
// stopped right after creating it).
bool holds_only_database_files(const std::string& db_dir) {
  static const char* const kExtensions[] = {".enp", ".enc", ".com", ".col",
                                            ".mon", ".misc", ".pp3"};
  std::error_code error;
  for (fs::directory_iterator it(db_dir, error), end; !error && it != end; it.increment(error)) {
    if (!it->is_regular_file(error) || it->is_symlink(error)) return false;
    const std::string name = it->path().filename().string();
    if (name == "folio_log") continue;
    bool known = false;
    for (const char* ext : kExtensions) {
      const size_t n = std::strlen(ext);
      known = known || (name.size() > n && name.compare(name.size() - n, n, ext) == 0);
    }
    if (!known) return false;
  }
  return !error;
}

bool built_by_kestrel(const std::string& db_dir, const struct stat& st) {
  if (!S_ISDIR(st.st_mode) || st.st_uid != ::geteuid()) return false;
  struct stat mark;
  const std::string mark_path = db_dir + "/" + kScratchMarkName;
  if (::lstat(mark_path.c_str(), &mark) == 0) return S_ISREG(mark.st_mode);
  return holds_only_database_files(db_dir);
}

}  // namespace

void check_scratch(const char* scratch, const char* dataset_dir, const char* usm_dir) {
  // An empty scratch path would put the databases at the root of the file
  // system; one that holds an input directory would replace input files by
  // databases, or remove the input directory itself when a dataset file is
  // named like it.
  if (scratch[0] == '\0') fatal("kestrel: the scratch directory must not be empty\n");
  std::error_code missing;
  const fs::path outer = fs::canonical(scratch, missing);
  for (const char* input : {dataset_dir, usm_dir}) {
    std::error_code not_there;
    if (fs::equivalent(scratch, input, not_there))
      fatal("kestrel: the scratch directory %s is also an input directory\n", scratch);
    if (missing) continue;
    const fs::path inner = fs::canonical(input, not_there);
    if (!not_there && lies_within(inner, outer))
      fatal("kestrel: the scratch directory %s contains the input directory %s\n", scratch, input);
  }
}

void lock_scratch(const char* scratch, bool shared) {
  const std::string path = std::string(scratch) + "/" + kScratchLockName;
  int fd = ::open(path.c_str(), O_RDWR | O_CREAT | O_NOFOLLOW | O_CLOEXEC, 0666);
  // Another user's lock file in a shared directory can still be locked
  // through a descriptor opened for reading.
  const int create_error = errno;
  if (fd < 0 && (errno == EACCES || errno == EPERM))
    fd = ::open(path.c_str(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC);
  if (fd < 0) {
    // When there is no lock file to fall back on, the creation's cause is the one.
    const int cause = errno == ENOENT ? create_error : errno;
    fatal("kestrel: %s: cannot create the scratch directory's lock file: %s\n", path.c_str(),
          std::strerror(cause));
  }
  struct stat st;
  if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode))
    fatal("kestrel: %s: the scratch directory's lock file is not a regular file\n", path.c_str());
  if (::flock(fd, (shared ? LOCK_SH : LOCK_EX) | LOCK_NB) != 0) {
    if (errno != EWOULDBLOCK)
      fatal("kestrel: %s: cannot lock: %s\n", path.c_str(), std::strerror(errno));
    long holder = lock_holder(fd);
    if (holder > 0)
      fatal("kestrel: scratch directory %s is in use by process %ld\n", scratch, holder);
    fatal("kestrel: scratch directory %s is in use by another process\n", scratch);
  }
  // Only for the message of a run that finds the directory taken; a lock file
  // opened for reading keeps the previous holder's number, and runs that share
  // the directory leave it to the first.
  if (shared) return;
  char text[32];
  int len = std::snprintf(text, sizeof text, "%ld\n", static_cast<long>(::getpid()));
  if (::ftruncate(fd, 0) == 0 && ::pwrite(fd, text, static_cast<size_t>(len), 0) != len) {
    // Nothing depends on the number being there.
  }
  // The descriptor stays open, and the lock held, until the process ends.
}

void make_per_file_directory(const std::string& db_dir) {
  const char* dir = db_dir.c_str();
  struct stat st;
  if (::lstat(dir, &st) == 0) {
    if (!built_by_kestrel(db_dir, st)) {
      fatal("kestrel: %s: exists and is not a database built by kestrel; "
            "move it away or use another scratch directory\n", dir);
    }
    // remove_all does not follow links, so nothing outside the directory goes.
    std::error_code error;
    fs::remove_all(db_dir, error);
    if (error)
      fatal("kestrel: %s: cannot remove the previous database: %s\n", dir, error.message().c_str());
  } else if (errno != ENOENT) {
    fatal("kestrel: %s: %s\n", dir, std::strerror(errno));
  }
  // Whatever appeared here since is not ours: the creation itself must succeed.
  if (::mkdir(dir, 0777) != 0) fatal("kestrel: %s: cannot create: %s\n", dir, std::strerror(errno));
  int fd = ::open((db_dir + "/" + kScratchMarkName).c_str(),
                  O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0666);
  if (fd < 0 || ::write(fd, kMarkText, sizeof kMarkText - 1) != sizeof kMarkText - 1)
    fatal("kestrel: %s: cannot mark as kestrel's database: %s\n", dir, std::strerror(errno));
  ::close(fd);
}
