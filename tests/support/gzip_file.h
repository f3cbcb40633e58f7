// gzip members and compressed copies of fixture files, made at test time so
// that the repository holds each structure once.
#ifndef KESTREL_TESTS_SUPPORT_GZIP_FILE_H
#define KESTREL_TESTS_SUPPORT_GZIP_FILE_H

#include <zlib.h>

#include <filesystem>
#include <stdexcept>
#include <string>

#include "tests/support/files.h"

namespace support {

inline std::string gzipped(const std::string& bytes) {
  z_stream z{};
  if (deflateInit2(&z, Z_DEFAULT_COMPRESSION, Z_DEFLATED, 15 + 16, 8, Z_DEFAULT_STRATEGY) != Z_OK)
    throw std::runtime_error("deflateInit2");
  std::string out(deflateBound(&z, static_cast<uLong>(bytes.size())) + 32, '\0');
  z.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(bytes.data()));
  z.avail_in = static_cast<uInt>(bytes.size());
  z.next_out = reinterpret_cast<Bytef*>(&out[0]);
  z.avail_out = static_cast<uInt>(out.size());
  if (deflate(&z, Z_FINISH) != Z_STREAM_END) throw std::runtime_error("deflate");
  out.resize(z.total_out);
  deflateEnd(&z);
  return out;
}

// Writes the gzip-compressed copy of `from` to `to`.
inline void write_gzip_copy(const std::filesystem::path& from, const std::filesystem::path& to) {
  write_file(to, gzipped(read_file(from)));
}

}  // namespace support

#endif
