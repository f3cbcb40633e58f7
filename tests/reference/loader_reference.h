// An independent, deliberately plain model of how one PDB file becomes a
// scratch database entry: residues read from ATOM/HETATM and SEQRES records,
// bonds and links, the residue dictionary, chains, the SEQRES merge, the
// polymer-first order and the per-chain items the writer stores.  It is kept
// separate from loader/ so that the two can be compared figure by figure.
// Reference and production change together: a change of what the loader
// stores is made in both, in the same commit, or the cross-checks fail.
#ifndef KESTREL_TESTS_REFERENCE_LOADER_REFERENCE_H
#define KESTREL_TESTS_REFERENCE_LOADER_REFERENCE_H

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "base/absent.h"

namespace xcheck {

// Rebuilds the entry the loader should produce from one PDB file, in one pass over the text and a
// few passes over the result. Reader turns lines into Residues; load keeps a window of previous,
// current and next residue so that make_bonds can find bonds and links. The links must be set
// before dict_search, because they are part of what makes two residues equal, and the index it
// returns must be set before append_residue copies it. Once the file is read, match_seqres rejoins
// split chains and fills gaps, and load then orders, numbers and names the chains.
struct Residue {
  std::string name;        // columns 18-20
  char chain = ' ';        // column 22
  std::string number;      // columns 23-27
  std::vector<float> xyz;  // 3 per atom
  std::vector<float> bfac;
  std::string atoms;       // 4 characters per atom
  std::vector<short> bonds;  // 1-based pairs
  // 1-based atom of this residue that touches the previous residue, 0 for no link; next_link is
  // the same towards the next one.
  int prev_link = 0;
  int next_link = 0;
  int dict = -1;
  int n_atoms() const { return static_cast<int>(bfac.size()); }
};

// One shared description for all residues that agree in name, atoms, bonds and links; coordinates
// stay with the chain. prev and next are the link atoms counted from 0, so -1 means no link.
struct DictEntry {
  std::string code3;
  char code1 = 'X';
  // 1 for an amino acid or anything with a CA atom, 2 for a nucleotide, 0 for the rest.
  int kind = 0;
  int n_atoms = 0;
  std::string atoms;
  std::vector<short> bonds;
  int prev = -1;
  int next = -1;
};

// Residue r owns atoms first_atom[r] up to first_atom[r] + natoms[r] - 1; atom a has its
// coordinates at xyz[3 * a]. A residue without atoms still has a row in each per-residue vector.
struct Chain {
  char id = ' ';
  std::vector<int> dict;              // per residue
  std::vector<std::string> numbers;   // per residue
  std::vector<float> xyz;
  std::vector<float> bfac;
  std::vector<int> first_atom;        // per residue, within the chain
  std::vector<int> natoms;            // per residue
  // 0 not matched, 1 placed in the SEQRES chain being merged, 2 used up by a merge, 3 the merged
  // result. Only 0 and 3 survive match_seqres.
  int state = 0;
};

struct SeqresChain {
  char id;
  std::vector<std::string> names;
};

struct Entry {
  std::vector<DictEntry> dict;
  std::vector<Chain> chains;  // polymers first
  int n_polymers = 0;
  std::vector<std::string> names;
  // True when the SEQRES merge met a case whose placement is not fixed by
  // the text (a chain starting with one unlisted residue).
  bool offset_used = false;
};

// Column c (1-based) of a line, blank beyond its end.
inline char col(const std::string& l, int c) {
  return c - 1 < static_cast<int>(l.size()) ? l[c - 1] : ' ';
}
// Columns a..b, cut at the end of the line (a terminator shortens a field).
inline std::string cut(const std::string& l, int a, int b) {
  // substr throws when the start lies beyond the end, so a short line gives an empty field here.
  if (a - 1 >= static_cast<int>(l.size())) return std::string();
  return l.substr(a - 1, b - a + 1);
}

// The limit is 2.1 on the distance, inclusive, as 4.41 = 2.1 * 2.1. The test per axis only rejects
// distant pairs early.
inline bool bonded(const float* a, const float* b) {
  double dx = static_cast<double>(a[0]) - b[0];
  double dy = static_cast<double>(a[1]) - b[1];
  double dz = static_cast<double>(a[2]) - b[2];
  if (std::fabs(dx) > 2.1 || std::fabs(dy) > 2.1 || std::fabs(dz) > 2.1) return false;
  return dx * dx + dy * dy + dz * dz <= 4.41;
}

// Takes 1-based atom numbers, as stored in bonds, hence the - 1.
inline double dist2(const Residue& m, int i1, int j1) {
  const float* a = &m.xyz[3 * (i1 - 1)];
  const float* b = &m.xyz[3 * (j1 - 1)];
  double dx = static_cast<double>(a[0]) - b[0];
  double dy = static_cast<double>(a[1]) - b[1];
  double dz = static_cast<double>(a[2]) - b[2];
  return dx * dx + dy * dy + dz * dz;
}

// Opens three-membered rings by deleting their longest bond. For bond k = (p, q) it looks for a
// later bond from p to some r, then for a bond t that joins q and r.
inline void check_triangles(Residue& m) {
  std::vector<short>& b = m.bonds;
  // A ring needs two more bonds after k. The cast to int makes the limit negative for a short
  // list, where an unsigned size would wrap round.
  for (int k = 0; k < static_cast<int>(b.size()) / 2 - 2; ++k) {
    int p = b[2 * k], q = b[2 * k + 1];
    for (int pos = 2 * (k + 1); pos < static_cast<int>(b.size()); ++pos) {
      if (b[pos] != p) continue;
      int pr = pos / 2;
      // Pairs start at even positions, so flipping the lowest bit gives the partner: position 6
      // pairs with 7 and 7 with 6.
      int r = b[pos ^ 1];
      for (int t = k + 1; t < static_cast<int>(b.size()) / 2; ++t) {
        bool joins = (b[2 * t] == q && b[2 * t + 1] == r) || (b[2 * t] == r && b[2 * t + 1] == q);
        if (!joins) continue;
        // With squared lengths 2.25 for 1-2, 2.25 for 1-3 and 4.0 for 2-3, neither test on pq or
        // prl holds and bond t, 2-3, goes. The comparisons are strict, so their order decides
        // ties.
        double pq = dist2(m, p, q), prl = dist2(m, p, r), qr = dist2(m, q, r);
        int victim;
        if (pq > prl && pq > qr) victim = k;
        else if (prl > qr) victim = pr;
        else victim = t;
        b.erase(b.begin() + 2 * victim, b.begin() + 2 * victim + 2);
        // pr is pos / 2; once the shortened list no longer reaches pos, another match could erase
        // a pair beyond the end.
        if (pos >= static_cast<int>(b.size())) break;
      }
    }
  }
}

// Returns the 0-based index of the first match. The name must be four characters with its blanks,
// so " CA " does not match "CA  ".
inline int find_atom(const Residue& m, const char* name) {
  for (int i = 0; i < m.n_atoms(); ++i)
    if (m.atoms.compare(4 * i, 4, name) == 0) return i;
  return -1;
}

// Tries C of the earlier residue against N of the later one, then falls back to the first atom of
// self that is near any atom of other. The result is the atom number within self: for atoms N, CA,
// C, O a peptide link gives 1 towards the previous residue and 3 towards the next.
inline int link(const Residue& from_c, const Residue& to_n, bool this_is_n, const Residue& self,
                const Residue& other) {
  int c = find_atom(from_c, " C  "), n = find_atom(to_n, " N  ");
  if (c >= 0 && n >= 0 && bonded(&from_c.xyz[3 * c], &to_n.xyz[3 * n])) return (this_is_n ? n : c) + 1;
  for (int i = 0; i < self.n_atoms(); ++i)
    for (int j = 0; j < other.n_atoms(); ++j)
      if (bonded(&self.xyz[3 * i], &other.xyz[3 * j])) return i + 1;
  return 0;
}

// Expects a residue whose bonds are still empty, since pairs are appended. Each pair has the lower
// atom first and the list is in ascending order, which dict_search relies on when it compares
// lists element by element.
inline void make_bonds(Residue& m, const Residue* prev, const Residue* next) {
  for (int i = 0; i < m.n_atoms(); ++i)
    for (int j = i + 1; j < m.n_atoms(); ++j)
      if (bonded(&m.xyz[3 * i], &m.xyz[3 * j])) {
        m.bonds.push_back(static_cast<short>(i + 1));
        m.bonds.push_back(static_cast<short>(j + 1));
      }
  check_triangles(m);
  // A water keeps its bonds but gets no links, and its neighbours ignore it, so load starts a new
  // chain at each water.
  if (m.name == "HOH") return;
  if (prev && prev->name != "HOH") m.prev_link = link(*prev, m, true, m, *prev);
  if (next && next->name != "HOH") m.next_link = link(m, *next, false, m, *next);
}

// Returns the index of an equal entry or appends a new one; entries are never removed, so indices
// stay valid. Position in the chain matters: three linked ALA with equal atoms and bonds give
// three entries, with links (-1, 2), (0, 2) and (0, -1).
inline int dict_search(std::vector<DictEntry>& d, const Residue& m) {
  for (size_t e = 0; e < d.size(); ++e) {
    const DictEntry& x = d[e];
    if (x.code3 != m.name || x.n_atoms != m.n_atoms() ||
        static_cast<int>(x.bonds.size()) != static_cast<int>(m.bonds.size()) || x.prev != m.prev_link - 1 ||
        x.next != m.next_link - 1)
      continue;
    if (m.n_atoms() != 0 && x.atoms != m.atoms) continue;
    if (x.bonds != m.bonds) continue;
    return static_cast<int>(e);
  }
  static const char* kAmino[] = {"ALA", "VAL", "LEU", "ILE", "CYS", "MET", "PRO", "PHE", "TYR", "TRP",
                                 "ASP", "ASN", "GLU", "GLN", "HIS", "SER", "THR", "ARG", "LYS", "GLY"};
  static const char kLetters[] = "AVLICMPFYWDNEQHSTRKG";
  DictEntry x;
  x.code3 = m.name;
  x.n_atoms = m.n_atoms();
  x.atoms = m.atoms;
  x.bonds = m.bonds;
  x.prev = m.prev_link - 1;
  x.next = m.next_link - 1;
  bool found = false;
  for (int i = 0; i < 20; ++i)
    if (m.name == kAmino[i]) { x.code1 = kLetters[i]; x.kind = 1; found = true; }
  static const char kBases[] = "ATCGU";
  for (int i = 0; i < 5 && !found; ++i) {
    std::string a = std::string("  ") + kBases[i], b = std::string(" +") + kBases[i];
    if (m.name == a || m.name == b) { x.code1 = kBases[i]; x.kind = 2; found = true; }
  }
  // A residue with an unlisted name still counts as an amino acid when it has a CA atom, which
  // lets its chain qualify as a polymer.
  if (!found) { x.code1 = 'X'; x.kind = find_atom(m, " CA ") >= 0 ? 1 : 0; }
  d.push_back(x);
  return static_cast<int>(d.size()) - 1;
}

// The record reader, one residue per call.
class Reader {
 public:
  // The file stays owned by the caller; load closes it.
  explicit Reader(FILE* f) : f_(f) {}
  std::vector<SeqresChain> seqres;
  // Number of chains the assembly holds, for the MODEL rule.
  int chains_so_far = 0;

  // Collects atoms until the chain or the number with its insertion code changes, then keeps that
  // line for the next call. The name is not compared: the first record sets it. Returns false,
  // with out untouched, when no atom is left.
  bool next(Residue& out) {
    bool have = false;
    for (;;) {
      if (model_state_ == 2) return have;
      if (!push_back_) {
        if (!read_line()) return have;
      }
      push_back_ = false;
      const std::string& l = line_;
      if (l.compare(0, 6, "ENDMDL") == 0) { model_state_ = 2; return have; }
      if (l.compare(0, 6, "MODEL ") == 0) {
        // A MODEL line counts only when the assembly already holds a chain, and the second one
        // counted ends the reading. The caller must therefore keep chains_so_far current between
        // calls.
        if (chains_so_far > 0) ++model_state_;
        if (model_state_ == 2) return have;
      }
      if (l.compare(0, 6, "SEQRES") == 0) add_seqres(l);
      bool atom = l.compare(0, 6, "ATOM  ") == 0 || l.compare(0, 6, "HETATM") == 0;
      if (!atom) continue;
      if (l.size() < 55) continue;
      char alt = col(l, 17);
      if (alt != ' ' && alt != 'A' && alt != '1') continue;
      // Column 14 is the second character of the atom name, so " HA " and "1HB " are both left
      // out.
      if (col(l, 14) == 'H' || col(l, 14) == 'Q') continue;
      std::string name = cut(l, 18, 20);
      if (name == "EXC") continue;
      std::string number = cut(l, 23, 27);
      if (have && (col(l, 22) != out.chain || number != out.number)) {
        push_back_ = true;
        return true;
      }
      if (!have) {
        out = Residue();
        out.name = name;
        out.chain = col(l, 22);
        out.number = number;
        have = true;
      }
      out.xyz.push_back(static_cast<float>(std::atof(cut(l, 31, 38).c_str())));
      out.xyz.push_back(static_cast<float>(std::atof(cut(l, 39, 46).c_str())));
      out.xyz.push_back(static_cast<float>(std::atof(cut(l, 47, 54).c_str())));
      // A line that ends before column 61 yields an empty field, which atof reads as 0.
      out.bfac.push_back(static_cast<float>(std::atof(cut(l, 61, 66).c_str())));
      for (int c = 13; c <= 16; ++c) out.atoms.push_back(col(l, c));
    }
  }

 private:
  bool read_line() {
    char buf[100];
    if (!std::fgets(buf, sizeof buf, f_)) return false;
    size_t n = std::strlen(buf);
    // Removes one trailing control character, normally the newline; a last line without a newline
    // keeps all its text.
    if (n > 0 && static_cast<unsigned char>(buf[n - 1]) <= 31) buf[--n] = '\0';
    line_.assign(buf, n);
    return true;
  }
  void add_seqres(const std::string& l) {
    // A new list starts whenever the chain letter differs from that of the preceding SEQRES
    // record.
    if (seqres.empty() || seqres.back().id != col(l, 12)) seqres.push_back(SeqresChain{col(l, 12), {}});
    int serial = std::atoi(cut(l, 8, 10).c_str());
    // Serial number 0 marks a record with only a residue count in columns 14-17; it becomes that
    // many UNK names.
    if (serial == 0) {
      int k = std::atoi(cut(l, 14, 17).c_str());
      for (int i = 0; i < k; ++i) seqres.back().names.push_back("UNK");
      return;
    }
    for (int c = 20; c <= 68; c += 4) {
      // A name needs all three characters: a line of 26 gives the names at columns 20 and 24 and
      // stops at 28.
      if (static_cast<int>(l.size()) - (c - 1) < 3) break;
      std::string f = l.substr(c - 1, 3);
      if (f == "   " || f == "EXC") continue;
      seqres.back().names.push_back(f);
    }
  }
  FILE* f_;
  std::string line_;
  bool push_back_ = false;
  int model_state_ = 0;
};

// " 52A" gives "52A"; a blank field gives an empty string, which load later replaces by a "#"
// number.
inline std::string first_word(const std::string& s) {
  size_t a = s.find_first_not_of(' ');
  if (a == std::string::npos) return std::string();
  size_t b = s.find(' ', a);
  return s.substr(a, b == std::string::npos ? std::string::npos : b - a);
}

inline void append_residue(Chain& c, const Residue& m, const std::vector<DictEntry>&) {
  // Must come before bfac grows, since its size is the index of the first new atom.
  c.first_atom.push_back(static_cast<int>(c.bfac.size()));
  c.natoms.push_back(m.n_atoms());
  c.dict.push_back(m.dict);
  c.numbers.push_back(first_word(m.number));
  c.xyz.insert(c.xyz.end(), m.xyz.begin(), m.xyz.end());
  c.bfac.insert(c.bfac.end(), m.bfac.begin(), m.bfac.end());
}

inline void append_chain(Chain& to, const Chain& from) {
  // Taken before the atoms are copied: with 40 atoms already in place, a residue starting at atom
  // 8 now starts at 48.
  int base = static_cast<int>(to.bfac.size());
  for (size_t r = 0; r < from.dict.size(); ++r) {
    to.dict.push_back(from.dict[r]);
    to.numbers.push_back(from.numbers[r]);
    to.first_atom.push_back(base + from.first_atom[r]);
    to.natoms.push_back(from.natoms[r]);
  }
  to.xyz.insert(to.xyz.end(), from.xyz.begin(), from.xyz.end());
  to.bfac.insert(to.bfac.end(), from.bfac.begin(), from.bfac.end());
}

// Places the chains that carry a SEQRES letter along its list, in file order and at the first
// position that fits, then merges them into one chain with empty residues in the gaps.
inline void match_seqres(Entry& e, const std::vector<SeqresChain>& seqres) {
  std::vector<Chain>& ch = e.chains;
  auto name = [&](const Chain& c, int r) { return e.dict[c.dict[r]].code3; };
  for (const SeqresChain& sc : seqres) {
    const std::vector<std::string>& s = sc.names;
    int n = static_cast<int>(s.size());
    // slots[k] is the index of the chain that covers slot k, -1 for a gap. The two extra slots
    // take an unlisted residue before the list and one after it.
    std::vector<int> slots(n + 2, -1);
    int next = 0, offset = 0, placed = 0;
    for (size_t ri = 0; ri < ch.size(); ++ri) {
      Chain& R = ch[ri];
      if (R.state != 0 || R.id != sc.id) continue;
      int m = static_cast<int>(R.dict.size());
      // Unlisted first residue: the chain's residues 2 to 11 equal the first ten names of the
      // list. All slots then move up by one.
      if (placed == 0 && m > 10 && n >= 10 && name(R, 0) != s[0]) {
        bool shifted = true;
        for (int i = 0; i < 10; ++i)
          if (name(R, i + 1) != s[i]) shifted = false;
        if (shifted) {
          offset = 1;
          ++placed;
          slots[0] = static_cast<int>(ri);
          e.offset_used = true;
        }
      }
      if (next >= n || m + next > n + 1) continue;
      // While the offset is in force only the chain in slot 0 skips its
      // first residue; a later chain compares from its own first residue at
      // slot = position + 1, and the next position is the first one after
      // the residues compared.  With offset 0 this is the plain rule.
      int skip = (offset == 1 && slots[0] == static_cast<int>(ri)) ? 1 : 0;
      for (int p = next; p < n && m + p <= n + 1; ++p) {
        // The chain may run one residue past the list. With n = 5 and m = 3 at p = 3, two residues
        // are compared with s[3] and s[4] and the third is accepted unchecked.
        int ex = (m + p - skip == n + 1) ? 1 : 0;
        int mismatches = 0;
        bool ok = true;
        for (int i = skip; i <= m - ex - 1; ++i) {
          int j = i - skip;
          if (name(R, i) != s[p + j]) {
            ++mismatches;
            // The first ten compared residues must agree exactly; after them up to two differences
            // are tolerated.
            if (j < 10 || mismatches > 2) { ok = false; break; }
          }
        }
        if (!ok) continue;
        for (int i = skip; i <= m - ex - 1; ++i) slots[offset + p + (i - skip)] = static_cast<int>(ri);
        ++placed;
        R.state = 1;
        next = m + p - skip - ex;
        if (ex == 1) {
          if (offset + next < n + 2) slots[offset + next] = static_cast<int>(ri);
          ++next;
        }
        break;
      }
    }
    // With nothing placed, the list adds no residues and the chains stay as they are.
    if (placed == 0) continue;
    Chain merged;
    int holder = -1;
    for (int slot = 0; slot < n + offset;) {
      // A gap becomes a residue with a name but no atoms. A list of 6 with a chain of 3 at
      // position 2 gives two such residues, the chain, then one more.
      if (slots[slot] < 0) {
        Residue ph;
        ph.name = s[slot - offset];
        int d = dict_search(e.dict, ph);
        merged.dict.push_back(d);
        merged.numbers.push_back(std::string());
        merged.first_atom.push_back(static_cast<int>(merged.bfac.size()));
        merged.natoms.push_back(0);
        ++slot;
        continue;
      }
      int ri = slots[slot];
      if (holder < 0) holder = ri;
      append_chain(merged, ch[ri]);
      // The whole chain was appended at once, so step over all its slots.
      slot += static_cast<int>(ch[ri].dict.size());
    }
    for (Chain& c : ch)
      if (c.state == 1) c.state = 2;
    // The merged chain takes the place of its first part, after all parts have been copied. State
    // 3 keeps a later list with the same letter from matching it again.
    if (holder >= 0) {
      merged.id = ch[holder].id;
      merged.state = 3;
      ch[holder] = merged;
    }
  }
  std::vector<Chain> kept;
  for (Chain& c : ch)
    if (c.state == 0 || c.state == 3) kept.push_back(c);
  ch.swap(kept);
}

// Expects an empty entry, as names are looked up by chain position. Returns false only when the
// file cannot be opened; a file without atoms gives true and no chains.
inline bool load(const std::string& path, Entry& e, const std::string& id = "USR1") {
  FILE* f = std::fopen(path.c_str(), "r");
  if (!f) return false;
  Reader rd(f);
  std::vector<Residue> q;  // previous, current, next
  Residue a, b;
  bool has_a = rd.next(a);
  if (has_a) {
    bool has_b = rd.next(b);
    make_bonds(a, nullptr, has_b ? &b : nullptr);
    Residue* prev = nullptr;
    Residue prev_store;
    Residue cur = a;
    bool has_next = has_b;
    Residue nxt = b;
    for (;;) {
      // A residue not linked backwards opens a new chain even under the same letter, and a change
      // of letter does so even across a link. Chains split by missing residues are joined again in
      // match_seqres.
      if (cur.prev_link == 0 || e.chains.empty() || (prev && cur.chain != prev->chain)) {
        Chain c;
        c.id = cur.chain;
        e.chains.push_back(c);
        rd.chains_so_far = static_cast<int>(e.chains.size());
      }
      cur.dict = dict_search(e.dict, cur);
      append_residue(e.chains.back(), cur, e.dict);
      if (!has_next) break;
      Residue after;
      bool has_after = rd.next(after);
      // The links of nxt need the residue after it, so reading stays two residues ahead of the one
      // being stored.
      make_bonds(nxt, &cur, has_after ? &after : nullptr);
      prev_store = cur;
      prev = &prev_store;
      cur = nxt;
      nxt = after;
      has_next = has_after;
    }
  }
  std::fclose(f);
  match_seqres(e, rd.seqres);
  // Polymer chains first, both groups in their order.
  std::vector<Chain> poly, other;
  for (Chain& c : e.chains) {
    int kinds = 0;
    // A polymer needs at least two residues of a known kind, so a lone amino acid or a chain of
    // unknown groups goes to the second group.
    for (int d : c.dict)
      if (e.dict[d].kind != 0) ++kinds;
    (c.dict.size() > 1 && kinds >= 2 ? poly : other).push_back(c);
  }
  e.n_polymers = static_cast<int>(poly.size());
  e.chains = poly;
  e.chains.insert(e.chains.end(), other.begin(), other.end());
  for (Chain& c : e.chains) {
    int k = 1;
    for (std::string& num : c.numbers)
      if (num.empty()) num = "#" + std::to_string(k++);
  }
  for (size_t i = 0; i < e.chains.size(); ++i) {
    const Chain& c = e.chains[i];
    std::string nm;
    if (static_cast<int>(i) < e.n_polymers)
      nm = id + ":" + (c.id == ' ' ? std::string("_") : std::string(1, c.id));
    else
      nm = id + ":" + e.dict[c.dict[0]].code3;
    int d = 0;
    // Counts earlier names that begin with nm, so three waters become USR1:HOH, USR1:HOH:1 and
    // USR1:HOH:2.
    for (size_t j = 0; j < i; ++j)
      if (e.names[j].compare(0, nm.size(), nm) == 0) ++d;
    if (d != 0) nm += ":" + std::to_string(d);
    e.names.push_back(nm);
  }
  return true;
}

// CA positions of one chain, 2.0e10 where a residue has none.
inline std::vector<float> ca_trace(const Entry& e, const Chain& c) {
  std::vector<float> out(3 * c.dict.size(), kAbsentMark);
  for (size_t r = 0; r < c.dict.size(); ++r) {
    const DictEntry& d = e.dict[c.dict[r]];
    for (int a = 0; a < d.n_atoms; ++a)
      if (d.atoms.compare(4 * a, 4, " CA ") == 0) {
        // The dictionary entry lists its atoms in the same order as the residue, so index a serves
        // for both.
        int at = c.first_atom[r] + a;
        for (int k = 0; k < 3; ++k) out[3 * r + k] = c.xyz[3 * at + k];
        break;
      }
  }
  return out;
}

}  // namespace xcheck

#endif
