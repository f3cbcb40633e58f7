// Structure loading: PDB records to residues (Monomer), the residue
// dictionary with bonding (Connectivity), molecule assembly and the writer
// of one database entry (Molecule), the table of the entry's property files
// (createPropertiesList), and the loader (Tlpdb, at the end).
#ifndef KESTREL_LOADER_FOLIO_H
#define KESTREL_LOADER_FOLIO_H

#include <cstdio>
#include <map>
#include <memory>
#include <string>
#include <unordered_map>
#include <vector>

#include "db/cairn.h"
#include "base/jdate.h"
#include "loader/pdbutil.h"

class Tlpdb;

// The format stores residue, atom, bond and chain counts and dictionary
// numbers in signed 16-bit fields.
constexpr int kMaxInt2Count = 32767;

// One residue as read from the file.  Coordinates and names are in file
// order, which is also the atom order of its dictionary entry.
struct Monomer {
  double bondBox = 2.1;    // largest bonded difference along any axis (Å)
  double bondMax2 = 4.41;  // largest bonded squared distance (Å²)
  char resName[4] = {' ', ' ', ' ', '\0'};  // columns 18-20
  short nAtoms = 0;
  std::vector<float> coords;    // x, y, z per atom
  std::vector<float> bfactors;  // one per atom
  std::string atomNames;        // 4 characters per atom, no separator
  int dictIndex = -1;           // dictionary entry, set by the assembly
  char chainId = ' ';           // column 22
  char resNumber[6] = {' ', ' ', ' ', ' ', ' ', '\0'};  // columns 23-27
  short nBonds = 0;
  std::vector<short> bonds;  // 2 per bond, 1-based atom numbers
  int prevLink = 0;          // 1-based atom bonded to the previous residue, 0 none
  int nextLink = 0;          // 1-based atom bonded to the next residue, 0 none

  // Bonds inside the residue, then the links to the residues read before
  // and after it (either may be null).
  void makeBonds(const Monomer* previous, const Monomer* next);
  // Drops the longest bond of every triangle of bonds.
  void checkTriangles();
  // The bond test on two atom positions (x, y, z each).
  bool checkBond(const float* a, const float* b) const;
  // 0-based number of the first atom named `name` (4 characters), or -1.
  int findAtom(const char* name) const;
};

// The residue dictionary: nine ".mon" properties, one item per residue form.
class Connectivity {
 public:
  Connectivity();  // nine closed properties, no database
  ~Connectivity();
  Connectivity(const Connectivity&) = delete;
  Connectivity& operator=(const Connectivity&) = delete;

  // Opens the nine files in `db` (they must exist).
  void read();
  // Entry number of the residue's exact form; a new entry when none matches.
  int search(const Monomer* monomer);

  DB* db;
  std::unique_ptr<Property> code3, code1, n_bond, bond, n_atom, atom, prev, next, type;

 private:
  // Entries of each residue name, in entry order; filled at read().
  std::unordered_map<std::string, std::vector<int>> by_name_;
};

// One PDB file as chains of dictionary residues, with its header data.
class Molecule {
 public:
  // Takes the loader's database (`loader->db`) and settings (`allModels`,
  // `fixedId`); with a null loader, the default database and both settings
  // off.  Gives the dictionary the database and opens, held on disk, every
  // property that writeDB and assignFiltProp append to; they must exist.
  Molecule(Connectivity* dictionary, Tlpdb* loader);
  ~Molecule();
  Molecule(const Molecule&) = delete;
  Molecule& operator=(const Molecule&) = delete;

  // Reads the file into chains; 0, or the errno of a failed open (after the
  // message "****** Can't open %s: " and the system text on stderr).
  int makeMolecule(const char* path);
  // Appends the molecule as the next entry of the database.
  void writeDB();

  // The next residue of the open file (owned by the caller), or null when
  // the file or the first model has ended.
  Monomer* getMonomer();

  // Record handlers on the current line.
  void addHeader(const std::string& line);
  void addCompnd(const std::string& line);
  void addSource(const std::string& line);
  void addAuthor(const std::string& line);
  void addJrnl(const std::string& line);
  void addSeqres(const std::string& line);
  void addCryst(const std::string& line);
  void addObslte(const std::string& line);
  void addSprsde(const std::string& line);
  void addRelDate(const std::string& line);

  void addChain(const Monomer* monomer);
  void addMonomer(const Monomer* monomer);
  void matchAtomSeqres();
  void sortChains();
  void assignFiltProp();

  // Settings of the owning loader.
  int allModels;  // read past the first model
  int fixedId;    // entryId is given by the loader, HEADER does not set it

  // Header data of the current file.
  std::string filePath;
  char entryId[5];
  char depDateText[11];
  int depDay, relDay, obsDay, sprDay;
  std::vector<std::string> obsIds, sprIds;  // 4-character ids
  int nObsIds, nSprIds;
  std::string headerText, compndText, titleText, sourceText, authorText, jrnlText,
      expdtaText;
  std::string ssbondText, siteText, ndbText;
  char expdtaCode;  // index into expdtaValues, 9 when no EXPDTA
  float resolution;
  float unitCell[6];
  std::string spcgrpText;
  short zValue;
  float rValue;
  // SEQRES chains: id, residue count and the 3-character names.
  std::vector<char> seqresChainIds;
  std::vector<int> seqresCounts;
  std::vector<std::vector<std::string>> seqresNames;

  // Chains, parallel arrays; polymer chains first after sortChains.  Counts
  // are ints here; the entry stores them in 16-bit fields, so makeMolecule
  // keeps them within kMaxInt2Count (with a message) before anything is
  // written.
  int nChains;
  int nPolymers;
  std::vector<char> chainIds;
  std::vector<int> chainResCounts;
  std::vector<std::vector<int>> chainResidues;           // dictionary entries
  std::vector<std::vector<std::string>> chainResNumbers;  // as written, or "#n"
  std::vector<int> chainAtomCounts;
  std::vector<std::vector<float>> chainCoords;  // x, y, z per atom
  std::vector<std::vector<float>> chainBfactors;

  // Reader state.
  int pushBack;    // the line in `line` must be examined again
  int modelState;  // 0 reading, 1 a second model has started, 2 ended
  int unusableAtoms;  // atoms left out for coordinates no PDB file can hold

  // Experiment prefixes, codes 0-9, ending with a null entry.
  static const char* const expdtaValues[11];

 private:
  void resetEntry();
  void addSite(int& expected);
  void addSsbond();
  void addExpdta();
  void addResolution();
  void guardCounts();
  Property* prop(const char* name);

  Connectivity* dictionary_;
  DB* db_;
  std::FILE* file_;
  std::string line;
  std::map<std::string, std::unique_ptr<Property>> properties_;
};

// One row of the table of the entry's property files.
struct PropertyListEntry {
  const char* name;  // null ends the table
  int load_in_memory;
  int size;          // elements per item, 0 for varying
  DataType type;
  int kind;          // 0 property, 1 collection
  int enabled;       // 0: never created
};
extern const PropertyListEntry createPropertiesList[];

#include "loader/tlpdb.h"

#endif
