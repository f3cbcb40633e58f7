#include "base/structure_file.h"

#include <sys/mman.h>
#include <zlib.h>

#include <atomic>
#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <mutex>
#include <new>
#include <set>

#include "base/fileinput.h"

namespace {

std::string& program_name() {
  static std::string name = "kestrel";
  return name;
}

// The files reported so far, seen by every process forked after
// share_file_reports(): 64-bit hashes of their names in an open-addressed
// table (a name's hash is never 0, the mark of a free slot).
constexpr size_t kReportSlots = 1 << 16;
struct SharedReports {
  std::atomic<uint64_t> slots[kReportSlots];
};
static_assert(std::atomic<uint64_t>::is_always_lock_free, "the table is shared between processes");
SharedReports* g_shared_reports = nullptr;

uint64_t name_hash(const std::string& name) {
  uint64_t hash = 14695981039346656037ull;  // FNV-1a
  for (unsigned char c : name) {
    hash ^= c;
    hash *= 1099511628211ull;
  }
  return hash | 1;
}

// True the first time a name is seen in this run (in any of its processes).
bool first_report(const std::string& name) {
  static std::mutex lock;
  static std::set<std::string> reported;
  if (g_shared_reports == nullptr) {
    std::lock_guard<std::mutex> hold(lock);
    return reported.insert(name).second;
  }
  const uint64_t hash = name_hash(name);
  for (size_t probe = 0; probe < kReportSlots; ++probe) {
    std::atomic<uint64_t>& slot = g_shared_reports->slots[(hash + probe) % kReportSlots];
    uint64_t seen = 0;
    if (slot.compare_exchange_strong(seen, hash)) return true;
    if (seen == hash) return false;
  }
  return true;  // a full table: rather a message twice than none
}

}  // namespace

void share_file_reports() {
  if (g_shared_reports != nullptr) return;
  void* memory = ::mmap(nullptr, sizeof(SharedReports), PROT_READ | PROT_WRITE,
                        MAP_SHARED | MAP_ANONYMOUS, -1, 0);
  // Without it each process keeps its own set, as a single process does.
  if (memory != MAP_FAILED) g_shared_reports = new (memory) SharedReports();
}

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
  // The runner joins directory and name with a separator of its own, so
  // one file may come as "dir//name" and as "dir/name".
  std::string name = std::filesystem::path(path).lexically_normal().string();
  if (!first_report(name)) return;
  std::fflush(stdout);
  std::fprintf(stderr, "%s: %s: %s\n", program_name().c_str(), name.c_str(), cause.c_str());
}
