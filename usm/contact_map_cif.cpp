// The mmCIF side of the contact-map reader: the same residues as from a PDB
// text, taken from the atom_site table by its author chain, residue numbers
// and atom names. mmCIF has no TER: the whole author chain counts, and its
// ligands and waters have no CA of element C.
#include <cmath>
#include <string>
#include <unordered_set>
#include <vector>

#include <gemmi/cif.hpp>
#include <gemmi/numb.hpp>

#include "usm/contact_map.h"

namespace {

namespace cif = gemmi::cif;

// Columns of the atom_site table asked for, in this order; '?' marks those
// a file may lack.
enum Column {
  kX, kY, kZ, kGroup, kAuthAtom, kLabelAtom, kElement, kAuthChain, kLabelChain, kAuthSeq,
  kLabelSeq, kInsertion, kModel
};
const std::vector<std::string> kTags = {
    "Cartn_x", "Cartn_y", "Cartn_z", "?group_PDB", "?auth_atom_id", "?label_atom_id",
    "?type_symbol", "?auth_asym_id", "?label_asym_id", "?auth_seq_id", "?label_seq_id",
    "?pdbx_PDB_ins_code", "?pdbx_PDB_model_num"};

}  // namespace

std::vector<CaPosition> read_cif_ca_trace(const std::string& text, const std::string& name) {
  std::vector<CaPosition> trace;
  cif::Document doc = cif::read_memory(text.data(), text.size(), name.c_str());
  if (doc.blocks.empty()) return trace;
  cif::Table atoms = doc.blocks[0].find("_atom_site.", kTags);
  if (!atoms.ok()) return trace;
  std::unordered_set<std::string> residues_seen;
  std::string model, chain;
  bool first_row = true;
  for (cif::Table::Row row : atoms) {
    auto value = [&row](Column c) { return row.has(c) ? cif::as_string(row[c]) : std::string(); };
    auto either = [&row, &value](Column c, Column fallback) {
      return row.has2(c) ? cif::as_string(row[c]) : value(fallback);
    };
    if (first_row) model = value(kModel);
    first_row = false;
    if (value(kModel) != model) break;
    if (row.has(kGroup) && value(kGroup) != "ATOM" && value(kGroup) != "HETATM") continue;
    if (either(kAuthAtom, kLabelAtom) != "CA") continue;
    // Calcium is named CA too.
    const std::string element = value(kElement);
    if (row.has(kElement) && element != "C" && element != "c") continue;
    const std::string chain_here = either(kAuthChain, kLabelChain);
    if (!trace.empty() && chain_here != chain) continue;
    const CaPosition ca{cif::as_number(row[kX]), cif::as_number(row[kY]),
                        cif::as_number(row[kZ])};
    if (std::isnan(ca.x) || std::isnan(ca.y) || std::isnan(ca.z)) continue;
    if (!residues_seen.insert(either(kAuthSeq, kLabelSeq) + ' ' + value(kInsertion)).second)
      continue;
    if (trace.empty()) chain = chain_here;
    trace.push_back(ca);
  }
  return trace;
}
