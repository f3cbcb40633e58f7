// USM: the universal similarity metric, a normalised compression distance
// between the whitespace-free token streams of two files, or between the
// contact maps of their first chains.
#ifndef KESTREL_USM_USM_H
#define KESTREL_USM_USM_H

#include <cstddef>
#include <functional>
#include <memory>
#include <set>
#include <string>
#include <vector>

#include <boost/functional/hash.hpp>
#include <boost/unordered_map.hpp>

#include "base/miscutil.h"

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

// What USM compresses of each file.
enum class UsmInput {
  kText,        // the file's whitespace-free token stream
  kContactMap,  // the contact-map text of the file's first chain
};

// Deflate finds repeats at most this far back: beyond it the second text of a
// pair no longer sees the first, and the distance means little.
constexpr size_t kDeflateWindow = 32768;

// Notes of a pair whose distance is a convention or means little.
extern const char kNoteEmptyContactMap[];
extern const char kNoteBeyondWindow[];

// One compared pair, as its result line prints it.
struct UsmPairResult {
  std::string name1, name2;
  size_t len1 = 0, len2 = 0;
  double distance = 0;
  WallTime start{}, end{};
  // Contact-map mode: empty, or why the distance should not be read as a
  // similarity (kNoteEmptyContactMap, kNoteBeyondWindow).
  std::string note;
};

class USM {
 public:
  USM();
  ~USM();
  USM(const USM&) = delete;
  USM& operator=(const USM&) = delete;

  // Keyed by the bare file name; the iteration order of structure_tokens
  // fixes the order of the result lines.
  boost::unordered_map<std::string, TokenList, boost::hash<std::string>> structure_tokens;
  boost::unordered_map<std::string, int, boost::hash<std::string>> compressed_sizes;

  UsmInput input = UsmInput::kText;
  // Contact-map mode: where each file's map is written as NAME.cmap; empty
  // = nowhere.
  std::string contact_map_dir;
  // Contact-map mode: residues of each file's map, printed as its length.
  boost::unordered_map<std::string, int, boost::hash<std::string>> residue_counts;
  // A kept deflate state holds about 260 KB (zlib's window, hash chains and
  // pending buffer at memory level 8): the first long files loaded keep one,
  // the others are compressed from their start in every pair.  128 states
  // (about 33 MB) keep a run of 2,000 PDB files below 400 MB.
  size_t max_kept_states = 128;
  // Which files may keep one (every file when empty).
  std::function<bool(const std::string&)> keeps_state;
  // Every compared pair in the order of the result lines, when keep_results.
  bool keep_results = false;
  std::vector<UsmPairResult> results;

  // What loading keeps of one file.
  struct FileData {
    bool skipped = false;  // not a regular file, or out of memory: not stored
    TokenList tokens;      // text mode
    std::string map_text;  // contact-map mode: the map, compressed as it is
    int residues = 0;      // contact-map mode
    int size = -1;         // compressed size; -1: not yet computed
  };
  // Reads one file as the mode asks, with its messages on standard error.
  FileData read_file(const std::string& path, const std::string& name) const;
  // The compressed size of what a file keeps.
  int compressed_size(const FileData& data) const;
  // Keeps a read file under name.
  void store(const std::string& name, FileData data);

  // How load_data goes over its files: read(k) gives the data of file k and
  // store(k, data) keeps it, in file order.  Empty: one file after the other.
  using Visit = std::function<void(int count, const std::function<FileData(int)>& read,
                                   const std::function<void(int, FileData)>& store)>;

  // Path of file k is directory immediately followed by names[k].
  void load_data(int count, const char* directory, char** names, const Visit& visit = {});
  // The text a pair compresses for the loaded file of that name: its tokens
  // joined, or its contact map.
  std::string text_of(const std::string& name) const;
  // Compares two loaded files.
  UsmPairResult compare(const std::string& name1, const std::string& name2);
  // Says on standard error that the maps of the pair exceed the deflate window.
  static void warn_beyond_window(const std::string& name1, const std::string& name2);
  // That message, line feed included.
  static std::string beyond_window_message(const std::string& name1, const std::string& name2);
  // Prints one result line per query file and non-query file.
  void calculate_pairwise_distances(std::set<std::string> queries);
  // Distance of the pair (x, y) from their single sizes and token lists.
  double calculate_pairwise_distances(int& size_x, int& size_y, std::vector<std::string>& x,
                                      std::vector<std::string>& y);
  double calculate_pairwise_distances(int& size_x, int& size_y, const TokenList& x,
                                      const TokenList& y);

 private:
  // Deflate states kept at the end of each loaded file's text, for the
  // first files up to a memory bound.
  struct PrimedTexts;
  std::unique_ptr<PrimedTexts> primed_;
  // Contact-map mode: each file's map (its structure_tokens entry is empty).
  boost::unordered_map<std::string, std::string, boost::hash<std::string>> map_texts_;
};

#endif
