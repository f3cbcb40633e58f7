// CA traces of mmCIF and gzip files: the rules of PDB text on the same
// structure give the same trace.
#include <gtest/gtest.h>

#include <sstream>
#include <string>
#include <vector>

#include "tests/support/gzip_file.h"
#include "tmalign/tmalign.h"

namespace {

// What the reader returns for one file: three coordinates, three name characters and one number
// per residue. Only the first length residues carry data.
struct Trace {
  int length = 0;
  std::vector<float> coords;
  std::vector<char> names;
  std::vector<int> numbers;
};

// The reader gets bare pointers and no sizes, so the buffers are made for kTmMaxResidues whatever
// the file holds.
Trace read_trace(const std::string& path) {
  Trace t;
  t.coords.assign(3 * kTmMaxResidues, 0.f);
  t.names.assign(3 * kTmMaxResidues, 'x');
  t.numbers.assign(kTmMaxResidues, 0);
  t.length = tmalign_read_pdb_structure(path.c_str(), t.coords.data(), t.names.data(), t.numbers.data());
  return t;
}

// Coordinates must be equal bit for bit in value, without a tolerance, because the formats hold
// the same structure. An ASSERT leaves only this helper, so the calling test goes on to its next
// format.
void expect_same_trace(const Trace& a, const Trace& b, const std::string& label) {
  ASSERT_EQ(a.length, b.length) << label;
  // A length of zero or below compares as an empty trace instead of wrapping to a huge size_t.
  const size_t n = static_cast<size_t>(a.length > 0 ? a.length : 0);
  for (size_t k = 0; k < 3 * n; ++k) ASSERT_EQ(a.coords[k], b.coords[k]) << label << " at " << k;
  EXPECT_EQ(std::string(a.names.data(), 3 * n), std::string(b.names.data(), 3 * n)) << label;
  EXPECT_EQ(std::vector<int>(a.numbers.begin(), a.numbers.begin() + n),
            std::vector<int>(b.numbers.begin(), b.numbers.begin() + n))
      << label;
}

std::string data(const std::string& name) { return std::string(KESTREL_TEST_DATA) + "/" + name; }

// The same name gives the same path, so each pass of a loop overwrites the file of the pass
// before.
std::string temp(const std::string& name) { return ::testing::TempDir() + "tm_formats_" + name; }

TEST(CaTraceFormats, SameTraceFromEveryFormat) {
  const std::pair<const char*, const char*> cases[] = {
      {"tmalign/d1cih__.pdb", "pdb/d1cih__.cif"},
      {"tmalign/1a5z_A.pdb", "pdb/1a5z_A.cif.gz"},
      {"entries/1ubi.pdb", "pdb/1ubi.cif"},
  };
  for (const auto& [pdb, cif] : cases) {
    const Trace reference = read_trace(data(pdb));
    // Without a lower bound, two readers that both found nothing would count as agreeing.
    ASSERT_GT(reference.length, 50) << pdb;
    test_support::write_gzip_copy(data(pdb), temp("copy.pdb.gz"));
    // An mmCIF file that is already packed is used as it is; the others get a gzip copy, so packed
    // mmCIF is read for each structure.
    const std::string packed = std::string(cif).find(".gz") == std::string::npos ? temp("copy.cif.gz") : data(cif);
    if (packed != data(cif)) test_support::write_gzip_copy(data(cif), packed);
    expect_same_trace(reference, read_trace(temp("copy.pdb.gz")), std::string(pdb) + ".gz");
    expect_same_trace(reference, read_trace(data(cif)), cif);
    expect_same_trace(reference, read_trace(packed), packed);
  }
}

// atom_site rows: group, atom, alt, residue, subchain, number, chain, x;
// the subchains A and B are polymers.
std::string cif_rows(const std::vector<std::string>& rows) {
  std::string text =
      "data_T\nloop_\n_struct_asym.id\n_struct_asym.entity_id\nA 1\nB 2\nC 3\n"
      "loop_\n_entity.id\n_entity.type\n1 polymer\n2 polymer\n3 water\n"
      "loop_\n_atom_site.label_entity_id\n_atom_site.group_PDB\n_atom_site.label_atom_id\n_atom_site.label_alt_id\n"
      "_atom_site.label_comp_id\n_atom_site.label_asym_id\n_atom_site.auth_seq_id\n"
      "_atom_site.auth_asym_id\n_atom_site.Cartn_x\n_atom_site.Cartn_y\n_atom_site.Cartn_z\n";
  for (const std::string& r : rows) {
    std::istringstream words(r);
    std::string group, atom, alt, residue, subchain;
    words >> group >> atom >> alt >> residue >> subchain;
    // The entity number goes in front and y and z behind, to match the column order declared
    // above: "ATOM CA . ALA A 1 A 1.0" becomes "1 ATOM CA . ALA A 1 A 1.0 0 0". Subchains other
    // than A and B get entity 3, the water.
    text += std::string(subchain == "A" ? "1 " : subchain == "B" ? "2 " : "3 ") + r + " 0 0\n";
  }
  return text;
}

TEST(CaTraceFormats, MmcifRecordSelection) {
  struct Case {
    const char* what;
    std::vector<std::string> rows;
    std::vector<int> numbers;
  };
  // The residue numbers tell which rows were kept. In the second case subchain A has no CA, so the
  // trace starts in B with 5 and 6; the water row then ends it, and residue 8 is left out although
  // it is in B again.
  const std::vector<Case> cases = {
      {"the first polymer only",
       {"ATOM CA . ALA A 1 A 1.0", "ATOM CA . GLY A 2 A 2.0", "ATOM CA . ALA B 1 B 3.0"},
       {1, 2}},
      {"a subchain without CA before it does not end the trace",
       {"ATOM P . DA A 1 A 0.0", "ATOM CA . ALA B 5 B 1.0", "ATOM CA . ALA B 6 B 2.0",
        "HETATM O . HOH C 7 B 3.0", "ATOM CA . ALA B 8 B 4.0"},
       {5, 6}},
      {"HETATM, other atoms and later alternate locations are skipped",
       {"HETATM CA . MSE A 1 A 1.0", "ATOM N . ALA A 2 A 1.5", "ATOM CA A ALA A 2 A 2.0",
        "ATOM CA B ALA A 2 A 2.1", "ATOM CA . GLY A 3 A 3.0"},
       {2, 3}},
      {"subchains that are not polymers have no TER between them",
       {"ATOM CA . ALA C 1 A 1.0", "ATOM CA . GLY D 2 A 2.0", "ATOM CA . GLY B 3 A 3.0"},
       {1, 2, 3}},
  };
  for (const Case& c : cases) {
    test_support::write_bytes(temp("rows.cif"), cif_rows(c.rows));
    Trace t = read_trace(temp("rows.cif"));
    EXPECT_EQ(std::vector<int>(t.numbers.begin(), t.numbers.begin() + (t.length > 0 ? t.length : 0)),
              c.numbers)
        << c.what;
  }
}

TEST(CaTraceFormats, UnreadableMmcifHasNoTrace) {
  test_support::write_bytes(temp("bad.cif"), "data_x\n_entry.id 'open\n");
  testing::internal::CaptureStderr();
  EXPECT_EQ(read_trace(temp("bad.cif")).length, 0);
  std::string err = testing::internal::GetCapturedStderr();
  // Only the end of the path is looked for, as the scratch directory differs from run to run.
  EXPECT_NE(err.find("bad.cif: mmCIF syntax error at line 2"), std::string::npos) << err;
}

}  // namespace
