// Bonding of residues and the residue dictionary.
#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <vector>

#include "base/miscutil.h"
#include "db/files.h"
#include "loader/dictionary.h"
#include "loader/molecule.h"

namespace {

double squared_distance(const float* a, const float* b) {
  double dx = static_cast<double>(a[0]) - static_cast<double>(b[0]);
  double dy = static_cast<double>(a[1]) - static_cast<double>(b[1]);
  double dz = static_cast<double>(a[2]) - static_cast<double>(b[2]);
  return dx * dx + dy * dy + dz * dz;
}

bool is_water(const Monomer* m) { return std::strcmp(m->resName, "HOH") == 0; }

struct Classification {
  const char* name;
  char letter;
  char kind;
};

const Classification kClassified[] = {
    {"ALA", 'A', 1}, {"VAL", 'V', 1}, {"LEU", 'L', 1}, {"ILE", 'I', 1}, {"CYS", 'C', 1},
    {"MET", 'M', 1}, {"PRO", 'P', 1}, {"PHE", 'F', 1}, {"TYR", 'Y', 1}, {"TRP", 'W', 1},
    {"ASP", 'D', 1}, {"ASN", 'N', 1}, {"GLU", 'E', 1}, {"GLN", 'Q', 1}, {"HIS", 'H', 1},
    {"SER", 'S', 1}, {"THR", 'T', 1}, {"ARG", 'R', 1}, {"LYS", 'K', 1}, {"GLY", 'G', 1},
    {"  A", 'A', 2}, {" +A", 'A', 2}, {"  T", 'T', 2}, {" +T", 'T', 2}, {"  C", 'C', 2},
    {" +C", 'C', 2}, {"  G", 'G', 2}, {" +G", 'G', 2}, {"  U", 'U', 2}, {" +U", 'U', 2},
};

void classify(const Monomer* m, char& letter, char& kind) {
  for (const Classification& c : kClassified) {
    if (std::strcmp(m->resName, c.name) == 0) {
      letter = c.letter;
      kind = c.kind;
      return;
    }
  }
  letter = 'X';
  kind = m->findAtom(" CA ") >= 0 ? 1 : 0;
}

}  // namespace

bool Monomer::checkBond(const float* a, const float* b) const {
  // The per-axis box rejects most pairs before any multiplication.
  if (std::fabs(static_cast<double>(a[0]) - static_cast<double>(b[0])) > bondBox) return false;
  if (std::fabs(static_cast<double>(a[1]) - static_cast<double>(b[1])) > bondBox) return false;
  if (std::fabs(static_cast<double>(a[2]) - static_cast<double>(b[2])) > bondBox) return false;
  return squared_distance(a, b) <= bondMax2;
}

int Monomer::findAtom(const char* name) const {
  for (int k = 0; k < nAtoms; ++k) {
    if (atomNames.compare(4 * static_cast<size_t>(k), 4, name, 4) == 0) return k;
  }
  return -1;
}

void Monomer::makeBonds(const Monomer* previous, const Monomer* next) {
  bonds.clear();
  nBonds = 0;
  // Candidates of atom i are the atoms j > i within bondBox along x; they
  // are taken in ascending j, so the bond list is the one of the plain
  // pair loop, without its quadratic cost on large residues.
  // An atom whose x is not a number bonds nothing (the box test says so)
  // and stays out of the ordering.
  std::vector<int> by_x;
  for (int i = 0; i < nAtoms; ++i) {
    if (!std::isnan(coords[3 * i])) by_x.push_back(i);
  }
  std::sort(by_x.begin(), by_x.end(), [this](int a, int b) {
    return coords[3 * a] < coords[3 * b] || (coords[3 * a] == coords[3 * b] && a < b);
  });
  const int ordered = static_cast<int>(by_x.size());
  std::vector<int> rank(static_cast<size_t>(nAtoms), -1);
  for (int k = 0; k < ordered; ++k) rank[by_x[k]] = k;
  std::vector<int> partners;
  bool full = false;
  for (int i = 0; i < nAtoms && !full; ++i) {
    partners.clear();
    if (rank[i] < 0) continue;
    double xi = coords[3 * i];
    for (int k = rank[i] - 1; k >= 0 && xi - coords[3 * by_x[k]] <= bondBox; --k) {
      if (by_x[k] > i) partners.push_back(by_x[k]);
    }
    for (int k = rank[i] + 1; k < ordered && coords[3 * by_x[k]] - xi <= bondBox; ++k) {
      if (by_x[k] > i) partners.push_back(by_x[k]);
    }
    std::sort(partners.begin(), partners.end());
    for (int j : partners) {
      if (!checkBond(&coords[3 * i], &coords[3 * j])) continue;
      if (nBonds == kMaxInt2Count) {
        // The bond count is a 16-bit field: keep the first 32767 bonds.
        std::printf("Monomer::makeBonds - residue %s %s%s has more than %d bonds, the rest are dropped\n",
                    resName, chainId.c_str(), resNumber.c_str(), kMaxInt2Count);
        full = true;
        break;
      }
      bonds.push_back(static_cast<short>(i + 1));
      bonds.push_back(static_cast<short>(j + 1));
      ++nBonds;
    }
  }
  checkTriangles();
  if (is_water(this)) return;

  if (previous != nullptr && !is_water(previous)) {
    int c = previous->findAtom(" C  ");
    int n = findAtom(" N  ");
    if (c >= 0 && n >= 0 && checkBond(&coords[3 * n], &previous->coords[3 * c])) {
      prevLink = n + 1;
    } else {
      for (int i = 0; i < nAtoms && prevLink == 0; ++i) {
        for (int j = 0; j < previous->nAtoms; ++j) {
          if (checkBond(&coords[3 * i], &previous->coords[3 * j])) {
            prevLink = i + 1;
            break;
          }
        }
      }
    }
  }
  if (next != nullptr && !is_water(next)) {
    int c = findAtom(" C  ");
    int n = next->findAtom(" N  ");
    if (c >= 0 && n >= 0 && checkBond(&coords[3 * c], &next->coords[3 * n])) {
      nextLink = c + 1;
    } else {
      for (int i = 0; i < nAtoms && nextLink == 0; ++i) {
        for (int j = 0; j < next->nAtoms; ++j) {
          if (checkBond(&coords[3 * i], &next->coords[3 * j])) {
            nextLink = i + 1;
            break;
          }
        }
      }
    }
  }
}

void Monomer::checkTriangles() {
  // Every scan keeps its position number across a removal, and p, q, r stay
  // those of the triangle found: a removal shifts the later bonds up by one.
  auto length2 = [this](int a, int b) {
    return squared_distance(&coords[3 * (a - 1)], &coords[3 * (b - 1)]);
  };
  // later[x]: occurrences of atom x in the bonds after the current one.  An
  // atom p that occurs in none needs no scan, which keeps long chains of
  // bonds linear.
  std::vector<int> later(static_cast<size_t>(nAtoms) + 1, 0);
  for (short x : bonds) ++later[x];
  int k = 0;
  auto remove_bond = [&](int at) {
    if (at > k) {
      --later[bonds[2 * at]];
      --later[bonds[2 * at + 1]];
    }
    bonds.erase(bonds.begin() + 2 * at, bonds.begin() + 2 * at + 2);
    --nBonds;
    if (at == k && k < nBonds) {
      // The bond moved into the current place is no longer a later one.
      --later[bonds[2 * k]];
      --later[bonds[2 * k + 1]];
    }
  };
  if (nBonds > 0) {
    --later[bonds[0]];
    --later[bonds[1]];
  }
  for (k = 0; k < nBonds - 2; ++k) {
    int p = bonds[2 * k], q = bonds[2 * k + 1];
    if (later[p] > 0) {
      for (int a = 2 * (k + 1); a < 2 * nBonds; ++a) {
        if (bonds[a] != p) continue;
        int r = (a % 2 == 0) ? bonds[a + 1] : bonds[a - 1];
        for (int t = k + 1; t < nBonds; ++t) {
          int u = bonds[2 * t], v = bonds[2 * t + 1];
          if (!((u == q && v == r) || (u == r && v == q))) continue;
          double pq = length2(p, q), pr = length2(p, r), qr = length2(q, r);
          if (pq > pr && pq > qr) {
            remove_bond(k);
          } else if (pr > qr) {
            remove_bond(a / 2);
          } else {
            remove_bond(t);
          }
        }
      }
    }
    if (k + 1 < nBonds) {
      --later[bonds[2 * (k + 1)]];
      --later[bonds[2 * (k + 1) + 1]];
    }
  }
}

Connectivity::Connectivity()
    : db(nullptr),
      code3(new Property(nullptr)),
      code1(new Property(nullptr)),
      n_bond(new Property(nullptr)),
      bond(new Property(nullptr)),
      n_atom(new Property(nullptr)),
      atom(new Property(nullptr)),
      prev(new Property(nullptr)),
      next(new Property(nullptr)),
      type(new Property(nullptr)) {}

Connectivity::~Connectivity() = default;

void Connectivity::read() {
  code3->open(dbfile::kCode3Mon, db);
  code1->open(dbfile::kCode1Mon, db);
  n_bond->open(dbfile::kNBondMon, db);
  bond->open(dbfile::kBondMon, db);
  n_atom->open(dbfile::kNAtomMon, db);
  atom->open(dbfile::kAtomMon, db);
  prev->open(dbfile::kPrevMon, db);
  next->open(dbfile::kNextMon, db);
  type->open(dbfile::kTypeMon, db);
  by_name_.clear();
  for (int i = 0; i < code3->count; ++i) by_name_[std::string(code3->item1(i, 0), 4)].push_back(i);
}

int Connectivity::search(const Monomer* m) {
  int entries = code3->count;
  std::vector<int>& same_name = by_name_[std::string(m->resName, 4)];
  for (int i : same_name) {
    if (*n_atom->item2(i, 0) != m->nAtoms) continue;
    if (*n_bond->item2(i, 0) != m->nBonds) continue;
    if (*prev->item2(i, 0) != m->prevLink - 1) continue;
    if (*next->item2(i, 0) != m->nextLink - 1) continue;
    if (m->nAtoms != 0 && std::strcmp(atom->item1(i, 0), m->atomNames.c_str()) != 0) continue;
    int n = 0;
    short* stored = bond->item2n(i, n, 0);
    if (n < 2 * m->nBonds) continue;
    if (m->nBonds > 0 &&
        std::memcmp(stored, m->bonds.data(), sizeof(short) * 2 * static_cast<size_t>(m->nBonds)) != 0)
      continue;
    return i;
  }
  if (entries >= kMaxInt2Count) {
    // Residues refer to their entry through a 16-bit field.
    fatal("Connectivity::search - the dictionary is full (%d entries), cannot add %s\n", entries,
          m->resName);
  }
  char letter, kind;
  classify(m, letter, kind);
  code3->addItem(m->resName);
  n_atom->addItem(m->nAtoms);
  n_bond->addItem(m->nBonds);
  atom->addItem(m->atomNames.c_str());
  bond->addItem(m->bonds.data(), 2 * m->nBonds);
  code1->addItem(letter);
  type->addItem(kind);
  prev->addItem(static_cast<short>(m->prevLink - 1));
  next->addItem(static_cast<short>(m->nextLink - 1));
  same_name.push_back(code3->count - 1);
  return code3->count - 1;
}
