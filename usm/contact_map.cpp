/*
 * Turns a structure file into text that lists, for each residue, how far along the chain its later
 * contacts lie. read_contact_map loads the file, chooses the PDB or mmCIF reader by format, and
 * hands the CA trace to contact_map_text. Load problems and mmCIF syntax errors come back as a
 * message in `unreadable`, leaving the text empty and the residue count 0.
 */
#include "usm/contact_map.h"

#include <cerrno>
#include <charconv>
#include <cmath>
#include <cstring>
#include <filesystem>
#include <sstream>
#include <stdexcept>
#include <string_view>
#include <unordered_set>

#include "base/structure_file.h"

namespace {

// Columns of a PDB coordinate record, 0-based.
constexpr size_t kMinRecordLength = 54;
constexpr size_t kAtomNameColumn = 12;
constexpr size_t kChainColumn = 21;
constexpr size_t kResidueColumn = 22;  // number and insertion code, 5 columns
constexpr size_t kResidueWidth = 5;
constexpr size_t kXColumn = 30;
constexpr size_t kCoordinateWidth = 8;

// The record name of columns 1-6 without its trailing blanks.
std::string_view record_name(std::string_view line) {
  std::string_view name = line.substr(0, 6);
  while (!name.empty() && name.back() == ' ') name.remove_suffix(1);
  return name;
}

// A blank-padded decimal field; false when anything but the number is there.
bool parse_field(std::string_view field, double& value) {
  while (!field.empty() && field.front() == ' ') field.remove_prefix(1);
  while (!field.empty() && field.back() == ' ') field.remove_suffix(1);
  // std::from_chars takes a minus sign but rejects a leading plus.
  if (!field.empty() && field.front() == '+') field.remove_prefix(1);
  if (field.empty()) return false;
  auto [end, error] = std::from_chars(field.data(), field.data() + field.size(), value);
  // The end check rejects trailing characters, as in "1.5A"; isfinite rejects "inf" and "nan",
  // which from_chars accepts.
  return error == std::errc() && end == field.data() + field.size() && std::isfinite(value);
}

// The line must hold at least 54 characters (30 + 3 * 8), which the caller checks first. On
// failure `ca` may be partly filled and must be discarded.
bool parse_position(std::string_view line, CaPosition& ca) {
  double* out[3] = {&ca.x, &ca.y, &ca.z};
  for (size_t c = 0; c < 3; ++c)
    if (!parse_field(line.substr(kXColumn + c * kCoordinateWidth, kCoordinateWidth), *out[c]))
      return false;
  return true;
}

void append_offset(std::string& text, int offset) {
  char digits[16];  // an int always fits
  text.append(digits, std::to_chars(digits, digits + sizeof digits, offset).ptr);
}

}  // namespace

std::vector<CaPosition> read_pdb_ca_trace(std::istream& in) {
  std::vector<CaPosition> trace;
  std::unordered_set<std::string> residues_seen;
  char chain = 0;
  for (std::string buffer; std::getline(in, buffer);) {
    std::string_view line = buffer;
    // With CRLF line ends, getline leaves the '\r', and "END\r" would not match the record name.
    if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
    const std::string_view record = record_name(line);
    if (record == "END" || record == "ENDMDL") break;
    if (record == "TER") {
      if (!trace.empty()) break;
      continue;
    }
    if (record != "ATOM" && record != "HETATM") continue;
    if (line.size() < kMinRecordLength || line.substr(kAtomNameColumn, 4) != " CA ") continue;
    if (!trace.empty() && line[kChainColumn] != chain) continue;
    CaPosition ca;
    if (!parse_position(line, ca)) continue;
    // Runs after the coordinates parse, so a bad record does not claim its residue and a later one
    // can still supply the CA. The insertion code is part of the key: 52 and 52A are two residues.
    if (!residues_seen.emplace(line.substr(kResidueColumn, kResidueWidth)).second) continue;
    if (trace.empty()) chain = line[kChainColumn];
    trace.push_back(ca);
  }
  return trace;
}

std::string contact_map_text(const std::vector<CaPosition>& ca) {
  const int n = static_cast<int>(ca.size());
  std::string text;
  for (int i = 0; i < n; ++i) {
    bool first = true;
    // With 5 residues, i = 0 tests j = 3 and 4, i = 1 tests j = 4, and the last three lines stay
    // empty.
    for (int j = i + kContactMinSeparation; j < n; ++j) {
      const double dx = ca[j].x - ca[i].x, dy = ca[j].y - ca[i].y, dz = ca[j].z - ca[i].z;
      // Squared distances avoid a root; a pair exactly 8 apart gives 64 and is no contact.
      if (dx * dx + dy * dy + dz * dz >= kContactCutoff2) continue;
      if (!first) text += ' ';
      append_offset(text, j - i);
      first = false;
    }
    text += '\n';
  }
  return text;
}

ContactMap read_contact_map(const std::string& path) {
  ContactMap map;
  const StructureText file = read_structure_file(path);
  if (!file.special.empty()) {
    map.unreadable = "is " + file.special;
    return map;
  }
  if (file.open_error != 0) {
    map.unreadable = std::strerror(file.open_error);
    return map;
  }
  if (!file.problem.empty()) {
    map.unreadable = file.problem;
    return map;
  }
  std::vector<CaPosition> trace;
  if (file.format == StructureFormat::kMmcif) {
    try {
      trace = read_cif_ca_trace(file.text, path);
    } catch (const std::runtime_error& error) {
      map.unreadable = std::string("not valid mmCIF: ") + error.what();
      return map;
    }
  } else {
    std::istringstream in(file.text);
    trace = read_pdb_ca_trace(in);
  }
  // Zero residues with `unreadable` empty means the file was read but yielded no CA.
  map.residues = static_cast<int>(trace.size());
  map.text = contact_map_text(trace);
  return map;
}
