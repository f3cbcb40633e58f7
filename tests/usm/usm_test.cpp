#include "usm/usm.h"

#include <zlib.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <sstream>

#include <gtest/gtest.h>

namespace {

// Length of the gzip member zlib itself makes of text at the default level.
int zlib_gzip_length(const std::string& text) {
  z_stream zs{};
  EXPECT_EQ(deflateInit2(&zs, Z_DEFAULT_COMPRESSION, Z_DEFLATED, 15 + 16, 8, Z_DEFAULT_STRATEGY),
            Z_OK);
  std::string out(deflateBound(&zs, text.size()) + 64, '\0');
  zs.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(text.data()));
  zs.avail_in = static_cast<uInt>(text.size());
  zs.next_out = reinterpret_cast<Bytef*>(out.data());
  zs.avail_out = static_cast<uInt>(out.size());
  EXPECT_EQ(deflate(&zs, Z_FINISH), Z_STREAM_END);
  int length = static_cast<int>(zs.total_out);
  deflateEnd(&zs);
  return length;
}

std::vector<std::string> tokens_of(const std::string& text) {
  std::istringstream in(text);
  return {std::istream_iterator<std::string>(in), std::istream_iterator<std::string>()};
}

std::string read_file(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

std::string joined(const std::vector<std::string>& tokens) {
  std::string s;
  for (const auto& t : tokens) s += t;
  return s;
}

TEST(CompressIt, MatchesZlibGzipMemberLength) {
  std::string pdb = read_file(std::string(KESTREL_TEST_DATA) + "/usm/1ard.pdb");
  ASSERT_FALSE(pdb.empty());
  const std::vector<std::string> inputs = {"", "ATOM", "a b\tc\nd\r\ne", pdb, pdb + pdb};
  for (const std::string& input : inputs) {
    std::vector<std::string> tokens = tokens_of(input);
    EXPECT_EQ(compressIt(tokens), zlib_gzip_length(joined(tokens))) << input.size();
  }
  // Header and trailer of an empty member: 10 + 2 (empty final block) + 8.
  EXPECT_EQ(compressIt(std::vector<std::string>{}), 20);
}

TEST(CompressIt, SpacingDoesNotMatter) {
  EXPECT_EQ(compressIt(tokens_of("ATOM  1  N   MET A 1\nEND")),
            compressIt(tokens_of("ATOM 1 N MET A 1 END")));
}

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
  EXPECT_EQ(dxy, dyx);
  std::vector<std::string> xy = x, yx = y;
  xy.insert(xy.end(), y.begin(), y.end());
  yx.insert(yx.end(), x.begin(), x.end());
  double expect = static_cast<double>(std::max(compressIt(xy) - cx, compressIt(yx) - cy)) /
                  std::max(cx, cy);
  EXPECT_EQ(dxy, expect);
}

TEST(LoadData, MissingAndEmptyFilesHaveNoTokens) {
  std::string dir = testing::TempDir() + "usm_load/";
  std::filesystem::create_directories(dir);
  std::ofstream(dir + "empty.txt").close();
  std::ofstream(dir + "two words.txt") << "  alpha\n\tbeta  ";
  char a[] = "empty.txt", b[] = "missing.txt", c[] = "two words.txt";
  char* names[] = {a, b, c};
  USM usm;
  testing::internal::CaptureStdout();
  usm.load_data(3, dir.c_str(), names);
  EXPECT_EQ(testing::internal::GetCapturedStdout(),
            "loading data for USM\ndone loading data for USM\n");
  EXPECT_TRUE(usm.structure_tokens["empty.txt"].empty());
  EXPECT_TRUE(usm.structure_tokens["missing.txt"].empty());
  EXPECT_EQ(usm.structure_tokens["two words.txt"], (std::vector<std::string>{"alpha", "beta"}));
  EXPECT_EQ(usm.compressed_sizes["missing.txt"], 20);
  EXPECT_EQ(usm.compressed_sizes["two words.txt"], compressIt(usm.structure_tokens["two words.txt"]));
}

TEST(PairwiseDistances, QueriesAgainstNonQueriesOnly) {
  USM usm;
  for (const char* name : {"1abc.pdb", "1abcd.pdb", "2xyz.pdb", "3pqr.pdb"}) {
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
    EXPECT_EQ(line.rfind("Algo: 3, Protein1: 1abc", 0), 0u) << line;
    EXPECT_EQ(line.find("Protein2: 1abc"), std::string::npos) << line;
    EXPECT_NE(line.find(", len1: 2, len2: 2, USM: "), std::string::npos) << line;
    EXPECT_NE(line.find(", TM1: -1, TM2: -1, id: -1, sec_job_start: "), std::string::npos);
    EXPECT_NE(line.find(", data_collect_time_msec: -1, idle_time_msec: -1"), std::string::npos);
  }
}

}  // namespace

namespace {

// A file's tokens kept as one buffer give the results of a list of strings.
TEST(TokenList, SameTokensSizesAndDistancesAsAList) {
  const std::string dir = std::string(KESTREL_TEST_DATA) + "/usm/";
  const std::vector<std::string> x = tokens_of(read_file(dir + "1ard.pdb"));
  const std::vector<std::string> y = tokens_of("HEADER x\n\tATOM 1 N   GLY A  1  \r\n\x01 \xff");
  const TokenList cx(x), cy(y);
  EXPECT_EQ(cx.size(), x.size());
  EXPECT_EQ(cx.tokens(), x);
  EXPECT_TRUE(cx == x);
  EXPECT_TRUE(cy != x);
  EXPECT_EQ(cx.joined(), joined(x));
  EXPECT_EQ(TokenList::from_text(cy.text(), cy.size()).tokens(), y);
  EXPECT_TRUE(TokenList().empty());
  EXPECT_EQ(TokenList().joined(), "");

  int size_x = compressIt(x), size_y = compressIt(y);
  EXPECT_EQ(compressIt(cx), size_x);
  EXPECT_EQ(compressIt(cy), size_y);
  std::vector<std::string> lx = x, ly = y;
  USM usm;
  EXPECT_EQ(usm.calculate_pairwise_distances(size_x, size_y, cx, cy),
            usm.calculate_pairwise_distances(size_x, size_y, lx, ly));
}

}  // namespace
