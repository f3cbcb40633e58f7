// PDB texts written by the tests: single records at their columns, and whole
// files built record by record.
#ifndef KESTREL_TESTS_SUPPORT_PDB_TEXT_H
#define KESTREL_TESTS_SUPPORT_PDB_TEXT_H

#include <cstdio>
#include <fstream>
#include <initializer_list>
#include <string>
#include <utility>
#include <vector>

namespace support {

// An ATOM record with the given fields at their columns.
inline std::string atom_line(const char* record, const char* name, char alt, const char* res,
                             char chain, int number, char insertion, double x, double y, double z,
                             double b = 10.0, int serial = 1) {
  char buffer[128];
  // The widths put the name in columns 13-16, the chain in 22, the number in 23-26 and the
  // coordinates in 31-54. The name must bring its own leading blank, as in " CA ", and a number
  // above 9999 would push all later fields to the right.
  std::snprintf(buffer, sizeof buffer, "%-6s%5d %-4s%c%-3s %c%4d%c   %8.3f%8.3f%8.3f%6.2f%6.2f",
                record, serial, name, alt, res, chain, number, insertion, x, y, z, 1.0, b);
  return std::string(buffer) + "\n";
}

// A record line with texts placed at 1-based columns, blanks between.
inline std::string record(std::initializer_list<std::pair<int, std::string>> fields) {
  std::string line;
  for (const auto& f : fields) {
    size_t at = static_cast<size_t>(f.first - 1);
    // Grows the line only when the field reaches past its end, so fields may come in any order and
    // a later one overwrites an earlier one. Columns start at 1: "ALA" at 18 fills 18-20 and
    // leaves blanks before it.
    if (line.size() < at + f.second.size()) line.resize(at + f.second.size(), ' ');
    line.replace(at, f.second.size(), f.second);
  }
  return line + "\n";
}

// A small peptide backbone: residue k at x = 3.3 k, with N, CA, C, O.
inline std::string backbone(char chain, int first, const std::vector<std::string>& names,
                            double x0 = 0.0) {
  std::string out;
  for (size_t k = 0; k < names.size(); ++k) {
    // C lies at x + 2.2 and the next N at x + 3.3, a gap of 1.1 and well within bonding distance.
    // Chains differ only by x0, so the caller must keep them apart.
    double x = x0 + 3.3 * static_cast<double>(k);
    int number = first + static_cast<int>(k);
    out += atom_line("ATOM", " N  ", ' ', names[k].c_str(), chain, number, ' ', x, 0.0, 0.0);
    out += atom_line("ATOM", " CA ", ' ', names[k].c_str(), chain, number, ' ', x + 1.2, 0.8, 0.0);
    out += atom_line("ATOM", " C  ", ' ', names[k].c_str(), chain, number, ' ', x + 2.2, 0.0, 0.0);
    out += atom_line("ATOM", " O  ", ' ', names[k].c_str(), chain, number, ' ', x + 2.2, -1.2, 0.0);
  }
  return out;
}

// A PDB text built record by record with the columns of the format.
class Pdb {
 public:
  // Adds the newline itself and returns the object, so that calls can be chained.
  Pdb& line(const std::string& text) {
    text_ += text + "\n";
    return *this;
  }
  Pdb& header(const std::string& date, const std::string& id,
              const std::string& classification = "TEST PROTEIN") {
    // Puts the date at column 51 and the id at 63, provided the date has nine characters.
    return line("HEADER    " + pad(classification, 40) + date + "   " + id);
  }
  Pdb& revdat(const std::string& date) { return line("REVDAT   1   " + date + " XXXX    0"); }
  Pdb& obslte(const std::string& date, const std::string& own, const std::vector<std::string>& ids) {
    return line(history("OBSLTE", date, own, ids));
  }
  Pdb& sprsde(const std::string& date, const std::string& own, const std::vector<std::string>& ids) {
    return line(history("SPRSDE", date, own, ids));
  }
  Pdb& compnd(const std::string& text) { return line("COMPND    " + text); }
  Pdb& expdta(const std::string& text) { return line("EXPDTA    " + text); }
  Pdb& resolution(double angstrom) {
    char text[80];
    // The value starts at column 27 and fills 27-30 below 10.
    std::snprintf(text, sizeof text, "REMARK   2 RESOLUTION.    %.2f ANGSTROMS.", angstrom);
    return line(text);
  }
  Pdb& cryst1(double a, double b, double c, const std::string& group, int z) {
    char text[100];
    // All three angles are 90; the group is padded to 11 characters so that z ends at column 70.
    std::snprintf(text, sizeof text, "CRYST1%9.3f%9.3f%9.3f%7.2f%7.2f%7.2f %-11s%4d", a, b, c, 90.0,
                  90.0, 90.0, group.c_str(), z);
    return line(text);
  }
  Pdb& seqres(char chain, const std::vector<std::string>& names) {
    // Thirteen names fit in one record: 15 names give records 1 and 2 with 13 and 2 names, each
    // stating the total of 15. An empty list writes no record.
    for (size_t k = 0; k < names.size(); k += 13) {
      char start[32];
      std::snprintf(start, sizeof start, "SEQRES %3d %c %4d  ", static_cast<int>(k / 13 + 1), chain,
                    static_cast<int>(names.size()));
      std::string text = start;
      for (size_t j = k; j < names.size() && j < k + 13; ++j) text += pad(names[j], 3) + " ";
      line(text);
    }
    return *this;
  }
  // A linked backbone (N, CA, C, O per residue), 3.8 Å per residue along x.
  Pdb& protein(char chain, const std::vector<std::string>& names, int first_number = 1) {
    next_chain();
    for (size_t r = 0; r < names.size(); ++r) {
      // C at (2.45, 1.1) and the next N at (3.8, 0) are about 1.74 apart, so neighbours link.
      double x = 3.8 * static_cast<double>(r);
      int number = first_number + static_cast<int>(r);
      atom("ATOM", " N  ", names[r], chain, number, x, 0.0, z_);
      atom("ATOM", " CA ", names[r], chain, number, x + 1.45, 0.0, z_);
      atom("ATOM", " C  ", names[r], chain, number, x + 2.45, 1.1, z_);
      atom("ATOM", " O  ", names[r], chain, number, x + 2.45, 2.3, z_);
    }
    return *this;
  }
  // One phosphorus per nucleotide, close enough to link to its neighbours.
  Pdb& nucleic(char chain, const std::vector<std::string>& names, int first_number = 1) {
    next_chain();
    for (size_t r = 0; r < names.size(); ++r)
      atom("ATOM", " P  ", names[r], chain, first_number + static_cast<int>(r),
           1.8 * static_cast<double>(r), 0.0, z_);
    return *this;
  }
  // Waters far from everything and from each other.
  Pdb& waters(int count, char chain = 'W') {
    for (int k = 0; k < count; ++k) {
      // Each water gets its own z level as well as its own x, so no two can bond.
      next_chain();
      atom("HETATM", " O  ", "HOH", chain, 500 + k, -50.0 - 5.0 * k, 0.0, z_);
    }
    return *this;
  }
  Pdb& atom(const char* record, const char* name, const std::string& residue, char chain,
            int number, double x, double y, double z) {
    // Serial numbers run on from 1 over all chains of the text; alternate location and insertion
    // code stay blank.
    text_ += atom_line(record, name, ' ', residue.c_str(), chain, number, ' ', x, y, z, 20.0,
                       ++serial_);
    return *this;
  }
  // Adds the END record to a copy, so more records can still be appended afterwards.
  std::string str() const { return text_ + "END\n"; }
  void save(const std::string& path) const {
    std::ofstream out(path, std::ios::binary);
    out << str();
  }

  // Cuts as well as fills: "ABCDE" at width 4 gives "ABCD", which keeps later columns in place.
  static std::string pad(const std::string& s, size_t width) {
    std::string t = s.substr(0, width);
    t.resize(width, ' ');
    return t;
  }

 private:
  static std::string history(const char* tag, const std::string& date, const std::string& own,
                             const std::vector<std::string>& ids) {
    // With a nine-character date, the entry's own id starts at column 22 and the listed ids at 32,
    // 37 and so on.
    std::string text = std::string(tag) + "     " + date + " " + pad(own, 4) + "      ";
    for (const std::string& id : ids) text += pad(id, 4) + " ";
    return text;
  }
  // Moves the next chain 20 along z, far beyond bonding distance, so chains built one after the
  // other never link.
  void next_chain() { z_ += 20.0; }

  std::string text_;
  int serial_ = 0;
  double z_ = 0.0;
};

}  // namespace support

#endif
