#include "usm/usm.h"

#include <algorithm>
#include <fstream>
#include <iostream>
#include <sstream>

#include <boost/iostreams/copy.hpp>
#include <boost/iostreams/filter/gzip.hpp>
#include <boost/iostreams/filtering_streambuf.hpp>

#include "base/miscutil.h"

namespace {

// One gzip member of text through Boost's compressor with default
// parameters; only its length is kept.
int gzip_length(const std::string& text) {
  std::stringstream source(text);
  boost::iostreams::filtering_streambuf<boost::iostreams::input> chain;
  chain.push(boost::iostreams::gzip_compressor(boost::iostreams::gzip_params(), 4096));
  chain.push(source);
  std::stringstream compressed;
  boost::iostreams::copy(chain, compressed, 4096);
  return static_cast<int>(compressed.str().size());
}

std::string joined(const std::vector<std::string>& tokens) {
  size_t total = 0;
  for (const std::string& t : tokens) total += t.size();
  std::string text;
  text.reserve(total);
  for (const std::string& t : tokens) text += t;
  return text;
}

double distance_of(int size_x, int size_y, const std::string& text_x, const std::string& text_y) {
  int c_xy = gzip_length(text_x + text_y);
  int c_yx = gzip_length(text_y + text_x);
  int numerator = std::max(c_xy - size_x, c_yx - size_y);
  int denominator = std::max(size_x, size_y);
  return static_cast<double>(numerator) / static_cast<double>(denominator);
}

constexpr char kTokenEnd = ' ';

}  // namespace

TokenList::TokenList(const std::vector<std::string>& tokens) {
  for (const std::string& t : tokens) push_back(t);
}

void TokenList::push_back(const std::string& token) {
  text_ += token;
  text_ += kTokenEnd;
  ++count_;
}

std::string TokenList::joined() const {
  std::string text;
  text.reserve(text_.size() - count_);
  for (char c : text_)
    if (c != kTokenEnd) text += c;
  return text;
}

std::vector<std::string> TokenList::tokens() const {
  std::vector<std::string> list;
  list.reserve(count_);
  size_t begin = 0;
  for (size_t end; (end = text_.find(kTokenEnd, begin)) != std::string::npos; begin = end + 1)
    list.push_back(text_.substr(begin, end - begin));
  return list;
}

TokenList TokenList::from_text(std::string text, std::size_t count) {
  TokenList list;
  list.text_ = std::move(text);
  list.count_ = count;
  return list;
}

bool TokenList::operator==(const std::vector<std::string>& other) const {
  return count_ == other.size() && tokens() == other;
}

int compressIt(const TokenList& tokens) { return gzip_length(tokens.joined()); }

template <typename T>
int compressIt(std::vector<T> tokens) {
  return gzip_length(joined(tokens));
}
template int compressIt<std::string>(std::vector<std::string>);

int iComp(std::string name, std::set<std::string> queries) {
  for (const std::string& q : queries)
    if (name.compare(0, q.size(), q) == 0) return 1;
  return 0;
}

USM::FileData USM::read_file(const std::string& path) {
  FileData data;
  std::ifstream in(path, std::ios::binary);
  std::string token;
  while (in >> token) data.tokens.push_back(token);
  data.tokens.shrink_to_fit();
  data.size = compressIt(data.tokens);
  return data;
}

void USM::store(const std::string& name, FileData data) {
  structure_tokens[name] = std::move(data.tokens);
  compressed_sizes[name] = data.size;
}

void USM::load_data(int count, const char* directory, char** names, const Visit& visit) {
  std::cout << "loading data for USM" << std::endl;
  auto read = [&](int k) { return read_file(std::string(directory) + names[k]); };
  auto keep = [&](int k, FileData data) { store(names[k], std::move(data)); };
  if (visit) {
    visit(count, read, keep);
  } else {
    for (int k = 0; k < count; ++k) keep(k, read(k));
  }
  std::cout << "done loading data for USM" << std::endl;
}

double USM::calculate_pairwise_distances(int& size_x, int& size_y, std::vector<std::string>& x,
                                         std::vector<std::string>& y) {
  return distance_of(size_x, size_y, joined(x), joined(y));
}

double USM::calculate_pairwise_distances(int& size_x, int& size_y, const TokenList& x,
                                         const TokenList& y) {
  return distance_of(size_x, size_y, x.joined(), y.joined());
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
