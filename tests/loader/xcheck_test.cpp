// Compares a scratch load by the production loader with the plain model of
// tests/reference/loader_reference.h, item by item and bit for bit.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "db/cairn.h"
#include "db/files.h"
#include "loader/tlpdb.h"
#include "tests/loader/loader_test_util.h"
#include "tests/reference/loader_reference.h"

namespace {

// The library hands back a heap buffer and puts its length in n; unique_ptr<char[]> frees it with
// delete[]. The text ends at the first NUL or after n bytes, so an item without a terminator is
// still read within bounds.
std::string text_item(Property& p, int i) {
  int n = 0;
  std::unique_ptr<char[]> t(p.item1n(i, n, 1));
  return std::string(t.get(), strnlen(t.get(), static_cast<size_t>(n)));
}

// Declared without a body: only the short, int and float specializations below exist, each tied to
// the Property reader of that width. Using another element type compiles but fails at link time.
template <typename T>
std::vector<T> items(Property& p, int i);
template <>
std::vector<short> items<short>(Property& p, int i) {
  int n = 0;
  std::unique_ptr<short[]> t(p.item2n(i, n, 1));
  return std::vector<short>(t.get(), t.get() + n);
}
template <>
std::vector<int> items<int>(Property& p, int i) {
  int n = 0;
  std::unique_ptr<int[]> t(p.item4n(i, n, 1));
  return std::vector<int>(t.get(), t.get() + n);
}
template <>
std::vector<float> items<float>(Property& p, int i) {
  int n = 0;
  std::unique_ptr<float[]> t(p.itemfn(i, n, 1));
  return std::vector<float>(t.get(), t.get() + n);
}

// Compares the bytes, not the values, so 0.0 and -0.0 count as different while two NaNs with the
// same pattern count as equal. The empty test keeps a possibly null data() away from memcmp.
bool same_bits(const std::vector<float>& a, const std::vector<float>& b) {
  return a.size() == b.size() && (a.empty() || std::memcmp(a.data(), b.data(), a.size() * sizeof(float)) == 0);
}

// Every difference between the database in dir and the model, one line each.
std::vector<std::string> compare(const std::string& pdb, const std::string& dir) {
  std::vector<std::string> diffs;
  auto diff = [&](const std::string& what) { diffs.push_back(pdb + ": " + what); };
  xcheck::Entry ref;
  // Without a model there is nothing to compare with, so the function returns this one difference
  // before the loader runs at all.
  if (!xcheck::load(pdb, ref)) {
    diff("reference cannot read the file");
    return diffs;
  }
  // Only the presence of the variable matters; even an empty value turns the summary on.
  if (std::getenv("KESTREL_XCHECK_VERBOSE") != nullptr) {
    // A placeholder is a residue that holds a position in its chain but has no atoms.
    int placeholders = 0;
    for (const xcheck::Chain& c : ref.chains)
      for (int n : c.natoms) placeholders += n == 0;
    std::printf("%s: %zu chains, %d polymers, %zu dictionary entries, %d placeholders%s\n", pdb.c_str(),
                ref.chains.size(), ref.n_polymers, ref.dict.size(), placeholders,
                ref.offset_used ? ", offset merge" : "");
    for (size_t i = 0; i < ref.chains.size() && i < 6; ++i)
      std::printf("  %s %zu\n", ref.names[i].c_str(), ref.chains[i].dict.size());
  }
  {
    // Mimics a command line. argv points into the strings of args, so args must be complete before
    // the pointers are taken and must outlive the call. The closing nullptr is not part of the
    // count of 4.
    std::vector<std::string> args = {"folio", "scratch", dir, pdb};
    std::vector<char*> argv;
    for (std::string& a : args) argv.push_back(&a[0]);
    argv.push_back(nullptr);
    alt_entry(4, argv.data());
  }
  // Opened only after the load above has finished, so the properties below see its result. The
  // same dir serves several files in a row, so an entry left over from an earlier load would show
  // up as a count difference.
  DB db(dir.c_str());
  Property code3(dbfile::kCode3Mon, &db), code1(dbfile::kCode1Mon, &db),
      natom(dbfile::kNAtomMon, &db);
  if (code3.count != static_cast<int>(ref.dict.size()))
    diff("code3.mon count " + std::to_string(code3.count) + " vs " + std::to_string(ref.dict.size()));
  // A wrong count has been reported already; going only to the smaller one still compares the
  // common part and keeps both sides in range.
  for (int i = 0; i < std::min<int>(code3.count, static_cast<int>(ref.dict.size())); ++i) {
    std::string got = text_item(code3, i);
    if (got != ref.dict[i].code3) diff("code3.mon[" + std::to_string(i) + "] " + got + " vs " + ref.dict[i].code3);
  }
  {
    Property atom(dbfile::kAtomMon, &db), nbond(dbfile::kNBondMon, &db),
        bond(dbfile::kBondMon, &db), prev(dbfile::kPrevMon, &db), next(dbfile::kNextMon, &db),
        type(dbfile::kTypeMon, &db);
    for (int i = 0; i < std::min<int>(code3.count, static_cast<int>(ref.dict.size())); ++i) {
      const xcheck::DictEntry& x = ref.dict[i];
      std::string tag = "dictionary " + std::to_string(i) + " " + x.code3 + " ";
      if (text_item(code1, i) != std::string(1, x.code1)) diff(tag + "code1 " + text_item(code1, i));
      // A one-value item is read with at(0), so an empty item throws std::out_of_range and ends
      // the test instead of reading past the vector.
      if (items<short>(natom, i).at(0) != x.n_atoms) diff(tag + "n_atom");
      if (text_item(atom, i) != x.atoms) diff(tag + dbfile::kAtomMon);
      // The model keeps bonds as a flat list of index pairs, so its length is twice the bond
      // count: 8 shorts mean 4 bonds.
      if (items<short>(nbond, i).at(0) != static_cast<short>(x.bonds.size() / 2)) diff(tag + "n_bond");
      std::vector<short> bonds = items<short>(bond, i);
      if (bonds != x.bonds) diff(tag + dbfile::kBondMon);
      if (items<short>(prev, i).at(0) != x.prev) diff(tag + dbfile::kPrevMon);
      if (items<short>(next, i).at(0) != x.next) diff(tag + dbfile::kNextMon);
      // Indexing an empty std::string at 0 yields NUL, so a missing type is reported as a
      // difference.
      if (text_item(type, i)[0] != static_cast<char>(x.kind)) diff(tag + dbfile::kTypeMon);
    }
  }
  Property name_enc(dbfile::kNameEnc, &db), nse_enc(dbfile::kNSeEnc, &db),
      se_enc(dbfile::kSeEnc, &db), ienp_enc(dbfile::kIEnpEnc, &db),
      sen_pdb(dbfile::kSenPdbEnc, &db), xyz_enc(dbfile::kXyzEnc, &db),
      name_enp(dbfile::kNameEnp, &db), nse_enp(dbfile::kNSeEnp, &db), seq_enp(dbfile::kSeqEnp, &db),
      ienc_enp(dbfile::kIEncEnp, &db), ca_enp(dbfile::kCAEnp, &db), bfac_enc(dbfile::kBfacEnc, &db),
      nxyz_enc(dbfile::kNXyzEnc, &db), se_xyz(dbfile::kSeXyzEnc, &db),
      xyz_se(dbfile::kXyzSeEnc, &db);
  int nc = static_cast<int>(ref.chains.size());
  if (name_enc.count != nc) diff("chains " + std::to_string(name_enc.count) + " vs " + std::to_string(nc));
  if (name_enp.count != ref.n_polymers)
    diff("polymers " + std::to_string(name_enp.count) + " vs " + std::to_string(ref.n_polymers));
  // Chain i of the database is matched with chain i of the model, so a different chain order shows
  // up as differences too.
  for (int i = 0; i < std::min(nc, name_enc.count); ++i) {
    const xcheck::Chain& c = ref.chains[i];
    std::string tag = "chain " + std::to_string(i) + " ";
    if (text_item(name_enc, i) != ref.names[i]) diff(tag + "name " + text_item(name_enc, i) + " vs " + ref.names[i]);
    short nse = items<short>(nse_enc, i).at(0);
    if (nse != static_cast<short>(c.dict.size()))
      diff(tag + "n_se " + std::to_string(nse) + " vs " + std::to_string(c.dict.size()));
    // Each value is an index into the dictionary, one per residue. The dictionary was compared
    // above, so equal indices here mean equal residues.
    std::vector<short> se = items<short>(se_enc, i);
    std::vector<short> want(c.dict.begin(), c.dict.end());
    if (se != want) {
      std::ostringstream o;
      o << tag << "se.enc differs:";
      // Runs to the longer of the two lists so that missing or extra residues are printed as well;
      // a side that has ended appears as \"-\" with index -1. An entry reads [position]
      // loaded(index)/wanted(index).
      for (size_t r = 0; r < std::max(se.size(), want.size()); ++r) {
        std::string g = r < se.size() && se[r] < code3.count ? text_item(code3, se[r]) : "-";
        std::string w = r < want.size() ? ref.dict[want[r]].code3 : "-";
        if (r < se.size() && r < want.size() && se[r] == want[r]) continue;
        o << " [" << r << "] " << g << "(" << (r < se.size() ? se[r] : -1) << ")/" << w << "("
          << (r < want.size() ? want[r] : -1) << ")";
        // Stops once the message passes 400 characters, since one shifted residue can make the
        // whole rest of a chain differ.
        if (o.str().size() > 400) break;
      }
      diff(o.str());
    }
    int ienp = items<int>(ienp_enc, i).at(0);
    // The model puts polymers first, so chain i is polymer i, and later chains must hold -1. Three
    // chains with two polymers give 0, 1, -1.
    if (ienp != (i < ref.n_polymers ? i : -1)) diff(tag + "i_enp.enc " + std::to_string(ienp));
    std::string sen = text_item(sen_pdb, i);
    std::string want_sen;
    {
      // Takes the whole stored length, unlike text_item, which stops at the first NUL. Only
      // trailing NULs are dropped, so one in the middle still counts as a difference.
      int n = 0;
      std::unique_ptr<char[]> t(sen_pdb.item1n(i, n, 1));
      sen.assign(t.get(), static_cast<size_t>(n));
      while (!sen.empty() && sen.back() == '\0') sen.pop_back();
      // Every residue number is followed by the byte 1, including the last: \"7\" and \"8A\"
      // become 7\\18A\\1.
      for (const std::string& s : c.numbers) want_sen += s + '\1';
    }
    if (sen != want_sen) diff(tag + "sen_pdb.enc differs");
    if (!same_bits(items<float>(xyz_enc, i), c.xyz)) diff(tag + "xyz.enc differs");
    if (!same_bits(items<float>(bfac_enc, i), c.bfac)) diff(tag + "bfac.enc differs");
    // The model has one B-factor per atom, so this length is the atom count of the chain.
    int atoms = static_cast<int>(c.bfac.size());
    if (items<int>(nxyz_enc, i).at(0) != atoms) diff(tag + dbfile::kNXyzEnc);
    // se_xyz lists the first atom of each residue plus a closing total, and xyz_se maps each atom
    // back to its residue. With 2, 0 and 3 atoms the total is 5 and xyz_se is 0 0 2 2 2; the empty
    // residue 1 never appears in it.
    std::vector<int> want_se_xyz(c.first_atom), want_xyz_se;
    want_se_xyz.push_back(atoms);
    for (size_t r = 0; r < c.natoms.size(); ++r)
      for (int a = 0; a < c.natoms[r]; ++a) want_xyz_se.push_back(static_cast<int>(r));
    if (items<int>(se_xyz, i) != want_se_xyz) diff(tag + "se_xyz.enc differs");
    if (items<int>(xyz_se, i) != want_xyz_se) diff(tag + "xyz_se.enc differs");
  }
  // Relies on polymers being the first chains of the model, so the same index serves both lists.
  for (int i = 0; i < std::min(ref.n_polymers, name_enp.count); ++i) {
    const xcheck::Chain& c = ref.chains[i];
    std::string tag = "polymer " + std::to_string(i) + " ";
    if (text_item(name_enp, i) != ref.names[i]) diff(tag + "name.enp " + text_item(name_enp, i));
    if (items<short>(nse_enp, i).at(0) != static_cast<short>(c.dict.size()))
      diff(tag + dbfile::kNSeEnp);
    std::string seq;
    for (int d : c.dict) seq += ref.dict[d].code1;
    if (text_item(seq_enp, i) != seq) diff(tag + "seq.enp " + text_item(seq_enp, i) + " vs " + seq);
    if (items<int>(ienc_enp, i).at(0) != i) diff(tag + dbfile::kIEncEnp);
    // A short c_a.enp must not be read past its end; the missing items are reported once by the
    // count check after the loop.
    if (i < ca_enp.count && !same_bits(items<float>(ca_enp, i), xcheck::ca_trace(ref, c)))
      diff(tag + "c_a.enp differs");
  }
  if (ca_enp.count != ref.n_polymers) diff("c_a.enp count " + std::to_string(ca_enp.count));
  return diffs;
}

std::vector<std::string> check_files(const std::vector<std::string>& files) {
  std::vector<std::string> all;
  // One directory for the whole list: each file is loaded from scratch over the previous one, and
  // compare has read its result before the next load begins.
  support::TempDir dir;
  for (const std::string& f : files) {
    std::vector<std::string> d = compare(f, dir.path());
    all.insert(all.end(), d.begin(), d.end());
  }
  return all;
}

std::string joined(const std::vector<std::string>& v) {
  std::string s;
  for (const std::string& x : v) s += x + "\n";
  return s;
}

TEST(XcheckTest, ScratchEntriesAgreeWithPlainModel) {
  const std::string data = KESTREL_TEST_DATA;
  std::vector<std::string> files = {
      data + "/pdb/1ubi.pdb",         data + "/pdb/1ejg.pdb",
      data + "/pdb/3hsy.pdb",         data + "/pdb/RTER.pdb",
      data + "/pdb/2k39_truncated.pdb", data + "/pdb/d1cih__.pdb",
      data + "/pdb/1ldn_F.pdb",
  };
  std::vector<std::string> d = check_files(files);
  // Checked after all files have run, so a single failure message lists the differences of every
  // file.
  EXPECT_TRUE(d.empty()) << joined(d);
}

// Wider runs: KESTREL_XCHECK_FILES names PDB files separated by ':'.
TEST(XcheckTest, ExtraFilesFromEnvironment) {
  const char* list = std::getenv("KESTREL_XCHECK_FILES");
  if (list == nullptr) GTEST_SKIP() << "KESTREL_XCHECK_FILES not set";
  std::vector<std::string> files;
  std::stringstream ss(list);
  // Empty pieces are dropped, so \"a.pdb::b.pdb\" gives two files.
  for (std::string f; std::getline(ss, f, ':');)
    if (!f.empty()) files.push_back(f);
  std::vector<std::string> d = check_files(files);
  EXPECT_TRUE(d.empty()) << joined(d);
}

}  // namespace

namespace {

// A straight backbone: N, CA, C of each residue 1.45 A apart, C-N 1.33 A;
// a gap before a residue moves it 10 A further so that no link is found.
struct Builder {
  std::string text;
  int serial = 1;
  // Where the N of the next residue goes along x, in angstroms.
  double x = 0.0;
  void atom(const char* rec, const char* name, const std::string& res, char chain, int num, double ax,
            double ay, char alt = ' ', const std::string& tail = "") {
    char line[200];
    std::snprintf(line, sizeof line, "%-6s%5d %-4s%c%3s %c%4d    %8.3f%8.3f%8.3f  1.00 %5.2f%s\n", rec,
                  serial++, name, alt, res.c_str(), chain, num, ax, ay, 0.0, 10.0 + num, tail.c_str());
    // Offset 22 is column 23. The five bytes replace the four-digit number and the insertion code
    // after it, so number must be empty or hold at least five characters. The B-factor still comes
    // from num.
    if (!number.empty()) std::memcpy(line + 22, number.data(), 5);
    text += line;
  }
  std::string number;  // columns 23-27 when set
  void residue(const std::string& res, char chain, int num, bool gap = false, const std::string& tail = "") {
    if (gap) x += 10.0;
    // Only the N record gets the tail; CA and C keep their normal length.
    atom("ATOM", " N  ", res, chain, num, x, 0.0, ' ', tail);
    atom("ATOM", " CA ", res, chain, num, x + 1.45, 0.0);
    atom("ATOM", " C  ", res, chain, num, x + 2.9, 0.0);
    // 2.9 to reach C plus 1.33 for the bond to the next N. With gap set, the next N ends up 11.33
    // from this C.
    x += 4.23;
  }
  void seqres(char chain, const std::vector<std::string>& names) {
    // Thirteen names to a row, with the full chain length repeated in each: 20 names give rows of
    // 13 and 7, both stating 20.
    for (size_t i = 0, row = 1; i < names.size(); i += 13, ++row) {
      char head[40];
      std::snprintf(head, sizeof head, "SEQRES %3zu %c %4zu  ", row, chain, names.size());
      std::string l = head;
      for (size_t k = i; k < names.size() && k < i + 13; ++k) l += names[k] + " ";
      text += l + "\n";
    }
  }
  void water(int num, char chain) {
    // Waters with consecutive numbers lie 5 A apart, and y = 50 keeps them far from the backbone,
    // which runs along y = 0.
    atom("HETATM", " O  ", "HOH", chain, num, 500.0 + 5 * num, 50.0);
  }
};

std::vector<std::string> cycle(int n, int from = 0) {
  // TRP is left out on purpose of this list's users: a TRP put in place of any name from it is
  // certain to mismatch.
  static const char* kNames[] = {"ALA", "GLY", "SER", "LEU", "VAL", "THR", "ASP", "LYS", "GLU", "PRO", "ILE"};
  std::vector<std::string> out;
  for (int i = 0; i < n; ++i) out.push_back(kNames[(i + from) % 11]);
  return out;
}

TEST(XcheckTest, SyntheticEdgeCasesAgreeWithPlainModel) {
  std::vector<std::pair<std::string, std::string>> cases;
  {  // a gap of three residues inside a SEQRES chain
    Builder b;
    std::vector<std::string> s = cycle(20);
    b.seqres('A', s);
    // Residues 9 to 11 get no atoms, and residue 12 starts after the extra 10 A, so the chain
    // breaks in space as well as in numbering.
    for (int i = 0; i < 20; ++i)
      if (i < 8 || i > 10) b.residue(s[i], 'A', i + 1, i == 11);
    cases.push_back({"gap.pdb", b.text});
  }
  {  // one residue beyond the SEQRES end, then twelve waters with a blank id
    Builder b;
    std::vector<std::string> s = cycle(12);
    b.seqres('B', s);
    for (int i = 0; i < 12; ++i) b.residue(s[i], 'B', i + 1);
    b.residue("NME", 'B', 13);
    for (int w = 0; w < 12; ++w) b.water(100 + w, ' ');
    cases.push_back({"cap.pdb", b.text});
  }
  {  // an unlisted first residue, then two mismatches from the eleventh on
    Builder b;
    std::vector<std::string> s = cycle(50, 3);
    b.seqres('C', s);
    b.residue("ACE", 'C', 0);
    for (int i = 0; i < 50; ++i) b.residue(i == 14 || i == 39 ? "TRP" : s[i], 'C', i + 1);
    cases.push_back({"offset.pdb", b.text});
  }
  {  // three mismatches: the piece stays apart, with its own SEQRES-less name
    Builder b;
    std::vector<std::string> s = cycle(30);
    b.seqres('D', s);
    for (int i = 0; i < 30; ++i) b.residue(i == 12 || i == 20 || i == 25 ? "TRP" : s[i], 'D', i + 1);
    b.residue("GLY", 'D', 40, true);
    b.residue("GLY", 'D', 41);
    cases.push_back({"mismatch.pdb", b.text});
  }
  {  // models without ENDMDL, long lines, alternate locations, hydrogens
    Builder b;
    for (int model = 1; model <= 3; ++model) {
      b.text += "MODEL        " + std::to_string(model) + "\n";
      // Every model starts again at the origin, so its backbone atoms lie exactly on those of the
      // model before, while serial numbers run on.
      b.x = 0.0;
      for (int i = 0; i < 4; ++i) b.residue(cycle(4)[i], 'E', i + 1, false, std::string(60, 'x'));
      // After four residues x is 16.92, so this atom sits at 14.92, 1.2: about 1.43 A from the
      // last CA at 14.14.
      b.atom("ATOM", " CB ", "SER", 'E', 4, b.x - 2.0, 1.2, 'B');
      b.atom("ATOM", " HG ", "SER", 'E', 4, b.x - 2.0, 1.2);
    }
    cases.push_back({"models.pdb", b.text});
  }
  for (int gap : {1, 2, 5}) {  // an unlisted first residue, then a second piece after a gap
    Builder b;
    std::vector<std::string> s = cycle(30, 2);
    b.seqres('F', s);
    b.residue("ACE", 'F', 0);
    // Leaves out gap residues from index 15 on. For a gap of 2, indices 15 and 16 are missing and
    // index 17, numbered 18, starts the second piece.
    for (int i = 0; i < 30; ++i)
      if (i < 15 || i >= 15 + gap) b.residue(s[i], 'F', i + 1, i == 15 + gap);
    cases.push_back({"offset_gap" + std::to_string(gap) + ".pdb", b.text});
  }
  {  // dense ligands: many triangles among their atoms
    Builder b;
    // The fixed seed makes the number sequence repeat from run to run; unsigned arithmetic wraps
    // by definition. Results lie between 0 and 0.9999.
    unsigned seed = 12345;
    auto rnd = [&]() {
      seed = seed * 1103515245u + 12345u;
      return static_cast<double>((seed >> 8) % 10000) / 10000.0;
    };
    // Ligands have 3 to 9 atoms inside a 2.5 A cube and stand 100 A apart, so close contacts arise
    // within a ligand but not between two of them.
    for (int lig = 0; lig < 40; ++lig) {
      int n = 3 + lig % 7;
      for (int a = 0; a < n; ++a) {
        char name[16];
        std::snprintf(name, sizeof name, " C%-2d", a);
        char line[120];
        std::snprintf(line, sizeof line, "HETATM%5d %-4s LIG Z%4d    %8.3f%8.3f%8.3f  1.00 20.00\n", b.serial++,
                      name, lig, 100.0 * lig + 2.5 * rnd(), 2.5 * rnd(), 2.5 * rnd());
        b.text += line;
      }
    }
    cases.push_back({"ligands.pdb", b.text});
  }
  {  // blank chain id and residue numbers, insertion codes, serial-0 SEQRES,
     // short and cut lines, dropped alternate locations, CR line ends, ENDMDL
    Builder b;
    b.text += "SEQRES   0   12  \n";
    b.text += "SEQRES   1 G    6  ALA EXC GLY SER   \n";
    b.text += "SEQRES   2 G    6  LEU VA\n";
    for (int i = 0; i < 6; ++i) b.residue(cycle(6)[i], ' ', i + 1);
    // Copies the last ATOM record and renames it to O. The first copy ends right after z; the
    // second breaks off inside the occupancy field and ends in CR LF.
    std::string line = b.text.substr(b.text.rfind("ATOM", b.text.size() - 2));
    line.replace(12, 4, " O  ");
    b.text += line.substr(0, 54) + "\n" + line.substr(0, 57) + "\r\n";
    b.atom("ATOM", " CB ", "ALA", ' ', 6, 1.45, 1.5, '2');
    for (int i = 0; i < 6; ++i) {
      // Three residues share number 10 and differ only by insertion code A, B or C; the next three
      // have a wholly blank number. Both forms are exactly the five bytes that atom copies.
      b.number = i < 3 ? std::string("  10") + static_cast<char>('A' + i) : std::string(5, ' ');
      b.residue(cycle(5, 3)[i % 5], 'G', 10, false);
    }
    // Must be cleared before residue 12, or the override would blank its number too.
    b.number.clear();
    b.text += "ATOM    999  CA  EXC G  11      50.000   0.000   0.000  1.00 10.00\r\n";
    b.residue("ALA", 'G', 12);
    b.text += "ENDMDL\n";
    b.residue("ALA", 'G', 13);
    cases.push_back({"blanks.pdb", b.text});
  }
  {  // a second SEQRES block for chain H after one for chain J
    Builder b;
    b.seqres('H', cycle(12));
    b.seqres('J', cycle(12, 4));
    b.seqres('H', cycle(14, 6));
    for (int i = 0; i < 12; ++i) b.residue(cycle(12)[i], 'H', i + 1);
    for (int i = 0; i < 12; ++i) b.residue(cycle(12, 4)[i], 'J', i + 1, i == 0);
    // The second H block is numbered from 101 and lacks index 5, so index 6 begins a new piece.
    // The gap at index 0 keeps it unlinked from chain J.
    for (int i = 0; i < 14; ++i)
      if (i != 5) b.residue(cycle(14, 6)[i], 'H', i + 101, i == 0 || i == 6);
    cases.push_back({"two_blocks.pdb", b.text});
  }
  support::TempDir tmp;
  const std::string dir = tmp.path();
  const std::string db_dir = tmp.sub("db");
  std::vector<std::string> all;
  for (const auto& c : cases) {
    std::string path = dir + "/" + c.first;
    support::write_file(path, c.second);
    // The path leads each difference line, so a failure names the case by its file name. All cases
    // share db_dir and are loaded over one another in turn.
    std::vector<std::string> d = compare(path, db_dir);
    all.insert(all.end(), d.begin(), d.end());
  }
  EXPECT_TRUE(all.empty()) << joined(all);
}

}  // namespace
