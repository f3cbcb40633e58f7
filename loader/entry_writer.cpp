// The entry layout of a structure database and the writer of one entry.
#include <cstring>
#include <string>
#include <unordered_map>
#include <vector>

#include "base/miscutil.h"
#include "db/files.h"
#include "loader/dictionary.h"
#include "loader/entry_layout.h"
#include "loader/molecule.h"

// Every file a database has, in creation order; disabled rows are never
// created.  Fields: name, load_in_memory, size, type, kind, enabled.
const PropertyListEntry createPropertiesList[] = {
    {dbfile::kCode3Mon, 1, 4, DT_CHAR, 0, 1},    {dbfile::kCode1Mon, 1, 1, DT_CHAR, 0, 1},
    {dbfile::kNBondMon, 1, 1, DT_INT2, 0, 1},    {dbfile::kBondMon, 1, 0, DT_INT2, 0, 1},
    {dbfile::kNAtomMon, 1, 1, DT_INT2, 0, 1},    {dbfile::kAtomMon, 1, 0, DT_CHAR, 0, 1},
    {dbfile::kPrevMon, 1, 1, DT_INT2, 0, 1},     {dbfile::kNextMon, 1, 1, DT_INT2, 0, 1},
    {dbfile::kTypeMon, 1, 1, DT_CHAR, 0, 1},     {dbfile::kIdCom, 1, 5, DT_CHAR, 0, 1},
    {dbfile::kFileCom, 1, 0, DT_CHAR, 0, 1},     {dbfile::kStatusCom, 1, 1, DT_CHAR, 0, 1},
    {dbfile::kTitleCom, 0, 0, DT_CHAR, 0, 1},    {dbfile::kCompndCom, 0, 0, DT_CHAR, 0, 1},
    {dbfile::kSourceCom, 0, 0, DT_CHAR, 0, 1},   {dbfile::kDateTexCom, 0, 0, DT_CHAR, 0, 1},
    {dbfile::kDateIntCom, 1, 1, DT_INT4, 0, 1},  {dbfile::kHeaderCom, 0, 0, DT_CHAR, 0, 1},
    {dbfile::kAuthCom, 0, 0, DT_CHAR, 0, 1},     {dbfile::kJrnlCom, 0, 0, DT_CHAR, 0, 1},
    {dbfile::kExpdtaCom, 1, 1, DT_CHAR, 0, 1},   {dbfile::kExpdtaTxtCom, 1, 0, DT_CHAR, 0, 1},
    {dbfile::kEcCom, 0, 0, DT_CHAR, 0, 1},       {dbfile::kSsbondCom, 1, 0, DT_CHAR, 0, 1},
    {dbfile::kSiteCom, 0, 0, DT_CHAR, 0, 1},     {dbfile::kNdbmapCom, 1, 0, DT_CHAR, 0, 1},
    {dbfile::kResCom, 1, 1, DT_FLOAT, 0, 1},     {dbfile::kNEnpCom, 1, 1, DT_INT2, 0, 1},
    {dbfile::kIEnpCom, 1, 1, DT_INT4, 0, 1},     {dbfile::kNEncCom, 1, 1, DT_INT2, 0, 1},
    {dbfile::kIEncCom, 1, 1, DT_INT4, 0, 1},     {dbfile::kReldatCom, 1, 1, DT_INT4, 0, 1},
    {dbfile::kObsIdsCom, 1, 0, DT_CHAR, 0, 1},   {dbfile::kObsCom, 1, 0, DT_INT4, 0, 1},
    {dbfile::kCurrentCom, 1, 0, DT_INT4, 0, 1},  {dbfile::kObsDatCom, 1, 1, DT_INT4, 0, 1},
    {dbfile::kSprIdsCom, 1, 0, DT_CHAR, 0, 1},   {dbfile::kSprCom, 1, 0, DT_INT4, 0, 1},
    {dbfile::kSprDatCom, 1, 1, DT_INT4, 0, 1},   {dbfile::kUnitcellCom, 0, 6, DT_FLOAT, 0, 1},
    {dbfile::kSpcgrpCom, 0, 0, DT_CHAR, 0, 1},   {dbfile::kZvalCom, 1, 1, DT_INT2, 0, 1},
    {dbfile::kRvalCom, 1, 1, DT_FLOAT, 0, 1},    {dbfile::kNameEnc, 1, 0, DT_CHAR, 0, 1},
    {dbfile::kIComEnc, 1, 1, DT_INT4, 0, 1},     {dbfile::kIEnpEnc, 1, 1, DT_INT4, 0, 1},
    {dbfile::kNSeEnc, 0, 1, DT_INT2, 0, 1},      {dbfile::kSeEnc, 0, 0, DT_INT2, 0, 1},
    {dbfile::kSenPdbEnc, 0, 0, DT_CHAR, 0, 1},   {dbfile::kNXyzEnc, 0, 1, DT_INT4, 0, 1},
    {dbfile::kXyzEnc, 0, 0, DT_FLOAT, 0, 1},     {dbfile::kBfacEnc, 0, 0, DT_FLOAT, 0, 1},
    {dbfile::kSeXyzEnc, 0, 0, DT_INT4, 0, 1},    {dbfile::kXyzSeEnc, 0, 0, DT_INT4, 0, 1},
    {dbfile::kNameEnp, 1, 0, DT_CHAR, 0, 1},     {dbfile::kIComEnp, 1, 1, DT_INT4, 0, 1},
    {dbfile::kIEncEnp, 1, 1, DT_INT4, 0, 1},     {dbfile::kTypeEnp, 1, 1, DT_CHAR, 0, 1},
    {dbfile::kMwEnp, 1, 1, DT_INT4, 0, 1},       {dbfile::kNSeEnp, 1, 1, DT_INT2, 0, 1},
    {dbfile::kAlphaCEnp, 1, 1, DT_FLOAT, 0, 1},  {dbfile::kBetaCEnp, 1, 1, DT_FLOAT, 0, 1},
    {dbfile::kAlphaNEnp, 1, 1, DT_INT2, 0, 1},   {dbfile::kBetaNEnp, 1, 1, DT_INT2, 0, 1},
    {dbfile::kSsSegEnp, 0, 0, DT_CHAR, 0, 1},    {dbfile::kSeqEnp, 1, 0, DT_CHAR, 0, 1},
    {dbfile::kSeqFltEnp, 1, 0, DT_CHAR, 0, 1},   {dbfile::kIseqEnp, 1, 0, DT_CHAR, 0, 1},
    {dbfile::kIseqFltEnp, 1, 0, DT_CHAR, 0, 1},  {dbfile::kCAEnp, 0, 0, DT_FLOAT, 0, 1},
    {dbfile::kKSEnp, 1, 0, DT_CHAR, 0, 0},       {dbfile::kFdsEnp, 0, 1, DT_FLOAT, 0, 0},
    {dbfile::kChi1Enp, 0, 6, DT_FLOAT, 0, 0},    {dbfile::kChi1Com, 1, 1, DT_FLOAT, 0, 0},
    {dbfile::kFdsCom, 1, 1, DT_FLOAT, 0, 0},     {dbfile::kSeTypeEnp, 0, 0, DT_CHAR, 0, 1},
    {dbfile::kExpEnp, 1, 0, DT_FLOAT, 0, 0},     {dbfile::kExpFltEnp, 1, 0, DT_FLOAT, 0, 0},
    {dbfile::kPolEnp, 1, 0, DT_FLOAT, 0, 0},     {dbfile::kPolFltEnp, 1, 0, DT_FLOAT, 0, 0},
    {dbfile::kBfacFltEnp, 1, 0, DT_FLOAT, 0, 0}, {dbfile::kExp1bEnp, 1, 0, DT_CHAR, 0, 0},
    {dbfile::kPol1bEnp, 1, 0, DT_CHAR, 0, 0},    {dbfile::kBfac1bEnp, 1, 0, DT_CHAR, 0, 0},
    {dbfile::kSexp1bEnp, 1, 0, DT_CHAR, 0, 0},   {dbfile::kSpol1bEnp, 1, 0, DT_CHAR, 0, 0},
    {dbfile::kShyd1bEnp, 1, 0, DT_CHAR, 0, 0},   {dbfile::kSvol1bEnp, 1, 0, DT_CHAR, 0, 0},
    {dbfile::kSiso1bEnp, 1, 0, DT_CHAR, 0, 0},   {dbfile::kExpPp6, 1, 120, DT_INT4, 0, 0},
    {dbfile::kPolPp6, 1, 120, DT_INT4, 0, 0},    {dbfile::kBfacPp6, 1, 120, DT_INT4, 0, 0},
    {dbfile::kExpPp8, 1, 160, DT_INT4, 0, 0},    {dbfile::kPolPp8, 1, 160, DT_INT4, 0, 0},
    {dbfile::kBfacPp8, 1, 160, DT_INT4, 0, 0},   {dbfile::kKsPp3, 1, 60, DT_INT4, 0, 1},
    {dbfile::kProp8Ave, 1, 160, DT_CHAR, 0, 0},  {dbfile::kProp8Sts, 1, 56, DT_FLOAT, 0, 0},
    {dbfile::kLockPidMisc, 1, 1, DT_INT4, 0, 1}, {nullptr, 0, 0, DT_CHAR, 0, 0},
};

// A const array at namespace scope has internal linkage in C++, so this extern declaration is what
// lets other source files link to the table. The list ends with a null pointer, which a loop over
// it must test for. It names each property that writeDB appends to, and also kSeqFltEnp, kIseqEnp,
// kIseqFltEnp and kSeTypeEnp, which writeDB does not fill.
extern const char* const kMoleculeFiles[];
const char* const kMoleculeFiles[] = {dbfile::kUnitcellCom,
                                      dbfile::kSpcgrpCom,
                                      dbfile::kReldatCom,
                                      dbfile::kZvalCom,
                                      dbfile::kRvalCom,
                                      dbfile::kCurrentCom,
                                      dbfile::kObsCom,
                                      dbfile::kObsDatCom,
                                      dbfile::kObsIdsCom,
                                      dbfile::kSprCom,
                                      dbfile::kSprDatCom,
                                      dbfile::kSprIdsCom,
                                      dbfile::kNXyzEnc,
                                      dbfile::kXyzEnc,
                                      dbfile::kIdCom,
                                      dbfile::kFileCom,
                                      dbfile::kDateTexCom,
                                      dbfile::kDateIntCom,
                                      dbfile::kTitleCom,
                                      dbfile::kCompndCom,
                                      dbfile::kSourceCom,
                                      dbfile::kHeaderCom,
                                      dbfile::kAuthCom,
                                      dbfile::kJrnlCom,
                                      dbfile::kSiteCom,
                                      dbfile::kSsbondCom,
                                      dbfile::kNdbmapCom,
                                      dbfile::kNSeEnc,
                                      dbfile::kSeEnc,
                                      dbfile::kIComEnc,
                                      dbfile::kIEnpEnc,
                                      dbfile::kNSeEnp,
                                      dbfile::kIComEnp,
                                      dbfile::kIEncEnp,
                                      dbfile::kIEnpCom,
                                      dbfile::kIEncCom,
                                      dbfile::kNEncCom,
                                      dbfile::kNEnpCom,
                                      dbfile::kBfacEnc,
                                      dbfile::kNameEnc,
                                      dbfile::kNameEnp,
                                      dbfile::kSeqEnp,
                                      dbfile::kSeXyzEnc,
                                      dbfile::kXyzSeEnc,
                                      dbfile::kSenPdbEnc,
                                      dbfile::kResCom,
                                      dbfile::kExpdtaCom,
                                      dbfile::kExpdtaTxtCom,
                                      dbfile::kSeqFltEnp,
                                      dbfile::kIseqEnp,
                                      dbfile::kIseqFltEnp,
                                      dbfile::kSeTypeEnp,
                                      nullptr};

namespace {

// The text with its blank runs collapsed and trimmed.
std::string compressed(const std::string& text) {
  // Both helpers take the address of the pointer and so may replace the buffer. Whichever buffer
  // is left belongs to this function, and it is copied into the result before delete[] releases
  // it.
  char* buffer = nullptr;
  setText(&buffer, text.c_str());
  compressText(&buffer);
  std::string out(buffer);
  delete[] buffer;
  return out;
}

// Each id followed by the separator byte 1; the empty text for no ids.
std::string packed(const std::vector<std::string>& ids) {
  // The separator also follows the last id, so the number of 1 bytes equals the number of ids. The
  // ids 1ABC and 2XYZ give ten bytes: four characters, a 1, four characters, a 1.
  std::string out;
  for (const std::string& id : ids) {
    out += id;
    out += '\x01';
  }
  return out;
}

}  // namespace

// Appends the molecule as one entry, property by property. Each per-entry file gets one item, each
// per-chain file nChains items and each per-polymer file nPolymers items, so one item number means
// the same entry, chain or polymer across the files of its group. Skipping an append for a missing
// value would shift all later entries in that file, which is why defaults are written instead.
// Polymers must be the first nPolymers chains, because the same index c serves both groups.
void Molecule::writeDB() {
  if (!db_->testFile(dbfile::kIdCom)) fatal("Molecule::writeDB - db->testFile error");

  prop(dbfile::kUnitcellCom)->addItem(unitCell);
  // The cell is cleared only after it has been added, and zValue and rValue below follow the same
  // pattern with -1 and 0. No other field is reset in this method.
  for (float& v : unitCell) v = 0.0f;
  prop(dbfile::kSpcgrpCom)->addItem(compressed(spcgrpText).c_str());
  prop(dbfile::kReldatCom)->addItem(relDay);
  prop(dbfile::kZvalCom)->addItem(zValue);
  zValue = -1;
  prop(dbfile::kRvalCom)->addItem(rValue);
  rValue = 0.0f;

  // The three files that take this value get a one-element item of -1 whatever the molecule holds.
  // The related ids are stored beside them as packed text.
  const int none = -1;
  prop(dbfile::kCurrentCom)->addItem(&none, 1);
  prop(dbfile::kObsCom)->addItem(&none, 1);
  prop(dbfile::kObsDatCom)->addItem(obsDay);
  prop(dbfile::kObsIdsCom)->addItem(packed(obsIds).c_str());
  prop(dbfile::kSprCom)->addItem(&none, 1);
  prop(dbfile::kSprDatCom)->addItem(sprDay);
  prop(dbfile::kSprIdsCom)->addItem(packed(sprIds).c_str());

  for (int c = 0; c < nChains; ++c) prop(dbfile::kNXyzEnc)->addItem(chainAtomCounts[c]);
  // Coordinates are three floats per atom, so a chain of 120 atoms adds an item of 360 values.
  // chainCoords[c] must hold at least that many.
  for (int c = 0; c < nChains; ++c)
    prop(dbfile::kXyzEnc)->addItem(chainCoords[c].data(), 3 * chainAtomCounts[c]);

  prop(dbfile::kIdCom)->addItem(entryId);
  prop(dbfile::kFileCom)->addItem(filePath.c_str());
  prop(dbfile::kDateTexCom)->addItem(depDateText);
  prop(dbfile::kDateIntCom)->addItem(depDay);
  prop(dbfile::kTitleCom)->addItem(compressed(titleText).c_str());
  prop(dbfile::kCompndCom)->addItem(compressed(compndText).c_str());
  prop(dbfile::kSourceCom)->addItem(compressed(sourceText).c_str());
  // The header goes in as it stands, as do the site and disulfide texts below, so their blank runs
  // survive. The neighbouring free texts pass through compressed() first.
  prop(dbfile::kHeaderCom)->addItem(headerText.c_str());
  prop(dbfile::kAuthCom)->addItem(compressed(authorText).c_str());
  prop(dbfile::kJrnlCom)->addItem(compressed(jrnlText).c_str());
  prop(dbfile::kSiteCom)->addItem(siteText.c_str());
  prop(dbfile::kSsbondCom)->addItem(ssbondText.c_str());
  prop(dbfile::kNdbmapCom)->addItem(compressed(ndbText).c_str());

  Property* nSeEnp = prop(dbfile::kNSeEnp);
  Property* nSeEnc = prop(dbfile::kNSeEnc);
  // These counts are the item numbers that the first polymer, the first chain and the entry itself
  // are about to receive, so they must be read before the matching appends below. With 10 entries,
  // 25 chains and 14 polymers already stored, they are 14 for firstPolymer, 25 for firstChain and
  // 10 for entry.
  const int firstPolymer = nSeEnp->count;
  const int firstChain = nSeEnc->count;
  const int entry = prop(dbfile::kNEnpCom)->count;

  for (int c = 0; c < nChains; ++c) nSeEnc->addItem(static_cast<short>(chainResCounts[c]));
  for (int c = 0; c < nChains; ++c) {
    // The residue list holds dictionary entry numbers, copied to short because the file stores
    // 16-bit items. Connectivity::search refuses to add an entry once kMaxInt2Count exist, so the
    // numbers it returns fit.
    std::vector<short> residues(chainResidues[c].begin(), chainResidues[c].end());
    prop(dbfile::kSeEnc)->addItem(residues.data(), static_cast<int>(residues.size()));
  }
  for (int c = 0; c < nChains; ++c) prop(dbfile::kIComEnc)->addItem(entry);
  // Chains and polymers point at each other: this loop stores the polymer of each chain, or -1 for
  // a chain that is not a polymer, and kIEncEnp below stores the way back. Continuing the example
  // with 4 chains, 2 of them polymers, the chains get 14, 15, -1, -1 and the polymers get 25 and
  // 26.
  for (int c = 0; c < nChains; ++c)
    prop(dbfile::kIEnpEnc)->addItem(c < nPolymers ? firstPolymer + c : -1);

  for (int c = 0; c < nPolymers; ++c) nSeEnp->addItem(static_cast<short>(chainResCounts[c]));
  for (int c = 0; c < nPolymers; ++c) prop(dbfile::kIComEnp)->addItem(entry);
  for (int c = 0; c < nPolymers; ++c) prop(dbfile::kIEncEnp)->addItem(firstChain + c);

  // By now the chain and polymer items have been appended, so these two values lie one past the
  // entry's last item. Subtracting the counts stored next gives the first: in the example 16 - 2 =
  // 14 for polymers and 29 - 4 = 25 for chains. Moving these lines above the appends would break
  // that arithmetic.
  prop(dbfile::kIEnpCom)->addItem(nSeEnp->count);
  prop(dbfile::kIEncCom)->addItem(nSeEnc->count);
  prop(dbfile::kNEncCom)->addItem(static_cast<short>(nChains));
  prop(dbfile::kNEnpCom)->addItem(static_cast<short>(nPolymers));

  for (int c = 0; c < nChains; ++c)
    prop(dbfile::kBfacEnc)->addItem(chainBfactors[c].data(), chainAtomCounts[c]);

  // prefixes[t]: how many names given so far begin with t.  Entries with
  // thousands of waters would otherwise compare every name with all earlier
  // ones.
  std::unordered_map<std::string, int> prefixes;
  // Builds each chain's name, then its sequence if it is a polymer, its atom index and its residue
  // numbers. The order of chains matters, since a name depends on the names given before it.
  for (int c = 0; c < nChains; ++c) {
    std::string name(entryId);
    if (c < nPolymers) {
      name += ':';
      // A blank id is written "_"; a longer mmCIF id is kept whole.
      name += chainIds[c] == " " ? std::string("_") : chainIds[c];
    } else {
      // A chain that is not a polymer is named after its first residue, for example 1ABC:HOH, so
      // it must have at least one residue.
      name += ':';
      name += dictionary_->code3->item1(chainResidues[c][0], 0);
    }
    // The lookup uses the name before any suffix and counts earlier names that start with it.
    // Three waters become 1ABC:HOH, 1ABC:HOH:1 and 1ABC:HOH:2. A longer name counts too: if chain
    // AB came first, chain A becomes 1ABC:A:1 although no equal name exists.
    auto found = prefixes.find(name);
    int d = found == prefixes.end() ? 0 : found->second;
    if (d != 0) name += ":" + std::to_string(d);
    // The final name, suffix included, is recorded under each of its prefixes, which keeps the
    // lookup above to a single map access.
    for (size_t n = 1; n <= name.size(); ++n) ++prefixes[name.substr(0, n)];

    prop(dbfile::kNameEnc)->addItem(name.c_str());
    if (c < nPolymers) {
      prop(dbfile::kNameEnp)->addItem(name.c_str());
      std::string seq;
      // One letter per residue, so positions in the sequence match those in chainResidues. Only
      // the first character is read because the code1 item is a single char. Residue names the
      // dictionary does not classify contribute X.
      for (int r : chainResidues[c]) seq += dictionary_->code1->item1(r, 0)[0];
      prop(dbfile::kSeqEnp)->addItem(seq.c_str());
    }

    // Two opposite maps, both numbered from 0 within the chain: the first atom of each residue,
    // and the residue of each atom. Residues of 5, 8 and 4 atoms give 0, 5, 13 plus the closing
    // 17, and five 0s, eight 1s and four 2s. This relies on the coordinates being stored residue
    // by residue.
    std::vector<int> firstAtoms, atomResidues;
    int atoms = 0;
    for (int r = 0; r < chainResCounts[c]; ++r) {
      firstAtoms.push_back(atoms);
      int n = *dictionary_->n_atom->item2(chainResidues[c][r], 0);
      for (int k = 0; k < n; ++k) atomResidues.push_back(r);
      atoms += n;
    }
    // The closing value lets the atoms of residue r be read as firstAtoms[r] up to but not
    // including firstAtoms[r + 1], with no special case for the last residue.
    firstAtoms.push_back(chainAtomCounts[c]);
    prop(dbfile::kSeXyzEnc)->addItem(firstAtoms.data(), static_cast<int>(firstAtoms.size()));
    prop(dbfile::kXyzSeEnc)->addItem(atomResidues.data(), static_cast<int>(atomResidues.size()));

    // Residue numbers are kept as text, which can carry a PDB insertion code such as 27A. Each is
    // followed by the byte 1, the same layout that packed() produces.
    std::string numbers;
    for (const std::string& number : chainResNumbers[c]) {
      numbers += number;
      numbers += '\x01';
    }
    prop(dbfile::kSenPdbEnc)->addItem(numbers.c_str());
  }

  prop(dbfile::kResCom)->addItem(resolution);
  prop(dbfile::kExpdtaCom)->addItem(expdtaCode);
  // An entry with no experiment text is recorded as X-ray diffraction. The test looks at the raw
  // text, so one made only of blanks does not get this default. The temporary string from
  // compressed() lives until the whole statement ends, so its pointer stays valid during addItem.
  prop(dbfile::kExpdtaTxtCom)
      ->addItem(expdtaText.empty() ? "X-RAY DIFFRACTION" : compressed(expdtaText).c_str());
}
