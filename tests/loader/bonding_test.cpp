// Bonds inside residues, links between them, and the residue dictionary.
#include <cstring>
#include <string>
#include <vector>

#include "tests/loader/loader_test_util.h"

namespace {

using namespace loader_test;
using namespace support;

struct AtomSpec {
  // Exactly four characters with blanks, since the names are joined without separators and found
  // again by position.
  const char* name;
  float x, y, z;
};

Monomer residue(const char* res, const std::vector<AtomSpec>& atoms, const char* chain = "A") {
  Monomer m;
  // Copies three letters and the terminator, so res must be a three-character name.
  std::memcpy(m.resName, res, 4);
  m.chainId = chain;
  for (const AtomSpec& a : atoms) {
    m.atomNames += a.name;
    // Coordinates, B-factors, names and the atom count grow together; an atom is known by its
    // position in all of them.
    m.coords.insert(m.coords.end(), {a.x, a.y, a.z});
    m.bfactors.push_back(0.0f);
    ++m.nAtoms;
  }
  return m;
}

TEST(Bonding, BondTestTable) {
  struct Case {
    float b[3];
    bool bonded;
  };
  // The box on single axes does not decide alone: (1.5, 1.5, 0) has no component above 2.1, but
  // its length is 2.12 and it fails, while (1.4, 1.4, 0) at 1.98 passes. There is no lower limit,
  // so identical points bond.
  const Case cases[] = {
      {{2.1f, 0, 0}, true},      {{2.2f, 0, 0}, false},   {{0, -2.1f, 0}, true},
      {{1.5f, 1.5f, 1.5f}, false}, {{1.4f, 1.4f, 0}, true}, {{1.5f, 1.5f, 0}, false},
      {{0, 0, 0}, true},
  };
  Monomer m;
  const float a[3] = {0, 0, 0};
  for (const Case& c : cases) {
    EXPECT_EQ(c.bonded, m.checkBond(a, c.b)) << c.b[0] << " " << c.b[1] << " " << c.b[2];
  }
}

TEST(Bonding, TrianglesLoseTheirLongestBond) {
  struct Case {
    std::vector<AtomSpec> atoms;
    // Pairs of atom numbers counted from 1, laid out flat, hence twice as long as the number of
    // bonds.
    std::vector<short> bonds;
  };
  // In the first row the sides are 1.5 for 1-2, 1.3 for 1-3 and 1.56 for 2-3, so 2-3 goes. In the
  // isosceles row 1-3 and 2-3 tie at 1.12, and the tie removes 2-3. In the chain, atoms 1 and 3
  // are 3.0 apart, so no triangle forms.
  const Case cases[] = {
      // 2-3 longest: the last bond of the triangle goes
      {{{" A  ", 0, 0, 0}, {" B  ", 1.5f, 0, 0}, {" C  ", 0.5f, 1.2f, 0}}, {1, 2, 1, 3}},
      // 1-2 strictly longest: the first bond goes
      {{{" A  ", 0, 0, 0}, {" B  ", 2.0f, 0, 0}, {" C  ", 1.0f, 1.0f, 0}}, {1, 3, 2, 3}},
      // 1-3 longest
      {{{" A  ", 0, 0, 0}, {" B  ", 1.0f, 1.0f, 0}, {" C  ", 2.0f, 0, 0}}, {1, 2, 2, 3}},
      // isosceles: 1-2 is not the longest, 1-3 not longer than 2-3
      {{{" A  ", 0, 0, 0}, {" B  ", 1.0f, 0, 0}, {" C  ", 0.5f, 1.0f, 0}}, {1, 2, 1, 3}},
      // a chain without triangles keeps everything
      {{{" A  ", 0, 0, 0}, {" B  ", 1.5f, 0, 0}, {" C  ", 3.0f, 0, 0}, {" D  ", 4.5f, 0, 0}},
       {1, 2, 2, 3, 3, 4}},
  };
  for (const Case& c : cases) {
    Monomer m = residue("LIG", c.atoms);
    m.makeBonds(nullptr, nullptr);
    EXPECT_EQ(c.bonds, m.bonds);
    EXPECT_EQ(static_cast<short>(c.bonds.size() / 2), m.nBonds);
  }
}

TEST(Bonding, SingleAtomAndWater) {
  Monomer zn = residue(" ZN", {{"ZN  ", 0, 0, 0}});
  Monomer water = residue("HOH", {{" O  ", 1.0f, 0, 0}});
  Monomer after = residue("GLY", {{" N  ", 2.0f, 0, 0}});
  // Zinc and water are 1.0 apart, as are water and glycine, well within bonding distance. The
  // links stay 0 because of the water, not because of the geometry.
  zn.makeBonds(nullptr, &water);
  EXPECT_EQ(0, zn.nBonds);
  EXPECT_EQ(0, zn.nextLink);  // the neighbour is a water
  water.makeBonds(&zn, &after);
  EXPECT_EQ(0, water.prevLink);
  EXPECT_EQ(0, water.nextLink);
}

TEST(Bonding, PeptideLinksAndTheFallbackScan) {
  Monomer first = residue("GLY", {{" N  ", 0, 0, 0}, {" CA ", 1.2f, 0.8f, 0}, {" C  ", 2.2f, 0, 0},
                                  {" O  ", 2.2f, -1.2f, 0}});
  Monomer second = residue("GLY", {{" N  ", 3.3f, 0, 0}, {" CA ", 4.5f, 0.8f, 0}, {" C  ", 5.5f, 0, 0},
                                   {" O  ", 5.5f, -1.2f, 0}});
  // C-N at 2.2 fails the box; O of `second` lies 1.0 from the first atom of
  // `third`, which the fallback scan finds.
  Monomer third = residue("SER", {{" CB ", 6.0f, -2.1f, 0}, {" N  ", 7.7f, 0, 0}});
  // A link is the number of this residue's own atom, counted from 1, which leaves 0 free for no
  // link.
  second.makeBonds(&first, &third);
  EXPECT_EQ(1, second.prevLink);  // its N
  EXPECT_EQ(4, second.nextLink);  // its O, found by the scan
  third.makeBonds(&second, nullptr);
  // Both sides settle on the same pair: `second` names its O and `third` its CB, although `third`
  // has an N.
  EXPECT_EQ(1, third.prevLink);  // CB, the first atom of this residue that bonds
  EXPECT_EQ(0, third.nextLink);

  Monomer apart = residue("GLY", {{" N  ", 30.0f, 0, 0}});
  apart.makeBonds(&first, nullptr);
  EXPECT_EQ(0, apart.prevLink);
}

TEST(Dictionary, EntriesAreExactForms) {
  Loading l;
  Connectivity& d = l.dictionary();
  std::vector<AtomSpec> ala = {{" N  ", 0, 0, 0}, {" CA ", 1.2f, 0.8f, 0}, {" C  ", 2.2f, 0, 0},
                               {" O  ", 2.2f, -1.2f, 0}, {" CB ", 1.2f, 2.3f, 0}};
  Monomer a1 = residue("ALA", ala), a2 = residue("ALA", ala);
  a1.makeBonds(nullptr, nullptr);
  // Set by hand after makeBonds, which was given no neighbours to link to. Atom 1 is N and atom 3
  // is C, as in the middle of a chain.
  a1.prevLink = 1;
  a1.nextLink = 3;
  a2.makeBonds(nullptr, nullptr);
  a2.prevLink = 1;
  a2.nextLink = 3;
  // search returns the index of an equal form and adds the form when there is none, so the twin
  // gets 0 as well.
  EXPECT_EQ(0, d.search(&a1));
  EXPECT_EQ(0, d.search(&a2));

  Monomer first = a1;
  first.prevLink = 0;
  EXPECT_EQ(1, d.search(&first));

  std::vector<AtomSpec> with_oxt = ala;
  with_oxt.push_back({" OXT", 3.2f, 0.5f, 0});
  Monomer last = residue("ALA", with_oxt);
  last.makeBonds(nullptr, nullptr);
  last.prevLink = 1;
  EXPECT_EQ(2, d.search(&last));

  // Same atoms and bonds, but CA comes before N. The order of atoms is part of the form, so this
  // is a new entry, and the link to N is now atom 2.
  std::vector<AtomSpec> reordered = {ala[1], ala[0], ala[2], ala[3], ala[4]};
  Monomer other = residue("ALA", reordered);
  other.makeBonds(nullptr, nullptr);
  other.prevLink = 2;
  other.nextLink = 3;
  EXPECT_EQ(3, d.search(&other));

  Monomer placeholder;
  std::memcpy(placeholder.resName, "ALA", 4);
  EXPECT_EQ(4, d.search(&placeholder));
  EXPECT_EQ(4, d.search(&placeholder));

  // Seven searches leave five entries, because the twin and the repeated placeholder added
  // nothing.
  EXPECT_EQ(5, d.code3->count);
  // Links are stored counted from 0, so no link becomes -1 here, and the links 1 and 3 of entry 0
  // read back as 0 and 2.
  EXPECT_EQ(-1, *d.prev->item2(4, 0));
  EXPECT_EQ(-1, *d.next->item2(4, 0));
  EXPECT_EQ(0, *d.n_atom->item2(4, 0));
  EXPECT_STREQ("", d.atom->item1(4, 0));
  EXPECT_EQ(0, *d.prev->item2(0, 0));
  EXPECT_EQ(2, *d.next->item2(0, 0));
  EXPECT_STREQ(" N   CA  C   O   CB ", d.atom->item1(0, 0));
  int n = 0;
  short* bonds = d.bond->item2n(0, n, 0);
  // Bonds, unlike links, keep counting from 1. N and C are 2.2 apart and do not bond, so there is
  // no triangle and all four bonds stay.
  EXPECT_EQ((std::vector<short>{1, 2, 2, 3, 2, 5, 3, 4}), std::vector<short>(bonds, bonds + n));
}

TEST(Dictionary, LettersAndKinds) {
  struct Case {
    const char* name;
    std::vector<AtomSpec> atoms;
    char letter;
    char kind;
  };
  // Letter and kind are separate answers: MSE has no letter of its own but still counts as kind 1.
  // TRP and "  G" show that a known name is enough without atoms, and "DA " that a nucleotide is
  // known by the blank-padded form.
  const Case cases[] = {
      {"GLY", {{" CA ", 0, 0, 0}}, 'G', 1},
      {"TRP", {}, 'W', 1},
      {"  A", {{" P  ", 0, 0, 0}}, 'A', 2},
      {" +U", {{" P  ", 0, 0, 0}}, 'U', 2},
      {"  G", {}, 'G', 2},
      {"MSE", {{" N  ", 0, 0, 0}, {" CA ", 1.4f, 0, 0}}, 'X', 1},
      {" ZN", {{"ZN  ", 0, 0, 0}}, 'X', 0},
      {"HOH", {{" O  ", 0, 0, 0}}, 'X', 0},
      {"UNK", {}, 'X', 0},
      {"DA ", {{" P  ", 0, 0, 0}}, 'X', 0},
  };
  Loading l;
  Connectivity& d = l.dictionary();
  for (const Case& c : cases) {
    Monomer m = residue(c.name, c.atoms);
    m.makeBonds(nullptr, nullptr);
    int e = d.search(&m);
    EXPECT_EQ(c.letter, d.code1->item1(e, 0)[0]) << c.name;
    EXPECT_EQ(c.kind, d.type->item1(e, 0)[0]) << c.name;
    EXPECT_STREQ(c.name, d.code3->item1(e, 0));
  }
}

}  // namespace

namespace {

// The plain pair loop and triangle pass, as the rules read, to hold the
// faster bonding against.
std::vector<short> reference_bonds(const Monomer& m) {
  std::vector<short> b;
  for (int i = 0; i < m.nAtoms; ++i)
    for (int j = i + 1; j < m.nAtoms; ++j)
      if (m.checkBond(&m.coords[3 * i], &m.coords[3 * j])) {
        b.push_back(static_cast<short>(i + 1));
        b.push_back(static_cast<short>(j + 1));
      }
  // Takes atom numbers counted from 1, as they stand in the bond list, and works in double so that
  // close lengths compare exactly enough.
  auto d2 = [&](int a, int c) {
    double s = 0;
    for (int k = 0; k < 3; ++k) {
      double d = static_cast<double>(m.coords[3 * (a - 1) + k]) - m.coords[3 * (c - 1) + k];
      s += d * d;
    }
    return s;
  };
  int n = static_cast<int>(b.size() / 2);
  // A triangle needs two more bonds after k, hence the bound. n shrinks as bonds are removed and
  // is read again on each round.
  for (int k = 0; k < n - 2; ++k) {
    int p = b[2 * k], q = b[2 * k + 1];
    for (int a = 2 * (k + 1); a < 2 * n; ++a) {
      if (b[a] != p) continue;
      // The list is flat, so an even position is the first atom of its bond and the partner
      // follows; at an odd position the partner is before it.
      int r = a % 2 == 0 ? b[a + 1] : b[a - 1];
      for (int t = k + 1; t < n; ++t) {
        if (!((b[2 * t] == q && b[2 * t + 1] == r) || (b[2 * t] == r && b[2 * t + 1] == q))) continue;
        // For the isosceles triangle above, the squares are 1 for p-q and 1.25 for the two others:
        // p-q is not longest, p-r is not longer than q-r, so the bond at t goes.
        int gone = (d2(p, q) > d2(p, r) && d2(p, q) > d2(q, r)) ? k : (d2(p, r) > d2(q, r) ? a / 2 : t);
        b.erase(b.begin() + 2 * gone, b.begin() + 2 * gone + 2);
        // The scan carries on from the same positions with the old p and q. That order is part of
        // the rule, since restarting could remove other bonds where triangles share sides.
        --n;
      }
    }
  }
  return b;
}

TEST(Bonding, MatchesThePlainRulesOnDenseClusters) {
  // A fixed seed and unsigned arithmetic, which wraps by definition, make the trials the same on
  // every run.
  unsigned seed = 12345;
  auto next = [&seed]() {
    seed = seed * 1103515245u + 12345u;
    return static_cast<float>((seed >> 8) % 10000) / 10000.0f;
  };
  for (int trial = 0; trial < 300; ++trial) {
    int atoms = 3 + trial % 40;
    // The box edge grows from 1.0 to 4.98. In the smallest box the diagonal is 1.73, so every atom
    // bonds to every other; larger boxes leave gaps.
    float box = 1.0f + 0.02f * static_cast<float>(trial % 200);
    std::vector<AtomSpec> spec;
    for (int k = 0; k < atoms; ++k) spec.push_back({" X  ", box * next(), box * next(), box * next()});
    Monomer m = residue("LIG", spec);
    m.makeBonds(nullptr, nullptr);
    // The lists are compared in order, so the faster bonding must also keep the sequence of bonds,
    // not just the same set.
    EXPECT_EQ(reference_bonds(m), m.bonds) << "trial " << trial;
    EXPECT_EQ(static_cast<short>(m.bonds.size() / 2), m.nBonds);
  }
}

}  // namespace
