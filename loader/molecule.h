// One structure file as residues (Monomer) and as chains of dictionary
// residues with its header data (Molecule): the record reader, the molecule
// assembly and the writer of one database entry.
#ifndef KESTREL_LOADER_MOLECULE_H
#define KESTREL_LOADER_MOLECULE_H

#include <cstdio>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "db/cairn.h"

class Connectivity;
class Tlpdb;
struct MmcifStructure;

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
  std::string chainId = " ";    // column 22; an mmCIF author chain id may be longer
  std::string resNumber = "     ";  // columns 23-27: number and insertion code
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

  // Whether an atom record is read at all: the first alternate location
  // only (blank, "A" or "1"), no hydrogen (" H" or " Q" starting the
  // 4-column name), no residue named "EXC".
  static bool takesAtom(char altloc, const std::string& name, const std::string& resName);
  // Starts the residue with the first atom's residue fields.
  void start(const std::string& name3, const std::string& chain, const std::string& number);
  // Appends one atom: its 4-column name, coordinates and B-factor.
  void addAtom(const std::string& name, float x, float y, float z, float b);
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
  // message "****** Can't open %s: " and the system text on stderr).  The
  // file may be PDB or mmCIF text, either of them gzip-compressed; a file
  // whose content cannot be read (a broken gzip stream, an mmCIF error) is
  // reported on stderr and yields no chains.
  int makeMolecule(const char* path);
  // Appends the molecule as the next entry of the database.
  void writeDB();

  // The next residue of the open file (owned by the caller), or null when
  // the file or the first model has ended.
  Monomer* getMonomer();
  // The same for an mmCIF file, whose atom records are read at open.
  Monomer* getCifMonomer();
  // The header values of the mmCIF file that the PDB records carry.
  void addCifHeader(const MmcifStructure& structure);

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
  std::vector<std::string> seqresChainIds;
  std::vector<int> seqresCounts;
  std::vector<std::vector<std::string>> seqresNames;

  // Chains, parallel arrays; polymer chains first after sortChains.  Counts
  // are ints here; the entry stores them in 16-bit fields, so makeMolecule
  // keeps them within kMaxInt2Count (with a message) before anything is
  // written.
  int nChains;
  int nPolymers;
  std::vector<std::string> chainIds;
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
  std::string text_;   // the file's text, which file_ reads
  std::FILE* file_;
  std::unique_ptr<MmcifStructure> cif_;  // the atom records of an mmCIF file
  size_t cifNext_;                       // the next of them to read
  std::string line;
  std::map<std::string, std::unique_ptr<Property>> properties_;
};

#endif
