/*
 * Checks the USM text and contact-map distances against values worked out independently: gzip
 * lengths from zlib, stream-split tokens and contact maps read directly. Most tests fill a USM
 * object, through load_data from temporary files or by writing its maps by hand, then run the pair
 * loop and read the printed lines or the kept results. The maps are keyed by file name, and
 * operator[] adds an entry for an unknown name, so entry counts are checked before lookups.
 * Standard output and error are captured around the calls, and a capture has to be fetched before
 * the same stream is captured again.
 */
#include "usm/usm.h"

#include <sys/stat.h>
#include <zlib.h>

#include <cmath>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <sstream>

#include <gtest/gtest.h>

#include "tests/support/files.h"
#include "tests/support/gzip_file.h"
#include "tests/support/temp_dir.h"
#include "usm/contact_map.h"

namespace {

// Length of the gzip member zlib itself makes of text at the default level.
int zlib_gzip_length(const std::string& text) {
  // Zeroed allocator fields make zlib use its own malloc and free. Window bits 15 + 16 ask for the
  // full 32 KB window and a gzip wrapper, so header and trailer count in the length.
  z_stream zs{};
  EXPECT_EQ(deflateInit2(&zs, Z_DEFAULT_COMPRESSION, Z_DEFLATED, 15 + 16, 8, Z_DEFAULT_STRATEGY),
            Z_OK);
  // The single deflate call below has to fit everything into this buffer, so it is sized for the
  // worst case with some room to spare.
  std::string out(deflateBound(&zs, text.size()) + 64, '\0');
  zs.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(text.data()));
  zs.avail_in = static_cast<uInt>(text.size());
  zs.next_out = reinterpret_cast<Bytef*>(out.data());
  zs.avail_out = static_cast<uInt>(out.size());
  // Z_STREAM_END means that input, final block and trailer are all out; only then is total_out the
  // length of the whole member.
  EXPECT_EQ(deflate(&zs, Z_FINISH), Z_STREAM_END);
  int length = static_cast<int>(zs.total_out);
  deflateEnd(&zs);
  return length;
}

// Splits at any run of whitespace, so blanks, tabs and line ends vanish and an empty or blank text
// gives no tokens.
std::vector<std::string> tokens_of(const std::string& text) {
  std::istringstream in(text);
  return {std::istream_iterator<std::string>(in), std::istream_iterator<std::string>()};
}

// Puts no separator between tokens: "a b" becomes "ab", the same bytes compressIt is expected to
// compress.
std::string joined(const std::vector<std::string>& tokens) {
  std::string s;
  for (const auto& t : tokens) s += t;
  return s;
}

TEST(CompressIt, MatchesZlibGzipMemberLength) {
  std::string pdb = support::read_file(std::string(KESTREL_TEST_DATA) + "/pdb/1ard.pdb");
  ASSERT_FALSE(pdb.empty());
  // The cases run from no input through mixed whitespace to a real file and that file twice, where
  // the second half can be coded as matches into the first.
  const std::vector<std::string> inputs = {"", "ATOM", "a b\tc\nd\r\ne", pdb, pdb + pdb};
  for (const std::string& input : inputs) {
    std::vector<std::string> tokens = tokens_of(input);
    EXPECT_EQ(compressIt(tokens), zlib_gzip_length(joined(tokens))) << input.size();
  }
  // Header and trailer of an empty member: 10 + 2 (empty final block) + 8.
  EXPECT_EQ(compressIt(std::vector<std::string>{}), 20);
}

// Both texts split into the same seven tokens, so the same joined bytes are compressed and the
// lengths agree.
TEST(CompressIt, SpacingDoesNotMatter) {
  EXPECT_EQ(compressIt(tokens_of("ATOM  1  N   MET A 1\nEND")),
            compressIt(tokens_of("ATOM 1 N MET A 1 END")));
}

// A name counts as a query when some entry of the set is a prefix of it. So "1abc" also takes in
// "1abcd.pdb", a name shorter than the entry fails, the empty entry matches everything and an
// empty set nothing.
TEST(IComp, PrefixTest) {
  std::set<std::string> q = {"1abc"};
  EXPECT_EQ(iComp("1abc.pdb", q), 1);
  EXPECT_EQ(iComp("1abcd.pdb", q), 1);
  EXPECT_EQ(iComp("2abc.pdb", q), 0);
  EXPECT_EQ(iComp("1ab", q), 0);
  EXPECT_EQ(iComp("anything", {""}), 1);
  EXPECT_EQ(iComp("anything", {}), 0);
}

TEST(Distance, SymmetricAndFromSizes) {
  USM usm;
  auto x = tokens_of("ATOM 1 CA ALA A 1 11.0 12.0 13.0");
  auto y = tokens_of("HETATM 7 O HOH W 9 1.5 2.5 3.5 END");
  int cx = compressIt(x), cy = compressIt(y);
  double dxy = usm.calculate_pairwise_distances(cx, cy, x, y);
  double dyx = usm.calculate_pairwise_distances(cy, cx, y, x);
  // Swapping the arguments only exchanges the two terms of the numerator's maximum, so the doubles
  // are equal to the last bit and no tolerance is needed.
  EXPECT_EQ(dxy, dyx);
  std::vector<std::string> xy = x, yx = y;
  xy.insert(xy.end(), y.begin(), y.end());
  yx.insert(yx.end(), x.begin(), x.end());
  // The larger of the two extra costs, of y after x and of x after y, over the larger single size.
  // The cast comes before the division, which would otherwise drop the fraction.
  double expect = static_cast<double>(std::max(compressIt(xy) - cx, compressIt(yx) - cy)) /
                  std::max(cx, cy);
  EXPECT_EQ(dxy, expect);
}

TEST(LoadData, MissingAndEmptyFilesHaveNoTokens) {
  support::TempDir tmp;
  const std::string dir = tmp.path() + "/";
  std::ofstream(dir + "empty.txt").close();
  std::ofstream(dir + "two words.txt") << "  alpha\n\tbeta  ";
  // load_data takes an argv-like char**, which string literals cannot supply, hence the writable
  // arrays.
  char a[] = "empty.txt", b[] = "missing.txt", c[] = "two words.txt";
  char* names[] = {a, b, c};
  USM usm;
  testing::internal::CaptureStdout();
  usm.load_data(3, dir.c_str(), names);
  // The exact match also shows that a missing file adds nothing to standard output.
  EXPECT_EQ(testing::internal::GetCapturedStdout(),
            "loading data for USM\ndone loading data for USM\n");
  EXPECT_TRUE(usm.structure_tokens["empty.txt"].empty());
  EXPECT_TRUE(usm.structure_tokens["missing.txt"].empty());
  EXPECT_EQ(usm.structure_tokens["two words.txt"], (std::vector<std::string>{"alpha", "beta"}));
  // 20 bytes is the gzip length of no tokens at all, so a missing file is recorded with the size
  // of an empty one; an absent entry would read as 0 here.
  EXPECT_EQ(usm.compressed_sizes["missing.txt"], 20);
  EXPECT_EQ(usm.compressed_sizes["two words.txt"], compressIt(usm.structure_tokens["two words.txt"]));
}

// A gzip file counts by its text; a broken one, reported, has no tokens.
TEST(LoadData, GzipFilesByTheirText) {
  std::string dir = testing::TempDir() + "usm_gzip/";
  std::filesystem::create_directories(dir);
  const std::string pdb = std::string(KESTREL_TEST_DATA) + "/pdb/1ard.pdb";
  support::write_gzip_copy(pdb, dir + "1ard.pdb.gz");
  std::string packed = support::read_file(dir + "1ard.pdb.gz");
  // Half the packed bytes keep the gzip header but end inside the compressed data, which is the
  // truncation the message names.
  support::write_file(dir + "cut.gz", packed.substr(0, packed.size() / 2));
  char a[] = "1ard.pdb.gz", b[] = "cut.gz";
  char* names[] = {a, b};
  USM usm;
  testing::internal::CaptureStdout();
  testing::internal::CaptureStderr();
  usm.load_data(2, dir.c_str(), names);
  testing::internal::GetCapturedStdout();
  // Equality with this one message means the intact gzip file loads without any.
  EXPECT_EQ(testing::internal::GetCapturedStderr(),
            "kestrel: " + dir + "cut.gz: the gzip stream is truncated\n");
  std::istringstream text(support::read_file(pdb));
  std::vector<std::string> tokens{std::istream_iterator<std::string>(text),
                                  std::istream_iterator<std::string>()};
  // The entry is keyed by the name as given, with its .gz ending, while its tokens are those of
  // the unpacked text.
  EXPECT_EQ(usm.structure_tokens["1ard.pdb.gz"], tokens);
  EXPECT_TRUE(usm.structure_tokens["cut.gz"].empty());
}

// A FIFO would block the run and a device never end: both are left out with
// a message, the regular files around them are read.
TEST(LoadData, OnlyRegularFilesAreRead) {
  std::string dir = testing::TempDir() + "usm_special/";
  // The temporary directory can outlive a run, and mkfifo fails on a name that already exists.
  std::filesystem::remove_all(dir);
  std::filesystem::create_directories(dir + "sub");
  std::ofstream(dir + "plain.txt") << "alpha beta\n";
  ASSERT_EQ(::mkfifo((dir + "fifo").c_str(), 0600), 0);
  // The link is judged by its target: the expected message calls it a character device.
  std::filesystem::create_symlink("/dev/zero", dir + "zero");
  char a[] = "plain.txt", b[] = "fifo", c[] = "zero", d[] = "sub";
  char* names[] = {a, b, c, d};
  USM usm;
  testing::internal::CaptureStderr();
  usm.load_data(4, dir.c_str(), names);
  EXPECT_EQ(testing::internal::GetCapturedStderr(),
            "kestrel: " + dir + "fifo: a FIFO, not a regular file; skipped\n"
            "kestrel: " + dir + "zero: a character device, not a regular file; skipped\n"
            "kestrel: " + dir + "sub: a directory, not a regular file; skipped\n");
  // One entry in each map means the skipped names were left out altogether, not stored as empty
  // files.
  EXPECT_EQ(usm.structure_tokens.size(), 1u);
  EXPECT_EQ(usm.compressed_sizes.size(), 1u);
  EXPECT_EQ(usm.structure_tokens["plain.txt"], (std::vector<std::string>{"alpha", "beta"}));
}

// Every byte that a stream does not take for a blank is part of a token,
// NUL bytes and high bytes included; a text of one huge token is one token.
TEST(LoadData, TokensAsAStreamSplitsThem) {
  std::string dir = testing::TempDir() + "usm_tokens/";
  std::filesystem::create_directories(dir);
  // The explicit length of 14 keeps the NUL inside the literal and also takes its terminating NUL.
  // The tokens are "a", NUL, "b" as one, then the two high bytes, then "c" with its NUL, then
  // 300000 NULs: four in all.
  const std::string text = std::string("a\0b \v\f\r\n\t\x80\xff c", 14) + "  " +
                           std::string(300000, '\0');
  std::ofstream(dir + "odd", std::ios::binary) << text;
  std::istringstream in(text);
  std::vector<std::string> expected;
  for (std::string t; in >> t;) expected.push_back(t);
  // Guards the test data: a wrong length or escape above would change the count before the loader
  // is looked at.
  ASSERT_EQ(expected.size(), 4u);
  char a[] = "odd";
  char* names[] = {a};
  USM usm;
  usm.load_data(1, dir.c_str(), names);
  EXPECT_EQ(usm.structure_tokens["odd"], expected);
  EXPECT_EQ(usm.compressed_sizes["odd"], compressIt(expected));
}

// The maps are filled by hand, so no files are needed. "1abc" selects 1abc.pdb and 1abcd.pdb as
// queries and leaves two others, which gives 2 x 2 pair lines between the opening and closing
// lines.
TEST(PairwiseDistances, QueriesAgainstNonQueriesOnly) {
  USM usm;
  for (const char* name : {"1abc.pdb", "1abcd.pdb", "2xyz.pdb", "3pqr.pdb"}) {
    // Two tokens for each name, which is where len1: 2 and len2: 2 in the output come from.
    usm.structure_tokens[name] = tokens_of(std::string("ATOM ") + name);
    usm.compressed_sizes[name] = compressIt(usm.structure_tokens[name]);
  }
  testing::internal::CaptureStdout();
  usm.calculate_pairwise_distances({"1abc"});
  std::istringstream out(testing::internal::GetCapturedStdout());
  std::vector<std::string> lines;
  for (std::string line; std::getline(out, line);) lines.push_back(line);
  ASSERT_EQ(lines.size(), 2u + 4u);
  EXPECT_EQ(lines.front(), "calculating pairwise distances");
  EXPECT_EQ(lines.back(), "done calculating pairwise distances");
  for (size_t k = 1; k + 1 < lines.size(); ++k) {
    const std::string& line = lines[k];
    // rfind with position 0 can match only at the start of the line, so this is a prefix test; it
    // accepts both query names.
    EXPECT_EQ(line.rfind("Algo: 3, Protein1: 1abc", 0), 0u) << line;
    // No query may stand second, so two queries are not paired with each other and none is paired
    // with itself.
    EXPECT_EQ(line.find("Protein2: 1abc"), std::string::npos) << line;
    EXPECT_NE(line.find(", len1: 2, len2: 2, USM: "), std::string::npos) << line;
    EXPECT_NE(line.find(", TM1: -1, TM2: -1, id: -1, sec_job_start: "), std::string::npos);
    EXPECT_NE(line.find(", data_collect_time_msec: -1, idle_time_msec: -1"), std::string::npos);
  }
}

// A directory of copies of real files, and plain ones, for loading.
struct UsmDir {
  // Ends in a slash, since file names are appended to it directly.
  std::string path;
  std::vector<std::string> names;
  // Points into the strings of names and is valid only until names changes.
  std::vector<char*> argv;

  explicit UsmDir(const std::string& name) : path(testing::TempDir() + name + "/") {
    // Clears what an earlier run left, because copy_file refuses to overwrite an existing target.
    std::filesystem::remove_all(path);
    std::filesystem::create_directories(path);
  }
  void copy(const std::string& from, const std::string& as) {
    std::filesystem::copy_file(std::string(KESTREL_TEST_DATA) + "/" + from, path + as);
    names.push_back(as);
  }
  void write(const std::string& as, const std::string& bytes) {
    std::ofstream(path + as, std::ios::binary) << bytes;
    names.push_back(as);
  }
  // Loads every file, with standard output and error captured; returns the
  // error text.
  std::string load(USM& usm) {
    // Rebuilt for each load, because a push_back on names may have moved the strings that older
    // pointers referred to.
    argv.clear();
    for (std::string& n : names) argv.push_back(n.data());
    testing::internal::CaptureStdout();
    testing::internal::CaptureStderr();
    usm.load_data(static_cast<int>(argv.size()), path.c_str(), argv.data());
    testing::internal::GetCapturedStdout();
    return testing::internal::GetCapturedStderr();
  }
};

// Runs the pairs with the results kept; returns standard error.
std::string run_pairs(USM& usm, const std::set<std::string>& queries) {
  // Has to be set before the run, since the callers read the pairs from usm.results and the
  // printed lines are thrown away.
  usm.keep_results = true;
  testing::internal::CaptureStdout();
  testing::internal::CaptureStderr();
  usm.calculate_pairwise_distances(queries);
  testing::internal::GetCapturedStdout();
  return testing::internal::GetCapturedStderr();
}

// The order of the names matters: the query comes first. The reference points into usm.results and
// lasts only while that vector is unchanged.
const UsmPairResult& pair_of(const USM& usm, const std::string& a, const std::string& b) {
  for (const UsmPairResult& p : usm.results)
    if (p.name1 == a && p.name2 == b) return p;
  ADD_FAILURE() << "no pair " << a << " " << b;
  // ADD_FAILURE does not leave the function, so a reference must still be returned; a static
  // object outlives the call.
  static const UsmPairResult none;
  return none;
}

// The pair loop continues kept deflate states; its distances must be those
// of compressing the joined token streams, with a state kept for every long
// file (all three here), for none, and for one.
TEST(PairwiseDistances, TextDistancesEqualCompressingTheJoinedTokens) {
  UsmDir dir("usm_text");
  dir.copy("pdb/1a5z_A.pdb", "1a5z_A.pdb");
  dir.copy("pdb/d1cih__.pdb", "d1cih__.pdb");
  dir.copy("pdb/1ard.pdb", "1ard.pdb");
  dir.write("empty.txt", "");
  for (size_t kept : {size_t(400), size_t(0), size_t(1)}) {
    USM usm;
    // Set before loading and pairing, so that the limit holds for the whole run.
    usm.max_kept_states = kept;
    EXPECT_EQ(dir.load(usm), "");
    EXPECT_EQ(run_pairs(usm, {"1a5z", "1ard"}), "");
    // Two of the four files are queries, which leaves two partners each: 2 x 2 pairs, among them
    // pairs with the empty file.
    ASSERT_EQ(usm.results.size(), 4u);
    for (const UsmPairResult& p : usm.results) {
      int size1 = compressIt(usm.structure_tokens[p.name1]);
      int size2 = compressIt(usm.structure_tokens[p.name2]);
      EXPECT_EQ(usm.compressed_sizes[p.name1], size1);
      // The overload taking sizes and tokens serves as the reference. The comparison is exact, so
      // even a one-byte difference in a length that enters the distance would show.
      EXPECT_EQ(p.distance, usm.calculate_pairwise_distances(size1, size2,
                                                             usm.structure_tokens[p.name1],
                                                             usm.structure_tokens[p.name2]))
          << p.name1 << " " << p.name2 << " kept " << kept;
      EXPECT_EQ(p.len1, usm.structure_tokens[p.name1].size());
      EXPECT_EQ(p.note, "");
    }
  }
}

TEST(ContactMapMode, FamiliesSelfAndFilesWithoutMap) {
  UsmDir dir("usm_maps");
  dir.copy("pdb/d1cih__.pdb", "d1cih__.pdb");
  dir.copy("pdb/d1crj__.pdb", "d1crj__.pdb");
  // The same structure under a name that does not start with a query prefix; as d1cih-something it
  // would become a query and never be paired with its twin.
  dir.copy("pdb/d1cih__.pdb", "self_d1cih.pdb");
  dir.copy("pdb/1a5z_A.pdb", "1a5z_A.pdb");
  dir.copy("pdb/1ldn_A.pdb", "1ldn_A.pdb");
  dir.copy("pdb/1zaa1.pdb", "1zaa1.pdb");
  dir.copy("pdb/1ard.pdb", "1ard.pdb");
  dir.copy("pdb/1ejg_oneatom.pdb", "oneatom.pdb");
  dir.write("empty.pdb", "");
  dir.write("notes.txt", "USM directories may hold any text.\n");
  USM usm;
  usm.input = UsmInput::kContactMap;
  std::string err = dir.load(usm);
  for (const char* name : {"oneatom.pdb", "empty.pdb", "notes.txt"})
    EXPECT_NE(err.find("kestrel: " + dir.path + name +
                       ": no CA atom; its contact map is empty and its USM distances are 1\n"),
              std::string::npos)
        << err;
  EXPECT_EQ(usm.text_of("1zaa1.pdb"), read_contact_map(dir.path + "1zaa1.pdb").text);
  EXPECT_EQ(run_pairs(usm, {"d1cih", "1a5z", "1zaa1"}), "");
  // Three of the ten files match a query prefix, so each is paired with the seven others.
  ASSERT_EQ(usm.results.size(), 3u * 7u);

  const UsmPairResult& self = pair_of(usm, "d1cih__.pdb", "self_d1cih.pdb");
  // Not zero even for identical maps, since the second copy still costs the match codes that point
  // back to the first.
  EXPECT_LT(self.distance, 0.1);
  EXPECT_EQ(self.len1, 108u);
  EXPECT_EQ(self.len2, 108u);
  // Each query is nearer to its family member than to every other family.
  const std::vector<std::vector<std::string>> families = {
      {"d1cih__.pdb", "d1crj__.pdb"}, {"1a5z_A.pdb", "1ldn_A.pdb"}, {"1zaa1.pdb", "1ard.pdb"}};
  // The first name of each family is a query and the second is not, so their pair exists.
  for (const auto& family : families) {
    const double same = pair_of(usm, family[0], family[1]).distance;
    for (const auto& other : families)
      if (&other != &family)
        for (const std::string& name : other) {
          // These three are the queries; they are never paired with one another, and pair_of would
          // report a failure.
          if (name == "1a5z_A.pdb" || name == "1zaa1.pdb" || name == "d1cih__.pdb") continue;
          EXPECT_LT(same, pair_of(usm, family[0], name).distance) << family[0] << " " << name;
        }
  }
  for (const char* name : {"oneatom.pdb", "empty.pdb", "notes.txt"}) {
    const UsmPairResult& p = pair_of(usm, "1zaa1.pdb", name);
    EXPECT_EQ(p.distance, 1.0) << name;
    EXPECT_EQ(p.len2, 0u);
    EXPECT_EQ(p.note, kNoteEmptyContactMap);
  }
  for (const UsmPairResult& p : usm.results) {
    EXPECT_TRUE(std::isfinite(p.distance));
    // A pair without a note has two usable maps and must show some likeness; the noted ones are
    // those set to exactly 1 above.
    if (p.note.empty()) {
      EXPECT_LT(p.distance, 1.0) << p.name1 << " " << p.name2;
    }
  }
}

// An ideal helix: i+3 and i+4 are in contact, i+5 is not.
std::string helix(int residues) {
  std::string text;
  char line[100];
  for (int k = 0; k < residues; ++k) {
    // 100 degrees and 1.5 of rise per residue at radius 2.3. Residues 3 apart are then about 5.1
    // from each other, 4 apart about 6.2 and 5 apart about 8.7, which puts the contact limit
    // between the last two.
    const double turn = k * 100.0 * std::acos(-1.0) / 180.0;
    // The remainders keep serial and residue numbers within their 5 and 4 columns, so the
    // coordinates stay in place. The rise must fit 8 characters too, which holds up to 1.5 * 6666
    // = 9999.
    std::snprintf(line, sizeof line, "ATOM  %5d  CA  ALA A%4d    %8.3f%8.3f%8.3f  1.00  0.00\n",
                  k % 100000, k % 10000, 2.3 * std::cos(turn), 2.3 * std::sin(turn), 1.5 * k);
    text += line;
  }
  return text;
}

TEST(ContactMapMode, PairsBeyondTheWindowAreNotedAndWarnedOnce) {
  UsmDir dir("usm_window");
  dir.write("long1.pdb", helix(4500));
  dir.write("long2.pdb", helix(4490));
  dir.write("long3.pdb", helix(4480));
  dir.copy("pdb/1ard.pdb", "1ard.pdb");
  USM usm;
  usm.input = UsmInput::kContactMap;
  EXPECT_EQ(dir.load(usm), "");
  ASSERT_EQ(usm.text_of("long1.pdb").rfind("3 4\n3 4\n", 0), 0u);
  // A residue's line "3 4" takes 4 bytes, so 4500 residues give about 18000 and two such maps
  // about 36000, more than the 32768 of the window.
  ASSERT_GT(usm.text_of("long1.pdb").size() * 2, kDeflateWindow);
  std::string err = run_pairs(usm, {"long1"});
  // Two pairs go beyond the window but one message is expected. It names the partner met first,
  // which is the second result when the short 1ard.pdb happens to be paired first.
  EXPECT_EQ(err,
            "kestrel: long1.pdb: its contact map and that of " +
                usm.results[usm.results[0].name2 == "1ard.pdb" ? 1 : 0].name2 +
                " exceed the 32 KB deflate window together; USM distances of such pairs mean "
                "little (said once per run)\n");
  EXPECT_EQ(pair_of(usm, "long1.pdb", "long2.pdb").note, kNoteBeyondWindow);
  EXPECT_EQ(pair_of(usm, "long1.pdb", "long3.pdb").note, kNoteBeyondWindow);
  EXPECT_EQ(pair_of(usm, "long1.pdb", "1ard.pdb").note, "");
}

TEST(ContactMapMode, WritesEveryMap) {
  UsmDir dir("usm_write");
  dir.copy("pdb/1zaa1.pdb", "1zaa1.pdb");
  dir.write("a b.txt", "plain");
  USM usm;
  usm.input = UsmInput::kContactMap;
  // The last part lies below a directory that need not exist yet, so loading has to create both
  // levels.
  usm.contact_map_dir = testing::TempDir() + "usm_write_maps/new";
  dir.load(usm);
  std::ifstream in(usm.contact_map_dir + "/1zaa1.pdb.cmap", std::ios::binary);
  std::string written{std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
  EXPECT_EQ(written, read_contact_map(dir.path + "1zaa1.pdb").text);
  EXPECT_TRUE(std::filesystem::is_regular_file(usm.contact_map_dir + "/a b.txt.cmap"));
  // A file without CA atoms still gets its map file, with nothing in it.
  EXPECT_EQ(std::filesystem::file_size(usm.contact_map_dir + "/a b.txt.cmap"), 0u);

  USM blocked;
  blocked.input = UsmInput::kContactMap;
  blocked.contact_map_dir = dir.path + "1zaa1.pdb";  // a file, not a directory
  // The statement runs in a child process, so its exit with status 1 does not end the test
  // program. The last argument is a pattern searched for in the child's standard error.
  EXPECT_EXIT(
      {
        std::vector<char*> argv;
        for (std::string& n : dir.names) argv.push_back(n.data());
        blocked.load_data(static_cast<int>(argv.size()), dir.path.c_str(), argv.data());
      },
      testing::ExitedWithCode(1),
      "kestrel: " + dir.path + "1zaa1.pdb: cannot create the contact-map directory");
}

}  // namespace

namespace {

// A file's tokens kept as one buffer give the results of a list of strings.
TEST(TokenList, SameTokensSizesAndDistancesAsAList) {
  const std::string dir = std::string(KESTREL_TEST_DATA) + "/pdb/";
  const std::vector<std::string> x = tokens_of(support::read_file(dir + "1ard.pdb"));
  // Short but awkward: a leading tab, runs of blanks, a CR LF end, a control byte and a high byte.
  const std::vector<std::string> y = tokens_of("HEADER x\n\tATOM 1 N   GLY A  1  \r\n\x01 \xff");
  const TokenList cx(x), cy(y);
  EXPECT_EQ(cx.size(), x.size());
  EXPECT_EQ(cx.tokens(), x);
  EXPECT_TRUE(cx == x);
  EXPECT_TRUE(cy != x);
  EXPECT_EQ(cx.joined(), joined(x));
  // The kept text and the token count are enough to rebuild the same tokens.
  EXPECT_EQ(TokenList::from_text(cy.text(), cy.size()).tokens(), y);
  EXPECT_TRUE(TokenList().empty());
  EXPECT_EQ(TokenList().joined(), "");

  int size_x = compressIt(x), size_y = compressIt(y);
  EXPECT_EQ(compressIt(cx), size_x);
  EXPECT_EQ(compressIt(cy), size_y);
  std::vector<std::string> lx = x, ly = y;
  USM usm;
  // Both overloads get the same sizes, so any difference could come only from how the tokens are
  // joined and compressed.
  EXPECT_EQ(usm.calculate_pairwise_distances(size_x, size_y, cx, cy),
            usm.calculate_pairwise_distances(size_x, size_y, lx, ly));
}

}  // namespace
