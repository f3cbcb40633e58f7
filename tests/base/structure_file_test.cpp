// Reading structure files: gzip in memory, format by content, one message
// per unusable file.
#include "base/structure_file.h"

#include <unistd.h>

#include <cerrno>
#include <filesystem>
#include <string>

#include <gtest/gtest.h>

#include "tests/support/gzip_file.h"

namespace {

using support::gzipped;
using support::write_file;

struct FormatCase {
  const char* text;
  StructureFormat format;
};

// The first line with content decides alone: an ATOM line after a comment means PDB even when
// data_x follows. The data_ prefix is matched with its case, and a text with no such line falls
// back to PDB.
TEST(DetectFormat, FirstLineThatIsNeitherBlankNorComment) {
  const FormatCase cases[] = {
      {"data_1abc\nloop_\n", StructureFormat::kMmcif},
      {"\n  \n# written by hand\n   data_x\n", StructureFormat::kMmcif},
      {"\r\n#\r\ndata_\r\n", StructureFormat::kMmcif},
      {"HEADER    data_ is not first\n", StructureFormat::kPdb},
      {"# comment\nATOM      1  N   ALA A   1\ndata_x\n", StructureFormat::kPdb},
      {"DATA_upper\n", StructureFormat::kPdb},
      {"", StructureFormat::kPdb},
      {"\n\n#only comments", StructureFormat::kPdb},
  };
  for (const FormatCase& c : cases) EXPECT_EQ(detect_format(c.text), c.format) << c.text;
}

TEST(Gunzip, MembersTruncationAndCorruption) {
  std::string out, problem;
  // Gzip members may simply follow one another in one file, so decoding has to go on after the
  // first member ends and join the outputs.
  std::string two = gzipped("first\n") + gzipped("second\n");
  ASSERT_TRUE(gunzip(two, out, problem)) << problem;
  EXPECT_EQ(out, "first\nsecond\n");

  std::string whole = gzipped(std::string(5000, 'x') + "end");
  // Half of the stream still has a good header, so the failure shows only when the input runs out
  // before the end of the member.
  EXPECT_FALSE(gunzip(whole.substr(0, whole.size() / 2), out, problem));
  EXPECT_EQ(problem, "the gzip stream is truncated");

  std::string corrupt = whole;
  // The fixed gzip header takes bytes 0 to 9. Damage from byte 10 on leaves the stream
  // recognisable as gzip and spoils what comes after.
  for (size_t k = 10; k < 20; ++k) corrupt[k] = static_cast<char>(0xff);
  EXPECT_FALSE(gunzip(corrupt, out, problem));
  EXPECT_EQ(problem.rfind("the gzip stream is corrupt (", 0), 0u) << problem;
}

// Each test gets an empty directory and leaves none behind.
class ReadStructureFile : public testing::Test {
 protected:
  void SetUp() override {
    // The process id keeps test processes that run at the same time out of each other's files.
    dir = std::filesystem::temp_directory_path() /
          ("kestrel_structure_file_" + std::to_string(::getpid()));
    std::filesystem::create_directories(dir);
  }
  void TearDown() override { std::filesystem::remove_all(dir); }
  std::filesystem::path dir;
};

TEST_F(ReadStructureFile, PlainAndGzipGiveTheSameText) {
  const std::string cif = "# made here\ndata_t\n_entry.id T\n";
  support::write_file(dir / "plain", cif);
  support::write_file(dir / "packed", gzipped(cif));
  // Neither name has an extension, so packing and format can be told only from the content.
  for (const char* name : {"plain", "packed"}) {
    StructureText t = read_structure_file((dir / name).string());
    EXPECT_EQ(t.open_error, 0);
    EXPECT_EQ(t.text, cif);
    EXPECT_EQ(t.format, StructureFormat::kMmcif);
    EXPECT_TRUE(t.problem.empty()) << t.problem;
  }
}

TEST_F(ReadStructureFile, UnusableContent) {
  // The explicit length 11 keeps the bytes after the first NUL, where a plain C string would end.
  support::write_file(dir / "junk.gz", gzipped(std::string("\x01\x00\x02\x00 binary", 11)));
  StructureText junk = read_structure_file((dir / "junk.gz").string());
  EXPECT_EQ(junk.problem, "the gzip file holds binary data, not a structure text");
  EXPECT_TRUE(junk.text.empty());

  StructureText missing = read_structure_file((dir / "missing").string());
  // A file that cannot be opened is reported through its errno value; zero means it was opened.
  EXPECT_EQ(missing.open_error, ENOENT);

  // Binary bytes that are not gzip are left to the readers, as they were.
  support::write_file(dir / "raw", std::string("\x1f\x00\x8b", 3));
  // The first byte is that of gzip but the second is not 0x8b, so the three bytes pass through
  // unchanged, NUL included.
  StructureText raw = read_structure_file((dir / "raw").string());
  EXPECT_TRUE(raw.problem.empty());
  EXPECT_EQ(raw.text.size(), 3u);
}

TEST(OpenTextStream, ReadsTheTextAndEmptyIsAtEnd) {
  std::string text = "line 1\nline 2\n";
  std::FILE* f = open_text_stream(text);
  ASSERT_NE(f, nullptr);
  char buffer[32];
  ASSERT_NE(std::fgets(buffer, sizeof buffer, f), nullptr);
  EXPECT_STREQ(buffer, "line 1\n");
  std::fclose(f);
  std::string empty;
  // An empty text must still give a usable stream, one whose first read reports the end.
  f = open_text_stream(empty);
  ASSERT_NE(f, nullptr);
  EXPECT_EQ(std::fgets(buffer, sizeof buffer, f), nullptr);
  std::fclose(f);
}

// The path is normalised before it is compared and printed, so the doubled slash makes no second
// file. The later cause for the same file is dropped, which means that reported paths are
// remembered between calls.
TEST(ReportFileProblem, OncePerFileWhateverTheSeparators) {
  testing::internal::CaptureStderr();
  report_file_problem("some/dir//x.cif", "first cause");
  report_file_problem("some/dir/x.cif", "second cause");
  report_file_problem("some/dir/y.cif", "other file");
  EXPECT_EQ(testing::internal::GetCapturedStderr(),
            "kestrel: some/dir/x.cif: first cause\nkestrel: some/dir/y.cif: other file\n");
}

}  // namespace
