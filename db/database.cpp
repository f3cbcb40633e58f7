// The database handle: directory list, file lookup and positioned raw I/O.
#include "db/database.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/resource.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include "db/collection.h"
#include "db/entities.h"
#include "db/property.h"
#include "base/miscutil.h"

namespace {

constexpr rlim_t kOpenFileLimit = 600;

// Returns a new[] array that must end up in paths, whose texts are freed with delete[]. "data"
// becomes "data/" in 6 bytes with the zero, so a file name can be appended directly.
char* directory_text(const char* path) {
  std::string dir(path);
  if (dir.empty() || dir.back() != '/') dir += '/';
  char* text = new char[dir.size() + 1];
  std::memcpy(text, dir.c_str(), dir.size() + 1);
  return text;
}

// Whole-name comparison of the entries of one directory.
bool directory_holds(const char* dir, const char* name) {
  // A directory that cannot be opened counts as not holding the name, so a search moves on to the
  // next one instead of stopping.
  DIR* d = opendir(dir);
  if (d == nullptr) return false;
  bool found = false;
  while (dirent* entry = readdir(d)) {
    if (std::strcmp(entry->d_name, name) == 0) {
      found = true;
      break;
    }
  }
  closedir(d);
  return found;
}

// The file behind a descriptor, for messages: the database does not keep
// the names of the files it opened.
std::string descriptor_path(int fd) {
  std::string link = "/proc/self/fd/" + std::to_string(fd);
  std::vector<char> target(4096);
  ssize_t n = ::readlink(link.c_str(), target.data(), target.size());
  // readlink adds no terminating zero and silently cuts a long target, so a completely filled
  // buffer may hold a truncated path and the descriptor number is given instead.
  if (n <= 0 || static_cast<size_t>(n) >= target.size()) return "descriptor " + std::to_string(fd);
  return std::string(target.data(), static_cast<size_t>(n));
}

[[noreturn]] void fail_on_descriptor(const char* what, int fd) {
  // descriptor_path makes its own system call, which may overwrite errno, so the cause of the
  // failed I/O is kept and put back before it is reported.
  int cause = errno;
  std::string message = std::string(what) + " on " + descriptor_path(fd);
  errno = cause;
  fatal_perror(message.c_str());
}

}  // namespace

DB::DB(const char* path) : paths(nullptr), n_paths(0), monomers(nullptr) {
  // Databases keep one descriptor per open property; a few hundred may be
  // open at once.
  rlimit limit;
  if (getrlimit(RLIMIT_NOFILE, &limit) == 0) {
    limit.rlim_cur = kOpenFileLimit;
    // setrlimit rejects a soft limit above the hard one: with a hard limit of 512 the request
    // drops from 600 to 512.
    if (limit.rlim_max != RLIM_INFINITY && limit.rlim_cur > limit.rlim_max) limit.rlim_cur = limit.rlim_max;
    setrlimit(RLIMIT_NOFILE, &limit);
  }
  setPath(path);
  setDefault();
}

DB::~DB() {
  for (int k = 0; k < n_paths; ++k) delete[] paths[k];
  delete[] paths;
}

void DB::setDefault() {
  Property::db_default = this;
  Collection::db_default = this;
  Monomers::db_default = this;
  Entities::db_default = this;
}

// Frees the old texts as well as the array, so pointers returned by findPath before this call
// become invalid.
void DB::setPath(const char* path) {
  if (path == nullptr) return;
  for (int k = 0; k < n_paths; ++k) delete[] paths[k];
  delete[] paths;
  paths = new char*[1];
  paths[0] = directory_text(path);
  n_paths = 1;
}

// Replaces the array of pointers but leaves the texts where they are, so earlier findPath results
// remain valid. The new directory is searched last, yet becomes the one createFile uses.
void DB::addPath(const char* path) {
  if (path == nullptr) return;
  char** grown = new char*[n_paths + 1];
  for (int k = 0; k < n_paths; ++k) grown[k] = paths[k];
  grown[n_paths] = directory_text(path);
  delete[] paths;
  paths = grown;
  ++n_paths;
}

char* DB::findPath(const char* name) {
  if (n_paths == 0) fatal("DB::findPath -- no db path is set\n");
  // A single directory is where every file of the database lives; a
  // missing file is reported by the open itself.
  if (n_paths == 1) return paths[0];
  for (int k = 0; k < n_paths; ++k) {
    if (directory_holds(paths[k], name)) return paths[k];
  }
  std::string message = "DB::findPath -- no path is found for " + std::string(name) + " in:\n";
  for (int k = 0; k < n_paths; ++k) {
    message += "  (" + std::to_string(k + 1) + ") '" + paths[k] + "'\n";
  }
  fatal("%s", message.c_str());
}

int DB::openFile(const char* name) {
  std::string path = std::string(findPath(name)) + name;
  // O_NOFOLLOW makes the open fail when the last path component is a symbolic link, and O_RDWR
  // needs write permission even if the caller only reads.
  int fd = ::open(path.c_str(), O_RDWR | O_NOFOLLOW);
  if (fd < 0) fatal_perror(("DB::openFile error - can't open " + path).c_str());
  return fd;
}

int DB::createFile(const char* name) {
  if (n_paths == 0) fatal("DB::createFile -- no db path is set\n");
  std::string path = std::string(paths[n_paths - 1]) + name;
  int fd = ::open(path.c_str(), O_RDWR | O_CREAT | O_NOFOLLOW, 0666);
  if (fd < 0) fatal_perror(("DB::createFile error - can't open " + path).c_str());
  return fd;
}

int DB::testFile(const char* name) {
  if (n_paths == 0) return directory_holds(".", name) ? 1 : 0;
  for (int k = 0; k < n_paths; ++k) {
    std::string dir(paths[k]);
    if (dir.size() > 1) dir.pop_back();  // "/" itself stays the root
    if (directory_holds(dir.c_str(), name)) return 1;
  }
  return 0;
}

int DB::testPathFile(const char* dir, const char* name) { return directory_holds(dir, name) ? 1 : 0; }

void DB::readFile(void* buf, int count, int adr, int size, int fd) {
  testAdr(adr);
  lseek(fd, static_cast<off_t>(adr), SEEK_SET);
  if (count <= 0 || size <= 0) return;
  size_t want = static_cast<size_t>(count) * static_cast<size_t>(size);
  char* out = static_cast<char*>(buf);
  // read may deliver less than asked, so the loop continues from done until all bytes have arrived
  // or read returns zero or an error.
  size_t done = 0;
  while (done < want) {
    ssize_t got = ::read(fd, out + done, want - done);
    if (got <= 0) break;
    done += static_cast<size_t>(got);
  }
}

void DB::writeFile(const void* buf, int count, int& adr, int size, int fd) {
  if (lseek(fd, static_cast<off_t>(adr), SEEK_SET) < 0)
    fail_on_descriptor("DB::writeFile - lseek error", fd);
  // adr advances only once everything is written: 10 items of 4 bytes at 16 leave it at 56, and a
  // count or size of zero or less leaves it unchanged.
  size_t bytes = 0;
  if (count > 0 && size > 0) {
    bytes = static_cast<size_t>(count) * static_cast<size_t>(size);
    const char* in = static_cast<const char*>(buf);
    size_t done = 0;
    while (done < bytes) {
      ssize_t put = ::write(fd, in + done, bytes - done);
      if (put < 0 && errno == EINTR) continue;
      if (put == 0) errno = ENOSPC;  // a write that makes no progress never will
      if (put <= 0) fail_on_descriptor("DB::writeFile - write error", fd);
      done += static_cast<size_t>(put);
    }
  }
  testAdr(adr);
  // Wraps instead of overflowing; the next address test catches it.
  adr = static_cast<int>(static_cast<uint32_t>(adr) + static_cast<uint32_t>(bytes));
}

void DB::closeFile(int fd) { ::close(fd); }

void DB::testAdr(int adr) {
  // A negative address turns into a large unsigned value, so one comparison covers both ends: -1
  // becomes 4294967295, above the limit.
  uint32_t value = static_cast<uint32_t>(adr);
  if (value > kMaxFileAddress) fatal("DB::testAdr error - adr=%ld\n", static_cast<long>(value));
}

void DB::addAdr(int adr, int n, int& out) {
  // Tests the starting address but not the sum: 2139999990 plus 20 passes here, and the result
  // 2140000010 is refused by the next testAdr it reaches.
  testAdr(adr);
  out = static_cast<int>(static_cast<uint32_t>(adr) + static_cast<uint32_t>(n));
}
