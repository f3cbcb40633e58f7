// Whole entries: the files of every level, their items and their bytes.
#include <fstream>
#include <iterator>
#include <set>
#include <string>
#include <vector>

#include "db/files.h"
#include "tests/loader/loader_test_util.h"

namespace {

using namespace loader_test;
using namespace support;

// A missing file reads as an empty string, so it shows up as a failed comparison.
std::string file_bytes(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

// Lowest byte first. The cast to unsigned makes -1 come out as four 0xff bytes.
void put32(std::string& out, int v) {
  for (int k = 0; k < 4; ++k) out += static_cast<char>((static_cast<unsigned>(v) >> (8 * k)) & 0xff);
}

// A closed property file as the format lays it out: the header, the data
// and, for items of varying size, the reference table.
std::string property_bytes(int type, int size, int mode, int count, const std::string& data,
                           int width, const std::vector<int>& refs = {}) {
  std::string out;
  // The length is counted in values, not bytes: five ints are 20 bytes and give 5, which is also
  // the last number in their reference table.
  int len = static_cast<int>(data.size()) / width;
  put32(out, count);
  put32(out, 0);
  put32(out, type);
  put32(out, size);
  // The header is eight 32-bit numbers, so the data begin at byte 32. The number after the length
  // is the position just past the data, where the reference table starts; 16 bytes of names put it
  // at 48. It is written even when there is no table.
  put32(out, 32);
  put32(out, len);
  put32(out, 32 + static_cast<int>(data.size()));
  put32(out, mode);
  out += data;
  // The table has one number more than there are items: item k runs from refs[k] up to refs[k +
  // 1].
  for (int r : refs) put32(out, r);
  return out;
}

std::string ints(const std::vector<int>& v) {
  std::string out;
  for (int x : v) put32(out, x);
  return out;
}

std::string shorts(const std::vector<int>& v) {
  // Lowest byte first, as in put32; -1 gives two 0xff bytes.
  std::string out;
  for (int x : v) {
    out += static_cast<char>(x & 0xff);
    out += static_cast<char>((x >> 8) & 0xff);
  }
  return out;
}

// The CA coordinates of the residue numbered `number` in chain c, from
// the chain's atoms in xyz.enc.
std::vector<float> ca_of(DB* db, int chain, const std::string& number) {
  // Residue numbers are texts that each end in \x01. The loop compares whole pieces, so "1" does
  // not match "10". In "7\x01" followed by "8\x01", looking for "8" stops at start 2 with residue
  // 1.
  std::string packed = Items(db).bytes(dbfile::kSenPdbEnc, chain);
  int residue = 0;
  size_t start = 0;
  for (;;) {
    size_t end = packed.find('\x01', start);
    // Running out of pieces means the number is not in the chain; the empty result then fails the
    // comparison in the caller.
    if (end == std::string::npos) return {};
    if (packed.compare(start, end - start, number) == 0) break;
    start = end + 1;
    ++residue;
  }
  // From the residue's position in the chain, one list gives its dictionary form and the other the
  // index of its first atom.
  std::vector<short> se = Items(db).shorts(dbfile::kSeEnc, chain);
  std::vector<int> first = Items(db).ints(dbfile::kSeXyzEnc, chain);
  std::string names = Items(db).bytes(dbfile::kAtomMon, se[residue]);
  size_t at = names.find(" CA ");
  // Names are four characters wide without separators, so a match at another offset lies across
  // two names and is not an atom.
  if (at == std::string::npos || at % 4 != 0) return {};
  std::vector<float> xyz = Items(db).floats(dbfile::kXyzEnc, chain);
  // The position of a name in the form is also the position of its atom: " CA " at offset 4 is the
  // second atom of the residue, so 1 is added to the first atom's index.
  int atom = first[residue] + static_cast<int>(at / 4);
  return {xyz[3 * atom], xyz[3 * atom + 1], xyz[3 * atom + 2]};
}

// Files the features write later: the writer leaves them without items.
const std::set<std::string> kLaterFiles = {
    dbfile::kStatusCom, dbfile::kEcCom,    dbfile::kTypeEnp,   dbfile::kMwEnp,
    dbfile::kAlphaCEnp, dbfile::kBetaCEnp, dbfile::kAlphaNEnp, dbfile::kBetaNEnp,
    dbfile::kSsSegEnp,  dbfile::kCAEnp,    dbfile::kKsPp3,     dbfile::kLockPidMisc};

// Every file of a level has one item per record of the level.
void expect_levels_aligned(DB* db, int entries, int chains, int polymers, int monomers) {
  for (const PropertyListEntry* row = createPropertiesList; row->name != nullptr; ++row) {
    // Files that are filled later would have no items yet, and disabled rows have no file to
    // check.
    if (!row->enabled || kLaterFiles.count(row->name)) continue;
    std::string name = row->name;
    // No count equals -1, so a file whose name ends in none of the four known levels fails here. A
    // new level needs its own branch.
    int expected = -1;
    if (name == dbfile::kIEnpCom || name == dbfile::kIEncCom) {
      // The two index files hold a start for every entry and one closing total, so entry i covers
      // the records from item i up to item i + 1.
      expected = entries + 1;
    } else if (name.size() > 4 && name.compare(name.size() - 4, 4, ".com") == 0) {
      expected = entries;
    } else if (name.compare(name.size() - 4, 4, ".enc") == 0) {
      expected = chains;
    } else if (name.compare(name.size() - 4, 4, ".enp") == 0) {
      expected = polymers;
    } else if (name.compare(name.size() - 4, 4, ".mon") == 0) {
      expected = monomers;
    }
    EXPECT_EQ(expected, Items(db).count(row->name)) << name;
  }
}

// Compares whole files byte by byte, so a change in header, order, padding or terminator shows at
// once. The entry has a two-residue chain A and one water that also carries the letter A.
TEST(Entry, SmallEntryBytes) {
  Loading l;
  std::string text = record({{1, "HEADER"}, {11, "TEST  PROTEIN"}, {51, "03-FEB-94"}, {63, "9XYZ"}}) +
                     record({{1, "COMPND"}, {11, "  MOL_ID:  1;  "}}) +
                     backbone('A', 7, {"GLY", "ALA"}) +
                     atom_line("HETATM", " O  ", ' ', "HOH", 'A', 101, ' ', 40, 0, 0, 33.0);
  std::string path = l.file("small.pdb", text);
  l.load(path);
  // The files are compared in their closed form, so the close must come before the first read.
  l.close();
  const std::string d = l.dir() + "/";
  // The id is USR1 although the header says 9XYZ. The length is given to the string because the
  // data contain zero bytes, at which a plain literal would stop.
  EXPECT_EQ(property_bytes(0, 5, 1, 1, std::string("USR1\0", 5), 1),
            file_bytes(d + dbfile::kIdCom));
  EXPECT_EQ(property_bytes(1, 1, 1, 1, shorts({2}), 2), file_bytes(d + dbfile::kNEncCom));
  EXPECT_EQ(property_bytes(1, 1, 1, 1, shorts({1}), 2), file_bytes(d + dbfile::kNEnpCom));
  EXPECT_EQ(property_bytes(2, 1, 1, 2, ints({0, 2}), 4), file_bytes(d + dbfile::kIEncCom));
  EXPECT_EQ(property_bytes(2, 1, 1, 2, ints({0, 1}), 4), file_bytes(d + dbfile::kIEnpCom));
  // The water forms a chain of its own, named by its residue and not by its letter A. The names
  // take 7 and 9 bytes with their terminators, hence 0, 7, 16.
  EXPECT_EQ(property_bytes(0, 0, 1, 2, std::string("USR1:A\0USR1:HOH\0", 16), 1, {0, 7, 16}),
            file_bytes(d + dbfile::kNameEnc));
  // For every chain, its polymer number; the water is no polymer and has -1.
  EXPECT_EQ(property_bytes(2, 1, 1, 2, ints({0, -1}), 4), file_bytes(d + dbfile::kIEnpEnc));
  EXPECT_EQ(property_bytes(1, 1, 0, 2, shorts({2, 1}), 2), file_bytes(d + dbfile::kNSeEnc));
  EXPECT_EQ(property_bytes(2, 1, 0, 2, ints({8, 1}), 4), file_bytes(d + dbfile::kNXyzEnc));
  // The first atom of each residue followed by the number of atoms: 0, 4, 8 for two residues of
  // four atoms, and 0, 1 for the water.
  EXPECT_EQ(property_bytes(2, 0, 0, 2, ints({0, 4, 8, 0, 1}), 4, {0, 3, 5}),
            file_bytes(d + dbfile::kSeXyzEnc));
  // The reverse of the file before: for every atom, the index of its residue within the chain.
  EXPECT_EQ(property_bytes(2, 0, 0, 2, ints({0, 0, 0, 0, 1, 1, 1, 1, 0}), 4, {0, 8, 9}),
            file_bytes(d + dbfile::kXyzSeEnc));
  // The literals are split after \x01 because the digit that follows would be taken into the hex
  // escape. Each item ends in a zero byte after its last \x01.
  EXPECT_EQ(property_bytes(0, 0, 0, 2,
                           std::string("7\x01"
                                       "8\x01\0"
                                       "101\x01\0",
                                       10),
                           1, {0, 5, 10}),
            file_bytes(d + dbfile::kSenPdbEnc));
  EXPECT_EQ(property_bytes(0, 0, 1, 1, std::string("GA\0", 3), 1, {0, 3}),
            file_bytes(d + dbfile::kSeqEnp));
  // The same letters as the sequence file but without a terminator, so the item is exactly as long
  // as the chain.
  EXPECT_EQ(property_bytes(0, 0, 1, 1, std::string("GA", 2), 1, {0, 2}),
            file_bytes(d + dbfile::kSeqFltEnp));
  EXPECT_EQ(property_bytes(0, 0, 1, 1, std::string("\x13\x00", 2), 1, {0, 2}),
            file_bytes(d + dbfile::kIseqEnp));
  EXPECT_EQ(property_bytes(0, 0, 0, 1, std::string("\x01\x01", 2), 1, {0, 2}),
            file_bytes(d + dbfile::kSeTypeEnp));
  // Leading and trailing blanks are dropped and the double blank inside is reduced to one.
  EXPECT_EQ(property_bytes(0, 0, 0, 1, std::string("MOL_ID: 1;\0", 11), 1, {0, 11}),
            file_bytes(d + dbfile::kCompndCom));
  // There is no EXPDTA record in the text, so this is the default.
  EXPECT_EQ(property_bytes(0, 0, 1, 1, std::string("X-RAY DIFFRACTION\0", 18), 1, {0, 18}),
            file_bytes(d + dbfile::kExpdtaTxtCom));
  EXPECT_EQ(property_bytes(0, 1, 1, 1, std::string("\x09", 1), 1),
            file_bytes(d + dbfile::kExpdtaCom));
  EXPECT_EQ(property_bytes(2, 0, 1, 1, ints({-1}), 4, {0, 1}), file_bytes(d + dbfile::kObsCom));
  EXPECT_EQ(property_bytes(0, 0, 1, 1, std::string("\0", 1), 1, {0, 1}),
            file_bytes(d + dbfile::kObsIdsCom));
  EXPECT_EQ(property_bytes(1, 1, 1, 1, shorts({-1}), 2), file_bytes(d + dbfile::kZvalCom));
  EXPECT_EQ(property_bytes(2, 1, 1, 1, ints({2449387}), 4), file_bytes(d + dbfile::kDateIntCom));
  EXPECT_EQ(std::string("03-FEB-94\0", 10), Items(l.db()).bytes(dbfile::kDateTexCom, 0));
  std::string header = Items(l.db()).bytes(dbfile::kHeaderCom, 0);
  // Forty columns and a terminator. Unlike the compound text, the header keeps its double blank
  // and its trailing blanks.
  EXPECT_EQ(41u, header.size());
  EXPECT_EQ(0u, header.find("TEST  PROTEIN    "));
  EXPECT_EQ(path + std::string("\0", 1), Items(l.db()).bytes(dbfile::kFileCom, 0));
  std::vector<float> b = Items(l.db()).floats(dbfile::kBfacEnc, 1);
  EXPECT_EQ(std::vector<float>{33.0f}, b);
  // Three dictionary forms: the first GLY, the last ALA and the water.
  expect_levels_aligned(l.db(), 1, 2, 1, 3);
}

TEST(Entry, EntryWithoutChainsAndTheNextEntry) {
  Loading l;
  l.load(l.file("empty.pdb", ""));
  l.load(l.file("cell.pdb",
                record({{1, "CRYST1"}, {7, "   10.000   20.000   30.000  90.00  90.00  90.00 P 1           2"}}) +
                    record({{1, "EXPDTA"}, {11, "ELECTRON MICROSCOPY"}}) + backbone('A', 1, {"GLY", "GLY"})));
  l.load(l.file("plain.pdb", backbone(' ', 1, {"GLY", "GLY"})));
  l.close();
  DB* db = l.db();
  // An entry without chains has the same start as the next one, here 0 and 0, and the closing item
  // is the total of 2.
  EXPECT_EQ((std::vector<int>{0, 0, 1, 2}),
            (std::vector<int>{
                Items(db).ints(dbfile::kIEncCom, 0)[0], Items(db).ints(dbfile::kIEncCom, 1)[0],
                Items(db).ints(dbfile::kIEncCom, 2)[0], Items(db).ints(dbfile::kIEncCom, 3)[0]}));
  EXPECT_EQ(0, Items(db).shorts(dbfile::kNEncCom, 0)[0]);
  EXPECT_EQ(std::vector<float>(6, 0.0f), Items(db).floats(dbfile::kUnitcellCom, 0));
  EXPECT_EQ((std::vector<float>{10, 20, 30, 90, 90, 90}), Items(db).floats(dbfile::kUnitcellCom, 1));
  // The third entry has no CRYST1 record and must read as zeros: values of the second entry may
  // not carry over to the next load. The space group, z value and method text below are checked
  // for the same reason.
  EXPECT_EQ(std::vector<float>(6, 0.0f), Items(db).floats(dbfile::kUnitcellCom, 2));
  EXPECT_EQ(std::string("P 1\0", 4), Items(db).bytes(dbfile::kSpcgrpCom, 1));
  EXPECT_EQ(std::string("\0", 1), Items(db).bytes(dbfile::kSpcgrpCom, 2));
  EXPECT_EQ(2, Items(db).shorts(dbfile::kZvalCom, 1)[0]);
  EXPECT_EQ(-1, Items(db).shorts(dbfile::kZvalCom, 2)[0]);
  EXPECT_EQ(std::string("ELECTRON MICROSCOPY\0", 20), Items(db).bytes(dbfile::kExpdtaTxtCom, 1));
  EXPECT_EQ(std::string("X-RAY DIFFRACTION\0", 18), Items(db).bytes(dbfile::kExpdtaTxtCom, 2));
  EXPECT_EQ(0, Items(db).bytes(dbfile::kExpdtaCom, 1)[0]);
  EXPECT_EQ(-1.0f, Items(db).floats(dbfile::kResCom, 2)[0]);
  EXPECT_EQ(0.0f, Items(db).floats(dbfile::kRvalCom, 0)[0]);
  // A blank chain letter is written as an underscore. Polymer 1 belongs to the third entry,
  // because the first has none.
  EXPECT_EQ(std::string("USR1:_\0", 7), Items(db).bytes(dbfile::kNameEnp, 1));
  EXPECT_EQ(1, Items(db).ints(dbfile::kIEncEnp, 1)[0]);
  EXPECT_EQ(2, Items(db).ints(dbfile::kIComEnp, 1)[0]);
  // Both chains are GLY-GLY and share their forms across entries: one for the first residue and
  // one for the last, two in total.
  expect_levels_aligned(db, 3, 2, 2, 2);
}

TEST(Entry, PolymerIndexesAcrossEntries) {
  Loading l;
  l.load(l.file("two.pdb", backbone('A', 1, {"GLY", "ALA"}) + backbone('B', 1, {"GLY", "ALA"}, 50)));
  l.load(l.file("three.pdb", backbone('A', 1, {"GLY", "ALA"}) + backbone('B', 1, {"GLY", "ALA"}, 50) +
                                 backbone('C', 1, {"SER", "ALA"}, 100)));
  l.close();
  // Running totals: the second entry starts at polymer 2 and the closing item is 5, its three
  // polymers added.
  EXPECT_EQ((std::vector<int>{0, 2, 5}),
            (std::vector<int>{Items(l.db()).ints(dbfile::kIEnpCom, 0)[0],
                              Items(l.db()).ints(dbfile::kIEnpCom, 1)[0],
                              Items(l.db()).ints(dbfile::kIEnpCom, 2)[0]}));
  EXPECT_EQ(2, Items(l.db()).shorts(dbfile::kNEnpCom, 0)[0]);
  EXPECT_EQ(3, Items(l.db()).shorts(dbfile::kNEnpCom, 1)[0]);
  // There are no waters or ligands, so chain 4 is also polymer 4. Both numbers run on over the
  // whole database and do not restart with the entry.
  EXPECT_EQ(4, Items(l.db()).ints(dbfile::kIEnpEnc, 4)[0]);
  EXPECT_EQ(1, Items(l.db()).ints(dbfile::kIComEnc, 4)[0]);
}

TEST(Entry, TwelveWatersAndSplitChains) {
  Loading l;
  // Letter B appears on two separate pieces. They become two chains, and the second gets the
  // suffix :1 to keep the names distinct.
  std::string text = backbone('B', 1, {"GLY", "ALA"}) + backbone('B', 5, {"GLY", "ALA"}, 50);
  for (int k = 0; k < 12; ++k)
    text += atom_line("HETATM", " O  ", ' ', "HOH", 'W', k + 1, ' ', 100 + 5 * k, 0, 0);
  l.load(l.file("w.pdb", text));
  l.close();
  EXPECT_EQ(std::string("USR1:B\0", 7), Items(l.db()).bytes(dbfile::kNameEnc, 0));
  EXPECT_EQ(std::string("USR1:B:1\0", 9), Items(l.db()).bytes(dbfile::kNameEnc, 1));
  EXPECT_EQ(std::string("USR1:HOH\0", 9), Items(l.db()).bytes(dbfile::kNameEnc, 2));
  // The first water has no suffix, so counting starts at 1. Twelve waters take the suffix to two
  // digits, 10 and 11, and chain 2 + k skips the two pieces of B and the first water.
  for (int k = 1; k < 12; ++k)
    EXPECT_EQ("USR1:HOH:" + std::to_string(k) + std::string("\0", 1),
              Items(l.db()).bytes(dbfile::kNameEnc, 2 + k));
}

struct RealEntry {
  const char* file;
  int chains;
  int polymers;
  std::vector<int> residues;  // per polymer chain: the SEQRES counts
  std::vector<std::string> first_names;
  // Index of the chain that holds the residue checked below, counted from 0 over all chains and
  // not just polymers.
  int chain;
  const char* number;  // a residue with its CA from the file
  float ca[3];
  int monomers;        // dictionary forms
};

TEST(Entry, RealEntriesTable) {
  const RealEntry entries[] = {
      {"1ubi.pdb", 82, 1, {76}, {"USR1:A", "USR1:HOH", "USR1:HOH:1"}, 0, "1", {26.381f, 25.361f, 2.894f}, 20},
      {"3hsy.pdb", 645, 2, {376, 376}, {"USR1:A", "USR1:B", "USR1:NAG"}, 1, "100", {14.965f, 8.583f, -22.963f}, 47},
      {"2k39_truncated.pdb", 1, 1, {76}, {"USR1:A"}, 0, "2", {15.958f, 32.639f, 20.166f}, 26},
      {"1ejg.pdb", 1, 1, {46}, {"USR1:A"}, 0, "1", {16.938f, 12.834f, 4.234f}, 20},
      {"3o21.pdb", 593, 4, {389, 389, 389, 389}, {"USR1:A", "USR1:B", "USR1:C", "USR1:D", "USR1:NAG"},
       3, "200", {43.452f, -8.157f, -42.324f}, 52},
  };
  for (const RealEntry& e : entries) {
    Loading l;
    l.load(support::data_file(e.file));
    Molecule& m = l.molecule();
    EXPECT_EQ(e.chains, m.nChains) << e.file;
    EXPECT_EQ(e.polymers, m.nPolymers) << e.file;
    // Stops the test on a mismatch, since the loop below indexes the counts by the table's size.
    ASSERT_EQ(m.seqresCounts.size(), e.residues.size()) << e.file;
    for (size_t k = 0; k < e.residues.size(); ++k) EXPECT_EQ(m.seqresCounts[k], e.residues[k]);
    l.close();
    DB* db = l.db();
    for (size_t k = 0; k < e.residues.size(); ++k) {
      EXPECT_EQ(e.residues[k], Items(db).shorts(dbfile::kNSeEnp, static_cast<int>(k))[0]) << e.file;
      // One letter per residue and the terminator.
      EXPECT_EQ(e.residues[k] + 1,
                static_cast<int>(Items(db).bytes(dbfile::kSeqEnp, static_cast<int>(k)).size()));
    }
    for (size_t k = 0; k < e.first_names.size(); ++k)
      EXPECT_EQ(e.first_names[k] + std::string("\0", 1),
                Items(db).bytes(dbfile::kNameEnc, static_cast<int>(k)))
          << e.file;
    std::vector<float> ca = ca_of(db, e.chain, e.number);
    // Exact comparison of floats works because the table and the file give the same three-decimal
    // numbers, and both are rounded to the nearest float.
    EXPECT_EQ((std::vector<float>{e.ca[0], e.ca[1], e.ca[2]}), ca) << e.file;
    EXPECT_EQ(e.monomers, Items(db).count(dbfile::kCode3Mon)) << e.file;
    expect_levels_aligned(db, 1, e.chains, e.polymers, e.monomers);
    // Atoms of a chain agree with its residues' dictionary forms.
    for (int c = 0; c < e.chains; c += 37) {
      std::vector<int> first = Items(db).ints(dbfile::kSeXyzEnc, c);
      int atoms = Items(db).ints(dbfile::kNXyzEnc, c)[0];
      // The last item of the list is the end of the last residue, so it must equal the number of
      // atoms.
      EXPECT_EQ(atoms, first.back());
      EXPECT_EQ(static_cast<size_t>(3 * atoms), Items(db).floats(dbfile::kXyzEnc, c).size());
    }
  }
}

TEST(Entry, CrlfFileGivesTheSameChains) {
  std::string text = file_bytes(support::data_file("1ubi.pdb"));
  std::string crlf;
  for (char ch : text) {
    // Puts a carriage return before every newline. The expected numbers are those of the unchanged
    // file, so the extra character may not reach a name, a count or the resolution.
    if (ch == '\n') crlf += '\r';
    crlf += ch;
  }
  Loading l;
  l.load(l.file("crlf.pdb", crlf));
  EXPECT_EQ(82, l.molecule().nChains);
  EXPECT_EQ(76, l.molecule().chainResCounts[0]);
  EXPECT_FLOAT_EQ(1.8f, l.molecule().resolution);
}

TEST(Entry, BadInputTable) {
  std::string binary;
  // The multiplier is odd, so every run of 256 bytes holds each byte value once, zero bytes and
  // newlines among them.
  for (int k = 0; k < 5000; ++k) binary += static_cast<char>((k * 7919) % 256);
  std::string waters;
  // Waters 3.0 apart are too far to bond, and each becomes its own chain with no polymer.
  for (int k = 0; k < 5; ++k) waters += atom_line("HETATM", " O  ", ' ', "HOH", ' ', k, ' ', 3.0 * k, 0, 0);
  // Cut within the coordinates, which end at column 54, so the lines must be dropped whole and
  // leave no chain.
  std::string short_atoms = atom_line("ATOM", " CA ", ' ', "GLY", 'A', 1, ' ', 0, 0, 0).substr(0, 40) + "\n";
  // Unlike a short line, this one is long enough to count as an atom, so a chain is expected even
  // though its numbers cannot be read.
  std::string bad_numbers = "ATOM      1  CA  GLY A   1      xx.xxx  yy.yyy     zzz  1.00 bb.bb\n";
  std::string long_lines = std::string(200, 'A') + "\n" + "REMARK" + std::string(300, ' ') + "\n";
  struct Case {
    const char* what;
    std::string text;
    int chains;
    int polymers;
  };
  const Case cases[] = {
      {"empty file", "", 0, 0},
      {"binary file", binary, 0, 0},
      {"only waters", waters, 5, 0},
      {"atom lines shorter than 55", short_atoms, 0, 0},
      {"numbers that do not parse", bad_numbers, 1, 0},
      {"200-character lines", long_lines, 0, 0},
      {"blank chain identifiers", backbone(' ', 1, {"GLY", "ALA", "SER"}), 1, 1},
  };
  for (const Case& c : cases) {
    Loading l;
    l.load(l.file("bad.pdb", c.text));
    EXPECT_EQ(c.chains, l.molecule().nChains) << c.what;
    EXPECT_EQ(c.polymers, l.molecule().nPolymers) << c.what;
    l.close();
    // The monomer count comes from the database itself, so the .mon files are checked here for
    // agreement with each other and not against a fixed number.
    expect_levels_aligned(l.db(), 1, c.chains, c.polymers, Items(l.db()).count(dbfile::kCode3Mon));
  }
}

TEST(Entry, WriteWithoutDatabaseFilesIsFatal) {
  Loading l;
  // The block runs in a child process, because writeDB is expected to end the program. The test
  // asks for exit code 1 and for this message on standard error.
  EXPECT_EXIT(
      {
        std::filesystem::remove(l.dir() + "/id.com");
        l.molecule().writeDB();
      },
      testing::ExitedWithCode(1), "^Molecule::writeDB - db->testFile error$");
}

}  // namespace
