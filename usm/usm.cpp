#include "usm/usm.h"

#include <algorithm>
#include <cctype>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <iostream>
#include <new>
#include <system_error>
#include <utility>

#include <boost/iostreams/categories.hpp>
#include <boost/iostreams/copy.hpp>
#include <boost/iostreams/filter/gzip.hpp>
#include <boost/iostreams/filtering_streambuf.hpp>

#include "base/fileinput.h"
#include "base/miscutil.h"

namespace {

// One gzip member of text through Boost's compressor with default
// parameters; only its length is kept.
// Counts what it is given and keeps none of it.
class CountingSink {
 public:
  typedef char char_type;
  typedef boost::iostreams::sink_tag category;
  explicit CountingSink(std::streamsize* total) : total_(total) {}
  std::streamsize write(const char*, std::streamsize n) {
    *total_ += n;
    return n;
  }

 private:
  std::streamsize* total_;
};

// The tokens of one or more lists as one text without separators, read
// where they lie.  Every read is filled as far as the text goes, as a source
// over the joined text would fill it, so the compressor sees the same calls.
class TokenSource {
 public:
  typedef char char_type;
  typedef boost::iostreams::source_tag category;
  explicit TokenSource(std::vector<const std::vector<std::string>*> lists) : lists_(std::move(lists)) {}
  std::streamsize read(char* s, std::streamsize n) {
    std::streamsize done = 0;
    while (done < n && list_ < lists_.size()) {
      const std::vector<std::string>& tokens = *lists_[list_];
      if (token_ == tokens.size()) {
        ++list_;
        token_ = 0;
        continue;
      }
      const std::string& t = tokens[token_];
      const size_t take = std::min(t.size() - offset_, static_cast<size_t>(n - done));
      std::memcpy(s + done, t.data() + offset_, take);
      done += static_cast<std::streamsize>(take);
      offset_ += take;
      if (offset_ == t.size()) {
        ++token_;
        offset_ = 0;
      }
    }
    return done > 0 ? done : -1;
  }

 private:
  std::vector<const std::vector<std::string>*> lists_;
  size_t list_ = 0, token_ = 0, offset_ = 0;
};

// One gzip member of the lists' tokens through Boost's compressor with
// default parameters; only its length is kept, and no text is joined.
int gzip_length(std::vector<const std::vector<std::string>*> lists) {
  boost::iostreams::filtering_streambuf<boost::iostreams::input> chain;
  chain.push(boost::iostreams::gzip_compressor(boost::iostreams::gzip_params(), 4096));
  chain.push(TokenSource(std::move(lists)));
  std::streamsize total = 0;
  CountingSink sink(&total);
  boost::iostreams::copy(chain, sink, 4096);
  return static_cast<int>(total);
}

// The whitespace-separated tokens of a text, as a stream in the classic
// locale splits them, each stored at its own size.
// Counted first, so that the list is allocated once at its size.
std::vector<std::string> tokens_of(const std::string& text) {
  auto blank = [](char c) { return std::isspace(static_cast<unsigned char>(c)) != 0; };
  auto each_token = [&](auto&& take) {
    const char* p = text.data();
    const char* end = p + text.size();
    while (p < end) {
      while (p < end && blank(*p)) ++p;
      const char* start = p;
      while (p < end && !blank(*p)) ++p;
      if (p > start) take(start, p);
    }
  };
  size_t count = 0;
  each_token([&](const char*, const char*) { ++count; });
  std::vector<std::string> tokens;
  tokens.reserve(count);
  each_token([&](const char* start, const char* end) { tokens.emplace_back(start, end); });
  return tokens;
}

}  // namespace

template <typename T>
int compressIt(std::vector<T> tokens) {
  return gzip_length({&tokens});
}
template int compressIt<std::string>(std::vector<std::string>);

int iComp(std::string name, std::set<std::string> queries) {
  for (const std::string& q : queries)
    if (name.compare(0, q.size(), q) == 0) return 1;
  return 0;
}

void USM::load_data(int count, const char* directory, char** names) {
  std::cout << "loading data for USM" << std::endl;
  for (int k = 0; k < count; ++k) {
    std::string path = std::string(directory) + names[k];
    // A text costs at most about twice its size: the file read once at its
    // size and its tokens, then the tokens alone; nothing is joined.
    try {
      std::vector<std::string> tokens;
      {
        std::string text, special;
        if (read_regular_text(path.c_str(), text, &special) == TextRead::kSpecial) {
          std::fflush(stdout);
          std::fprintf(stderr, "kestrel: %s: %s, not a regular file; skipped\n", path.c_str(),
                       special.c_str());
          continue;
        }
        tokens = tokens_of(text);
      }
      const int size = gzip_length({&tokens});
      structure_tokens[names[k]] = std::move(tokens);
      compressed_sizes[names[k]] = size;
    } catch (const std::bad_alloc&) {
      structure_tokens.erase(names[k]);
      compressed_sizes.erase(names[k]);
      std::error_code unknown;
      const uintmax_t bytes = std::filesystem::file_size(path, unknown);
      std::fflush(stdout);
      std::fprintf(stderr, "kestrel: %s: not enough memory for a text of %ju bytes; skipped\n",
                   path.c_str(), unknown ? uintmax_t{0} : bytes);
    }
  }
  std::cout << "done loading data for USM" << std::endl;
}

double USM::calculate_pairwise_distances(int& size_x, int& size_y, std::vector<std::string>& x,
                                         std::vector<std::string>& y) {
  int c_xy = gzip_length({&x, &y});
  int c_yx = gzip_length({&y, &x});
  int numerator = std::max(c_xy - size_x, c_yx - size_y);
  int denominator = std::max(size_x, size_y);
  return static_cast<double>(numerator) / static_cast<double>(denominator);
}

void USM::calculate_pairwise_distances(std::set<std::string> queries) {
  std::cout << "calculating pairwise distances" << std::endl;
  for (auto& [name1, tokens1] : structure_tokens) {
    if (iComp(name1, queries) != 1) continue;
    int size1 = compressed_sizes[name1];
    for (auto& [name2, tokens2] : structure_tokens) {
      if (iComp(name2, queries) == 1) continue;
      int size2 = compressed_sizes[name2];
      WallTime t0 = wall_now();
      double distance = calculate_pairwise_distances(size1, size2, tokens1, tokens2);
      WallTime t1 = wall_now();
      std::cout << "Algo: 3, Protein1: " << name1 << ", Protein2: " << name2
                << ", len1: " << tokens1.size() << ", len2: " << tokens2.size()
                << ", USM: " << distance << ", TM1: -1, TM2: -1"
                << ", id: -1, sec_job_start: " << t0.sec << ", sec_result_send: " << t1.sec
                << ", processing_time_msec: " << elapsed_msec(t0, t1)
                << ", data_collect_time_msec: -1, idle_time_msec: -1" << std::endl;
    }
  }
  std::cout << "done calculating pairwise distances" << std::endl;
}
