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
#include "usm/contact_map.h"
#include "usm/primed_deflate.h"
#include "base/structure_file.h"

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

// Continuing a copy of a kept state (about 260 KB) pays from texts of about
// 2 KB on (a lactate dehydrogenase's contact map: 0.8 x the time per pair);
// below, a pair compresses both texts from their start.
constexpr size_t kMinKeptText = 2048;

// "kestrel: FILE: message" on standard error, after what the run has printed.
void warn(const std::string& file, const std::string& message) {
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
  int numerator = std::max(c_xy - size_x, c_yx - size_y);
  int denominator = std::max(size_x, size_y);
  return static_cast<double>(numerator) / static_cast<double>(denominator);
}

// A file's compressed text with the deflate state kept at its end, so that a
// pair compresses only the other file; the lengths equal those of
// compressing the two texts joined.
struct PrimedText {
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

struct USM::PrimedTexts {
  std::unordered_map<std::string, PrimedText> by_name;
};

USM::USM() : primed_(std::make_unique<PrimedTexts>()) {}
USM::~USM() = default;

void USM::store(const std::string& name, std::vector<std::string> tokens) {
  auto& kept = primed_->by_name;
  kept.erase(name);
  std::string text = joined(tokens);
  int size;
  if (kept.size() < max_kept_states && text.size() >= kMinKeptText) {
    PrimedText& file = kept[name];
    file.text = std::move(text);
    file.primed = std::make_unique<PrimedDeflate>(file.text);
    size = file.primed->gzip_length_with("");
  } else {
    size = gzip_length(text);
  }
  structure_tokens[name] = std::move(tokens);
  compressed_sizes[name] = size;
}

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

void USM::load_data(int count, const char* directory, char** names) {
  std::cout << "loading data for USM" << std::endl;
  const bool maps = input == UsmInput::kContactMap;
  if (maps && !contact_map_dir.empty()) {
    std::error_code error;
    std::filesystem::create_directories(contact_map_dir, error);
    if (error) {
      warn(contact_map_dir, "cannot create the contact-map directory: " + error.message());
      std::exit(1);
    }
  }
  for (int k = 0; k < count; ++k) {
    std::string path = std::string(directory) + names[k];
    const std::string special = special_file_kind(path.c_str());
    if (!special.empty()) {
      // A FIFO or device would block the run or never end.
      warn(path, special + ", not a regular file; skipped");
      continue;
    }
    try {
      if (maps) {
        load_contact_map(path, names[k]);
        continue;
      }
      std::vector<std::string> tokens;
      {
        // A gzip file is compared by its text, never by its compressed
        // bytes; a file that cannot be opened has no tokens.
        StructureText file = read_structure_file(path);
        if (!file.problem.empty()) report_file_problem(path, file.problem);
        std::istringstream in(file.text);
        for (std::string token; in >> token;) tokens.push_back(std::move(token));
      }
      store(names[k], std::move(tokens));
    } catch (const std::bad_alloc&) {
      structure_tokens.erase(names[k]);
      compressed_sizes.erase(names[k]);
      residue_counts.erase(names[k]);
      std::error_code unknown;
      const uintmax_t bytes = std::filesystem::file_size(path, unknown);
      warn(path, "not enough memory for a text of " + std::to_string(unknown ? 0 : bytes) +
                     " bytes; skipped");
    }
  }
  std::cout << "done loading data for USM" << std::endl;
}

void USM::load_contact_map(const std::string& path, const std::string& name) {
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
    out.close();
    if (!out) {
      warn(out_path, std::string("cannot write the contact map: ") + std::strerror(errno));
      std::exit(1);
    }
  }
  // One token: the map is compressed as it is, line ends and blanks included.
  store(name, {map.text});
  residue_counts[name] = map.residues;
}

double USM::calculate_pairwise_distances(int& size_x, int& size_y, std::vector<std::string>& x,
                                         std::vector<std::string>& y) {
  std::string text_x = joined(x), text_y = joined(y);
  return distance_of(gzip_length(text_x + text_y), gzip_length(text_y + text_x), size_x, size_y);
}

UsmPairResult USM::compare(const std::string& name1, const std::string& name2) {
  const bool maps = input == UsmInput::kContactMap;
  const auto& kept = primed_->by_name;
  const std::vector<std::string>& tokens1 = structure_tokens.at(name1);
  const std::vector<std::string>& tokens2 = structure_tokens.at(name2);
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
  pair.start = wall_now();
  // A file without a kept state is compressed from its start in every pair.
  auto kept1 = kept.find(name1);
  PrimedText passing1;
  if (kept1 == kept.end()) passing1.text = joined(tokens1);
  const PrimedText& query = kept1 != kept.end() ? kept1->second : passing1;
  auto kept2 = kept.find(name2);
  PrimedText passing2;
  if (kept2 == kept.end()) passing2.text = joined(tokens2);
  const PrimedText& other = kept2 != kept.end() ? kept2->second : passing2;
  if (maps && (query.text.empty() || other.text.empty())) {
    // A chain without CA atoms is like no other: the formula would compare
    // the compressor's framing alone.
    pair.distance = 1.0;
    pair.note = kNoteEmptyContactMap;
  } else {
    pair.distance = distance_of(query.gzip_length_with(other.text),
                                other.gzip_length_with(query.text), size1, size2);
    if (maps && query.text.size() + other.text.size() > kDeflateWindow)
      pair.note = kNoteBeyondWindow;
  }
  pair.end = wall_now();
  return pair;
}

void USM::warn_beyond_window(const std::string& name1, const std::string& name2) {
  warn(name1, "its contact map and that of " + name2 +
                       " exceed the 32 KB deflate window together; USM distances of such "
                       "pairs mean little (said once per run)");
}

void USM::calculate_pairwise_distances(std::set<std::string> queries) {
  std::cout << "calculating pairwise distances" << std::endl;
  bool warned_window = false;
  for (auto& entry1 : structure_tokens) {
    const std::string& name1 = entry1.first;
    if (iComp(name1, queries) != 1) continue;
    for (auto& entry2 : structure_tokens) {
      const std::string& name2 = entry2.first;
      if (iComp(name2, queries) == 1) continue;
      UsmPairResult pair = compare(name1, name2);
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
      if (keep_results) results.push_back(std::move(pair));
    }
  }
  std::cout << "done calculating pairwise distances" << std::endl;
}
