#include <gtest/gtest.h>

#include <unistd.h>

#include <cstdio>
#include <fstream>
#include <string>
#include <vector>

#include "tmalign/tmalign.h"

namespace {

std::string atom_line(const char* record, const char* name, char alt, const char* residue, char chain,
                      int number, float x, float y, float z) {
  char buf[128];
  std::snprintf(buf, sizeof buf, "%-6s%5d %4s%c%3s %c%4d    %8.3f%8.3f%8.3f  1.00  0.00\n", record, 1,
                name, alt, residue, chain, number, x, y, z);
  return buf;
}

std::string ca(int number, float x, const char* residue = "ALA", char chain = 'A', char alt = ' ') {
  return atom_line("ATOM", " CA ", alt, residue, chain, number, x, 2.f * number, -1.5f);
}

struct Read {
  int length;
  std::vector<float> coords;
  std::vector<char> names;
  std::vector<int> numbers;
  std::string name(int i) const { return std::string(names.data() + 3 * i, 3).c_str(); }
};

std::string write_file(const std::string& file, const std::string& text) {
  const std::string path = ::testing::TempDir() + file;
  std::ofstream(path) << text;
  return path;
}

Read read_path(const std::string& path) {
  Read r;
  r.coords.assign(3 * kTmMaxResidues, 0.f);
  r.names.assign(3 * kTmMaxResidues, 'x');
  r.numbers.assign(kTmMaxResidues, 0);
  r.length = tmalign_read_pdb_structure(path.c_str(), r.coords.data(), r.names.data(), r.numbers.data());
  return r;
}

Read read_text(const std::string& text) { return read_path(write_file("tm_reader.pdb", text)); }

TEST(CaTraceReader, RecordSelection) {
  struct Case {
    const char* what;
    std::string text;
    std::vector<int> numbers;
  };
  const std::vector<Case> cases = {
      {"first chain only", ca(1, 0) + ca(2, 0) + "TER\n" + ca(1, 5, "GLY", 'B'), {1, 2}},
      {"TER before the first CA", "TER\n" + ca(4, 0) + ca(5, 0) + "TER\n" + ca(9, 0), {4, 5}},
      {"no TER: every chain and model",
       "MODEL        1\n" + ca(1, 0) + ca(2, 0, "ALA", 'B') + "ENDMDL\nMODEL        2\n" + ca(3, 0) +
           "ENDMDL\n",
       {1, 2, 3}},
      {"alternate locations",
       ca(1, 0, "ALA", 'A', 'A') + ca(1, 0, "ALA", 'A', 'B') + ca(2, 0, "ALA", 'A', 'B') + ca(3, 0),
       {1, 3}},
      {"HETATM CA is never read",
       atom_line("HETATM", " CA ", ' ', " CA", 'A', 7, 0, 0, 0) + ca(8, 0), {8}},
      {"CA names", atom_line("ATOM", "CA  ", ' ', "ALA", 'A', 1, 0, 0, 0) +
                       atom_line("ATOM", "  CA", ' ', "ALA", 'A', 2, 0, 0, 0) +
                       atom_line("ATOM", "ca  ", ' ', "ALA", 'A', 3, 0, 0, 0) +
                       atom_line("ATOM", " CB ", ' ', "ALA", 'A', 4, 0, 0, 0) +
                       atom_line("ATOM", " CAX", ' ', "ALA", 'A', 5, 0, 0, 0) +
                       atom_line("ATOM", "CA  ", ' ', "ALA", 'A', 6, 0, 0, 0),
       {1, 2, 6}},
      {"blank chain identifier", ca(12, 0, "ALA", ' ') + ca(-3, 0, "ALA", ' '), {12, -3}},
      {"no CA at all", atom_line("ATOM", " N  ", ' ', "ALA", 'A', 1, 0, 0, 0) + "END\n", {}},
      {"empty file", "", {}},
  };
  for (const auto& c : cases) {
    const Read r = read_text(c.text);
    ASSERT_EQ(r.length, static_cast<int>(c.numbers.size())) << c.what;
    EXPECT_EQ(std::vector<int>(r.numbers.begin(), r.numbers.begin() + r.length), c.numbers) << c.what;
  }
}

TEST(CaTraceReader, FieldsOfAResidue) {
  const Read r = read_text(atom_line("ATOM", " CA ", ' ', "ARG", 'A', 42, 11.104f, -6.134f, 0.5f) +
                           atom_line("ATOM", " CA ", ' ', "  A", 'A', 43, 1, 2, 3) +
                           "ATOM      3  CA  LYSXA  44    -1.000-20.500 300.250  1.00  0.00\n");
  ASSERT_EQ(r.length, 3);
  EXPECT_EQ(r.name(0), "ARG");
  EXPECT_EQ(r.coords[0], 11.104f);
  EXPECT_EQ(r.coords[1], -6.134f);
  EXPECT_EQ(r.coords[2], 0.5f);
  EXPECT_EQ(r.numbers[0], 42);
  // A short name is kept with NULs after it; a long word keeps its first three characters.
  EXPECT_EQ(std::string(r.names.data() + 3, 3), std::string("A\0\0", 3));
  EXPECT_EQ(r.name(2), "LYS");
  // Numbers run together are separated by their sign.
  EXPECT_EQ(r.coords[6], -1.f);
  EXPECT_EQ(r.coords[7], -20.5f);
  EXPECT_EQ(r.coords[8], 300.25f);
}

TEST(CaTraceReader, KeepsAtMost5000Residues) {
  std::string text;
  for (int k = 1; k <= 6000; ++k) text += ca(k % 10000, static_cast<float>(k));
  const Read r = read_text(text);
  EXPECT_EQ(r.length, 5000);
  EXPECT_EQ(r.numbers[4999], 5000);
  EXPECT_EQ(r.coords[3 * 4999], 5000.f);
}

TEST(CaTraceReader, LongLinesAreReadInPieces) {
  // A 1200-character remark does not disturb the records around it; the
  // piece of a long line that starts at character 500 is handled as a line.
  const std::string remark = "REMARK " + std::string(1193, 'x') + "\n";
  const std::string carrier = "REMARK " + std::string(492, 'y') + ca(7, 1.f);
  const Read r = read_text(ca(1, 0) + remark + ca(2, 0) + carrier + ca(3, 0));
  ASSERT_EQ(r.length, 4);
  EXPECT_EQ(std::vector<int>(r.numbers.begin(), r.numbers.begin() + 4), (std::vector<int>{1, 2, 7, 3}));
}

TEST(CaTraceReader, MalformedFieldsReadAsZero) {
  const Read r = read_text("ATOM      1  CA  ALA A  ab    1.000  abc\nATOM      2  CA  GLY A   5\n");
  ASSERT_EQ(r.length, 2);
  EXPECT_EQ(r.numbers[0], 0);
  EXPECT_EQ(r.coords[0], 1.f);
  EXPECT_EQ(r.coords[1], 0.f);
  EXPECT_EQ(r.numbers[1], 5);
  EXPECT_EQ(r.coords[3], 0.f);
}

TEST(CaTraceReader, MissingFileReportsTheSystemError) {
  const std::string path = ::testing::TempDir() + "tm_no_such_file.pdb";
  ::testing::internal::CaptureStderr();
  const Read r = read_path(path);
  const std::string err = ::testing::internal::GetCapturedStderr();
  EXPECT_EQ(r.length, -2);
  EXPECT_EQ(err, path + ": No such file or directory\n");
}

TEST(CaTraceReader, RealChains) {
  const std::string dir = std::string(KESTREL_TEST_DATA) + "/tmalign/";
  const Read ldh = read_path(dir + "1a5z_A.pdb");
  EXPECT_EQ(ldh.length, 312);
  EXPECT_EQ(ldh.name(0), "MET");
  EXPECT_EQ(ldh.numbers[0], 22);
  EXPECT_EQ(ldh.coords[0], 112.023f);
  EXPECT_EQ(ldh.coords[1], 35.084f);
  EXPECT_EQ(ldh.coords[2], 47.316f);
  EXPECT_EQ(read_path(dir + "d1cih__.pdb").length, 108);
  EXPECT_EQ(read_path(dir + "1ard.pdb").length, 29);
}

TEST(CaTraceReader, LoadFillsOneSlotPerFile) {
  const std::string dir = std::string(KESTREL_TEST_DATA) + "/tmalign/";
  std::vector<std::string> files = {"1ard.pdb", "missing.pdb", "1zaa1.pdb"};
  std::vector<char*> names;
  for (auto& f : files) names.push_back(&f[0]);
  std::string directory = dir;
  ::testing::internal::CaptureStderr();
  tmalign_load_data(3, names.data(), &directory[0]);
  const std::string err = ::testing::internal::GetCapturedStderr();
  EXPECT_EQ(err, dir + "missing.pdb: No such file or directory\n");
  const TmDataset& dataset = tm_dataset();
  ASSERT_EQ(dataset.size(), 3u);
  EXPECT_EQ(dataset.chain(0).length, 29);
  EXPECT_EQ(dataset.chain(1).length, -2);
  EXPECT_TRUE(dataset.chain(1).coords.empty());
  EXPECT_EQ(dataset.chain(2).length, 31);
  // Each chain keeps exactly its own residues.
  const Read zaa = read_path(dir + "1zaa1.pdb");
  EXPECT_EQ(dataset.chain(2).coords, std::vector<float>(zaa.coords.begin(), zaa.coords.begin() + 93));
  EXPECT_EQ(dataset.chain(2).numbers,
            std::vector<int>(zaa.numbers.begin(), zaa.numbers.begin() + 31));
  EXPECT_EQ(std::string(dataset.chain(2).names.begin(), dataset.chain(2).names.end()),
            std::string(zaa.names.data(), 93));
}

}  // namespace

namespace {

#if !defined(__SANITIZE_ADDRESS__)
TEST(CaTraceReaderDeathTest, TablesThatCannotBeAllocatedAreFatal) {
  // The message goes to standard output; the child sends that to the checked stream.
  EXPECT_EXIT((dup2(2, 1), tmalign_load_data(2147483647, nullptr, nullptr)),
              ::testing::ExitedWithCode(1),
              "tmalign_load_data - cannot allocate the tables of 2147483647 structures");
}
#endif

}  // namespace
