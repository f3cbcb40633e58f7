// A deflate stream left open at the end of one text, so that the gzip length
// of that text followed by any other costs only the compression of the other.
#ifndef KESTREL_USM_PRIMED_DEFLATE_H
#define KESTREL_USM_PRIMED_DEFLATE_H

#include <zlib.h>

#include <string>

// Boost's gzip member around raw deflate: a 10-byte header without name or
// comment and an 8-byte trailer.
constexpr int kGzipFraming = 18;

class PrimedDeflate {
 public:
  // Compresses text without flushing, with the settings of Boost's default
  // gzip compressor (level 6, window bits 15, memory level 8).
  explicit PrimedDeflate(const std::string& text);
  ~PrimedDeflate();
  PrimedDeflate(const PrimedDeflate&) = delete;
  PrimedDeflate& operator=(const PrimedDeflate&) = delete;

  // Length of the gzip member of the primed text followed by more; the
  // primed state itself is left as it is (a copy is continued).
  int gzip_length_with(const std::string& more) const;

 private:
  mutable z_stream stream_;
};

// Length of the gzip member of first followed by second, without a copy of
// the two texts and without a kept state.
int gzip_length_of_pair(const std::string& first, const std::string& second);

#endif
