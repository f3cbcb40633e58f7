#include "base/mmcif.h"

#include <cctype>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <exception>
#include <map>
#include <set>
#include <unordered_map>

#include <gemmi/cif.hpp>
#include <gemmi/numb.hpp>

namespace cif = gemmi::cif;

namespace {

bool is_null(const std::string* raw) { return raw == nullptr || cif::is_null(*raw); }

std::string value_of(const std::string* raw) { return is_null(raw) ? std::string() : cif::as_string(*raw); }

// The first present, non-null value of the columns.
const std::string* first_of(const cif::Table::Row& row, std::initializer_list<int> columns) {
  for (int c : columns) {
    const std::string* raw = row.ptr_at(c);
    if (!is_null(raw)) return raw;
  }
  return nullptr;
}

std::string right_justified(const std::string& text, size_t width) {
  return text.size() >= width ? text : std::string(width - text.size(), ' ') + text;
}

// Residue names longer than the 3 columns of the PDB format keep their
// first three characters.
std::string residue_column(const std::string& name) {
  return right_justified(name.size() > 3 ? name.substr(0, 3) : name, 3);
}

// The 4-column atom name: a one-letter element whose symbol starts a name
// of fewer than 4 characters sits in the second column.
std::string name_columns(const std::string& name, const std::string& element) {
  std::string el = element;
  for (char& c : el) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  if (el.empty() && !name.empty() && std::isalpha(static_cast<unsigned char>(name[0])))
    el = std::string(1, static_cast<char>(std::toupper(static_cast<unsigned char>(name[0]))));
  std::string out;
  if (el.size() == 1 && !name.empty() &&
      std::toupper(static_cast<unsigned char>(name[0])) == el[0] && name.size() < 4)
    out = " ";
  out += name;
  if (out.size() < 4) out.append(4 - out.size(), ' ');
  return out;
}

const std::string* pair_value(cif::Block& block, const std::string& tag) {
  const std::string* raw = block.find_value(tag);
  if (raw != nullptr) return raw;
  // A category of one row may also be written as a loop.
  cif::Column column = block.find_loop(tag);
  if (column.item() != nullptr && column.length() > 0) return &column[0];
  return nullptr;
}

std::string pair_text(cif::Block& block, const std::string& tag) {
  return value_of(pair_value(block, tag));
}

float pair_number(cif::Block& block, const std::string& tag, float absent) {
  const std::string* raw = pair_value(block, tag);
  if (is_null(raw)) return absent;
  double v = cif::as_number(*raw);
  return std::isnan(v) ? absent : static_cast<float>(v);
}

// YYYY-MM-DD to DD-MMM-YY; empty when the text is not such a date.
std::string pdb_date(const std::string& iso) {
  static const char* const kMonths[] = {"JAN", "FEB", "MAR", "APR", "MAY", "JUN",
                                        "JUL", "AUG", "SEP", "OCT", "NOV", "DEC"};
  int year = 0, month = 0, day = 0;
  if (std::sscanf(iso.c_str(), "%d-%d-%d", &year, &month, &day) != 3 || month < 1 || month > 12)
    return std::string();
  char out[16];
  std::snprintf(out, sizeof out, "%02d-%s-%02d", day % 100, kMonths[month - 1], year % 100);
  return out;
}

// Entities that are polymers by _entity.type, or by having a polymer
// description or sequence.
std::set<std::string> polymer_entities(cif::Block& block) {
  std::set<std::string> ids;
  for (cif::Table::Row row : block.find("_entity.", {"id", "type"}))
    if (value_of(row.ptr_at(1)) == "polymer") ids.insert(value_of(row.ptr_at(0)));
  for (const char* tag : {"_entity_poly.entity_id", "_entity_poly_seq.entity_id"})
    for (const std::string& raw : block.find_values(tag))
      if (!cif::is_null(raw)) ids.insert(cif::as_string(raw));
  return ids;
}

bool read_atoms(cif::Block& block, bool all_models, MmcifStructure& out, std::string& problem) {
  enum {
    kX, kY, kZ, kGroup, kAuthAtom, kLabelAtom, kAlt, kAuthComp, kLabelComp, kAuthAsym,
    kLabelAsym, kAuthSeq, kLabelSeq, kInsertion, kB, kElement, kModel, kEntity
  };
  cif::Table table = block.find("_atom_site.",
                                {"Cartn_x", "Cartn_y", "Cartn_z", "?group_PDB", "?auth_atom_id",
                                 "?label_atom_id", "?label_alt_id", "?auth_comp_id",
                                 "?label_comp_id", "?auth_asym_id", "?label_asym_id",
                                 "?auth_seq_id", "?label_seq_id", "?pdbx_PDB_ins_code",
                                 "?B_iso_or_equiv", "?type_symbol", "?pdbx_PDB_model_num",
                                 "?label_entity_id"});
  if (!table.ok()) {
    problem = "no _atom_site table with Cartn_x, Cartn_y and Cartn_z";
    return false;
  }
  const std::set<std::string> polymers = polymer_entities(block);
  std::string first_model;
  bool model_seen = false;
  size_t row_number = 0;
  for (cif::Table::Row row : table) {
    ++row_number;
    if (!all_models) {
      std::string model = value_of(row.ptr_at(kModel));
      if (!model_seen) {
        first_model = model;
        model_seen = true;
      } else if (model != first_model) {
        continue;
      }
    }
    AtomSite atom;
    float xyz[3];
    for (int c = kX; c <= kZ; ++c) {
      const std::string& raw = row[c];
      double v = cif::as_number(raw);
      if (std::isnan(v)) {
        static const char* const kAxis[] = {"Cartn_x", "Cartn_y", "Cartn_z"};
        problem = "atom " + std::to_string(row_number) + ": _atom_site." + kAxis[c] + " '" + raw +
                  "' is not a number";
        return false;
      }
      xyz[c] = static_cast<float>(v);
    }
    atom.x = xyz[0];
    atom.y = xyz[1];
    atom.z = xyz[2];
    const std::string* b = row.ptr_at(kB);
    if (!is_null(b)) {
      double v = cif::as_number(*b);
      atom.bfactor = std::isnan(v) ? 0.0f : static_cast<float>(v);
    }
    atom.hetatm = value_of(row.ptr_at(kGroup)) == "HETATM";
    atom.name = name_columns(value_of(first_of(row, {kAuthAtom, kLabelAtom})),
                             value_of(row.ptr_at(kElement)));
    std::string alt = value_of(row.ptr_at(kAlt));
    atom.altloc = alt.empty() ? ' ' : alt[0];
    atom.res_name = residue_column(value_of(first_of(row, {kAuthComp, kLabelComp})));
    atom.chain = value_of(first_of(row, {kAuthAsym, kLabelAsym}));
    if (atom.chain.empty()) atom.chain = " ";
    std::string number = value_of(first_of(row, {kAuthSeq, kLabelSeq}));
    atom.seq_number = std::atoi(number.c_str());
    std::string insertion = value_of(row.ptr_at(kInsertion));
    atom.res_number = right_justified(number, 4) + (insertion.empty() ? ' ' : insertion[0]);
    atom.subchain = value_of(row.ptr_at(kLabelAsym));
    atom.polymer = polymers.count(value_of(row.ptr_at(kEntity))) != 0;
    out.atoms.push_back(std::move(atom));
  }
  return true;
}

void read_sequences(cif::Block& block, MmcifStructure& out) {
  std::map<std::string, std::vector<std::string>> by_entity;
  {
    cif::Table seq = block.find("_entity_poly_seq.", {"entity_id", "num", "mon_id"});
    std::string last_entity, last_num;
    for (cif::Table::Row row : seq) {
      std::string entity = value_of(row.ptr_at(0));
      std::string num = value_of(row.ptr_at(1));
      // Microheterogeneity lists several residues at one position; the
      // first one stands for it, as in SEQRES.
      if (entity == last_entity && num == last_num) continue;
      last_entity = entity;
      last_num = num;
      by_entity[entity].push_back(residue_column(value_of(row.ptr_at(2))));
    }
  }
  if (by_entity.empty()) return;
  cif::Table sites = block.find("_atom_site.", {"label_entity_id", "?auth_asym_id", "?label_asym_id"});
  std::set<std::string> done;
  for (cif::Table::Row row : sites) {
    std::string entity = value_of(row.ptr_at(0));
    auto found = by_entity.find(entity);
    if (found == by_entity.end()) continue;
    std::string chain = value_of(first_of(row, {1, 2}));
    if (chain.empty()) chain = " ";
    if (!done.insert(chain).second) continue;
    out.sequences.push_back(ChainSequence{chain, found->second});
  }
}

void read_header(cif::Block& block, MmcifStructure& out) {
  out.entry_id = pair_text(block, "_entry.id");
  out.keywords = pair_text(block, "_struct_keywords.pdbx_keywords");
  out.deposition_date = pdb_date(pair_text(block, "_pdbx_database_status.recvd_initial_deposition_date"));
  {
    cif::Column dates = block.find_values("_pdbx_audit_revision_history.revision_date");
    if (dates.item() != nullptr && dates.length() > 0) out.release_date = pdb_date(cif::as_string(dates[0]));
  }
  out.title = pair_text(block, "_struct.title");
  {
    cif::Column methods = block.find_values("_exptl.method");
    for (const std::string& raw : methods) {
      if (cif::is_null(raw)) continue;
      if (!out.method.empty()) out.method += "; ";
      out.method += cif::as_string(raw);
    }
  }
  for (const char* tag : {"_refine.ls_d_res_high", "_em_3d_reconstruction.resolution",
                          "_reflns.d_resolution_high"}) {
    out.resolution = pair_number(block, tag, -1.0f);
    if (out.resolution != -1.0f) break;
  }
  out.space_group = pair_text(block, "_symmetry.space_group_name_H-M");
  // A cell without a space group is a placeholder (1 1 1 90 90 90), which a
  // PDB file of the same structure has no CRYST1 for.
  if (!out.space_group.empty()) {
    static const char* const kCell[] = {"_cell.length_a",    "_cell.length_b",
                                        "_cell.length_c",    "_cell.angle_alpha",
                                        "_cell.angle_beta",  "_cell.angle_gamma"};
    out.has_cell = true;
    for (int k = 0; k < 6; ++k) out.cell[k] = pair_number(block, kCell[k], 0.0f);
    out.z_value = static_cast<int>(pair_number(block, "_cell.Z_PDB", -1.0f));
  }
}

}  // namespace

bool read_mmcif(const std::string& text, bool all_models, MmcifStructure& out,
                std::string& problem) {
  out = MmcifStructure();
  try {
    cif::Document doc = cif::read_memory(text.data(), text.size(), "");
    if (doc.blocks.empty()) {
      problem = "no data block";
      return false;
    }
    cif::Block& block = doc.blocks[0];
    if (!read_atoms(block, all_models, out, problem)) return false;
    read_sequences(block, out);
    read_header(block, out);
  } catch (const std::exception& e) {
    // gemmi's parser says ":LINE:COLUMN: what" after the (empty) input name.
    int line = 0, column = 0, used = 0;
    const char* what = e.what();
    if (std::sscanf(what, ":%d:%d: %n", &line, &column, &used) == 2 && used > 0)
      problem = "mmCIF syntax error at line " + std::to_string(line) + ", column " +
                std::to_string(column) + ": " + (what + used);
    else if (what[0] == ':' && std::sscanf(what, ":%d %n", &line, &used) == 1 && used > 0)
      problem = "mmCIF error at line " + std::to_string(line) + " " + (what + used);
    else
      problem = std::string("cannot read the mmCIF data: ") + what;
    return false;
  }
  return true;
}
