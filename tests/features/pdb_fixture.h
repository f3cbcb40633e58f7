// Small PDB files written by the tests, a scratch directory per test, and
// readers of database items.  Shared by the feature and loader tests.
#ifndef KESTREL_TESTS_FEATURES_PDB_FIXTURE_H
#define KESTREL_TESTS_FEATURES_PDB_FIXTURE_H

#include <dirent.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "db/cairn.h"
#include "loader/tlpdb.h"

namespace fixture {

// A PDB text built record by record with the columns of the format.
class Pdb {
 public:
  // The record builders end here, and the returned reference is what lets calls be chained on one
  // object.
  Pdb& line(const std::string& text) {
    text_ += text + "\n";
    return *this;
  }
  Pdb& header(const std::string& date, const std::string& id,
              const std::string& classification = "TEST PROTEIN") {
    // Ten columns of tag and forty of classification put the date at column 51 and the id at
    // column 63.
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
    std::snprintf(text, sizeof text, "REMARK   2 RESOLUTION.    %.2f ANGSTROMS.", angstrom);
    return line(text);
  }
  Pdb& cryst1(double a, double b, double c, const std::string& group, int z) {
    char text[100];
    // The angles are fixed at 90, so the cells made here are right-angled. The space group starts
    // at column 56 and z at column 67.
    std::snprintf(text, sizeof text, "CRYST1%9.3f%9.3f%9.3f%7.2f%7.2f%7.2f %-11s%4d", a, b, c, 90.0,
                  90.0, 90.0, group.c_str(), z);
    return line(text);
  }
  Pdb& seqres(char chain, const std::vector<std::string>& names) {
    // A record holds 13 names and repeats the full count of the chain. A hundred names make 8
    // records, the last with 9 names. An empty list writes nothing.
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
    // A new z plane puts this chain 20 away from the one before, so atoms of different chains
    // cannot come within bonding distance.
    next_chain();
    for (size_t r = 0; r < names.size(); ++r) {
      // The C of a residue lies at (2.45, 1.1) and the N of the next at (3.8, 0), which is 1.74
      // apart and close enough to link. Changing the step or the offsets can split the chain.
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
      // Called for every water, not once per call, so that no two waters share a plane.
      next_chain();
      atom("HETATM", " O  ", "HOH", chain, 500 + k, -50.0 - 5.0 * k, 0.0, z_);
    }
    return *this;
  }
  // The atom name must come with its own blanks, as in " CA ", because the format just pads on the
  // right. Serial numbers start at 1 and run on through all chains of the object.
  Pdb& atom(const char* record, const char* name, const std::string& residue, char chain,
            int number, double x, double y, double z) {
    char text[100];
    std::snprintf(text, sizeof text, "%-6s%5d %-4s %-3s %c%4d    %8.3f%8.3f%8.3f%6.2f%6.2f",
                  record, ++serial_, name, residue.c_str(), chain, number, x, y, z, 1.0, 20.0);
    return line(text);
  }
  // END is added to the copy and not to the stored text, so records can still be appended after a
  // call.
  std::string str() const { return text_ + "END\n"; }
  void save(const std::string& path) const {
    std::ofstream out(path, std::ios::binary);
    out << str();
  }

  static std::string pad(const std::string& s, size_t width) {
    // Longer text is cut as well as shorter text filled, so later columns do not shift.
    std::string t = s.substr(0, width);
    t.resize(width, ' ');
    return t;
  }

 private:
  static std::string history(const char* tag, const std::string& date, const std::string& own,
                             const std::vector<std::string>& ids) {
    // The own id starts at column 22 and the listed ids at column 32, five columns for each.
    std::string text = std::string(tag) + "     " + date + " " + pad(own, 4) + "      ";
    for (const std::string& id : ids) text += pad(id, 4) + " ";
    return text;
  }
  void next_chain() { z_ += 20.0; }

  std::string text_;
  int serial_ = 0;
  double z_ = 0.0;
};

// A fresh directory under /tmp, removed with everything in it at the end.
class TempDir {
 public:
  TempDir() {
    // mkdtemp writes the final name over the X's, so this must be a writable array and not a
    // pointer to a literal.
    char pattern[] = "/tmp/kestrel_features_XXXXXX";
    char* made = mkdtemp(pattern);
    if (made != nullptr) path_ = made;
  }
  ~TempDir() {
    // With an error code, a failed removal is not thrown out of the destructor.
    std::error_code ec;
    std::filesystem::remove_all(path_, ec);
  }
  // A copy would remove the same directory a second time, possibly while the other object still
  // uses it.
  TempDir(const TempDir&) = delete;
  TempDir& operator=(const TempDir&) = delete;
  const std::string& path() const { return path_; }
  std::string operator/(const std::string& name) const { return path_ + "/" + name; }

 private:
  std::string path_;
};

// KESTREL_TEST_DATA has to be defined by the build as a string literal naming the data directory.
inline std::string data_file(const std::string& name) {
  return std::string(KESTREL_TEST_DATA) + "/pdb/" + name;
}

inline std::string read_file(const std::string& path) {
  // Binary mode keeps the bytes as they are. A file that cannot be opened gives an empty string,
  // not an error.
  std::ifstream in(path, std::ios::binary);
  std::ostringstream text;
  text << in.rdbuf();
  return text.str();
}

inline void make_dir(const std::string& path) { std::filesystem::create_directories(path); }

// Runs the loader with the given arguments (argv[0] is a dummy).
inline void run_loader(const std::vector<std::string>& args) {
  std::vector<std::string> all{"folio"};
  all.insert(all.end(), args.begin(), args.end());
  std::vector<char*> argv;
  // The pointers lead into the strings of "all", so that vector must not change from here until
  // the loader returns. The closing null is not counted: three arguments give a count of 4.
  for (std::string& a : all) argv.push_back(&a[0]);
  argv.push_back(nullptr);
  alt_entry(static_cast<int>(all.size()), argv.data());
}

// Item readers on a database directory; each opens and closes the file.
class Items {
 public:
  explicit Items(const std::string& dir) : db_(dir.c_str()) {}
  int count(const char* name) {
    Property p(name, &db_);
    return p.count;
  }
  std::string text(const char* name, int i) {
    Property p(name, &db_);
    int n = 0;
    const char* t = p.item1n(i, n, 0);
    // The item may hold bytes after its terminator, so the text stops at the first zero byte, or
    // at n when there is none. It is copied before p goes out of scope.
    return std::string(t, strnlen(t, static_cast<size_t>(n)));
  }
  char byte(const char* name, int i) {
    Property p(name, &db_);
    return p.item1(i, 0)[0];
  }
  std::vector<int> ints(const char* name, int i) {
    Property p(name, &db_);
    int n = 0;
    const int* v = p.item4n(i, n, 0);
    return std::vector<int>(v, v + n);
  }
  // at() makes an empty item throw instead of reading past the end.
  int int4(const char* name, int i) { return ints(name, i).at(0); }
  int int2(const char* name, int i) {
    Property p(name, &db_);
    return p.item2(i, 0)[0];
  }
  std::vector<float> floats(const char* name, int i) {
    Property p(name, &db_);
    int n = 0;
    const float* v = p.itemfn(i, n, 0);
    return std::vector<float>(v, v + n);
  }
  // The rows of a collection that list entry e.
  std::vector<int> rows_of(const char* name, int e) {
    Collection c(&db_);
    c.open(name, 1, &db_, 1000);
    // Rows come in ascending order. A row that lists e twice appears twice.
    std::vector<int> rows;
    for (int row = 0; row < c.count; ++row) {
      int n = 0;
      const int* v = c.item4n(row, n);
      for (int k = 0; k < n; ++k)
        if (v[k] == e) rows.push_back(row);
    }
    return rows;
  }
  int rows(const char* name) {
    Collection c(&db_);
    c.open(name, 1, &db_, 1000);
    return c.count;
  }
  DB& db() { return db_; }

 private:
  DB db_;
};

// Number of open file descriptors of this process.
inline int open_fds() {
  // The count includes "." and ".." and the descriptor opendir itself holds, so compare two calls
  // and do not rely on a single value. It is 0 if the directory cannot be opened.
  int n = 0;
  if (DIR* d = opendir("/proc/self/fd")) {
    while (readdir(d) != nullptr) ++n;
    closedir(d);
  }
  return n;
}

}  // namespace fixture

#endif
