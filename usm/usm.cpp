/*
 * Measures how alike two files are by how much shorter they compress together than apart. Loading
 * turns each file into a text, either its joined tokens or its contact map, and stores it by name
 * with its own compressed length; long texts may also keep an open deflate state until the limit
 * is reached. Comparing looks both names up, compresses the pair in both orders and turns the four
 * lengths into a distance. The pair loop does this for query files against non-query files and
 * prints the lines. Files must be loaded before they are compared, and the input mode must not
 * change in between, because it decides which tables are filled and read.
 */
#include "usm/usm.h"

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <memory>
#include <new>
#include <sstream>
#include <unordered_map>

#include <boost/iostreams/copy.hpp>
#include <boost/iostreams/filter/gzip.hpp>
#include <boost/iostreams/filtering_streambuf.hpp>

#include "base/fileinput.h"
#include "base/miscutil.h"
#include "base/structure_file.h"
#include "usm/contact_map.h"
#include "usm/primed_deflate.h"

namespace {

// One gzip member of text through Boost's compressor with default
// parameters; only its length is kept.
int gzip_length(const std::string& text) {
  std::stringstream source(text);
  boost::iostreams::filtering_streambuf<boost::iostreams::input> chain;
  chain.push(boost::iostreams::gzip_compressor(boost::iostreams::gzip_params(), 4096));
  // The source goes in last, so the copy below pulls the text through the compressor until the
  // source is exhausted.
  chain.push(source);
  std::stringstream compressed;
  boost::iostreams::copy(chain, compressed, 4096);
  return static_cast<int>(compressed.str().size());
}

constexpr char kTokenEnd = ' ';

// Continuing a copy of a kept state (about 260 KB) pays from texts of about
// 2 KB on (a lactate dehydrogenase's contact map: 0.8 x the time per pair);
// below, a pair compresses both texts from their start.
constexpr size_t kMinKeptText = 2048;

// "kestrel: FILE: message" on standard error, after what the run has printed.
void warn(const std::string& file, const std::string& message) {
  // Standard output is buffered apart from stderr; flushing it first keeps the message behind the
  // lines already printed.
  std::cout.flush();
  std::fprintf(stderr, "kestrel: %s: %s\n", file.c_str(), message.c_str());
}

std::string joined(const std::vector<std::string>& tokens) {
  size_t total = 0;
  for (const std::string& t : tokens) total += t.size();
  std::string text;
  text.reserve(total);
  for (const std::string& t : tokens) text += t;
  return text;
}

// The distance from the two single sizes and the two sizes of the pair.
double distance_of(int c_xy, int c_yx, int size_x, int size_y) {
  // c_xy - size_x is what y still costs once x is known, and c_yx - size_y the reverse; the dearer
  // direction counts. With sizes 1000 and 1200 and pair lengths 1500 and 1480, the numerator is
  // max(500, 280) = 500 and the distance 500 / 1200, about 0.417. The sizes must be gzip lengths,
  // which are never zero because of the header and trailer.
  int numerator = std::max(c_xy - size_x, c_yx - size_y);
  int denominator = std::max(size_x, size_y);
  return static_cast<double>(numerator) / static_cast<double>(denominator);
}

// A file's compressed text with the deflate state kept at its end, so that a
// pair compresses only the other file; the lengths equal those of
// compressing the two texts joined.
struct PrimedText {
  // Needed even beside a kept state: in the reverse order this text is the one fed after the other
  // file's.
  std::string text;
  std::unique_ptr<PrimedDeflate> primed;  // null when not kept

  // Compressed length of this text followed by other.
  int gzip_length_with(const std::string& other) const {
    return primed ? primed->gzip_length_with(other) : gzip_length_of_pair(text, other);
  }
};

}  // namespace

const char kNoteEmptyContactMap[] = "empty contact map";
const char kNoteBeyondWindow[] = "contact maps exceed the deflate window";

// Defined here and only declared in the header, so that users of USM do not pull in zlib through
// it.
struct USM::PrimedTexts {
  std::unordered_map<std::string, PrimedText> by_name;
};

USM::USM() : primed_(std::make_unique<PrimedTexts>()) {}
// Defaulted here because the unique_ptr can delete PrimedTexts only where that type is complete.
USM::~USM() = default;

// Throws std::out_of_range for a name that was not loaded in the current mode.
std::string USM::text_of(const std::string& name) const {
  if (input == UsmInput::kContactMap) return map_texts_.at(name);
  return structure_tokens.at(name).joined();
}

int USM::compressed_size(const FileData& data) const {
  return gzip_length(input == UsmInput::kContactMap ? data.map_text : data.tokens.joined());
}

// Replaces whatever was stored under the same name. A size already computed in data is used as it
// is, unless a deflate state is kept, which yields the size itself.
void USM::store(const std::string& name, FileData data) {
  if (data.skipped) return;
  auto& kept = primed_->by_name;
  // Dropping the old state first keeps a reloaded file from counting against the limit and from
  // being compared by its former text.
  kept.erase(name);
  const bool maps = input == UsmInput::kContactMap;
  std::string text = maps ? data.map_text : data.tokens.joined();
  int size = data.size;
  // The tests run in this order, so keeps_state is asked only about files that are long enough
  // while there is still room.
  if (kept.size() < max_kept_states && text.size() >= kMinKeptText &&
      (!keeps_state || keeps_state(name))) {
    PrimedText& file = kept[name];
    file.text = std::move(text);
    file.primed = std::make_unique<PrimedDeflate>(file.text);
    // Finishing a copy of the state with nothing added gives the length of the text alone, without
    // compressing it a second time.
    size = file.primed->gzip_length_with("");
  } else if (size < 0) {
    size = gzip_length(text);
  }
  if (maps) {
    map_texts_[name] = std::move(data.map_text);
    residue_counts[name] = data.residues;
  }
  data.tokens.shrink_to_fit();
  // Done in contact-map mode too, with an empty list: the pair loop walks structure_tokens, so a
  // file without an entry would never be compared.
  structure_tokens[name] = std::move(data.tokens);
  compressed_sizes[name] = size;
}

TokenList::TokenList(const std::vector<std::string>& tokens) {
  for (const std::string& t : tokens) push_back(t);
}

// The token must hold no blank itself. Adding "ab" and "c" gives the text "ab c " and a count of
// 2.
void TokenList::push_back(const std::string& token) {
  text_ += token;
  text_ += kTokenEnd;
  ++count_;
}

std::string TokenList::joined() const {
  std::string text;
  // Each token has exactly one blank after it, so "ab c " with 2 tokens needs 5 - 2 = 3
  // characters.
  text.reserve(text_.size() - count_);
  for (char c : text_)
    if (c != kTokenEnd) text += c;
  return text;
}

std::vector<std::string> TokenList::tokens() const {
  std::vector<std::string> list;
  list.reserve(count_);
  size_t begin = 0;
  // Every token ends at a blank, the last one included, so no remainder has to be handled after
  // the loop.
  for (size_t end; (end = text_.find(kTokenEnd, begin)) != std::string::npos; begin = end + 1)
    list.push_back(text_.substr(begin, end - begin));
  return list;
}

// The text must have one blank after each token and count must be the number of those blanks;
// joined() subtracts it from the length, unsigned.
TokenList TokenList::from_text(std::string text, std::size_t count) {
  TokenList list;
  list.text_ = std::move(text);
  list.count_ = count;
  return list;
}

bool TokenList::operator==(const std::vector<std::string>& other) const {
  // The count is compared first, so lists of different length are told apart without splitting the
  // text.
  return count_ == other.size() && tokens() == other;
}

int compressIt(const TokenList& tokens) { return gzip_length(tokens.joined()); }

template <typename T>
int compressIt(std::vector<T> tokens) {
  return gzip_length(joined(tokens));
}
// The template's body is visible only in this source file, so other callers can link only the
// instantiation named here.
template int compressIt<std::string>(std::vector<std::string>);

// A prefix test: query "1abc" matches "1abcA.pdb", a name shorter than the query does not match,
// and an empty query matches every name.
int iComp(std::string name, std::set<std::string> queries) {
  for (const std::string& q : queries)
    if (name.compare(0, q.size(), q) == 0) return 1;
  return 0;
}

USM::FileData USM::read_file(const std::string& path, const std::string& name) const {
  FileData data;
  const std::string special = special_file_kind(path.c_str());
  if (!special.empty()) {
    // A FIFO or device would block the run or never end.
    warn(path, special + ", not a regular file; skipped");
    data.skipped = true;
    return data;
  }
  try {
    if (input == UsmInput::kContactMap) {
      ContactMap map = read_contact_map(path);
      if (!map.unreadable.empty())
        warn(path, "cannot be read (" + map.unreadable +
                       "); its contact map is empty and its USM distances are 1");
      else if (map.residues == 0)
        warn(path, "no CA atom; its contact map is empty and its USM distances are 1");
      if (!contact_map_dir.empty()) {
        const std::string out_path = contact_map_dir + "/" + name + ".cmap";
        std::ofstream out(out_path, std::ios::binary);
        out << map.text;
        // Closing flushes the buffer, so a write that fails only at that point is still seen by
        // the test below.
        out.close();
        if (!out) {
          fatal_stderr("kestrel: %s: cannot write the contact map: %s\n", out_path.c_str(),
                       std::strerror(errno));
        }
      }
      // The map is compressed as it is, line ends and blanks included.
      data.map_text = std::move(map.text);
      data.residues = map.residues;
      return data;
    }
    // A gzip file is compared by its text, never by its compressed bytes; a
    // file that cannot be opened has no tokens.
    StructureText file = read_structure_file(path);
    if (!file.problem.empty()) report_file_problem(path, file.problem);
    std::istringstream in(file.text);
    for (std::string token; in >> token;) data.tokens.push_back(token);
  } catch (const std::bad_alloc&) {
    // Drops the partly read data, which also frees its memory before the message is built.
    data = FileData();
    data.skipped = true;
    std::error_code unknown;
    // The error_code overload does not throw; if the size cannot be found, the message says 0
    // bytes.
    const uintmax_t bytes = std::filesystem::file_size(path, unknown);
    warn(path, "not enough memory for a text of " + std::to_string(unknown ? 0 : bytes) +
                   " bytes; skipped");
  }
  return data;
}

void USM::load_data(int count, const char* directory, char** names, const Visit& visit) {
  std::cout << "loading data for USM" << std::endl;
  if (input == UsmInput::kContactMap && !contact_map_dir.empty()) {
    std::error_code error;
    std::filesystem::create_directories(contact_map_dir, error);
    if (error) {
      fatal_stderr("kestrel: %s: cannot create the contact-map directory: %s\n",
                   contact_map_dir.c_str(), error.message().c_str());
    }
  }
  auto read = [&](int k) { return read_file(std::string(directory) + names[k], names[k]); };
  auto keep = [&](int k, FileData data) {
    try {
      store(names[k], std::move(data));
    } catch (const std::bad_alloc&) {
      // Removes the name from every table store may already have filled; a file left in
      // structure_tokens without a size would make compare throw.
      structure_tokens.erase(names[k]);
      compressed_sizes.erase(names[k]);
      residue_counts.erase(names[k]);
      map_texts_.erase(names[k]);
      warn(std::string(directory) + names[k], "not enough memory to keep its text; skipped");
    }
  };
  if (visit) {
    visit(count, read, keep);
  } else {
    // Reads and stores in turn, so at most one file's unsaved data is held at a time.
    for (int k = 0; k < count; ++k) keep(k, read(k));
  }
  std::cout << "done loading data for USM" << std::endl;
}

double USM::calculate_pairwise_distances(int& size_x, int& size_y, std::vector<std::string>& x,
                                         std::vector<std::string>& y) {
  // Works on the given lists alone, without kept states; size_x and size_y must be the compressed
  // lengths of x and y by themselves.
  std::string text_x = joined(x), text_y = joined(y);
  return distance_of(gzip_length(text_x + text_y), gzip_length(text_y + text_x), size_x, size_y);
}

double USM::calculate_pairwise_distances(int& size_x, int& size_y, const TokenList& x,
                                         const TokenList& y) {
  std::string text_x = x.joined(), text_y = y.joined();
  return distance_of(gzip_length(text_x + text_y), gzip_length(text_y + text_x), size_x, size_y);
}

UsmPairResult USM::compare(const std::string& name1, const std::string& name2) {
  const bool maps = input == UsmInput::kContactMap;
  const auto& kept = primed_->by_name;
  const TokenList& tokens1 = structure_tokens.at(name1);
  const TokenList& tokens2 = structure_tokens.at(name2);
  int size1 = compressed_sizes.at(name1);
  int size2 = compressed_sizes.at(name2);
  UsmPairResult pair;
  pair.name1 = name1;
  pair.name2 = name2;
  pair.len1 = tokens1.size();
  pair.len2 = tokens2.size();
  if (maps) {
    pair.len1 = static_cast<size_t>(residue_counts.at(name1));
    pair.len2 = static_cast<size_t>(residue_counts.at(name2));
  }
  // The measured time includes rebuilding the text of a file without a kept state.
  pair.start = wall_now();
  // A file without a kept state is compressed from its start in every pair.
  auto kept1 = kept.find(name1);
  // Declared at function level because query may refer to it until the distance is computed.
  PrimedText passing1;
  if (kept1 == kept.end()) passing1.text = text_of(name1);
  const PrimedText& query = kept1 != kept.end() ? kept1->second : passing1;
  auto kept2 = kept.find(name2);
  PrimedText passing2;
  if (kept2 == kept.end()) passing2.text = text_of(name2);
  const PrimedText& other = kept2 != kept.end() ? kept2->second : passing2;
  // Without this case two empty maps would get distance 0, as if identical, since the pair
  // compresses to the same length as either alone.
  if (maps && (query.text.empty() || other.text.empty())) {
    // A chain without CA atoms is like no other: the formula would compare
    // the compressor's framing alone.
    pair.distance = 1.0;
    pair.note = kNoteEmptyContactMap;
  } else {
    pair.distance = distance_of(query.gzip_length_with(other.text),
                                other.gzip_length_with(query.text), size1, size2);
    // Maps of 20000 and 15000 bytes make 35000 and get the note; a sum of exactly 32768 does not.
    // The distance is kept either way.
    if (maps && query.text.size() + other.text.size() > kDeflateWindow)
      pair.note = kNoteBeyondWindow;
  }
  pair.end = wall_now();
  return pair;
}

std::string USM::beyond_window_message(const std::string& name1, const std::string& name2) {
  return "kestrel: " + name1 + ": its contact map and that of " + name2 +
         " exceed the 32 KB deflate window together; USM distances of such pairs mean little "
         "(said once per run)\n";
}

void USM::warn_beyond_window(const std::string& name1, const std::string& name2) {
  std::cout.flush();
  std::fputs(beyond_window_message(name1, name2).c_str(), stderr);
}

void USM::calculate_pairwise_distances(std::set<std::string> queries) {
  std::cout << "calculating pairwise distances" << std::endl;
  bool warned_window = false;
  for (auto& entry1 : structure_tokens) {
    const std::string& name1 = entry1.first;
    if (iComp(name1, queries) != 1) continue;
    for (auto& entry2 : structure_tokens) {
      const std::string& name2 = entry2.first;
      // Queries are not compared with each other, so a set that matches every file, or none,
      // prints no result line.
      if (iComp(name2, queries) == 1) continue;
      UsmPairResult pair = compare(name1, name2);
      // The note is a std::string, so this compares its characters, not addresses.
      if (pair.note == kNoteBeyondWindow && !warned_window) {
        warn_beyond_window(name1, name2);
        warned_window = true;
      }
      std::cout << "Algo: 3, Protein1: " << name1 << ", Protein2: " << name2
                << ", len1: " << pair.len1 << ", len2: " << pair.len2
                << ", USM: " << pair.distance << ", TM1: -1, TM2: -1"
                << ", id: -1, sec_job_start: " << pair.start.sec
                << ", sec_result_send: " << pair.end.sec
                << ", processing_time_msec: " << elapsed_msec(pair.start, pair.end)
                << ", data_collect_time_msec: -1, idle_time_msec: -1" << std::endl;
      // Moving empties the pair's strings, so this has to follow the printing.
      if (keep_results) results.push_back(std::move(pair));
    }
  }
  std::cout << "done calculating pairwise distances" << std::endl;
}
