#include "base/fileinput.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

const char kUnusableCoordinates[] = "coordinates of 1e6 or more, nan or inf";

namespace {

const char* kind_of(mode_t mode) {
  if (S_ISREG(mode)) return "";
  if (S_ISDIR(mode)) return "a directory";
  if (S_ISFIFO(mode)) return "a FIFO";
  if (S_ISCHR(mode)) return "a character device";
  if (S_ISBLK(mode)) return "a block device";
  if (S_ISSOCK(mode)) return "a socket";
  return "not a regular file";
}

// O_NONBLOCK keeps the open itself from waiting for a FIFO's writer; the
// descriptor is made blocking again once it is known to be a regular file.
int open_checked(const char* path, std::string* special) {
  special->clear();
  int fd = ::open(path, O_RDONLY | O_NONBLOCK | O_CLOEXEC);
  if (fd < 0) return -1;
  struct stat st;
  if (::fstat(fd, &st) != 0) {
    int error = errno;
    ::close(fd);
    errno = error;
    return -1;
  }
  if (!S_ISREG(st.st_mode)) {
    *special = kind_of(st.st_mode);
    ::close(fd);
    return -1;
  }
  int flags = ::fcntl(fd, F_GETFL);
  if (flags >= 0) ::fcntl(fd, F_SETFL, flags & ~O_NONBLOCK);
  return fd;
}

}  // namespace

std::string special_file_kind(const char* path) {
  struct stat st;
  if (::stat(path, &st) != 0) return "";
  return kind_of(st.st_mode);
}

std::FILE* open_regular_file(const char* path, std::string* special) {
  int fd = open_checked(path, special);
  if (fd < 0) return nullptr;
  std::FILE* f = ::fdopen(fd, "r");
  if (f == nullptr) {
    int error = errno;
    ::close(fd);
    errno = error;
  }
  return f;
}

TextRead read_regular_text(const char* path, std::string& text, std::string* special) {
  text.clear();
  int fd = open_checked(path, special);
  if (fd < 0) return special->empty() ? TextRead::kCannotOpen : TextRead::kSpecial;
  struct stat st;
  size_t expected = ::fstat(fd, &st) == 0 && st.st_size > 0 ? static_cast<size_t>(st.st_size) : 0;
  text.resize(expected);
  size_t have = 0;
  char probe[65536];
  for (;;) {
    ssize_t got;
    if (have < text.size()) {
      got = ::read(fd, &text[have], text.size() - have);
      if (got > 0) have += static_cast<size_t>(got);
    } else {
      // Past the size the file had: a file that grew is read on in pieces,
      // and one that did not costs no spare room.
      got = ::read(fd, probe, sizeof probe);
      if (got > 0) {
        text.append(probe, static_cast<size_t>(got));
        have = text.size();
      }
    }
    if (got < 0 && errno == EINTR) continue;
    if (got <= 0) break;
  }
  ::close(fd);
  text.resize(have);
  return TextRead::kRead;
}

std::string read_name_list(const char* path, std::set<std::string>& names) {
  names.clear();
  std::string special;
  std::FILE* f = open_regular_file(path, &special);
  // A list that is not a regular file (a pipe from a shell) is read as it
  // comes; only what it holds is checked.
  if (f == nullptr && !special.empty()) f = std::fopen(path, "r");
  if (f == nullptr) return "";
  std::string line, reason;
  bool pending = false;
  size_t line_number = 1;
  char buffer[65536];
  size_t got;
  while (reason.empty() && (got = std::fread(buffer, 1, sizeof buffer, f)) > 0) {
    for (size_t k = 0; k < got; ++k) {
      char c = buffer[k];
      if (c == '\n') {
        names.insert(line);
        line.clear();
        pending = false;
        ++line_number;
        continue;
      }
      if (c == '\0') {
        reason = "line " + std::to_string(line_number) + " holds a NUL byte";
        break;
      }
      if (line.size() == kMaxListLine) {
        reason = "line " + std::to_string(line_number) + " is longer than " +
                 std::to_string(kMaxListLine) + " bytes";
        break;
      }
      line.push_back(c);
      pending = true;
    }
  }
  std::fclose(f);
  if (!reason.empty()) {
    names.clear();
    return reason;
  }
  if (pending) names.insert(line);
  return "";
}
