// Structure files in every accepted format: a PDB file, its gzip copy, the
// mmCIF file made from it and that one's gzip copy give the same entry.
#include <filesystem>
#include <set>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "base/structure_file.h"
#include "db/files.h"
#include "tests/support/db_items.h"
#include "tests/support/files.h"
#include "tests/support/run_loader.h"
#include "tests/support/temp_dir.h"
#include "tests/support/gzip_file.h"

namespace {

namespace fs = std::filesystem;
using support::Items;
using support::run_loader;
using support::TempDir;

// Test files are named relative to KESTREL_TEST_DATA; the result is only a path, so a missing file
// shows up later, when it is read or loaded.
std::string data(const std::string& name) { return std::string(KESTREL_TEST_DATA) + "/" + name; }

// One entry stored in two formats. The not_carried set excuses differences for both mmCIF
// variants, plain and packed, but not for the gzip copy of the PDB file, which has to match in
// full.
struct SameStructure {
  const char* pdb;   // under tests/data
  const char* cif;   // under tests/data, plain or gzip
  // Property files that one format fills and the other does not.
  std::set<std::string> not_carried;
};

// Every property file of the two databases, byte for byte.
void expect_same_database(const std::string& a, const std::string& b,
                          const std::set<std::string>& skip, const std::string& label) {
  // Directory iteration has no defined order, so the names are collected in sets before they are
  // compared. The skip set excuses a file's contents, not its absence: a property file found in
  // only one database fails here even when it is listed in skip.
  std::set<std::string> names_a, names_b;
  for (const auto& e : fs::directory_iterator(a)) names_a.insert(e.path().filename().string());
  for (const auto& e : fs::directory_iterator(b)) names_b.insert(e.path().filename().string());
  EXPECT_EQ(names_a, names_b) << label;
  for (const std::string& name : names_a) {
    // Besides the caller's exceptions, these two files must exist in both databases but may differ
    // in content.
    if (skip.count(name) || name == dbfile::kFileCom || name == "folio_log") continue;
    EXPECT_EQ(support::read_file(a + "/" + name), support::read_file(b + "/" + name))
        << label << ": " << name;
  }
}

// Each case is loaded four times into separate databases. The one made from the plain PDB file is
// the reference, and the other three are compared with it.
TEST(Formats, PdbGzipMmcifAndGzipMmcifGiveTheSameEntry) {
  const SameStructure cases[] = {
      {"pdb/d1cih__.pdb", "pdb/d1cih__.cif", {}},
      {"pdb/1a5z_A.pdb", "pdb/1a5z_A.cif.gz", {}},
      // Authors, compound, source, journal and revisions are not read from mmCIF.
      {"pdb/1ubi.pdb",
       "pdb/1ubi.cif",
       {dbfile::kAuthCom, dbfile::kCompndCom, dbfile::kSourceCom, dbfile::kJrnlCom, dbfile::kReldatCom,
        dbfile::kRelyearCol}},
  };
  for (const SameStructure& c : cases) {
    TempDir tmp;
    const std::string pdb = data(c.pdb), cif = data(c.cif);
    // The length test comes first because size() - 3 is unsigned and would wrap for a shorter
    // name, making compare throw. For 1a5z_A.cif.gz the last three characters match, so that row
    // supplies the packed form.
    const bool cif_packed = cif.size() > 3 && cif.compare(cif.size() - 3, 3, ".gz") == 0;
    const std::string plain_cif = tmp / "plain.cif", packed_cif = tmp / "packed.cif.gz";
    // Whichever form the test data holds, both end up in the temporary directory. A stored gzip
    // file is copied unchanged and unpacked for the plain variant; a plain one is copied and then
    // packed.
    if (cif_packed) {
      support::write_file(packed_cif, support::read_file(cif));
      std::string text, problem;
      // A failed unpack ends the whole test, since the plain variant would otherwise be loaded
      // from unusable text.
      ASSERT_TRUE(gunzip(support::read_file(cif), text, problem)) << problem;
      support::write_file(plain_cif, text);
    } else {
      support::write_file(plain_cif, support::read_file(cif));
      support::write_gzip_copy(cif, packed_cif);
    }
    support::write_gzip_copy(pdb, tmp / "packed.pdb.gz");

    support::make_dir(tmp / "pdb");
    run_loader({"scratch", tmp / "pdb", pdb});
    // A null pointer means that no differences are excused. The other pointers refer to sets
    // inside the cases array, which outlives this loop.
    const std::vector<std::pair<std::string, const std::set<std::string>*>> variants = {
        {tmp / "packed.pdb.gz", nullptr}, {plain_cif, &c.not_carried}, {packed_cif, &c.not_carried}};
    // A named empty set lets both arms of the conditional below be const lvalues of one type, so
    // the chosen set is bound by reference and not copied.
    const std::set<std::string> none;
    for (const auto& [file, skip] : variants) {
      // The directory takes the variant's file name, such as db_plain.cif or db_packed.cif.gz, so
      // no load adds to a database that another load has filled.
      const std::string db = tmp / ("db_" + fs::path(file).filename().string());
      support::make_dir(db);
      run_loader({"scratch", db, file});
      expect_same_database(tmp / "pdb", db, skip ? *skip : none, std::string(c.pdb) + " vs " + file);
    }
  }
}

// The vectors polymers and residues run in parallel: element k of both describes item k of the
// .enp files, so they need equal lengths.
struct ArchiveCase {
  const char* file;
  std::vector<std::string> polymers;  // name.enp
  std::vector<int> residues;          // n_se.enp
  int chains;                         // name.enc, ligands and waters included
};

TEST(Formats, ArchiveMmcifFilesLoad) {
  const ArchiveCase cases[] = {
      {"pdb/5i55.cif", {"USR1:A"}, {22}, 15},
      // The DNA strand has no residue of a kind the polymer test counts.
      {"pdb/1pfe.cif.gz", {"USR1:B"}, {8}, 84},
      {"pdb/3dg1_final.cif", {"USR1:A"}, {6}, 3},
      {"pdb/1lzh.pdb.gz", {"USR1:A", "USR1:B"}, {129, 129}, 2},
  };
  for (const ArchiveCase& c : cases) {
    TempDir tmp;
    run_loader({"scratch", tmp.path(), data(c.file)});
    Items items(tmp.path());
    // This has to stop the test on a mismatch, because the loop below reads one item for each
    // expected polymer and would ask for items that do not exist.
    ASSERT_EQ(items.count("name.enp"), static_cast<int>(c.polymers.size())) << c.file;
    for (size_t k = 0; k < c.polymers.size(); ++k) {
      EXPECT_EQ(items.text("name.enp", static_cast<int>(k)), c.polymers[k]) << c.file;
      EXPECT_EQ(items.int2("n_se.enp", static_cast<int>(k)), c.residues[k]) << c.file;
    }
    EXPECT_EQ(items.count("name.enc"), c.chains) << c.file;
  }
}

// An mmCIF file of 3-residue chains: the 62 one-character ids the PDB
// format can name, then longer ids.
std::string many_chains(const std::vector<std::string>& ids) {
  // The order of these eleven column names must match the order of the values printed for each
  // atom below; a column added here needs a value there.
  std::string text =
      "data_MANY\nloop_\n_atom_site.group_PDB\n_atom_site.type_symbol\n"
      "_atom_site.label_atom_id\n_atom_site.label_comp_id\n_atom_site.label_asym_id\n"
      "_atom_site.auth_seq_id\n_atom_site.auth_asym_id\n_atom_site.Cartn_x\n"
      "_atom_site.Cartn_y\n_atom_site.Cartn_z\n_atom_site.B_iso_or_equiv\n";
  const char* const kNames[] = {"ALA", "GLY", "SER"};
  for (size_t c = 0; c < ids.size(); ++c) {
    // Chains lie 20 Å apart in z, so atoms of different chains are never close enough to look
    // bonded.
    const double z = 20.0 * static_cast<double>(c);
    for (int r = 0; r < 3; ++r) {
      // With a step of 3.8 Å, the next residue's N lies 1.35 Å further in x and 1.1 Å lower in y
      // than this residue's C, about 1.74 Å away.
      const double x = 3.8 * r;
      const struct {
        const char* element;
        const char* name;
        double dx, dy;
      } atoms[] = {{"N", "N", 0, 0}, {"C", "CA", 1.45, 0}, {"C", "C", 2.45, 1.1}, {"O", "O", 2.45, 2.3}};
      for (const auto& a : atoms) {
        char row[200];
        // The label chain id is s plus the index and so is unique, while the author id comes from
        // ids and may repeat. The two chains called "a" are s26 and s66.
        std::snprintf(row, sizeof row, "ATOM %s %s %s s%zu %d %s %.3f %.3f %.3f 10.0\n", a.element,
                      a.name, kNames[r], c, r + 1, ids[c].c_str(), x + a.dx, a.dy, z);
        text += row;
      }
    }
  }
  return text;
}

TEST(Formats, LongChainIdsAndMoreChainsThanPdbCanName) {
  std::vector<std::string> ids;
  for (char c = 'A'; c <= 'Z'; ++c) ids.emplace_back(1, c);
  for (char c = 'a'; c <= 'z'; ++c) ids.emplace_back(1, c);
  for (char c = '0'; c <= '9'; ++c) ids.emplace_back(1, c);
  // These five bring the total to 67. AA, AB and A1 begin with the same letter as chain A, so
  // cutting ids to one character would give wrong names.
  for (const char* id : {"AA", "AB", "A1", "LONGCHAIN", "a"}) ids.emplace_back(id);
  TempDir tmp;
  support::write_file(tmp / "many.cif", many_chains(ids));
  const std::string db = tmp / "db";
  support::make_dir(db);
  run_loader({"scratch", db, tmp / "many.cif"});
  Items items(db);
  ASSERT_EQ(items.count("name.enp"), static_cast<int>(ids.size()));
  for (size_t k = 0; k < ids.size(); ++k) {
    // A second chain "a" (not adjacent to the first) gets the count suffix.
    std::string expected = "USR1:" + ids[k] + (k + 1 == ids.size() ? ":1" : "");
    EXPECT_EQ(items.text("name.enp", static_cast<int>(k)), expected);
    EXPECT_EQ(items.int2("n_se.enp", static_cast<int>(k)), 3);
  }
}

}  // namespace
