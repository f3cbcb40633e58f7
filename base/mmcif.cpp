/*
 * Turns the text of an mmCIF file into atoms, chain sequences and header fields laid out as in PDB
 * records. The parse runs gemmi's grammar with actions that collect views of tags and values from
 * the first data block; Table then finds a category's columns among those views, and the read
 * functions convert the cells they need. The views point into the caller's text and the tables
 * into the views, so both must stay unchanged until the conversion ends. Atoms come first because
 * their absence fails the whole read, while missing sequences or header fields merely leave
 * defaults. Errors come back as false with a message in problem.
 */
#include "base/mmcif.h"

#include <algorithm>
#include <cctype>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <exception>
#include <map>
#include <set>
#include <string_view>

#include <gemmi/cif.hpp>
#include <gemmi/numb.hpp>

namespace cif = gemmi::cif;
namespace pegtl = tao::pegtl;

namespace {

// What a parse keeps of the first data block: its tags and values as views
// of the text.  gemmi's grammar does the parsing; storing views instead of
// a gemmi Document (a string per value) halves the time of a large file.
struct Views {
  struct Pair {
    std::string_view tag, value;  // a null value.data() for a missing value
  };
  struct Loop {
    std::vector<std::string_view> tags;
    std::vector<std::string_view> values;  // row after row
  };
  // Counts the block headers met so far. Later blocks are still parsed, so a syntax error in them
  // fails the read, but nothing of them is kept.
  int blocks = 0;
  // True between the start and end of a save frame, whose items must not mix with those of the
  // block itself.
  bool in_frame = false;
  std::vector<Pair> pairs;
  std::vector<Loop> loops;
  bool keeping() const { return blocks == 1 && !in_frame; }
};

template <typename Input>
std::string_view view_of(const Input& in) {
  return std::string_view(in.begin(), in.size());
}

// Rules without a specialisation below have no action, so their text is matched and forgotten.
template <typename Rule>
struct Keep : pegtl::nothing<Rule> {};
template <>
struct Keep<cif::rules::datablockname> {
  template <typename Input>
  static void apply(const Input&, Views& v) { ++v.blocks; }
};
// A global_ section counts as a block too, so its items are not added to those of a data block
// before it.
template <>
struct Keep<cif::rules::str_global> {
  template <typename Input>
  static void apply(const Input&, Views& v) { ++v.blocks; }
};
template <>
struct Keep<cif::rules::framename> {
  template <typename Input>
  static void apply(const Input&, Views& v) { v.in_frame = true; }
};
template <>
struct Keep<cif::rules::endframe> {
  template <typename Input>
  static void apply(const Input&, Views& v) { v.in_frame = false; }
};
template <>
struct Keep<cif::rules::item_tag> {
  // The value stays null until the item_value action fills it in. A pair left that way marks a tag
  // without a value, which read_mmcif reports.
  template <typename Input>
  static void apply(const Input& in, Views& v) {
    if (v.keeping()) v.pairs.push_back({view_of(in), std::string_view()});
  }
};
template <>
struct Keep<cif::rules::item_value> {
  template <typename Input>
  static void apply(const Input& in, Views& v) {
    if (v.keeping()) v.pairs.back().value = view_of(in);
  }
};
template <>
struct Keep<cif::rules::str_loop> {
  // Runs on the loop_ keyword, ahead of the loop's tags and values, so that their actions find the
  // new loop at the back of the list.
  template <typename Input>
  static void apply(const Input&, Views& v) {
    if (v.keeping()) v.loops.emplace_back();
  }
};
template <>
struct Keep<cif::rules::loop_tag> {
  template <typename Input>
  static void apply(const Input& in, Views& v) {
    if (v.keeping()) v.loops.back().tags.push_back(view_of(in));
  }
};
template <>
struct Keep<cif::rules::loop_value> {
  template <typename Input>
  static void apply(const Input& in, Views& v) {
    if (v.keeping()) v.loops.back().values.push_back(view_of(in));
  }
};
template <>
struct Keep<cif::rules::loop> {
  template <typename Input>
  static void apply(const Input& in, Views& v) {
    if (!v.keeping()) return;
    const Views::Loop& loop = v.loops.back();
    // An incomplete last row must be refused here: 7 values under 3 tags leave 1 over, and
    // Table::rows() would silently round that down to 2 rows. The grammar demands at least one
    // tag, so the divisor is not zero.
    if (loop.values.size() % loop.tags.size() != 0)
      throw pegtl::parse_error("Wrong number of values in the loop", in);
  }
};

// CIF tags are case-insensitive. The casts keep bytes above 127 from reaching tolower as negative
// values, which is undefined.
bool same_tag(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (size_t k = 0; k < a.size(); ++k)
    if (std::tolower(static_cast<unsigned char>(a[k])) != std::tolower(static_cast<unsigned char>(b[k])))
      return false;
  return true;
}

// Tests the raw text, quotes included, so a quoted '?' has three characters and counts as a real
// value. A view without data stands for an absent column.
bool is_null(std::string_view raw) {
  return raw.data() == nullptr || (raw.size() == 1 && (raw[0] == '?' || raw[0] == '.'));
}

std::string text_of(std::string_view raw) {
  if (is_null(raw)) return std::string();
  // Most values are bare words; only quoted ones and text fields need gemmi.
  const char first = raw[0];
  if (first != '\'' && first != '"' && first != ';') return std::string(raw);
  return cif::as_string(std::string(raw));
}

// NaN when the value is not a number.
double number_of(std::string_view raw) {
  return is_null(raw) ? NAN : cif::as_number(std::string(raw));
}

// A category's rows: from its loop, or its single row of pairs.
class Table {
 public:
  // The columns named (without the category), -1 for an absent one.
  Table(const Views& v, const std::string& category, const std::vector<std::string>& columns) {
    // Takes the first loop holding at least one of the wanted tags and looks for the other columns
    // in that loop alone. The separate pairs are searched if no loop matches.
    std::vector<std::string> tags;
    for (const std::string& c : columns) tags.push_back(category + c);
    for (const Views::Loop& loop : v.loops) {
      for (size_t c = 0; c < tags.size(); ++c) {
        for (size_t t = 0; t < loop.tags.size(); ++t) {
          if (!same_tag(loop.tags[t], tags[c])) continue;
          if (loop_ == nullptr) {
            loop_ = &loop;
            // Done once, at the first match, so that columns this loop lacks stay at -1.
            positions_.assign(tags.size(), -1);
          }
          positions_[c] = static_cast<int>(t);
        }
      }
      if (loop_ != nullptr) return;
    }
    for (const std::string& tag : tags) {
      std::string_view found;
      // The search does not stop at a match, so the last of several pairs with the same tag wins.
      for (const Views::Pair& p : v.pairs)
        if (same_tag(p.tag, tag)) found = p.value;
      row_.push_back(found);
      // One present value is enough to make the category a table of one row.
      if (found.data() != nullptr) single_ = true;
    }
  }
  size_t rows() const {
    if (loop_ != nullptr) return loop_->values.size() / loop_->tags.size();
    return single_ ? 1 : 0;
  }
  bool has(size_t column) const {
    return loop_ != nullptr ? positions_[column] >= 0 : row_[column].data() != nullptr;
  }
  // The raw value; a null view for an absent column.
  std::string_view at(size_t row, size_t column) const {
    // A category of pairs has a single row, so the row number is not looked at.
    if (loop_ == nullptr) return row_[column];
    int p = positions_[column];
    // Values lie row after row: row 2 of a 5-column loop, position 3, is value 2 * 5 + 3 = 13.
    return p < 0 ? std::string_view() : loop_->values[row * loop_->tags.size() + p];
  }

 private:
  const Views::Loop* loop_ = nullptr;
  std::vector<int> positions_;
  std::vector<std::string_view> row_;
  bool single_ = false;
};

// A text already as wide as the column or wider is returned whole, not cut.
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
  // The element tells apart names that read alike: "CA" with element C becomes " CA ", but with
  // element CA it becomes "CA  ". A full "HD11" stays as it is, since a leading blank would make
  // it five characters.
  std::string el = element;
  for (char& c : el) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  // Without an element the first letter of the name stands in for it. A name starting with a digit
  // gets none and begins in the first column.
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

// The first value of a tag, as a pair or in a loop.
std::string first_text(const Views& v, const std::string& category, const std::string& column) {
  Table t(v, category, {column});
  return t.rows() > 0 ? text_of(t.at(0, 0)) : std::string();
}

float first_number(const Views& v, const std::string& category, const std::string& column,
                   float absent) {
  // A missing column, a '?' or '.' and a value that is no number all give absent, so callers
  // cannot tell these cases apart.
  Table t(v, category, {column});
  if (t.rows() == 0) return absent;
  double value = number_of(t.at(0, 0));
  return std::isnan(value) ? absent : static_cast<float>(value);
}

// YYYY-MM-DD to DD-MMM-YY; empty when the text is not such a date.
std::string pdb_date(const std::string& iso) {
  static const char* const kMonths[] = {"JAN", "FEB", "MAR", "APR", "MAY", "JUN",
                                        "JUL", "AUG", "SEP", "OCT", "NOV", "DEC"};
  int year = 0, month = 0, day = 0;
  // "2001-03-09" becomes "09-MAR-01". The month is checked because it indexes kMonths; the
  // remainders below keep day and year short enough for the buffer.
  if (std::sscanf(iso.c_str(), "%d-%d-%d", &year, &month, &day) != 3 || month < 1 || month > 12)
    return std::string();
  char out[16];
  std::snprintf(out, sizeof out, "%02d-%s-%02d", day % 100, kMonths[month - 1], year % 100);
  return out;
}

// Entities that are polymers by _entity.type, or by having a polymer
// description or sequence.
std::set<std::string> polymer_entities(const Views& v) {
  // The three categories are merged because a file may lack some of them; the set absorbs ids
  // found more than once.
  std::set<std::string> ids;
  Table entity(v, "_entity.", {"id", "type"});
  for (size_t r = 0; r < entity.rows(); ++r)
    if (text_of(entity.at(r, 1)) == "polymer") ids.insert(text_of(entity.at(r, 0)));
  for (const char* category : {"_entity_poly.", "_entity_poly_seq."}) {
    Table t(v, category, {"entity_id"});
    for (size_t r = 0; r < t.rows(); ++r)
      if (!is_null(t.at(r, 0))) ids.insert(text_of(t.at(r, 0)));
  }
  return ids;
}

// The order must match the names in atom_columns(), as these values index both that list and the
// table's columns. kX, kY and kZ must stay adjacent and in order, since read_atoms loops from kX
// to kZ.
enum AtomColumn {
  kX, kY, kZ, kGroup, kAuthAtom, kLabelAtom, kAlt, kAuthComp, kLabelComp, kAuthAsym,
  kLabelAsym, kAuthSeq, kLabelSeq, kInsertion, kB, kElement, kModel, kEntity
};

const std::vector<std::string>& atom_columns() {
  static const std::vector<std::string> columns = {
      "Cartn_x",        "Cartn_y",       "Cartn_z",      "group_PDB",         "auth_atom_id",
      "label_atom_id",  "label_alt_id",  "auth_comp_id", "label_comp_id",     "auth_asym_id",
      "label_asym_id",  "auth_seq_id",   "label_seq_id", "pdbx_PDB_ins_code", "B_iso_or_equiv",
      "type_symbol",    "pdbx_PDB_model_num", "label_entity_id"};
  return columns;
}

// The first of the two columns that has a value in the row.
std::string_view either(const Table& t, size_t row, int first, int second) {
  // Callers pass the auth_ column first and the label_ column second, so the choice falls back row
  // by row and not for the whole column.
  std::string_view a = t.at(row, first);
  return is_null(a) ? t.at(row, second) : a;
}

bool read_atoms(const Views& v, bool all_models, MmcifStructure& out, std::string& problem) {
  Table table(v, "_atom_site.", atom_columns());
  if (table.rows() == 0 || !table.has(kX) || !table.has(kY) || !table.has(kZ)) {
    problem = "no _atom_site table with Cartn_x, Cartn_y and Cartn_z";
    return false;
  }
  const std::set<std::string> polymers = polymer_entities(v);
  // The model to keep is that of the first row, whatever its number. Row 0 is therefore never
  // skipped.
  const std::string_view first_model = table.at(0, kModel);
  out.atoms.reserve(table.rows());
  // Rows of one entity come together: its test is made once per run of rows.
  std::string_view last_entity;
  bool last_polymer = false;
  for (size_t row = 0; row < table.rows(); ++row) {
    if (!all_models && table.has(kModel) && table.at(row, kModel) != first_model) continue;
    AtomSite atom;
    float xyz[3];
    // A coordinate is mandatory, so '?' and '.' fail the read just like other text. The message
    // counts table rows from 1, including rows skipped for their model.
    for (int c = kX; c <= kZ; ++c) {
      double value = number_of(table.at(row, c));
      if (std::isnan(value)) {
        problem = "atom " + std::to_string(row + 1) + ": _atom_site." + atom_columns()[c] + " '" +
                  std::string(table.at(row, c)) + "' is not a number";
        return false;
      }
      xyz[c] = static_cast<float>(value);
    }
    atom.x = xyz[0];
    atom.y = xyz[1];
    atom.z = xyz[2];
    const double b = number_of(table.at(row, kB));
    atom.bfactor = std::isnan(b) ? 0.0f : static_cast<float>(b);
    atom.hetatm = table.at(row, kGroup) == "HETATM";
    atom.name = name_columns(text_of(either(table, row, kAuthAtom, kLabelAtom)),
                             text_of(table.at(row, kElement)));
    const std::string_view alt = table.at(row, kAlt);
    atom.altloc = is_null(alt) ? ' ' : text_of(alt).c_str()[0];
    // A quoted empty value is not null but has no first character, so c_str()[0] yields NUL; it
    // becomes the blank used for no alternate location.
    if (atom.altloc == '\0') atom.altloc = ' ';
    atom.res_name = residue_column(text_of(either(table, row, kAuthComp, kLabelComp)));
    atom.chain = text_of(either(table, row, kAuthAsym, kLabelAsym));
    if (atom.chain.empty()) atom.chain = " ";
    const std::string number = text_of(either(table, row, kAuthSeq, kLabelSeq));
    atom.seq_number = std::atoi(number.c_str());
    const std::string insertion = text_of(table.at(row, kInsertion));
    // Four columns of number and one of insertion code: 42 with code A gives "  42A", and without
    // a code "  42 ". A number of more than four characters makes the text longer.
    atom.res_number = right_justified(number, 4) + (insertion.empty() ? ' ' : insertion[0]);
    atom.subchain = text_of(table.at(row, kLabelAsym));
    const std::string_view entity = table.at(row, kEntity);
    // Row 0 always reaches this test, so last_polymer is set from a real lookup before it is first
    // used.
    if (row == 0 || entity != last_entity) {
      last_entity = entity;
      last_polymer = polymers.count(text_of(entity)) != 0;
    }
    atom.polymer = last_polymer;
    out.atoms.push_back(std::move(atom));
  }
  return true;
}

void read_sequences(const Views& v, MmcifStructure& out) {
  // Sequences are listed per entity but wanted per chain, so they are gathered by entity id here
  // and handed to chains through the atom table below.
  std::map<std::string, std::vector<std::string>> by_entity;
  Table seq(v, "_entity_poly_seq.", {"entity_id", "num", "mon_id"});
  std::string last_entity, last_num;
  for (size_t r = 0; r < seq.rows(); ++r) {
    std::string entity = text_of(seq.at(r, 0));
    std::string num = text_of(seq.at(r, 1));
    // Microheterogeneity lists several residues at one position; the first
    // one stands for it, as in SEQRES.
    if (entity == last_entity && num == last_num) continue;
    last_entity = entity;
    last_num = num;
    by_entity[entity].push_back(residue_column(text_of(seq.at(r, 2))));
  }
  if (by_entity.empty()) return;
  // Rows of all models are scanned, whatever read_atoms kept. An entity 1 found in chains A and B
  // gives two entries with the same sequence, in the order the chains first appear.
  Table sites(v, "_atom_site.", {"label_entity_id", "auth_asym_id", "label_asym_id"});
  std::set<std::string> done;
  std::string_view row_entity, row_chain;
  for (size_t r = 0; r < sites.rows(); ++r) {
    // Consecutive rows of the same entity and chain add nothing.
    if (r > 0 && sites.at(r, 0) == row_entity && either(sites, r, 1, 2) == row_chain) continue;
    row_entity = sites.at(r, 0);
    row_chain = either(sites, r, 1, 2);
    auto found = by_entity.find(text_of(sites.at(r, 0)));
    // Entities without a listed sequence, such as water, are passed over without marking the chain
    // as done, so a polymer later in the same chain can still claim it.
    if (found == by_entity.end()) continue;
    std::string chain = text_of(either(sites, r, 1, 2));
    // The same blank that read_atoms uses, so that a sequence and its atoms agree on the chain
    // name.
    if (chain.empty()) chain = " ";
    if (!done.insert(chain).second) continue;
    out.sequences.push_back(ChainSequence{chain, found->second});
  }
}

void read_header(const Views& v, MmcifStructure& out) {
  out.entry_id = first_text(v, "_entry.", "id");
  out.keywords = first_text(v, "_struct_keywords.", "pdbx_keywords");
  out.deposition_date =
      pdb_date(first_text(v, "_pdbx_database_status.", "recvd_initial_deposition_date"));
  out.release_date = pdb_date(first_text(v, "_pdbx_audit_revision_history.", "revision_date"));
  out.title = first_text(v, "_struct.", "title");
  Table methods(v, "_exptl.", {"method"});
  for (size_t r = 0; r < methods.rows(); ++r) {
    if (is_null(methods.at(r, 0))) continue;
    // Several methods are joined into one text, as in "X-RAY DIFFRACTION; NEUTRON DIFFRACTION".
    if (!out.method.empty()) out.method += "; ";
    out.method += text_of(methods.at(r, 0));
  }
  const std::pair<const char*, const char*> resolutions[] = {
      {"_refine.", "ls_d_res_high"},
      {"_em_3d_reconstruction.", "resolution"},
      {"_reflns.", "d_resolution_high"}};
  // The sources are tried in order and the first number wins: a '?' in _refine moves on to the
  // electron microscopy value. If none has a number, the resolution stays -1.
  for (const auto& [category, column] : resolutions) {
    out.resolution = first_number(v, category, column, -1.0f);
    if (out.resolution != -1.0f) break;
  }
  out.space_group = first_text(v, "_symmetry.", "space_group_name_H-M");
  // A cell without a space group is a placeholder (1 1 1 90 90 90), which a
  // PDB file of the same structure has no CRYST1 for.
  if (!out.space_group.empty()) {
    static const char* const kCell[] = {"length_a",   "length_b",  "length_c",
                                        "angle_alpha", "angle_beta", "angle_gamma"};
    out.has_cell = true;
    // A missing cell value becomes 0 and a missing Z becomes -1, while has_cell stays true; it
    // depends on the space group alone.
    for (int k = 0; k < 6; ++k) out.cell[k] = first_number(v, "_cell.", kCell[k], 0.0f);
    out.z_value = static_cast<int>(first_number(v, "_cell.", "Z_PDB", -1.0f));
  }
}

}  // namespace

bool read_mmcif(const std::string& text, bool all_models, MmcifStructure& out,
                std::string& problem) {
  // Clears what an earlier read left in out. After a failure out may hold the atoms converted so
  // far, so callers must go by the return value.
  out = MmcifStructure();
  Views views;
  try {
    // Wraps the text without copying it, which is what lets the views outlast the parser's input
    // object.
    pegtl::memory_input<> in(text.data(), text.size(), "");
    pegtl::parse<cif::rules::file, Keep, cif::Errors>(in, views);
  } catch (const pegtl::parse_error& e) {
    // Errors raised by the grammar and by the loop check above carry a position; the front one
    // gives the line and column to report.
    const auto& positions = e.positions();
    if (!positions.empty())
      problem = "mmCIF syntax error at line " + std::to_string(positions.front().line) +
                ", column " + std::to_string(positions.front().column) + ": " +
                std::string(e.message());
    else
      problem = std::string("mmCIF syntax error: ") + e.what();
    return false;
  } catch (const std::exception& e) {
    problem = std::string("cannot read the mmCIF data: ") + e.what();
    return false;
  }
  if (views.blocks == 0) {
    problem = "no data block";
    return false;
  }
  // Done before any table is built, so that from here on a view without data can only mean an
  // absent tag.
  for (const Views::Pair& p : views.pairs) {
    if (p.value.data() == nullptr) {
      const size_t line = 1 + std::count(text.data(), p.tag.data(), '\n');
      problem = "mmCIF syntax error at line " + std::to_string(line) + ": " +
                std::string(p.tag) + " has no value";
      return false;
    }
  }
  // The conversions allocate strings and vectors and so can throw as well; their exceptions become
  // a message like those of the parse.
  try {
    if (!read_atoms(views, all_models, out, problem)) return false;
    read_sequences(views, out);
    read_header(views, out);
  } catch (const std::exception& e) {
    problem = std::string("cannot read the mmCIF data: ") + e.what();
    return false;
  }
  return true;
}
