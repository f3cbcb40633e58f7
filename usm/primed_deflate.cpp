#include "usm/primed_deflate.h"

#include <new>

#include "base/miscutil.h"

namespace {

// Only the length of the compressed bytes matters; they are written here and
// dropped.
thread_local unsigned char discard[1 << 15];

void init_stream(z_stream& stream) {
  stream = z_stream{};
  // Negative window bits: raw deflate, the framing is counted apart.
  if (deflateInit2(&stream, Z_DEFAULT_COMPRESSION, Z_DEFLATED, -15, 8, Z_DEFAULT_STRATEGY) != Z_OK)
    throw std::bad_alloc();
}

// Feeds text; with Z_FINISH runs to the end of the stream.
void feed(z_stream& stream, const std::string& text, int flush) {
  // Text is read, never written, through next_in.
  stream.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(text.data()));
  stream.avail_in = static_cast<uInt>(text.size());
  int status;
  do {
    stream.next_out = discard;
    stream.avail_out = sizeof discard;
    status = deflate(&stream, flush);
    if (status == Z_STREAM_ERROR) fatal("PrimedDeflate - deflate failed\n");
  } while (flush == Z_FINISH ? status != Z_STREAM_END : stream.avail_out == 0);
}

int finished_length(z_stream& stream, const std::string& more) {
  feed(stream, more, Z_FINISH);
  const int length = static_cast<int>(stream.total_out) + kGzipFraming;
  deflateEnd(&stream);
  return length;
}

}  // namespace

PrimedDeflate::PrimedDeflate(const std::string& text) {
  init_stream(stream_);
  feed(stream_, text, Z_NO_FLUSH);
}

PrimedDeflate::~PrimedDeflate() { deflateEnd(&stream_); }

int PrimedDeflate::gzip_length_with(const std::string& more) const {
  z_stream copy;
  if (deflateCopy(&copy, &stream_) != Z_OK) throw std::bad_alloc();
  return finished_length(copy, more);
}

int gzip_length_of_pair(const std::string& first, const std::string& second) {
  z_stream stream;
  init_stream(stream);
  feed(stream, first, Z_NO_FLUSH);
  return finished_length(stream, second);
}
