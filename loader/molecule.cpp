// Molecule assembly: residues to chains, the SEQRES merge, polymer order
// and the per-residue sequence codes of the polymer chains.
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <memory>

#include "base/miscutil.h"
#include "base/fileinput.h"
#include "base/mmcif.h"
#include "base/structure_file.h"
#include "db/files.h"
#include "loader/dictionary.h"
#include "loader/molecule.h"
#include "loader/tlpdb.h"

// Files that writeDB and assignFiltProp append to; the molecule holds them
// open on disk for the whole loading run.
extern const char* const kMoleculeFiles[];

Molecule::Molecule(Connectivity* dictionary, Tlpdb* loader)
    : allModels(loader ? loader->allModels : 0),
      fixedId(loader ? loader->fixedId : 0),
      depDay(0),
      relDay(0),
      obsDay(0),
      sprDay(0),
      nObsIds(0),
      nSprIds(0),
      expdtaCode(9),
      resolution(-1.0f),
      zValue(-1),
      rValue(0.0f),
      nChains(0),
      nPolymers(0),
      pushBack(0),
      modelState(0),
      dictionary_(dictionary),
      db_(loader ? loader->db : Property::db_default),
      file_(nullptr),
      cifNext_(0) {
  // The five bytes include the terminator, so entryId is a valid C string even before an id is
  // known.
  std::memcpy(entryId, "XXXX", 5);
  depDateText[0] = '\0';
  for (float& v : unitCell) v = 0.0f;
  // The chains store dictionary entry numbers, so the dictionary has to work on the same database
  // as the properties opened below.
  if (dictionary_ != nullptr) dictionary_->db = db_;
  for (int k = 0; kMoleculeFiles[k] != nullptr; ++k) {
    std::unique_ptr<Property> p(new Property(kMoleculeFiles[k], 0, db_));
    properties_[kMoleculeFiles[k]] = std::move(p);
  }
}

// makeMolecule closes the stream and nulls file_ itself, so this close matters only when a load
// was left midway.
Molecule::~Molecule() {
  if (file_ != nullptr) std::fclose(file_);
}

// The map keeps ownership of the returned property. A name absent from kMoleculeFiles ends in
// fatal, which must not return, since the next line would dereference end().
Property* Molecule::prop(const char* name) {
  auto it = properties_.find(name);
  if (it == properties_.end()) fatal("Molecule - property %s is not open\n", name);
  return it->second.get();
}

// One Molecule can load many files in turn. The header texts are built by appending, so text left
// from the previous file would run into the next entry.
void Molecule::resetEntry() {
  pushBack = 0;
  modelState = 0;
  unusableAtoms = 0;
  obsIds.clear();
  sprIds.clear();
  nObsIds = 0;
  nSprIds = 0;
  depDay = relDay = obsDay = sprDay = 0;
  nChains = 0;
  nPolymers = 0;
  chainIds.clear();
  chainResCounts.clear();
  chainResidues.clear();
  chainResNumbers.clear();
  chainAtomCounts.clear();
  chainCoords.clear();
  chainBfactors.clear();
  headerText.clear();
  compndText.clear();
  titleText.clear();
  sourceText.clear();
  authorText.clear();
  jrnlText.clear();
  ssbondText.clear();
  siteText.clear();
  ndbText.clear();
  spcgrpText.clear();
  expdtaText.clear();
  resolution = -1.0f;
  expdtaCode = 9;
  seqresChainIds.clear();
  seqresCounts.clear();
  seqresNames.clear();
}

// Residues pass through a sliding window of previous, current and next, because the bonds of one
// residue need both neighbours. The finished chains are then merged with SEQRES, sorted, trimmed
// and coded, in that order.
int Molecule::makeMolecule(const char* path) {
  filePath = path ? path : "";
  resetEntry();
  StructureText input = read_structure_file(filePath);
  if (input.open_error != 0) {
    // Flushing stdout first keeps the two streams in order. errno is set just before perror, which
    // prints from it, because the calls in between may have changed it.
    std::fflush(stdout);
    std::fprintf(stderr, "****** Can't open %s: ", filePath.c_str());
    errno = input.open_error;
    std::perror("");
    return input.open_error;
  }
  // A problem other than a failed open is only reported; the load continues with whatever text was
  // obtained.
  if (!input.problem.empty()) report_file_problem(filePath, input.problem);
  const bool is_cif = input.format == StructureFormat::kMmcif;
  cif_.reset();
  cifNext_ = 0;
  if (is_cif) {
    std::unique_ptr<MmcifStructure> structure(new MmcifStructure());
    std::string problem;
    // On failure cif_ stays null, so getCifMonomer returns null at once and the entry ends up
    // without chains, though the result is still 0.
    if (read_mmcif(input.text, allModels != 0, *structure, problem)) {
      addCifHeader(*structure);
      cif_ = std::move(structure);
    } else {
      report_file_problem(filePath, problem);
    }
  } else {
    text_ = std::move(input.text);
    file_ = open_text_stream(text_);
  }
  // Both readers deliver the same Monomer form, so the loop below does not depend on the file
  // format.
  auto next_residue = [&]() { return is_cif ? getCifMonomer() : getMonomer(); };

  std::unique_ptr<Monomer> current(next_residue());
  if (current) {
    std::unique_ptr<Monomer> next(next_residue());
    std::unique_ptr<Monomer> before;
    current->makeBonds(nullptr, next.get());
    for (;;) {
      // A new chain also starts when the current one is full: its residue
      // count is a 16-bit field.
      if (current->prevLink == 0 || nChains == 0 || current->chainId != before->chainId ||
          chainResCounts.back() >= kMaxInt2Count) {
        // A residue not bonded to its predecessor opens a new chain, so a gap in the coordinates
        // splits one chain into fragments that matchAtomSeqres may rejoin. The nChains test
        // precedes the use of `before`, which is still null for the first residue.
        addChain(current.get());
      }
      // The bonds must be made before this search, which looks for the residue's exact form, and
      // addMonomer then stores the number found.
      current->dictIndex = dictionary_->search(current.get());
      addMonomer(current.get());
      before = std::move(current);
      if (!next) break;
      std::unique_ptr<Monomer> after(next_residue());
      // This must precede the moves below, while `next` and `after` still own their residues.
      next->makeBonds(before.get(), after.get());
      current = std::move(next);
      next = std::move(after);
    }
  }
  if (file_ != nullptr) std::fclose(file_);
  file_ = nullptr;
  text_ = std::string();
  cif_.reset();
  if (unusableAtoms > 0)
    report_file_message(filePath,
                        std::to_string(unusableAtoms) + " atoms left out: " + kUnusableCoordinates);

  // The order matters: merging can lengthen chains and add placeholders, sorting then judges whole
  // chains and sets nPolymers, and trimming must come after both. assignFiltProp already appends
  // to the database here, before writeDB is called.
  matchAtomSeqres();
  sortChains();
  guardCounts();
  assignFiltProp();
  return 0;
}

void Molecule::addChain(const Monomer* monomer) {
  chainIds.push_back(monomer->chainId);
  chainResCounts.push_back(0);
  chainResidues.emplace_back();
  chainResNumbers.emplace_back();
  chainAtomCounts.push_back(0);
  chainCoords.emplace_back();
  chainBfactors.emplace_back();
  ++nChains;
}

// The residue goes to the last chain, so addChain must have run at least once.
void Molecule::addMonomer(const Monomer* monomer) {
  int c = nChains - 1;
  // The first blank-delimited word of columns 23-27.
  const char* s = monomer->resNumber.c_str();
  while (*s == ' ') ++s;
  const char* e = s;
  while (*e != '\0' && *e != ' ') ++e;
  // For example, "  52A" is stored as "52A". A blank field gives an empty string, which sortChains
  // later replaces with a "#n" number.
  chainResNumbers[c].emplace_back(s, static_cast<size_t>(e - s));
  chainResidues[c].push_back(monomer->dictIndex);
  chainCoords[c].insert(chainCoords[c].end(), monomer->coords.begin(), monomer->coords.end());
  chainBfactors[c].insert(chainBfactors[c].end(), monomer->bfactors.begin(),
                          monomer->bfactors.end());
  ++chainResCounts[c];
  chainAtomCounts[c] += monomer->nAtoms;
}

namespace {

// Only kFree chains are offered to a SEQRES chain, so none is used twice. kPlaced lasts while one
// SEQRES chain is processed; then the first fragment becomes kHolding and the others kMerged, to
// be removed at the end.
enum ChainState { kFree = 0, kPlaced = 1, kMerged = 2, kHolding = 3 };

// Names of R's residues from `from` on against s[p], s[p + 1], ...: any
// mismatch in the first 10, or a third one, fails.
bool names_match(const std::vector<std::string>& names, int from, int count,
                 const std::vector<std::string>& s, int p) {
  int mismatches = 0;
  for (int k = 0; k < count; ++k) {
    // Running past the end of SEQRES is a failure, not a shorter match. The caller must keep from
    // + count within `names`, which is not checked here.
    if (p + k >= static_cast<int>(s.size())) return false;
    if (names[from + k] == s[p + k]) continue;
    if (k < 10) return false;
    if (++mismatches > 2) return false;
  }
  return true;
}

}  // namespace

// Each SEQRES chain collects the fragments with its chain id, in file order, at positions where
// their names agree. Unobserved positions become residues without atoms, and the fragments are
// joined into one chain. Chains that match nothing stay as they were read.
void Molecule::matchAtomSeqres() {
  std::vector<int> state(nChains, kFree);
  // Copies: a placeholder may add a dictionary entry and move its arrays.
  std::vector<std::vector<std::string>> names(nChains);
  for (int c = 0; c < nChains; ++c) {
    for (int entry : chainResidues[c]) names[c].push_back(dictionary_->code3->item1(entry, 0));
  }

  for (size_t sc = 0; sc < seqresChainIds.size(); ++sc) {
    const std::vector<std::string>& s = seqresNames[sc];
    int n = static_cast<int>(s.size());
    // A slot holds the chain that starts there, or -1. The two extra slots allow for one residue
    // before the SEQRES sequence and one after it.
    std::vector<int> slots(n + 2, -1);
    int next = 0, offset = 0, placed = 0;
    for (int r = 0; r < nChains; ++r) {
      if (state[r] != kFree || chainIds[r] != seqresChainIds[sc]) continue;
      int m = chainResCounts[r];
      if (placed == 0 && m > 10 && n >= 10 && names[r][0] != s[0] &&
          names_match(names[r], 1, 10, s, 0)) {
        // R starts with one residue that SEQRES does not list.  It keeps that
        // residue in slot 0 and its others follow in slots 1 onward, covering
        // SEQRES positions 0 to m - 2; chains placed later compare from their
        // own first residue, at slot = position + 1.
        offset = 1;
        ++placed;
        slots[0] = r;
        state[r] = kPlaced;
        // With m = 12 the chain fills slots 0 to 11 and SEQRES positions 0 to 10, so the next free
        // position is 11.
        next = m - 1;
        continue;
      }
      // `next` only moves forward, so fragments cannot overlap or change order. A fragment too
      // long for the remaining positions plus one overhanging residue stays a separate chain.
      if (next >= n || m + next > n + 1) continue;
      for (int p = next; p < n && m + p <= n + 1; ++p) {
        // e is 1 when the last residue lies just past SEQRES; it is then not compared. With n =
        // 50, m = 11 and p = 40, ten names are checked against positions 40 to 49, and `next` ends
        // at 51, which bars further fragments.
        int e = (m + p == n + 1) ? 1 : 0;
        if (!names_match(names[r], 0, m - e, s, p)) continue;
        slots[offset + p] = r;
        ++placed;
        state[r] = kPlaced;
        next = m + p - e;
        if (e == 1) {
          if (offset + next < n + 2) slots[offset + next] = r;
          ++next;
        }
        break;
      }
    }
    // Without any observed fragment, no chain made only of placeholders is created.
    if (placed == 0) continue;

    std::vector<int> residues;
    std::vector<std::string> numbers;
    std::vector<float> coords, bfactors;
    int holder = -1;
    for (int slot = 0; slot < n + offset;) {
      int r = slots[slot];
      if (r < 0) {
        // The placeholder has a name but no atoms, bonds or number, so it adds to the residue
        // count and nothing to the coordinates. slot - offset cannot be negative: when offset is
        // 1, slot 0 is occupied.
        Monomer placeholder;
        std::memcpy(placeholder.resName, s[slot - offset].c_str(), 4);
        residues.push_back(dictionary_->search(&placeholder));
        numbers.emplace_back();
        ++slot;
        continue;
      }
      if (holder < 0) holder = r;
      residues.insert(residues.end(), chainResidues[r].begin(), chainResidues[r].end());
      numbers.insert(numbers.end(), chainResNumbers[r].begin(), chainResNumbers[r].end());
      coords.insert(coords.end(), chainCoords[r].begin(), chainCoords[r].end());
      bfactors.insert(bfactors.end(), chainBfactors[r].begin(), chainBfactors[r].end());
      // The jump uses the fragment's original length, which is why the holder's count is updated
      // only after this loop.
      slot += chainResCounts[r];
    }
    for (int r = 0; r < nChains; ++r) {
      if (state[r] == kPlaced) state[r] = (r == holder) ? kHolding : kMerged;
    }
    if (holder >= 0) {
      // Both counts are taken before the vectors are moved from. Fragments of 40 and 50 residues
      // in a SEQRES chain of 100 give 100 residues, 10 of them without atoms.
      chainResCounts[holder] = static_cast<int>(residues.size());
      chainAtomCounts[holder] = static_cast<int>(coords.size() / 3);
      chainResidues[holder] = std::move(residues);
      chainResNumbers[holder] = std::move(numbers);
      chainCoords[holder] = std::move(coords);
      chainBfactors[holder] = std::move(bfactors);
    }
  }

  int kept = 0;
  for (int r = 0; r < nChains; ++r) {
    if (state[r] == kMerged) continue;
    // Compaction works in place because `kept` never passes r. Skipping equal indexes avoids
    // moving a vector onto itself, which could empty it.
    if (kept != r) {
      chainIds[kept] = chainIds[r];
      chainResCounts[kept] = chainResCounts[r];
      chainResidues[kept] = std::move(chainResidues[r]);
      chainResNumbers[kept] = std::move(chainResNumbers[r]);
      chainAtomCounts[kept] = chainAtomCounts[r];
      chainCoords[kept] = std::move(chainCoords[r]);
      chainBfactors[kept] = std::move(chainBfactors[r]);
    }
    ++kept;
  }
  nChains = kept;
  chainIds.resize(kept);
  chainResCounts.resize(kept);
  chainResidues.resize(kept);
  chainResNumbers.resize(kept);
  chainAtomCounts.resize(kept);
  chainCoords.resize(kept);
  chainBfactors.resize(kept);
}

// A chain counts as a polymer with more than one residue and at least two whose dictionary type is
// nonzero. Both groups keep their relative order.
void Molecule::sortChains() {
  std::vector<int> polymers, others;
  for (int c = 0; c < nChains; ++c) {
    int typed = 0;
    for (int entry : chainResidues[c]) {
      if (dictionary_->type->item1(entry, 0)[0] != 0) ++typed;
    }
    if (chainResCounts[c] > 1 && typed >= 2) {
      polymers.push_back(c);
    } else {
      others.push_back(c);
    }
  }
  nPolymers = static_cast<int>(polymers.size());
  std::vector<int> order(polymers);
  order.insert(order.end(), others.begin(), others.end());

  std::vector<std::string> ids;
  std::vector<int> resCounts, atomCounts;
  std::vector<std::vector<int>> residues;
  std::vector<std::vector<std::string>> numbers;
  std::vector<std::vector<float>> coords, bfactors;
  // Each index occurs once in `order`, so each vector is moved out exactly once; new arrays avoid
  // overwriting chains not yet moved.
  for (int c : order) {
    ids.push_back(chainIds[c]);
    resCounts.push_back(chainResCounts[c]);
    atomCounts.push_back(chainAtomCounts[c]);
    residues.push_back(std::move(chainResidues[c]));
    numbers.push_back(std::move(chainResNumbers[c]));
    coords.push_back(std::move(chainCoords[c]));
    bfactors.push_back(std::move(chainBfactors[c]));
  }
  chainIds = std::move(ids);
  chainResCounts = std::move(resCounts);
  chainAtomCounts = std::move(atomCounts);
  chainResidues = std::move(residues);
  chainResNumbers = std::move(numbers);
  chainCoords = std::move(coords);
  chainBfactors = std::move(bfactors);

  for (int c = 0; c < nChains; ++c) {
    int counter = 0;
    for (std::string& number : chainResNumbers[c]) {
      // The counter runs per chain and counts only unnumbered residues: "", "5", "" becomes "#1",
      // "5", "#2".
      if (number.empty()) number = "#" + std::to_string(++counter);
    }
  }
}

void Molecule::guardCounts() {
  // Chains per entry and residues per chain are 16-bit fields of the entry:
  // what does not fit is dropped with a message rather than wrapped.
  if (nChains > kMaxInt2Count) {
    std::printf("Molecule::makeMolecule - %s has %d chains, only the first %d are kept\n",
                filePath.c_str(), nChains, kMaxInt2Count);
    nChains = kMaxInt2Count;
    // Polymers come first, so cutting the tail removes other chains before any polymer.
    if (nPolymers > nChains) nPolymers = nChains;
    chainIds.resize(nChains);
    chainResCounts.resize(nChains);
    chainResidues.resize(nChains);
    chainResNumbers.resize(nChains);
    chainAtomCounts.resize(nChains);
    chainCoords.resize(nChains);
    chainBfactors.resize(nChains);
  }
  for (int c = 0; c < nChains; ++c) {
    if (chainResCounts[c] <= kMaxInt2Count) continue;
    std::printf("Molecule::makeMolecule - chain %d of %s has %d residues, only the first %d are kept\n",
                c + 1, filePath.c_str(), chainResCounts[c], kMaxInt2Count);
    int atoms = 0;
    // Coordinates are stored flat, without residue offsets, so the atoms of the kept residues are
    // summed from the dictionary to find where to cut.
    for (int r = 0; r < kMaxInt2Count; ++r) atoms += *dictionary_->n_atom->item2(chainResidues[c][r], 0);
    chainResCounts[c] = kMaxInt2Count;
    chainResidues[c].resize(kMaxInt2Count);
    chainResNumbers[c].resize(kMaxInt2Count);
    chainAtomCounts[c] = atoms;
    chainCoords[c].resize(3 * static_cast<size_t>(atoms));
    chainBfactors[c].resize(static_cast<size_t>(atoms));
  }
}

// Each polymer appends one item to each of the four files, with one byte per residue, so the same
// item and position refer to the same residue in all of them.
void Molecule::assignFiltProp() {
  for (int c = 0; c < nPolymers; ++c) {
    std::string seqFlt, iseq, iseqFlt, seType;
    for (int entry : chainResidues[c]) {
      char letter = dictionary_->code1->item1(entry, 0)[0];
      char kind = dictionary_->type->item1(entry, 0)[0];
      int atoms = *dictionary_->n_atom->item2(entry, 0);
      // 20 is the code for residues that are not looked up: those of a type other than 1, or with
      // the letter X.
      int code = 20;
      if (kind == 1 && letter != 'X') {
        // 'A' gives 0 and 'Y' 24; 'Z' gives 25 and is fatal, as is anything outside that range.
        int at = letter - 'A';
        if (at < 0 || at >= 25) {
          fatal("\nMolecule::assignFiltProp - seq error %d\n", at);
        }
        int decoded = aa_decode[at];
        if (decoded == 0) {
          fatal("\nMolecule::assignFiltProp - seq error* %d (%c)\n", decoded, letter);
        }
        // The table holds the code plus one, leaving 0 to mean no code; an entry of 5 gives code
        // 4.
        code = decoded - 1;
      }
      // Residues with fewer than 4 atoms, including SEQRES placeholders, are masked as X and 20 in
      // the filtered strings, while iseq keeps their real code.
      seqFlt += atoms < 4 ? 'X' : letter;
      iseq += static_cast<char>(code);
      iseqFlt += static_cast<char>(atoms < 4 ? 20 : code);
      seType += kind;
    }
    // The codes are raw bytes and may be zero, so the length is passed explicitly instead of
    // relying on a terminator.
    int n = static_cast<int>(seqFlt.size());
    prop(dbfile::kSeqFltEnp)->addItem(seqFlt.data(), n);
    prop(dbfile::kIseqEnp)->addItem(iseq.data(), n);
    prop(dbfile::kIseqFltEnp)->addItem(iseqFlt.data(), n);
    prop(dbfile::kSeTypeEnp)->addItem(seType.data(), n);
  }
}
