// USM: the universal similarity metric, a normalised compression distance
// between the whitespace-free token streams of two files.
#ifndef KESTREL_USM_USM_H
#define KESTREL_USM_USM_H

#include <cstddef>
#include <functional>
#include <set>
#include <string>
#include <vector>

#include <boost/functional/hash.hpp>
#include <boost/unordered_map.hpp>

// The whitespace-separated tokens of one file, held as one text in which every
// token is followed by one blank: a file of 32,000 tokens costs one buffer,
// not 32,000 strings.  A token never holds whitespace, so the blanks mark the
// boundaries unambiguously.
class TokenList {
 public:
  TokenList() = default;
  TokenList(const std::vector<std::string>& tokens);  // NOLINT: stands in for the list
  void push_back(const std::string& token);
  std::size_t size() const { return count_; }
  bool empty() const { return count_ == 0; }
  // The tokens concatenated without whitespace.
  std::string joined() const;
  std::vector<std::string> tokens() const;
  // The blank-separated text, and a list rebuilt from it.
  const std::string& text() const { return text_; }
  static TokenList from_text(std::string text, std::size_t count);
  void shrink_to_fit() { text_.shrink_to_fit(); }

  bool operator==(const std::vector<std::string>& other) const;
  bool operator!=(const std::vector<std::string>& other) const { return !(*this == other); }

 private:
  std::string text_;
  std::size_t count_ = 0;
};

// Length in bytes of the gzip member (header, raw deflate at zlib's default
// level, trailer) of the concatenated tokens.
template <typename T>
int compressIt(std::vector<T> tokens);
int compressIt(const TokenList& tokens);

// 1 when name begins with one of the query names, else 0.
int iComp(std::string name, std::set<std::string> queries);

class USM {
 public:
  // Keyed by the bare file name; the iteration order of structure_tokens
  // fixes the order of the result lines.
  boost::unordered_map<std::string, TokenList, boost::hash<std::string>> structure_tokens;
  boost::unordered_map<std::string, int, boost::hash<std::string>> compressed_sizes;

  // What loading keeps of one file.
  struct FileData {
    TokenList tokens;
    int size = 0;  // compressed size of the tokens
  };
  static FileData read_file(const std::string& path);
  void store(const std::string& name, FileData data);

  // How load_data goes over its files: read(k) gives the data of file k and
  // store(k, data) keeps it, in file order.  Empty: one file after the other.
  using Visit = std::function<void(int count, const std::function<FileData(int)>& read,
                                   const std::function<void(int, FileData)>& store)>;

  // Path of file k is directory immediately followed by names[k].
  void load_data(int count, const char* directory, char** names, const Visit& visit = {});
  // Prints one result line per query file and non-query file.
  void calculate_pairwise_distances(std::set<std::string> queries);
  // Distance of the pair (x, y) from their single sizes and token lists.
  double calculate_pairwise_distances(int& size_x, int& size_y, std::vector<std::string>& x,
                                      std::vector<std::string>& y);
  double calculate_pairwise_distances(int& size_x, int& size_y, const TokenList& x,
                                      const TokenList& y);
};

#endif
