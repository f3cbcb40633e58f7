// The PDB record reader: header records and residues, one call per residue.
#include <cstdio>
#include <cstring>
#include <memory>

#include "base/fileinput.h"
#include "base/jdate.h"
#include "loader/dictionary.h"
#include "loader/molecule.h"
#include "loader/pdbutil.h"

// A position in this table is the value kept in expdtaCode, so reordering the entries changes what
// a code means.
const char* const Molecule::expdtaValues[11] = {
    "ELECTRON", "FIBER DI", "FLUORESC", "NEUTRON", "NMR",      "NMR SOLI",
    "NMR SOLU", "SYNCHROT", "THEORETI", "X-RAY DI", nullptr};

namespace {

bool is_atom_record(const std::string& line) {
  return pdbTag(line, "ATOM  ") || pdbTag(line, "HETATM");
}

// Writes field.size() + 1 bytes without a check, so the target must have room: 3 characters go
// into the 4 bytes of resName, 9 into the 11 of depDateText.
void copy_field(char* out, const std::string& field) {
  std::memcpy(out, field.data(), field.size());
  out[field.size()] = '\0';
}

}  // namespace

// Header records met on the way are stored in the molecule, while atom records are collected in
// current until one with another chain or residue number appears. That record belongs to the next
// residue, so pushBack keeps it in line for the next call.
Monomer* Molecule::getMonomer() {
  int siteExpected = 0;
  std::unique_ptr<Monomer> current;
  for (;;) {
    if (modelState == 2) return current.release();
    if (!pushBack) {
      if (file_ == nullptr || !readPdbLine(file_, line)) return current.release();
    }
    pushBack = 0;

    // The open residue ends with its model, so it cannot merge with one of the same chain and
    // number in the next model.
    if (pdbTag(line, "ENDMDL")) {
      if (!allModels) modelState = 2;
      return current.release();
    }
    if (pdbTag(line, "MODEL ")) {
      if (!allModels) {
        if (nChains > 0) ++modelState;
        if (modelState == 2) return current.release();
      }
    }
    if (pdbTag(line, "HEADER")) addHeader(line);
    if (pdbTag(line, "COMPND")) addCompnd(line);
    if (pdbTag(line, "SOURCE")) addSource(line);
    if (pdbTag(line, "AUTHOR")) addAuthor(line);
    if (pdbTag(line, "JRNL  ")) addJrnl(line);
    if (pdbTag(line, "SEQRES")) addSeqres(line);
    if (pdbTag(line, "CRYST1")) addCryst(line);
    if (pdbTag(line, "OBSLTE")) addObslte(line);
    if (pdbTag(line, "SPRSDE")) addSprsde(line);
    if (pdbTag(line, "REVDAT   1")) addRelDate(line);
    if (pdbTag(line, "SSBOND")) addSsbond();
    if (pdbTag(line, "DBREF")) {
      if (ndbText.empty() && pdbField(line, 27, 3) == "NDB") ndbText = pdbField(line, 30, 13);
    }
    if (pdbTag(line, "SITE")) addSite(siteExpected);
    if (pdbTag(line, "TITLE ")) titleText += pdbField(line, 11, 61);
    if (pdbTag(line, "EXPDTA")) addExpdta();
    if (pdbTag(line, "REMARK   2")) addResolution();
    if (!is_atom_record(line)) continue;

    // Column 54 ends the z field, so a line that passes has all three coordinates in full. The
    // B-factor in columns 61-66 may still be missing and then reads as 0.
    if (line.size() < 55) continue;
    std::string name = pdbField(line, 13, 4);
    std::string resName = pdbField(line, 18, 3);
    if (!Monomer::takesAtom(pdbColumn(line, 17), name, resName)) continue;
    float x = static_cast<float>(pdbNumber(pdbField(line, 31, 8)));
    float y = static_cast<float>(pdbNumber(pdbField(line, 39, 8)));
    float z = static_cast<float>(pdbNumber(pdbField(line, 47, 8)));
    // Such an atom is left out as if absent, before it can start a residue.
    if (!usable_coordinate(x) || !usable_coordinate(y) || !usable_coordinate(z)) {
      ++unusableAtoms;
      continue;
    }
    std::string chainId(1, pdbColumn(line, 22));
    std::string resNumber = pdbField(line, 23, 5);
    // Residue names are not compared: atoms sharing chain and number stay in one residue, under
    // the name its first atom gave.
    if (current) {
      // A residue also ends when its atom count would overflow its 16-bit
      // field; the remaining atoms start a residue of the same number.
      if (chainId != current->chainId || resNumber != current->resNumber ||
          current->nAtoms == kMaxInt2Count) {
        // Only atom records reach this point, so none of the header handlers above runs twice when
        // the line is examined again.
        pushBack = 1;
        return current.release();
      }
    } else {
      current.reset(new Monomer());
      current->start(resName, chainId, resNumber);
    }
    current->addAtom(name, x, y, z, static_cast<float>(pdbNumber(pdbField(line, 61, 6))));
  }
}

bool Monomer::takesAtom(char altloc, const std::string& name, const std::string& resName) {
  if (altloc != ' ' && altloc != 'A' && altloc != '1') return false;
  char element = name.size() > 1 ? name[1] : ' ';
  if (element == 'H' || element == 'Q') return false;
  return resName != "EXC";
}

void Monomer::start(const std::string& name3, const std::string& chain,
                    const std::string& number) {
  copy_field(resName, name3);
  chainId = chain;
  resNumber = number;
}

// Keeps the parallel arrays in step: atom k has its name at 4k in atomNames, its coordinates at 3k
// and its B-factor at k. A name of another length than 4 would shift the later ones.
void Monomer::addAtom(const std::string& name, float x, float y, float z, float b) {
  atomNames += name;
  coords.push_back(x);
  coords.push_back(y);
  coords.push_back(z);
  bfactors.push_back(b);
  ++nAtoms;
}

void Molecule::addHeader(const std::string& l) {
  if (!fixedId) copy_field(entryId, pdbField(l, 63, 4));
  copy_field(depDateText, pdbField(l, 51, 9));
  depDay = toJday(depDateText);
  headerText += pdbField(l, 11, 40);
}

void Molecule::addCompnd(const std::string& l) { compndText += pdbField(l, 11, 61); }
void Molecule::addSource(const std::string& l) { sourceText += pdbField(l, 11, 61); }
void Molecule::addAuthor(const std::string& l) { authorText += pdbField(l, 11, 61); }
void Molecule::addJrnl(const std::string& l) { jrnlText += pdbField(l, 20, 52); }

// Lines add to the last chain while their id repeats; an id that returns after another chain opens
// a new one. The count comes from the names collected, so blanks and EXC are not in it.
void Molecule::addSeqres(const std::string& l) {
  std::string id(1, pdbColumn(l, 12));
  if (seqresChainIds.empty() || seqresChainIds.back() != id) {
    seqresChainIds.push_back(id);
    seqresCounts.push_back(0);
    seqresNames.emplace_back();
  }
  std::vector<std::string>& names = seqresNames.back();
  int serial = pdbInteger(pdbField(l, 8, 3));
  // Serial 0 marks a line that gives a length instead of names: with 120 in columns 14-17, 120 UNK
  // residues are added.
  if (serial == 0) {
    int n = pdbInteger(pdbField(l, 14, 4));
    for (int k = 0; k < n; ++k) names.push_back("UNK");
  } else {
    for (int k = 0; k < 13; ++k) {
      int col = 20 + 4 * k;
      if (l.size() < static_cast<size_t>(col + 2)) break;
      std::string name = l.substr(col - 1, 3);
      if (name == "   " || name == "EXC") continue;
      names.push_back(name);
    }
  }
  seqresCounts.back() = static_cast<int>(names.size());
}

void Molecule::addCryst(const std::string& l) {
  unitCell[0] = static_cast<float>(pdbNumber(pdbField(l, 7, 9)));
  unitCell[1] = static_cast<float>(pdbNumber(pdbField(l, 16, 9)));
  unitCell[2] = static_cast<float>(pdbNumber(pdbField(l, 25, 9)));
  unitCell[3] = static_cast<float>(pdbNumber(pdbField(l, 34, 7)));
  unitCell[4] = static_cast<float>(pdbNumber(pdbField(l, 41, 7)));
  unitCell[5] = static_cast<float>(pdbNumber(pdbField(l, 48, 7)));
  spcgrpText += pdbField(l, 56, 11);
  zValue = static_cast<short>(pdbInteger(pdbField(l, 67, 4)));
}

namespace {

// Up to 8 ids at columns 32, 37, ..., 67; the list stops at a blank, at a
// character not above "0", or at the end of the line.
void read_ids(const std::string& l, std::vector<std::string>& ids, int& n) {
  for (int k = 0; k < 8; ++k) {
    int col = 32 + 5 * k;
    if (static_cast<size_t>(col) > l.size()) break;
    char first = l[col - 1];
    if (first == ' ' || static_cast<unsigned char>(first) <= '0') break;
    ids.push_back(pdbField(l, col, 4));
    ++n;
  }
}

}  // namespace

void Molecule::addObslte(const std::string& l) {
  if (obsDay == 0) obsDay = toJday(pdbField(l, 12, 9).c_str());
  read_ids(l, obsIds, nObsIds);
}

void Molecule::addSprsde(const std::string& l) {
  if (sprDay == 0) sprDay = toJday(pdbField(l, 12, 9).c_str());
  read_ids(l, sprIds, nSprIds);
}

void Molecule::addRelDate(const std::string& l) { relDay = toJday(pdbField(l, 14, 9).c_str()); }

// Appends one bond as two chain-and-number pairs, such as "A3:A40;". A blank chain id is left out,
// giving "3:40;".
void Molecule::addSsbond() {
  char first = pdbColumn(line, 16);
  if (first != ' ') ssbondText += first;
  ssbondText += std::to_string(pdbInteger(pdbField(line, 18, 4)));
  ssbondText += ':';
  char second = pdbColumn(line, 30);
  if (second != ' ') ssbondText += second;
  ssbondText += std::to_string(pdbInteger(pdbField(line, 32, 4)));
  ssbondText += ';';
}

// Here expected counts the residues of the current site still to be written; at 0 the next line
// opens a site. With a count of 5, the first line writes the name, "=" and four residues, each
// followed by ":", and leaves 1. The second line's name and count are not read; it adds the fifth
// residue and ";".
void Molecule::addSite(int& expected) {
  // Fields past the end of the line read as blanks, as on a line padded to
  // 79 columns.
  if (expected <= 0) {
    siteText += pdbField(line, 12, 3);
    siteText += '=';
    expected = pdbInteger(pdbField(line, 16, 2));
    if (expected <= 0) {
      expected = 0;
      siteText += ';';
      return;
    }
  }
  for (int col = 19; col <= 52; col += 11) {
    siteText += pdbField(line, col, 3);
    char chain = pdbColumn(line, col + 4);
    if (chain != ' ') siteText += chain;
    siteText += std::to_string(pdbInteger(pdbField(line, col + 5, 4)));
    char insertion = pdbColumn(line, col + 9);
    if (insertion != ' ') siteText += insertion;
    if (expected > 1) siteText += ':';
    --expected;
    if (expected == 0) {
      siteText += ';';
      return;
    }
  }
}

void Molecule::addExpdta() {
  expdtaText += pdbField(line, 11, 61);
  // Each entry is compared over its own length from column 11 on, so "X-RAY DIFFRACTION" matches
  // "X-RAY DI" and gives 9. Without a match the code keeps its value.
  for (int k = 0; expdtaValues[k] != nullptr; ++k) {
    size_t n = std::strlen(expdtaValues[k]);
    if (pdbField(line, 11, static_cast<int>(n)) == expdtaValues[k]) {
      expdtaCode = static_cast<char>(k);
      return;
    }
  }
}

void Molecule::addResolution() {
  // A value of -1 means none has been read, so the first line containing the word decides, even
  // when no number follows and the result is 0.
  if (resolution != -1.0f) return;
  for (int col = 12; col <= 60; ++col) {
    if (pdbField(line, col, 10) == "RESOLUTION") {
      // One character after the word is skipped: in "RESOLUTION. 2.00" found at column 12, the
      // word ends at 21, the period is 22 and the number is read from 23.
      resolution = static_cast<float>(pdbNumber(line.size() > static_cast<size_t>(col + 10)
                                                    ? line.substr(col + 10)
                                                    : std::string()));
      return;
    }
  }
}
