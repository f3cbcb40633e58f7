/*
 * Puts a finished copy of a directory in place of a live one so that an interrupted run can be
 * recognised and then completed or rolled back. swap_in fills the staging directory, marks it
 * ready, exchanges it with the live path and hands over to finish; a later run gives the result of
 * find_trace to repair, which takes up the same exchange and finish steps where the earlier run
 * stopped. The order of flushes, renames and removals carries this guarantee and must be kept.
 * Failures mostly end the process through fail_path, and the path held by unfinished_copy lets the
 * exit handler clear up.
 */
#include "loader/tlpdb_swap.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include "base/miscutil.h"

namespace fs = std::filesystem;

namespace dbswap {

namespace {

const char kMark[] = "folio_swap";
const char kMarkNext[] = "folio_swap.next";
// Where the fallback parks the old live directory, inside the new copy.
const char kRetired[] = "folio_retired";
const char kCopying[] = "copying\n";
// find_trace compares the whole text, newline included, so a mark cut short by a crash does not
// pass for ready.
const char kReady[] = "ready\n";

[[noreturn]] void fail_path(const char* what, const std::string& path) {
  std::string message = std::string("Tlpdb::update - ") + what + " " + path;
  fatal_perror(message.c_str());
}

// A bare name such as "db" has no parent path, and open would reject an empty one, so "." stands
// for it.
std::string parent_of(const std::string& path) {
  std::string parent = fs::path(path).parent_path().string();
  return parent.empty() ? "." : parent;
}

// Makes a directory's entries (creations, renames, removals) durable.
void sync_dir(const std::string& dir) {
  int fd = ::open(dir.c_str(), O_RDONLY | O_DIRECTORY);
  if (fd < 0) fail_path("can't open", dir);
  // Some file systems cannot flush a directory and say so with EINVAL.
  if (::fsync(fd) != 0 && errno != EINVAL) fail_path("can't flush", dir);
  ::close(fd);
}

void write_all(int fd, const char* data, size_t size, const std::string& path) {
  for (size_t done = 0; done < size;) {
    ssize_t w = ::write(fd, data + done, size - done);
    if (w < 0) {
      if (errno == EINTR) continue;
      fail_path("can't write", path);
    }
    // A write of zero bytes sets no errno, so one is supplied for the message; going round again
    // could loop forever.
    if (w == 0) {
      errno = ENOSPC;
      fail_path("can't write", path);
    }
    done += static_cast<size_t>(w);
  }
}

// Writes a small file and flushes it.
void write_durable(const std::string& path, const char* text) {
  int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_NOFOLLOW, 0600);
  if (fd < 0) fail_path("can't write", path);
  write_all(fd, text, std::strlen(text), path);
  if (::fsync(fd) != 0) fail_path("can't write", path);
  if (::close(fd) != 0) fail_path("can't write", path);
}

// The mark's state changes by a rename, so that it is one or the other.
void set_mark(const std::string& dir, const char* state) {
  // The new text is flushed under the second name before the rename; otherwise the rename could
  // reach the disk ahead of the contents and leave an empty mark.
  write_durable(dir + "/" + kMarkNext, state);
  if (::rename((dir + "/" + kMarkNext).c_str(), (dir + "/" + kMark).c_str()) != 0)
    fail_path("can't rename", dir + "/" + kMarkNext);
  sync_dir(dir);
}

std::string read_small(const std::string& path) {
  int fd = ::open(path.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK);
  if (fd < 0) return std::string();
  char text[16];
  ssize_t n = ::read(fd, text, sizeof text);
  ::close(fd);
  return n > 0 ? std::string(text, static_cast<size_t>(n)) : std::string();
}

bool is_empty_dir(const std::string& dir) {
  DIR* d = ::opendir(dir.c_str());
  if (d == nullptr) return false;
  bool empty = true;
  while (dirent* entry = ::readdir(d)) {
    if (std::strcmp(entry->d_name, ".") != 0 && std::strcmp(entry->d_name, "..") != 0) {
      empty = false;
      break;
    }
  }
  ::closedir(d);
  return empty;
}

void remove_tree(const std::string& path) {
  std::error_code ec;
  fs::remove_all(path, ec);
  if (ec) {
    errno = ec.value();
    fail_path("can't remove", path);
  }
}

// The copy being filled, removed again when the process ends by a fatal
// error before the exchange (a full disk should not stay full of it).
std::string& unfinished_copy() {
  static std::string path;
  return path;
}

void remove_unfinished_copy_at_exit() {
  std::string& path = unfinished_copy();
  if (path.empty()) return;
  std::error_code ignored;
  fs::remove_all(path, ignored);
  path.clear();
}

void exchange(const std::string& next, const std::string& live, bool try_exchange) {
  if (try_exchange) {
    if (::renameat2(AT_FDCWD, next.c_str(), AT_FDCWD, live.c_str(), RENAME_EXCHANGE) == 0) {
      sync_dir(parent_of(live));
      return;
    }
    if (errno != EINVAL && errno != ENOSYS && errno != EOPNOTSUPP)
      fail_path("can't exchange", next + " and " + live);
  }
  // The live directory moves inside the ready copy first. A stop before the second rename leaves
  // no live path but a ready LIVE.bak, which repair renames into place.
  if (::rename(live.c_str(), (next + "/" + kRetired).c_str()) != 0) fail_path("can't rename", live);
  if (::rename(next.c_str(), live.c_str()) != 0) fail_path("can't rename", next);
  sync_dir(parent_of(live));
}

// After the exchange: the old copy goes, then the mark.
void finish(const std::string& live) {
  // The old copy is at LIVE.bak after an atomic exchange and at folio_retired after the fallback,
  // so both are removed. The mark must outlast them: without it a half-removed LIVE.bak would look
  // foreign to find_trace.
  remove_tree(staging_path(live));
  remove_tree(live + "/" + kRetired);
  sync_dir(parent_of(live));
  if (::unlink((live + "/" + kMark).c_str()) != 0 && errno != ENOENT)
    fail_path("can't remove", live + "/" + kMark);
  sync_dir(live);
}

// Copies one file's bytes, mode and times; an existing target is written over.
void copy_file_keep(const std::string& src, const std::string& dst, const struct stat& st,
                    bool durable) {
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
    write_all(out, buffer.data(), static_cast<size_t>(n), dst);
  }
  ::close(in);
  if (::fchmod(out, st.st_mode & 07777) != 0) fail_path("can't set the mode of", dst);
  // Times are set after the last write, which would change them, and before the flush, which then
  // covers them too.
  struct timespec times[2] = {st.st_atim, st.st_mtim};
  if (::futimens(out, times) != 0) fail_path("can't set the times of", dst);
  if (durable && ::fsync(out) != 0) fail_path("can't write", dst);
  if (::close(out) != 0) fail_path("can't write", dst);
}

}  // namespace

void note(const std::string& path, const std::string& what) {
  std::fflush(stdout);
  std::fprintf(stderr, "%s: %s: %s\n", program_invocation_short_name, path.c_str(), what.c_str());
  std::fflush(stderr);
}

void refuse(const std::string& path, const std::string& what) {
  note(path, what);
  fatal("%s", "");
}

// A trailing slash would put the copy inside the live directory: "/data/db/" gives
// "/data/db/.bak", not "/data/db.bak".
std::string staging_path(const std::string& live) { return live + ".bak"; }

void copy_tree(const std::string& src, const std::string& dst, bool durable) {
  struct stat st;
  if (::lstat(src.c_str(), &st) != 0) fail_path("can't examine", src);
  if (S_ISLNK(st.st_mode)) {
    // For a 5-byte target the buffer has 7 bytes: readlink gets at most 6 of them, which leaves
    // room for the terminator it does not write.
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
    copy_file_keep(src, dst, st, durable);
    return;
  }
  // An existing directory is accepted and merged into, so entries that src lacks stay. Mode 0700
  // lets a new directory be filled even when the source directory is read-only.
  if (::mkdir(dst.c_str(), 0700) != 0 && errno != EEXIST) fail_path("can't create", dst);
  DIR* dir = ::opendir(src.c_str());
  if (dir == nullptr) fail_path("can't list", src);
  // Names are gathered and the directory closed before recursing, so a deep tree does not hold one
  // open descriptor per level.
  std::vector<std::string> names;
  while (dirent* entry = ::readdir(dir)) {
    if (std::strcmp(entry->d_name, ".") == 0 || std::strcmp(entry->d_name, "..") == 0) continue;
    names.emplace_back(entry->d_name);
  }
  ::closedir(dir);
  for (const std::string& name : names) copy_tree(src + "/" + name, dst + "/" + name, durable);
  if (durable) sync_dir(dst);
  // The directory's own times last, after its contents changed them.
  if (::chmod(dst.c_str(), st.st_mode & 07777) != 0) fail_path("can't set the mode of", dst);
  struct timespec times[2] = {st.st_atim, st.st_mtim};
  if (::utimensat(AT_FDCWD, dst.c_str(), times, 0) != 0) fail_path("can't set the times of", dst);
}

Trace find_trace(const std::string& live) {
  struct stat st;
  // The live mark is looked for first because after the exchange it decides alone, whatever
  // LIVE.bak still holds.
  if (::lstat((live + "/" + kMark).c_str(), &st) == 0) return Trace::kSwapped;
  const std::string next = staging_path(live);
  if (::lstat(next.c_str(), &st) != 0) return errno == ENOENT ? Trace::kNone : Trace::kForeign;
  if (!S_ISDIR(st.st_mode)) return Trace::kForeign;
  if (::lstat((next + "/" + kMark).c_str(), &st) != 0)
    // An empty directory is what a crash right after its creation leaves.
    return is_empty_dir(next) ? Trace::kIncomplete : Trace::kForeign;
  if (!S_ISREG(st.st_mode)) return Trace::kForeign;
  return read_small(next + "/" + kMark) == kReady ? Trace::kReady : Trace::kIncomplete;
}

bool repair(const std::string& live, Trace trace) {
  const std::string next = staging_path(live);
  switch (trace) {
    case Trace::kNone:
    case Trace::kForeign:
      return false;
    case Trace::kIncomplete:
      remove_tree(next);
      sync_dir(parent_of(next));
      note(next, "removed the unfinished copy of an interrupted update");
      return false;
    case Trace::kReady: {
      struct stat st;
      if (::lstat(live.c_str(), &st) != 0 && errno == ENOENT) {
        // The fallback stopped between its two renames.
        if (::rename(next.c_str(), live.c_str()) != 0) fail_path("can't rename", next);
        sync_dir(parent_of(live));
      } else {
        exchange(next, live, true);
      }
      finish(live);
      note(live, "completed the swap of an interrupted update");
      return true;
    }
    case Trace::kSwapped:
      finish(live);
      note(live, "completed the swap of an interrupted update");
      return false;
  }
  return false;
}

void swap_in(const std::string& live, const std::string& work, bool try_exchange) {
  static bool registered = false;
  if (!registered) {
    // The string must be constructed before atexit is called: exit handlers and static destructors
    // run in reverse order, so the string then still exists when the handler reads it.
    unfinished_copy();
    std::atexit(remove_unfinished_copy_at_exit);
    registered = true;
  }
  const std::string next = staging_path(live);
  // mkdir fails on an existing LIVE.bak, so leftovers must go through find_trace and repair first.
  // The path is recorded only afterwards, so the exit handler removes nothing that this call did
  // not create.
  if (::mkdir(next.c_str(), 0700) != 0) fail_path("can't create", next);
  unfinished_copy() = next;
  write_durable(next + "/" + kMark, kCopying);
  sync_dir(parent_of(next));
  copy_tree(work, next, true);
  // The durable copy has returned by now, so a ready mark on disk vouches for a complete one.
  set_mark(next, kReady);
  // From here the handler must not remove this path: after the exchange it holds the old database,
  // and midway through the fallback it holds both.
  unfinished_copy().clear();
  exchange(next, live, try_exchange);
  finish(live);
  // The mark's removal touched the directory's times, which are the copy's.
  struct stat st;
  if (::stat(work.c_str(), &st) == 0) {
    struct timespec times[2] = {st.st_atim, st.st_mtim};
    if (::utimensat(AT_FDCWD, live.c_str(), times, 0) != 0)
      fail_path("can't set the times of", live);
  }
}

}  // namespace dbswap
