// The accessors on a real scratch database: the loader's database of the
// small PDB file usr1_tiny.pdb (chain C: THR 7 with only C and O, PRO 8,
// SER 9; one water; one UNK ligand), checked against the PDB text itself.
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <set>
#include <string>
#include <vector>

#include "base/absent.h"
#include "db/cairn.h"
#include "db/files.h"
#include "tests/db/db_test_util.h"

namespace {

using support::TempDir;

struct PdbAtom {
  std::string name;  // four characters, as in columns 13-16
  std::string residue;
  float x, y, z, b;
};

// The heavy atoms of chain C, in file order.
std::vector<PdbAtom> chain_c_atoms(const std::string& path) {
  std::vector<PdbAtom> atoms;
  std::ifstream in(path);
  std::string line;
  while (std::getline(in, line)) {
    if (line.compare(0, 4, "ATOM") != 0 || line.size() < 78 || line[21] != 'C') continue;
    if (line.substr(76, 2).find('H') != std::string::npos) continue;
    atoms.push_back({line.substr(12, 4), line.substr(17, 3), std::strtof(line.substr(30, 8).c_str(), nullptr),
                     std::strtof(line.substr(38, 8).c_str(), nullptr), std::strtof(line.substr(46, 8).c_str(), nullptr),
                     std::strtof(line.substr(60, 6).c_str(), nullptr)});
  }
  return atoms;
}

class RealDatabase : public ::testing::Test {
 protected:
  void SetUp() override {
    // The accessors open files read-write: work on a copy of the fixture.
    const std::string fixture = std::string(KESTREL_TEST_DATA) + "/db/usr1_tiny";
    std::filesystem::copy(fixture, dir_.path(), std::filesystem::copy_options::recursive);
    db_ = std::make_unique<DB>(dir_.path().c_str());
    atoms_ = chain_c_atoms(std::string(KESTREL_TEST_DATA) + "/pdb/tiny.pdb");
    ASSERT_EQ(atoms_.size(), 15u);
  }
  TempDir dir_;
  std::unique_ptr<DB> db_;
  std::vector<PdbAtom> atoms_;
};

TEST_F(RealDatabase, ChainsOfTheEntry) {
  Entities es(db_.get());
  es.addCom("USR1", 0);
  ASSERT_EQ(es.count, 3);
  EXPECT_EQ(es.names, (std::vector<std::string>{"USR1:C", "USR1:HOH", "USR1:UNK"}));
  EXPECT_EQ(es.enp, (std::vector<int>{0, -1, -1}));
  EXPECT_EQ(es.n_se, (std::vector<short>{3, 1, 1}));
  es.load_encSEnum(0);
  EXPECT_EQ(es.sen_pdb[0][0], "7");
  EXPECT_EQ(es.sen_pdb[0][2], "9");
  es.load_encSEnum(1);
  EXPECT_EQ(es.sen_pdb[1][0], "260");
  es.load_encpSeq(0);
  EXPECT_STREQ(es.seq[0].get(), "TPS");
  es.load_encNXYZ(0);
  EXPECT_EQ(es.n_xyz[0], 15);
}

TEST_F(RealDatabase, AtomsMatchThePdbFile) {
  Entities es(db_.get());
  es.addCom(0, 0);
  es.load_encXYZ(0);
  es.load_encBfac(0);
  IAtom walker(IEntity(0, &es));
  for (int k = 0; k < 15; ++k) {
    SCOPED_TRACE(k);
    walker.index = k;
    EXPECT_EQ(walker.name(), atoms_[k].name);
    EXPECT_EQ(es.xyz[0][3 * k], atoms_[k].x);
    EXPECT_EQ(es.xyz[0][3 * k + 1], atoms_[k].y);
    EXPECT_EQ(es.xyz[0][3 * k + 2], atoms_[k].z);
    EXPECT_EQ(es.bfac[0][k], atoms_[k].b);
  }
}

TEST_F(RealDatabase, CaAtomsAsTheFeatureFindsThem) {
  Entities es(db_.get());
  es.addCom(0, 0);
  es.load_encXYZ(0);
  es.load_enc_xyz_se(0);
  es.load_encpCa(0);
  const IEntity chain(0, &es);
  const int codes[] = {17, 7, 16};  // T, P, S
  for (int r = 0; r < 3; ++r) {
    SCOPED_TRACE(r);
    ISubentity s(chain, r);
    EXPECT_EQ(s.code(), codes[r]);
    IAtom ca = s.findAtom(" CA ");
    if (r == 0) {
      EXPECT_EQ(ca.index, -1);  // the THR was read without its CA
      EXPECT_EQ(es.c_a[0][0], kAbsentMark);
      continue;
    }
    ASSERT_GE(ca.index, 0);
    ASSERT_LT(ca.index, es.n_xyz[0]);
    EXPECT_EQ(es.xyz_se[0][ca.index], r);
    EXPECT_STREQ(ca.name(), " CA ");
    const PdbAtom& want = atoms_[ca.index];
    EXPECT_EQ(want.name, " CA ");
    EXPECT_EQ(es.xyz[0][3 * ca.index], want.x);
    // "c_a.enp" was computed by the feature step from the same atoms.
    EXPECT_EQ(es.c_a[0][3 * r], want.x);
    EXPECT_EQ(es.c_a[0][3 * r + 1], want.y);
    EXPECT_EQ(es.c_a[0][3 * r + 2], want.z);
  }
}

TEST_F(RealDatabase, SummaryCollectionOfOneXrayEntry) {
  const std::set<int> listed = {
      misc_row::kXray,           misc_row::kReplacements + 1, misc_row::kCurrentOfHistory,
      misc_row::kNoHistoryDates, misc_row::kCurrentXray,      misc_row::kProtein};
  for (int mode : {1, 0}) {
    SCOPED_TRACE(mode);
    Collection misc(db_.get());
    misc.open(dbfile::kMiscCol, mode, db_.get(), 1000);
    ASSERT_EQ(misc.count, misc_row::kRows);
    for (int row = 0; row < misc.count; ++row) {
      int n = -1;
      int* v = misc.item4n(row, n);
      if (listed.count(row)) {
        ASSERT_EQ(n, 1) << row;
        EXPECT_EQ(v[0], 0);
        EXPECT_EQ(misc.itemValue(row, 0), 0);
      } else {
        EXPECT_EQ(n, 0) << row;
        EXPECT_EQ(v, nullptr);
      }
    }
  }
}

}  // namespace
