// Feature 7 (entry report: enzyme number, chain kind and weight) and
// feature 9 (entry status).
#include <cstdio>
#include <cstring>
#include <string>
#include <unordered_map>

#include "db/cairn.h"
#include "db/files.h"
#include "features/folio_df.h"

namespace {

struct AminoAcid {
  int number;
  const char* name;
  char letter;
  double mass;  // residue mass in daltons
};

// The residue masses the chain weights are summed from.
const AminoAcid properties[20] = {
    {1, "ALA", 'A', 71.09},   {2, "VAL", 'V', 99.15},   {3, "LEU", 'L', 113.17},
    {4, "ILE", 'I', 113.17},  {5, "CYS", 'C', 103.15},  {6, "MET", 'M', 131.21},
    {7, "PRO", 'P', 97.13},   {8, "PHE", 'F', 147.19},  {9, "TYR", 'Y', 163.19},
    {10, "TRP", 'W', 186.23}, {11, "ASP", 'D', 115.1},  {12, "ASN", 'N', 114.12},
    {13, "GLU", 'E', 129.13}, {14, "GLN", 'Q', 128.15}, {15, "HIS", 'H', 137.16},
    {16, "SER", 'S', 87.09},  {17, "THR", 'T', 101.12}, {18, "ARG", 'R', 156.2},
    {19, "LYS", 'K', 128.19}, {20, "GLY", 'G', 57.07},
};

struct Nucleotide {
  const char* name;
  double mass;
};
// One-letter names are padded on the left to three characters because nucleotide() compares the
// whole string.
const Nucleotide kNucleotides[5] = {
    {"  A", 347.22}, {"  T", 322.21}, {"  C", 323.2}, {"  G", 363.22}, {"  U", 324.18},
};

// Returns a pointer into the static table, or null for a name that is not one of the twenty.
const AminoAcid* amino_acid(const char* name) {
  for (const AminoAcid& a : properties)
    if (std::strcmp(a.name, name) == 0) return &a;
  return nullptr;
}

const Nucleotide* nucleotide(const char* name) {
  for (const Nucleotide& n : kNucleotides)
    if (std::strcmp(n.name, name) == 0) return &n;
  return nullptr;
}

// The text after the last "E.C." or "EC:" of a COMPND text, up to a blank,
// ")" or ";".
std::string enzyme_number(const char* t) {
  std::string ec;
  size_t length = t != nullptr ? std::strlen(t) : 0;
  if (length <= 10) return ec;
  // The bound keeps p + 4, where the number is read from, inside the text. The loop goes on after
  // a match, so a later marker overwrites an earlier one.
  for (size_t p = 0; p + 5 < length; ++p) {
    if (std::strncmp(t + p, "E.C.", 4) != 0 && std::strncmp(t + p, "EC:", 3) != 0) continue;
    size_t end = p + 4;
    while (end < length && t[end] != ' ' && t[end] != ')' && t[end] != ';') ++end;
    ec.assign(t + p + 4, end - (p + 4));
  }
  return ec;
}

}  // namespace

// Adds one ec item per entry, and one mw and one type item per polymer chain. Later ranges append,
// so they must follow on from the entries already done to keep item numbers in step.
void DF::heronReport(int from, int to, int quiet, int last) {
  DB* db = Property::db_default;
  Property i_enp(dbfile::kIEnpCom, db);
  Property i_enc(dbfile::kIEncEnp, db);
  Property se(dbfile::kSeEnc, db);
  Property code3(dbfile::kCode3Mon, db);
  Property ec(dbfile::kEcCom, db);
  Property compnd(dbfile::kCompndCom, db);
  Property type(dbfile::kTypeEnp, 0, db);
  Property mw(dbfile::kMwEnp, 0, db);
  // Secondary-structure files of the report; no feature fills them.
  Property alpha_c(dbfile::kAlphaCEnp, 0, db);
  Property beta_c(dbfile::kBetaCEnp, 0, db);
  Property alpha_n(dbfile::kAlphaNEnp, 0, db);
  Property beta_n(dbfile::kBetaNEnp, 0, db);
  Property ss_seg(dbfile::kSsSegEnp, 0, db);
  if (from == 0) {
    for (Property* p : {&ec, &type, &mw, &alpha_c, &beta_c, &alpha_n, &beta_n, &ss_seg})
      p->clear();
  }

  for (int c = from; c < to; ++c) {
    if (!quiet) std::printf("DF 7/%d, COM %d (%d/%d)\n", last, c, c - from + 1, to - from);
    ec.addItem(enzyme_number(compnd.item1(c, 0)).c_str());

    int first = i_enp.item4(c, 0)[0];
    // The next entry's first chain ends this one's run, so "i_enp.com" needs an item beyond the
    // last entry.
    int end = i_enp.item4(c + 1, 0)[0];
    for (int k = first; k < end; ++k) {
      int n = 0;
      short* residues = se.item2n(i_enc.item4(k, 0)[0], n, 0);
      // A chain without residues is stored as 'C' with weight 0.
      char letter = 'C';
      double weight = 0.0;
      if (n > 0) {
        // A blank means undecided; the first amino acid or nucleotide settles it.
        letter = ' ';
        for (int r = 0; r < n; ++r) {
          const char* name = code3.item1(residues[r], 0);
          if (const AminoAcid* a = amino_acid(name)) {
            weight += a->mass;
            // Only an undecided chain becomes 'P'. An amino acid after a nucleotide adds its mass
            // but leaves the letter alone.
            if (letter == ' ') letter = 'P';
            continue;
          }
          // A protein chain ignores its ligands and unknown residues.
          if (letter == 'P') continue;
          if (const Nucleotide* b = nucleotide(name)) {
            weight += b->mass;
            // A single U turns the chain into 'R', even after other nucleotides made it 'D'; later
            // ones don't turn it back.
            if (name[2] == 'U')
              letter = 'R';
            else if (letter == ' ')
              letter = 'D';
            continue;
          }
          // Reached only while the chain is not 'P'. The weight summed so far is dropped and the
          // remaining residues are not read.
          if (std::strncmp(name, " +", 2) == 0) {
            letter = 'N';
            weight = 0.0;
            break;
          }
          // Order decides here: ALA then UNK stays 'P' with 71.09, while UNK then ALA gives 'U'
          // with 0.
          if (std::strcmp(name, "UNK") == 0) {
            letter = 'U';
            weight = 0.0;
            break;
          }
        }
        // None of the residues was recognised.
        if (letter == ' ') letter = 'C';
      }
      // The fraction is cut, not rounded: GLY and ALA sum to 128.16 and are stored as 128.
      mw.addItem(static_cast<int>(weight));
      type.addItem(letter);
    }
  }
}

// Rebuilds the status of all entries as a sum of flags: 1 when the file test fails, 2 when obs_dat
// is non-zero, 4 when a later entry has the same id. A failed file test on a duplicated id gives
// 5.
void DF::status_com(int quiet) {
  (void)quiet;  // the status feature prints no progress
  DB* db = Property::db_default;
  Property id(dbfile::kIdCom, 1, db);
  Property file(dbfile::kFileCom, db);
  Property status(dbfile::kStatusCom, db);
  Property obs_dat(dbfile::kObsDatCom, db);
  status.clear();

  // An id is duplicated when a later entry carries it too.
  std::unordered_map<std::string, int> last_of;
  // Later entries overwrite earlier ones, so with one id at 3 and 9 the map holds 9 and only entry
  // 3 gets the 4.
  for (int i = 0; i < id.count; ++i) last_of[id.item1(i, 0)] = i;

  for (int i = 0; i < id.count; ++i) {
    std::string path = file.item1(i, 0);
    // A path without a slash is looked up in the current directory; "a/b.ent" splits into "a" and
    // "b.ent".
    std::string dir = ".";
    std::string name = path;
    size_t slash = path.rfind('/');
    if (slash != std::string::npos) {
      // A file at the root keeps "/" as its directory.
      dir = slash == 0 ? std::string("/") : path.substr(0, slash);
      name = path.substr(slash + 1);
    }
    int code = 0;
    if (!DB::testPathFile(dir.c_str(), name.c_str())) code += 1;
    if (obs_dat.item4(i, 0)[0] != 0) code += 2;
    if (last_of[id.item1(i, 0)] > i) code += 4;
    status.addItem(static_cast<char>(code));
  }
}
