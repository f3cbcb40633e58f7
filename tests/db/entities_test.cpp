// The residue dictionary and the entity working set, on a two-entry database
// written property by property in the loader's entry layout.
#include <cstring>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "db/cairn.h"
#include "db/files.h"
#include "tests/db/db_test_util.h"

namespace {

using support::TempDir;

// Monomer rows of the dictionary below.
constexpr int kAla = 0, kGly = 1, kHoh = 2, kUnk = 3, kAsx = 4;

// One chain of the test database, from which build_database derives the counts, residue lists,
// coordinates and index tables. se and atoms must have the same length, one entry per residue. The
// sum of atoms is the chain's atom count, e.g. 5 + 4 + 2 = 11 for 1ABC:A.
struct Chain {
  const char* name;
  int com;
  int enp;                 // -1 for a chain without a polymer entity
  std::vector<short> se;   // monomer of each residue
  std::vector<int> atoms;  // atoms of each residue
  // Each residue number ends in a byte 1. The literals in the table are split after every \x01
  // because a hex escape takes all hex digits that follow, so "\x012" would be a single character.
  const char* sen_pdb;     // packed residue numbers
};

// Entry 1ABC: chains A and B (polymers 0 and 1) and its waters; entry 2XYZ:
// chain A (polymer 2) observed without any atom, then its waters.
const std::vector<Chain> kChains = {
    {"1ABC:A", 0, 0, {kAla, kGly, kUnk}, {5, 4, 2}, "1\x01" "2\x01" "2A\x01"},
    {"1ABC:B", 0, 1, {kGly, kAla}, {4, 5}, "7\x01" "8\x01"},
    {"1ABC:HOH", 0, -1, {kHoh}, {1}, "301\x01"},
    {"2XYZ:A", 1, 2, {kAla, kAsx}, {0, 0}, "1\x01" "2\x01"},
    {"2XYZ:HOH", 1, -1, {kHoh}, {1}, "400\x01"},
};

// Creates one property, lets fill append its items and closes it, so that handles opened later
// read a finished file. A size of 0 means items of varying length; any other size is the fixed
// number of elements per item. mode is the load mode stored in the file.
void make_property(DB* db, const char* name, DataType type, int size, int mode,
                   const std::function<void(Property&)>& fill) {
  Property p(db);
  p.create(name, type, size, mode, db, 1000);
  fill(p);
  p.close(0);
}

// Coordinates of atom k of chain e: x = 100e + k, y = x + 0.25, z = x + 0.5.
float coord(int e, int k, int axis) { return 100.0f * e + k + 0.25f * axis; }

// Writes the tables column by column. Only the position of an item ties the columns together: item
// k of each monomer property is monomer k, and the same holds for compounds, chains and polymers.
// A new row therefore has to be added to every property of its table.
void build_database(DB* db) {
  // The dictionary.
  struct Mon {
    // Three letters and the terminating zero fill the fixed item size of 4.
    const char* code3;
    char code1;
    // Names of exactly four characters, packed without separators. The padding blanks count: the
    // atom number is the string length divided by 4, 20 / 4 = 5 for ALA.
    const char* atoms;
    // Flat pairs of atom positions within the monomer. ALA's {0, 1, 1, 2, 2, 3, 1, 4} is four
    // bonds: N-CA, CA-C, C-O and CA-CB.
    std::vector<short> bonds;
    // In these rows 0 is the position of " N  " and 2 that of " C  " among the monomer's atoms. -1
    // stands where there is no such atom: UNK ends after CA, so its next is -1.
    short prev, next;
    char type;
  };
  const std::vector<Mon> mons = {
      {"ALA", 'A', " N   CA  C   O   CB ", {0, 1, 1, 2, 2, 3, 1, 4}, 0, 2, 1},
      {"GLY", 'G', " N   CA  C   O  ", {0, 1, 1, 2, 2, 3}, 0, 2, 1},
      {"HOH", 'X', " O  ", {}, -1, -1, 0},
      {"UNK", 'X', " N   CA ", {0, 1}, 0, -1, 1},
      {"ASX", 'B', " N   CA  C   O   CB  CG ", {0, 1}, 0, 2, 1},
  };
  make_property(db, dbfile::kCode3Mon, DT_CHAR, 4, 1, [&](Property& p) {
    for (auto& m : mons) p.addItem(m.code3);
  });
  make_property(db, dbfile::kCode1Mon, DT_CHAR, 1, 1, [&](Property& p) {
    for (auto& m : mons) p.addItem(m.code1);
  });
  make_property(db, dbfile::kNBondMon, DT_INT2, 1, 1, [&](Property& p) {
    for (auto& m : mons) p.addItem(static_cast<short>(m.bonds.size() / 2));
  });
  // HOH appends an item with no elements. The empty item is still needed, since without it the
  // bonds of UNK and ASX would move up one row.
  make_property(db, dbfile::kBondMon, DT_INT2, 0, 1, [&](Property& p) {
    for (auto& m : mons) p.addItem(m.bonds.data(), static_cast<int>(m.bonds.size()));
  });
  make_property(db, dbfile::kNAtomMon, DT_INT2, 1, 1, [&](Property& p) {
    for (auto& m : mons) p.addItem(static_cast<short>(std::strlen(m.atoms) / 4));
  });
  // As a varying-size text, each item is stored with its terminating zero, so a reader can treat
  // the whole atom list as a C string.
  make_property(db, dbfile::kAtomMon, DT_CHAR, 0, 1, [&](Property& p) {
    for (auto& m : mons) p.addItem(m.atoms);
  });
  make_property(db, dbfile::kPrevMon, DT_INT2, 1, 1, [&](Property& p) {
    for (auto& m : mons) p.addItem(m.prev);
  });
  make_property(db, dbfile::kNextMon, DT_INT2, 1, 1, [&](Property& p) {
    for (auto& m : mons) p.addItem(m.next);
  });
  make_property(db, dbfile::kTypeMon, DT_CHAR, 1, 1, [&](Property& p) {
    for (auto& m : mons) p.addItem(m.type);
  });

  // The compounds.
  make_property(db, dbfile::kIdCom, DT_CHAR, 5, 1, [](Property& p) {
    p.addItem("1ABC");
    p.addItem("2XYZ");
  });
  // short{3} selects the two-byte addItem overload that fits DT_INT2; a plain 3 would be passed as
  // an int.
  make_property(db, dbfile::kNEncCom, DT_INT2, 1, 1, [](Property& p) {
    p.addItem(short{3});
    p.addItem(short{2});
  });
  // First chain of each compound, with one item more than there are compounds. Compound c owns
  // chains item c up to, not including, item c + 1: 0 to 2 for 1ABC and 3 to 4 for 2XYZ, closed by
  // the 5.
  make_property(db, dbfile::kIEncCom, DT_INT4, 1, 1, [](Property& p) {
    p.addItem(0);
    p.addItem(3);
    p.addItem(5);
  });

  // The chains.
  const int n = static_cast<int>(kChains.size());
  make_property(db, dbfile::kNameEnc, DT_CHAR, 0, 1, [&](Property& p) {
    for (auto& c : kChains) p.addItem(c.name);
  });
  make_property(db, dbfile::kIComEnc, DT_INT4, 1, 1, [&](Property& p) {
    for (auto& c : kChains) p.addItem(c.com);
  });
  make_property(db, dbfile::kIEnpEnc, DT_INT4, 1, 1, [&](Property& p) {
    for (auto& c : kChains) p.addItem(c.enp);
  });
  make_property(db, dbfile::kNSeEnc, DT_INT2, 1, 0, [&](Property& p) {
    for (auto& c : kChains) p.addItem(static_cast<short>(c.se.size()));
  });
  make_property(db, dbfile::kSeEnc, DT_INT2, 0, 0, [&](Property& p) {
    for (auto& c : kChains) p.addItem(c.se.data(), static_cast<int>(c.se.size()));
  });
  make_property(db, dbfile::kSenPdbEnc, DT_CHAR, 0, 0, [&](Property& p) {
    for (auto& c : kChains) p.addItem(c.sen_pdb);
  });
  std::vector<int> n_atoms;
  std::vector<std::vector<int>> se_xyz(n), xyz_se(n);
  std::vector<std::vector<float>> xyz(n), bfac(n);
  // Numbers the atoms of each chain from 0 and builds both directions of the residue-atom index.
  // Chain 1 with 4 and 5 atoms gets se_xyz {0, 4, 9} and xyz_se {0, 0, 0, 0, 1, 1, 1, 1, 1}.
  for (int e = 0; e < n; ++e) {
    int k = 0;
    for (size_t r = 0; r < kChains[e].atoms.size(); ++r) {
      // Stored before the atoms are counted, so a residue without atoms also gets a start: chain 3
      // ends up with {0, 0, 0}.
      se_xyz[e].push_back(k);
      for (int a = 0; a < kChains[e].atoms[r]; ++a, ++k) {
        xyz_se[e].push_back(static_cast<int>(r));
        // Three floats per atom, so the x of atom k is at 3 * k.
        for (int axis = 0; axis < 3; ++axis) xyz[e].push_back(coord(e, k, axis));
        bfac[e].push_back(0.5f * k);
      }
    }
    // The closing entry lets the atoms of the last residue be found as a start-to-start range like
    // those of the others.
    se_xyz[e].push_back(k);
    n_atoms.push_back(k);
  }
  make_property(db, dbfile::kNXyzEnc, DT_INT4, 1, 0, [&](Property& p) {
    for (int k : n_atoms) p.addItem(k);
  });
  // A generic lambda, because the rows hold floats or ints and addItem is chosen by the element
  // type. Chain 3 has empty rows in all but se_xyz, and they are appended as empty items to keep
  // the later chain in place.
  auto add_all = [](Property& p, const auto& rows) {
    for (auto& row : rows) p.addItem(row.data(), static_cast<int>(row.size()));
  };
  make_property(db, dbfile::kXyzEnc, DT_FLOAT, 0, 0, [&](Property& p) { add_all(p, xyz); });
  make_property(db, dbfile::kBfacEnc, DT_FLOAT, 0, 0, [&](Property& p) { add_all(p, bfac); });
  make_property(db, dbfile::kSeXyzEnc, DT_INT4, 0, 0, [&](Property& p) { add_all(p, se_xyz); });
  make_property(db, dbfile::kXyzSeEnc, DT_INT4, 0, 0, [&](Property& p) { add_all(p, xyz_se); });

  // The polymers: chains 0, 1 and 3.
  const std::vector<int> poly = {0, 1, 3};
  // Polymer k is not chain k: polymer 2 is chain 3, because the waters of 1ABC lie between.
  // Polymer data therefore goes through poly to reach kChains.
  make_property(db, dbfile::kNameEnp, DT_CHAR, 0, 1, [&](Property& p) {
    for (int e : poly) p.addItem(kChains[e].name);
  });
  make_property(db, dbfile::kIEncEnp, DT_INT4, 1, 1, [&](Property& p) {
    for (int e : poly) p.addItem(e);
  });
  // One letter per residue, equal to the code1 of the chain's monomers: ALA, GLY, UNK gives "AGX",
  // and ALA, ASX gives "AB".
  make_property(db, dbfile::kSeqEnp, DT_CHAR, 0, 1, [](Property& p) {
    p.addItem("AGX");
    p.addItem("GA");
    p.addItem("AB");
  });
  make_property(db, dbfile::kSeTypeEnp, DT_CHAR, 0, 0, [](Property& p) {
    p.addItem("111");
    p.addItem("11");
    p.addItem("11");
  });
  make_property(db, dbfile::kKSEnp, DT_CHAR, 0, 1, [](Property& p) {
    p.addItem("ks0");
    p.addItem("ks1");
    p.addItem("ks2");
  });
  // Every value tells which file and which polymer it came from: the first letter of the property
  // name, or 0 for the one starting with c, plus the polymer row. A load that mixes up two
  // properties or two rows then shows a wrong number, as 'e' + 1 can only be polymer 1 of the exp
  // property.
  for (const char* name : {dbfile::kCAEnp, dbfile::kExpEnp, dbfile::kPolEnp, dbfile::kBfacFltEnp}) {
    const float base = name[0] == 'c' ? 0.0f : static_cast<float>(name[0]);
    make_property(db, name, DT_FLOAT, 0, 0, [&](Property& p) {
      for (int k = 0; k < 3; ++k) {
        // Three values per residue: 9, 6 and 6 for the three polymers.
        std::vector<float> v(3 * kChains[poly[k]].se.size(), base + k);
        p.addItem(v.data(), static_cast<int>(v.size()));
      }
    });
  }
}

// Gives each test its own directory and a freshly written database. dir_ is declared before db_,
// so the DB is destroyed first, while its directory still exists.
class EntitiesTest : public ::testing::Test {
 protected:
  void SetUp() override {
    db_ = std::make_unique<DB>(dir_.path().c_str());
    build_database(db_.get());
  }
  DB* db() { return db_.get(); }
  TempDir dir_;
  std::unique_ptr<DB> db_;
};

// Atom names lie packed in one string, so a pointer to one is not ended by a zero after four
// characters. Comparing it needs a copy of exactly four.
std::string four(const char* p) { return std::string(p, 4); }

TEST_F(EntitiesTest, DictionaryReads) {
  Monomers m(db());
  EXPECT_EQ(db()->monomers, &m);
  EXPECT_EQ(m.count, 5);
  EXPECT_STREQ(m.code3(kGly), "GLY");
  EXPECT_EQ(m.code1(kAla), 'A');
  EXPECT_EQ(m.nAtom(kAla), 5);
  EXPECT_EQ(m.nAtom(kHoh), 1);
  EXPECT_EQ(std::string(m.atoms(kGly)), " N   CA  C   O  ");
  EXPECT_EQ(four(m.atom(kAla, 4)), " CB ");
  EXPECT_EQ(m.nBond(kAla), 4);
  EXPECT_EQ(m.nBond(kHoh), 0);
  // Elements 6 and 7 form bond 3, the CA-CB pair 1 and 4, which bond1 and bond2 return separately
  // below.
  EXPECT_EQ(m.bonds(kAla)[7], 4);
  EXPECT_EQ(m.bond1(kAla, 3), 1);
  EXPECT_EQ(m.bond2(kAla, 3), 4);
  EXPECT_EQ(m.prev(kHoh), -1);
  EXPECT_EQ(m.next(kAla), 2);
  EXPECT_EQ(m.type(kGly), 1);
  EXPECT_EQ(m.type(kHoh), 0);
}

// Only the first four characters count, so " CA extra" still finds atom 1. The padding is part of
// the name, so "CA" finds nothing.
TEST_F(EntitiesTest, FindAtomComparesFourCharacters) {
  Monomers m(db());
  struct Case {
    int mon;
    const char* name;
    int k;
  };
  for (const Case& c : std::vector<Case>{{kAla, " CA ", 1},
                                         {kAla, " N  ", 0},
                                         {kAla, " CB ", 4},
                                         {kAla, " CA extra", 1},
                                         {kAla, "CA", -1},
                                         {kGly, " CB ", -1},
                                         {kHoh, " O  ", 0},
                                         {kAsx, " CG ", 5}}) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(m.findAtom(c.mon, c.name), c.k);
  }
}

// The search matches inside an identifier: "XY" is found in "2XYZ". No match gives -1.
TEST_F(EntitiesTest, FindComSearchesIdentifiers) {
  Monomers m(db());
  EXPECT_EQ(m.findCom("1ABC"), 0);
  EXPECT_EQ(m.findCom("2XYZ"), 1);
  EXPECT_EQ(m.findCom("XY"), 1);
  EXPECT_EQ(m.findCom("9ZZZ"), -1);
}

TEST_F(EntitiesTest, DictionaryDetachesAtDestruction) {
  {
    Monomers m(db());
    EXPECT_EQ(db()->monomers, &m);
  }
  EXPECT_EQ(db()->monomers, nullptr);
}

TEST_F(EntitiesTest, SetUsesTheAttachedDictionary) {
  Monomers m(db());
  {
    Entities es(db());
    EXPECT_EQ(es.monomers, &m);
    EXPECT_EQ(es.count, 0);
  }
  EXPECT_EQ(db()->monomers, &m);  // not the set's to release
}

// The set that finds no dictionary builds one and attaches it to the database, and a later set
// shares it. The scopes nest so that the sharing set ends first and must leave the dictionary
// alone; the end of the building set detaches it.
TEST_F(EntitiesTest, SetBuildsADictionaryWhenThereIsNone) {
  ASSERT_EQ(db()->monomers, nullptr);
  {
    Entities first(db());
    ASSERT_NE(first.monomers, nullptr);
    EXPECT_EQ(db()->monomers, first.monomers);
    {
      Entities second(db());
      EXPECT_EQ(second.monomers, first.monomers);
    }
    EXPECT_EQ(db()->monomers, first.monomers);  // still in use by first
    EXPECT_EQ(first.monomers->code1(kGly), 'G');
  }
  EXPECT_EQ(db()->monomers, nullptr);
}

// With 0 as second argument addCom replaces the content of the set; with 1 it appends. Each chain
// of the compound takes one slot, and its data stays unloaded.
TEST_F(EntitiesTest, AddComFillsAndAppends) {
  Entities es(db());
  es.addCom(0, 0);
  ASSERT_EQ(es.count, 3);
  EXPECT_EQ(es.enc, (std::vector<int>{0, 1, 2}));
  EXPECT_EQ(es.com, (std::vector<int>{0, 0, 0}));
  EXPECT_EQ(es.enp, (std::vector<int>{0, 1, -1}));
  EXPECT_EQ(es.n_se, (std::vector<short>{3, 2, 1}));
  // -1 means the atom count has not been read yet, which differs from the 0 of a chain without
  // atoms.
  EXPECT_EQ(es.n_xyz, (std::vector<int>{-1, -1, -1}));
  EXPECT_EQ(es.names, (std::vector<std::string>{"1ABC:A", "1ABC:B", "1ABC:HOH"}));
  for (int x = 0; x < 3; ++x) {
    EXPECT_EQ(es.se[x], nullptr);
    EXPECT_EQ(es.xyz[x], nullptr);
    EXPECT_EQ(es.c_a[x], nullptr);
  }

  // Loaded before the append so that the growth of the slot arrays has something to preserve.
  es.load_encSE(0);
  es.addCom(1, 1);
  ASSERT_EQ(es.count, 5);
  EXPECT_EQ(es.enc, (std::vector<int>{0, 1, 2, 3, 4}));
  EXPECT_EQ(es.com, (std::vector<int>{0, 0, 0, 1, 1}));
  EXPECT_EQ(es.enp, (std::vector<int>{0, 1, -1, 2, -1}));
  EXPECT_NE(es.se[0], nullptr);  // kept slots keep their loaded data
  EXPECT_EQ(es.n_xyz[4], -1);
  EXPECT_EQ(es.names[3], "2XYZ:A");

  // Replacing drops the loaded residues too: slot 0 now stands for chain 3, and the old buffer
  // would belong to chain 0.
  es.addCom(1, 0);
  ASSERT_EQ(es.count, 2);
  EXPECT_EQ(es.enc, (std::vector<int>{3, 4}));
  EXPECT_EQ(es.se[0], nullptr);
}

// Slots follow the order of the calls, not the database rows, hence {3, 4, 2}. Adding by polymer
// name fills in the chain from the polymer's back reference.
TEST_F(EntitiesTest, AddByIdentifierAndName) {
  Entities es(db());
  es.addCom("2XYZ", 0);
  EXPECT_EQ(es.enc, (std::vector<int>{3, 4}));
  es.addEnc("1ABC:HOH", 1);
  EXPECT_EQ(es.enc, (std::vector<int>{3, 4, 2}));
  EXPECT_EQ(es.enp[2], -1);
  EXPECT_EQ(es.com[2], 0);
  es.addEnp("1ABC:B", 0);
  ASSERT_EQ(es.count, 1);
  EXPECT_EQ(es.enp[0], 1);
  EXPECT_EQ(es.enc[0], 1);
  EXPECT_EQ(es.names[0], "1ABC:B");
}

TEST_F(EntitiesTest, AddEncAndAddEnpByRow) {
  Entities es(db());
  es.addEnc(3, 0);
  ASSERT_EQ(es.count, 1);
  EXPECT_EQ(es.enc[0], 3);
  EXPECT_EQ(es.com[0], 1);
  EXPECT_EQ(es.enp[0], 2);
  EXPECT_EQ(es.n_se[0], 2);
  // Polymer row 2 leads back to chain 3, and from there to compound 1, the same slot that
  // addEnc(3, 0) gave.
  es.addEnp(2, 0);
  ASSERT_EQ(es.count, 1);
  EXPECT_EQ(es.enp[0], 2);
  EXPECT_EQ(es.enc[0], 3);
  EXPECT_EQ(es.com[0], 1);
  es.addEnp(0, 1);
  EXPECT_EQ(es.enc, (std::vector<int>{3, 0}));
  EXPECT_EQ(es.names[1], "1ABC:A");
}

TEST_F(EntitiesTest, NotFoundEndsTheProcess) {
  struct Case {
    const char* what;
    // A plain function pointer: the lambdas capture nothing and get the database as their
    // argument.
    void (*run)(DB*);
    const char* message;
  };
  const std::vector<Case> cases = {
      {"compound",
       [](DB* db) {
         Entities es(db);
         es.addCom("9ZZZ", 0);
       },
       "Compound 9ZZZ is not found\n"},
      {"chain",
       [](DB* db) {
         Entities es(db);
         es.addEnc("1ABC:C", 0);
       },
       "Entity 1ABC:C is not found\n"},
      {"polymer",
       [](DB* db) {
         Entities es(db);
         es.addEnp("1ABC:HOH", 0);
       },
       "Entity 1ABC:HOH is not found\n"},
      {"slot",
       [](DB* db) {
         Entities es(db);
         es.addCom(0, 0);
         // The set has slots 0 to 2, so 3 is the first index out of range.
         es.load_encSE(3);
       },
       "Entities::load_encSE - slot 3 out of range (count 3)\n"},
      {"residue",
       [](DB* db) {
         Entities es(db);
         es.addCom(0, 0);
         // A residue handle can be built with any index; the range is checked when getMon looks
         // the monomer up.
         ISubentity s(IEntity(1, &es), 2);
         s.getMon();
       },
       "ISubentity::getMon - residue 2 out of range in 1ABC:B (2 residues)\n"},
      {"neighbor of a missing slot",
       [](DB* db) {
         Entities es(db);
         ISubentity s(IEntity(0, &es), 0);
         s.neighbor(1);
       },
       "ISubentity::neighbor - slot 0 out of range (count 0)\n"},
      {"residue of a moved handle",
       [](DB* db) {
         Entities es(db);
         es.addCom(0, 0);
         ISubentity s(IEntity(0, &es), 0);
         // Moving before the first residue is no error in itself and gives index -1. findAtom then
         // fails in its monomer lookup, which is why the message names getMon.
         s.neighbor(-1).findAtom(" CA ");
       },
       "ISubentity::getMon - residue -1 out of range in 1ABC:A (3 residues)\n"},
      {"no database", [](DB*) { Entities es(nullptr); }, "Property::open code3.mon - no db\n"},
      {"wrong type",
       [](DB* db) {
         // se.enc holds two-byte integers of varying count, hence size=0 type=1 when read as
         // four-byte ones.
         Property p(dbfile::kSeEnc, db);
         p.item4(0, 0);
       },
       "Property::item4 - 'se.enc' access error size=0 type=1\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    DB* d = db();
    EXPECT_FATAL(c.run(d), c.message);
  }
}

TEST_F(EntitiesTest, ChainLoads) {
  Entities es(db());
  es.addCom(0, 0);
  es.addCom(1, 1);

  es.load_encSE(1);
  ASSERT_NE(es.se[1], nullptr);
  EXPECT_EQ(es.se[1][0], kGly);
  EXPECT_EQ(es.se[1][1], kAla);
  // The address is compared as well as the content, because a second load that read the same
  // values into a new buffer would break pointers already handed out.
  const short* se1 = es.se[1].get();
  es.load_encSE(1);
  EXPECT_EQ(es.se[1].get(), se1);  // loaded once

  // Splits the packed text at its byte 1 into one string per residue, so "2A" stays a label of its
  // own beside "2".
  es.load_encSEnum(0);
  ASSERT_NE(es.sen_pdb[0], nullptr);
  EXPECT_EQ(es.sen_pdb[0][0], "1");
  EXPECT_EQ(es.sen_pdb[0][1], "2");
  EXPECT_EQ(es.sen_pdb[0][2], "2A");

  es.load_encXYZ(0);
  EXPECT_EQ(es.n_xyz[0], 11);
  ASSERT_NE(es.xyz[0], nullptr);
  // The z of the last of 11 atoms, the final float of the array.
  EXPECT_EQ(es.xyz[0][3 * 10 + 2], coord(0, 10, 2));
  // Loading B-factors also sets the atom count, without coordinates having been loaded for this
  // slot.
  es.load_encBfac(2);
  EXPECT_EQ(es.n_xyz[2], 1);
  EXPECT_EQ(es.bfac[2][0], 0.0f);
  es.load_encBfac(1);
  // B-factors are 0.5 * k, so atom 8 has 4.0.
  EXPECT_EQ(es.bfac[1][8], 4.0f);
  es.load_enc_se_xyz(1);
  EXPECT_EQ(es.se_xyz[1][1], 4);
  // Entry 2 is the closing one of a two-residue chain: 4 + 5 = 9 atoms.
  EXPECT_EQ(es.se_xyz[1][2], 9);
  es.load_enc_xyz_se(1);
  // Atoms 3 and 4 lie on either side of the border between the two residues.
  EXPECT_EQ(es.xyz_se[1][3], 0);
  EXPECT_EQ(es.xyz_se[1][4], 1);

  // A chain without atoms: nothing to load beyond its count.
  es.load_encXYZ(3);
  es.load_encBfac(3);
  es.load_enc_xyz_se(3);
  EXPECT_EQ(es.n_xyz[3], 0);
  EXPECT_EQ(es.xyz[3], nullptr);
  EXPECT_EQ(es.bfac[3], nullptr);
  EXPECT_EQ(es.xyz_se[3], nullptr);
  // The residue starts exist even without atoms, since there is one per residue plus the closing
  // entry, here all 0.
  es.load_enc_se_xyz(3);
  EXPECT_EQ(es.se_xyz[3][2], 0);
}

TEST_F(EntitiesTest, PolymerLoads) {
  Entities es(db());
  es.addCom(0, 0);
  es.addCom(1, 1);
  // Slot 2 holds waters with enp -1. Each polymer load must accept it and leave its pointer null.
  for (int x : {0, 1, 2, 3}) {
    es.load_encpSeq(x);
    es.load_encpKS(x);
    es.load_encpExp(x);
    es.load_encpPol(x);
    es.load_encpBfac(x);
    es.load_encpCa(x);
    es.load_monType(x);
  }
  EXPECT_STREQ(es.seq[0].get(), "AGX");
  EXPECT_STREQ(es.seq[3].get(), "AB");
  EXPECT_STREQ(es.k_s[1].get(), "ks1");
  EXPECT_STREQ(es.se_type[0].get(), "111");
  // Slot 3 is polymer 2, so the value is 0 + 2, read at the last of its 3 * 2 elements.
  EXPECT_EQ(es.c_a[3][5], 2.0f);
  EXPECT_EQ(es.exp[1][0], 'e' + 1.0f);
  EXPECT_EQ(es.pol[0][8], 'p' + 0.0f);
  EXPECT_EQ(es.bfac_flt[3][0], 'b' + 2.0f);
  // The waters have no polymer entity.
  EXPECT_EQ(es.seq[2], nullptr);
  EXPECT_EQ(es.c_a[2], nullptr);
  EXPECT_EQ(es.se_type[2], nullptr);
  EXPECT_EQ(es.k_s[2], nullptr);
}

// The slots are added by chain and by polymer and out of row order, so reread can only get {4, 0,
// 3} by keeping the order of the set itself. Loaded data is dropped and n_xyz returns to -1. An
// empty set stays empty.
TEST_F(EntitiesTest, RereadKeepsSlotOrder) {
  Entities es(db());
  es.addEnc(4, 0);
  es.addEnp(0, 1);  // chain 1ABC:A
  es.addEnc(3, 1);
  es.load_encSE(0);
  es.reread();
  ASSERT_EQ(es.count, 3);
  EXPECT_EQ(es.enc, (std::vector<int>{4, 0, 3}));
  EXPECT_EQ(es.enp, (std::vector<int>{-1, 0, 2}));
  EXPECT_EQ(es.com, (std::vector<int>{1, 0, 1}));
  EXPECT_EQ(es.se[0], nullptr);  // reloaded on demand
  EXPECT_EQ(es.n_xyz[0], -1);

  Entities none(db());
  none.reread();
  EXPECT_EQ(none.count, 0);
}

// neighbor adds k to the residue index and returns a new handle. Leaving the chain's 0 to 2 gives
// index -1, for one step (2 + 1) as for many (1 + 5).
TEST_F(EntitiesTest, SubentityNeighbors) {
  Entities es(db());
  es.addCom(0, 0);
  const IEntity chain(0, &es);  // three residues
  struct Case {
    int from, k, index;
  };
  for (const Case& c : std::vector<Case>{{0, -1, -1}, {0, 1, 1}, {1, 1, 2}, {2, 1, -1}, {0, 2, 2}, {2, -2, 0}, {1, 5, -1}}) {
    ISubentity s(chain, c.from);
    s.getMon();
    // Filling mon first shows that the new handle starts at -1 instead of taking over the monomer
    // of the residue it came from.
    s.mon = s.getMon();
    ISubentity t = s.neighbor(c.k);
    EXPECT_EQ(t.index, c.index) << c.from << " + " << c.k;
    EXPECT_EQ(t.mon, -1);
    EXPECT_EQ(t.entity, 0);
    EXPECT_EQ(s.index, c.from);
  }
  ISubentity first(chain);
  EXPECT_EQ(first.index, 0);
  EXPECT_EQ(first.mon, -1);
  EXPECT_EQ(first.monomers, es.monomers);
}

// The code is the 1-based place of the one-letter code in aa_code, and 0 for letters outside the
// twenty. code() loads the residues itself and leaves the monomer row in mon, so no load_encSE is
// needed before it.
TEST_F(EntitiesTest, SubentityCodes) {
  Entities es(db());
  es.addCom(0, 0);
  es.addCom(1, 1);
  struct Case {
    int slot, residue, code;
  };
  // ALA 1, GLY 20, UNK (X) 0, ASX (B) 0.
  for (const Case& c : std::vector<Case>{{0, 0, 1}, {0, 1, 20}, {0, 2, 0}, {3, 1, 0}, {2, 0, 0}}) {
    ISubentity s(IEntity(c.slot, &es), c.residue);
    EXPECT_EQ(s.code(), c.code) << c.slot << "/" << c.residue;
    EXPECT_EQ(s.mon, es.se[c.slot][c.residue]);
  }
  // The decoding table inverts the code string.
  for (int k = 0; k < 20; ++k) EXPECT_EQ(aa_decode[aa_code[k] - 'A'], k + 1);
}

TEST_F(EntitiesTest, AtomsOfResidues) {
  Entities es(db());
  es.addCom(0, 0);
  IEntity chain(1, &es);  // GLY (atoms 0-3), ALA (atoms 4-8)
  ISubentity ala(chain, 1);
  EXPECT_EQ(ala.isAtom(" CB "), 1);
  EXPECT_EQ(ala.isAtom(" OXT"), 0);
  // The monomer position plus the residue's first atom gives the index in the chain: CA is atom 1
  // of ALA, which starts at 4, so 5.
  IAtom ca = ala.findAtom(" CA ");
  EXPECT_EQ(ca.index, 5);
  EXPECT_EQ(ca.subentity, 1);
  EXPECT_EQ(ca.entity, 1);
  EXPECT_STREQ(ca.name(), " CA ");
  EXPECT_EQ(ala.findAtom(" CG ").index, -1);
  EXPECT_EQ(ISubentity(chain, 0).findAtom(" CB ").index, -1);

  // An atom handle built from a residue starts at that residue's first atom.
  IAtom first(ala);
  EXPECT_EQ(first.index, 4);
  EXPECT_EQ(first.subentity, 1);
  EXPECT_STREQ(first.name(), " N  ");

  // Without a residue the atom's residue comes from xyz_se.
  IAtom walker(chain);
  EXPECT_EQ(walker.index, 0);
  EXPECT_EQ(walker.subentity, -1);
  const char* expect[] = {" N  ", " CA ", " C  ", " O  ", " N  ", " CA ", " C  ", " O  ", " CB "};
  // Crosses the border at 4, where the name must come from ALA's first atom: 4 - 4 = 0, " N  ".
  for (int k = 0; k < 9; ++k) {
    walker.index = k;
    EXPECT_STREQ(walker.name(), expect[k]) << k;
  }
  walker.index = 9;  // past the chain's atoms
  EXPECT_STREQ(walker.name(), "");

  // The coordinates of the CA found this way, as the B-factor feature reads them.
  es.load_encXYZ(1);
  EXPECT_EQ(es.xyz[1][3 * ca.index], coord(1, 5, 0));

  EXPECT_EQ(four(chain.atom(1, 4)), " CB ");
  EXPECT_EQ(std::string(chain.atoms(0)), " N   CA  C   O  ");
}

// atomName turns a chain-wide atom index into a place within the monomer: atom 7 minus GLY's start
// 5 is 2, " C  ". It does so also for a handle that was built without a residue.
TEST_F(EntitiesTest, MonomerHandleNamesAtoms) {
  Entities es(db());
  es.addCom(0, 0);
  IEntity chain(0, &es);  // ALA (0-4), GLY (5-8), UNK (9-10)
  ISubentity gly(chain, 1);
  IMonomer m(gly);
  EXPECT_EQ(m.mon, kGly);
  EXPECT_EQ(m.monomers, es.monomers);
  EXPECT_STREQ(m.atomName(IAtom(gly)), " N  ");
  EXPECT_STREQ(m.atomName(gly.findAtom(" O  ")), " O  ");
  IAtom a(chain);
  a.index = 7;
  EXPECT_STREQ(m.atomName(a), " C  ");
}

TEST_F(EntitiesTest, BondHandleWalksTheMonomerBonds) {
  Entities es(db());
  es.addCom(0, 0);
  ISubentity ala(IEntity(0, &es), 0);
  // The atom only selects the monomer. The walk begins at bond 0 and covers all of ALA's bonds,
  // including C-O, in which CA has no part.
  IBond b(ala.findAtom(" CA "));
  // The handle keeps the monomer row minus 1: -1 for row 0.
  EXPECT_EQ(b.mon, kAla - 1);
  EXPECT_EQ(b.index, 0);
  std::vector<std::pair<int, int>> bonds;
  for (; b.isValid(); b.next()) bonds.emplace_back(b.atom1(), b.atom2());
  EXPECT_EQ(bonds, (std::vector<std::pair<int, int>>{{0, 1}, {1, 2}, {2, 3}, {1, 4}}));

  IAtom water(IEntity(2, &es));
  EXPECT_EQ(IBond(water).mon, kHoh - 1);
  // With no bonds in its monomer, the handle is invalid from the start and a loop over it runs
  // zero times.
  EXPECT_EQ(IBond(water).isValid(), 0);
  IBond gly(IAtom(ISubentity(IEntity(0, &es), 1)));
  EXPECT_EQ(gly.mon, kGly - 1);
  EXPECT_EQ(gly.index, 0);
}

TEST_F(EntitiesTest, EntitiesDefaultFollowsTheLatestDb) {
  EXPECT_EQ(Entities::db_default, db());
  EXPECT_EQ(Monomers::db_default, db());
  // Constructing a DB makes it the default for sets and dictionaries alike, even when it opens the
  // same directory.
  DB other(dir_.path().c_str());
  EXPECT_EQ(Entities::db_default, &other);
  EXPECT_EQ(Monomers::db_default, &other);
}

}  // namespace
