// The mmCIF reader: the atom records and header values that gemmi reads
// from an mmCIF file go through the same rules as the lines of a PDB file.
#include <cstring>
#include <memory>

#include "base/fileinput.h"
#include "base/jdate.h"
#include "base/mmcif.h"
#include "loader/molecule.h"

namespace {

// The text in exactly `width` columns, as a PDB field of that width reads.
std::string columns(const std::string& text, size_t width) {
  std::string out = text.substr(0, width);
  out.resize(width, ' ');
  return out;
}

}  // namespace

Monomer* Molecule::getCifMonomer() {
  std::unique_ptr<Monomer> current;
  for (; cif_ && cifNext_ < cif_->atoms.size(); ++cifNext_) {
    const AtomSite& atom = cif_->atoms[cifNext_];
    if (!Monomer::takesAtom(atom.altloc, atom.name, atom.res_name)) continue;
    // Coordinates no PDB file could hold: the atom is left out as there.
    if (!usable_coordinate(atom.x) || !usable_coordinate(atom.y) || !usable_coordinate(atom.z)) {
      ++unusableAtoms;
      continue;
    }
    if (current) {
      if (atom.chain != current->chainId || atom.res_number != current->resNumber ||
          current->nAtoms == kMaxInt2Count)
        return current.release();
    } else {
      current.reset(new Monomer());
      current->start(atom.res_name, atom.chain, atom.res_number);
    }
    current->addAtom(atom.name, atom.x, atom.y, atom.z, atom.bfactor);
  }
  return current.release();
}

void Molecule::addCifHeader(const MmcifStructure& s) {
  if (!fixedId && !s.entry_id.empty()) {
    std::string id = columns(s.entry_id, 4);
    std::memcpy(entryId, id.c_str(), 5);
  }
  if (!s.keywords.empty()) headerText += columns(s.keywords, 40);
  if (!s.deposition_date.empty()) {
    std::string date = columns(s.deposition_date, 9);
    std::memcpy(depDateText, date.c_str(), 10);
    depDay = toJday(depDateText);
  }
  if (!s.release_date.empty()) relDay = toJday(s.release_date.c_str());
  titleText += s.title;
  if (!s.method.empty()) {
    expdtaText += s.method;
    for (int k = 0; expdtaValues[k] != nullptr; ++k) {
      if (s.method.compare(0, std::strlen(expdtaValues[k]), expdtaValues[k]) == 0) {
        expdtaCode = static_cast<char>(k);
        break;
      }
    }
  }
  resolution = s.resolution;
  if (s.has_cell) {
    for (int k = 0; k < 6; ++k) unitCell[k] = s.cell[k];
    spcgrpText += s.space_group;
    zValue = static_cast<short>(s.z_value);
  }
  for (const ChainSequence& sequence : s.sequences) {
    seqresChainIds.push_back(sequence.chain);
    seqresNames.push_back(sequence.names);
    seqresCounts.push_back(static_cast<int>(sequence.names.size()));
  }
}
