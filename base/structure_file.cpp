#include "base/structure_file.h"

#include "base/fileinput.h"

#include <zlib.h>

#include <cerrno>
#include <cstdio>
#include <filesystem>
#include <mutex>
#include <set>

namespace {

std::string& program_name() {
  static std::string name = "kestrel";
  return name;
}

}  // namespace

bool is_gzip(const std::string& bytes) {
  return bytes.size() >= 2 && static_cast<unsigned char>(bytes[0]) == 0x1f &&
         static_cast<unsigned char>(bytes[1]) == 0x8b;
}

bool gunzip(const std::string& bytes, std::string& out, std::string& problem) {
  out.clear();
  z_stream z{};
  if (inflateInit2(&z, 15 + 16) != Z_OK) {
    problem = "cannot start the gzip decompression";
    return false;
  }
  z.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(bytes.data()));
  z.avail_in = static_cast<uInt>(bytes.size());
  char buffer[65536];
  bool ok = true;
  for (;;) {
    z.next_out = reinterpret_cast<Bytef*>(buffer);
    z.avail_out = sizeof buffer;
    int rc = inflate(&z, Z_NO_FLUSH);
    out.append(buffer, sizeof buffer - z.avail_out);
    if (rc == Z_STREAM_END) {
      // Concatenated members make one file, as gzip -d reads them.
      if (z.avail_in == 0) break;
      if (!is_gzip(std::string(reinterpret_cast<const char*>(z.next_in),
                               z.avail_in < 2 ? z.avail_in : 2))) {
        break;  // trailing garbage after a complete member is ignored, as gzip does
      }
      inflateReset(&z);
      continue;
    }
    if (rc == Z_OK) continue;
    if (rc == Z_BUF_ERROR && z.avail_in == 0) {
      problem = "the gzip stream is truncated";
    } else {
      problem = std::string("the gzip stream is corrupt (") + (z.msg ? z.msg : "zlib error") + ")";
    }
    ok = false;
    break;
  }
  inflateEnd(&z);
  return ok;
}

StructureFormat detect_format(const std::string& text) {
  size_t p = 0;
  while (p < text.size()) {
    size_t end = text.find('\n', p);
    if (end == std::string::npos) end = text.size();
    size_t q = p;
    while (q < end && (text[q] == ' ' || text[q] == '\t' || text[q] == '\r')) ++q;
    if (q < end && text[q] != '#')
      return text.compare(q, 5, "data_") == 0 ? StructureFormat::kMmcif : StructureFormat::kPdb;
    p = end + 1;
  }
  return StructureFormat::kPdb;
}

StructureText read_structure_file(const std::string& path) {
  StructureText result;
  // Only a regular file is read: a FIFO or a device would block the read or
  // never end.
  switch (read_regular_text(path.c_str(), result.text, &result.special)) {
    case TextRead::kCannotOpen:
      result.open_error = errno;
      return result;
    case TextRead::kSpecial:
      return result;
    case TextRead::kRead:
      break;
  }
  if (is_gzip(result.text)) {
    std::string plain;
    if (!gunzip(result.text, plain, result.problem)) {
      plain.clear();
    } else if (plain.find('\0') != std::string::npos) {
      // Structure files are text; what a gzip file holds beyond that is
      // not read as one.
      result.problem = "the gzip file holds binary data, not a structure text";
      plain.clear();
    }
    result.text = std::move(plain);
  }
  result.format = detect_format(result.text);
  return result;
}

std::FILE* open_text_stream(const std::string& text) {
  std::FILE* f = fmemopen(const_cast<char*>(text.data()), text.size(), "r");
  // C libraries that refuse an empty buffer get an empty file instead.
  if (f == nullptr) f = std::fopen("/dev/null", "r");
  return f;
}

void set_program_name(const char* name) { program_name() = name; }

void report_file_message(const std::string& path, const std::string& message) {
  std::fflush(stdout);
  std::fprintf(stderr, "%s: %s: %s\n", program_name().c_str(),
               std::filesystem::path(path).lexically_normal().c_str(), message.c_str());
}

void report_file_problem(const std::string& path, const std::string& cause) {
  static std::mutex lock;
  static std::set<std::string> reported;
  std::lock_guard<std::mutex> hold(lock);
  // The runner joins directory and name with a separator of its own, so
  // one file may come as "dir//name" and as "dir/name".
  std::string name = std::filesystem::path(path).lexically_normal().string();
  if (!reported.insert(name).second) return;
  std::fflush(stdout);
  std::fprintf(stderr, "%s: %s: %s\n", program_name().c_str(), name.c_str(), cause.c_str());
}
