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

#include <zlib.h>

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
  if (!field.empty() && field.front() == '+') field.remove_prefix(1);
  if (field.empty()) return false;
  auto [end, error] = std::from_chars(field.data(), field.data() + field.size(), value);
  return error == std::errc() && end == field.data() + field.size() && std::isfinite(value);
}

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

// The whole file, gunzipped when it is gzip data (zlib passes other bytes
// through); false with the cause when it cannot be read.
bool read_file(const std::string& path, std::string& bytes, std::string& cause) {
  gzFile file = gzopen(path.c_str(), "rb");
  if (file == nullptr) {
    cause = std::strerror(errno);
    return false;
  }
  char buffer[1 << 16];
  for (int got; (got = gzread(file, buffer, sizeof buffer)) > 0;) bytes.append(buffer, got);
  // A cut gzip stream ends with 0 bytes read and the error pending.
  int code = Z_OK;
  const char* message = gzerror(file, &code);
  if (code != Z_OK) {
    cause = code == Z_ERRNO ? std::strerror(errno) : message;
    // zlib puts the path in front; the caller names the file itself.
    if (cause.compare(0, path.size() + 2, path + ": ") == 0) cause.erase(0, path.size() + 2);
  }
  gzclose(file);
  return code == Z_OK;
}

// mmCIF begins with its first data block; no PDB record is named data_.
bool is_cif(const std::string& text) {
  std::istringstream in(text);
  for (std::string line; std::getline(in, line);) {
    const size_t start = line.find_first_not_of(" \t\r");
    if (start == std::string::npos || line[start] == '#') continue;
    return line.compare(start, 5, "data_") == 0 || line.compare(start, 5, "DATA_") == 0;
  }
  return false;
}

}  // namespace

std::vector<CaPosition> read_pdb_ca_trace(std::istream& in) {
  std::vector<CaPosition> trace;
  std::unordered_set<std::string> residues_seen;
  char chain = 0;
  for (std::string buffer; std::getline(in, buffer);) {
    std::string_view line = buffer;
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
    for (int j = i + kContactMinSeparation; j < n; ++j) {
      const double dx = ca[j].x - ca[i].x, dy = ca[j].y - ca[i].y, dz = ca[j].z - ca[i].z;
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
  std::error_code ignored;
  if (std::filesystem::is_directory(path, ignored)) {
    map.unreadable = "is a directory";
    return map;
  }
  std::string bytes;
  if (!read_file(path, bytes, map.unreadable)) return map;
  std::vector<CaPosition> trace;
  if (is_cif(bytes)) {
    try {
      trace = read_cif_ca_trace(bytes, path);
    } catch (const std::runtime_error& error) {
      map.unreadable = std::string("not valid mmCIF: ") + error.what();
      return map;
    }
  } else {
    std::istringstream in(bytes);
    trace = read_pdb_ca_trace(in);
  }
  map.residues = static_cast<int>(trace.size());
  map.text = contact_map_text(trace);
  return map;
}
