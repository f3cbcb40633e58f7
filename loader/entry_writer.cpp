// The entry layout of a structure database and the writer of one entry.
#include <cstring>
#include <string>
#include <unordered_map>
#include <vector>

#include "base/miscutil.h"
#include "loader/dictionary.h"
#include "loader/entry_layout.h"
#include "loader/molecule.h"

// Every file a database has, in creation order; disabled rows are never
// created.  Fields: name, load_in_memory, size, type, kind, enabled.
const PropertyListEntry createPropertiesList[] = {
    {"code3.mon", 1, 4, DT_CHAR, 0, 1},
    {"code1.mon", 1, 1, DT_CHAR, 0, 1},
    {"n_bond.mon", 1, 1, DT_INT2, 0, 1},
    {"bond.mon", 1, 0, DT_INT2, 0, 1},
    {"n_atom.mon", 1, 1, DT_INT2, 0, 1},
    {"atom.mon", 1, 0, DT_CHAR, 0, 1},
    {"prev.mon", 1, 1, DT_INT2, 0, 1},
    {"next.mon", 1, 1, DT_INT2, 0, 1},
    {"type.mon", 1, 1, DT_CHAR, 0, 1},
    {"id.com", 1, 5, DT_CHAR, 0, 1},
    {"file.com", 1, 0, DT_CHAR, 0, 1},
    {"status.com", 1, 1, DT_CHAR, 0, 1},
    {"title.com", 0, 0, DT_CHAR, 0, 1},
    {"compnd.com", 0, 0, DT_CHAR, 0, 1},
    {"source.com", 0, 0, DT_CHAR, 0, 1},
    {"date_tex.com", 0, 0, DT_CHAR, 0, 1},
    {"date_int.com", 1, 1, DT_INT4, 0, 1},
    {"header.com", 0, 0, DT_CHAR, 0, 1},
    {"auth.com", 0, 0, DT_CHAR, 0, 1},
    {"jrnl.com", 0, 0, DT_CHAR, 0, 1},
    {"expdta.com", 1, 1, DT_CHAR, 0, 1},
    {"expdta_txt.com", 1, 0, DT_CHAR, 0, 1},
    {"ec.com", 0, 0, DT_CHAR, 0, 1},
    {"ssbond.com", 1, 0, DT_CHAR, 0, 1},
    {"site.com", 0, 0, DT_CHAR, 0, 1},
    {"ndbmap.com", 1, 0, DT_CHAR, 0, 1},
    {"res.com", 1, 1, DT_FLOAT, 0, 1},
    {"n_enp.com", 1, 1, DT_INT2, 0, 1},
    {"i_enp.com", 1, 1, DT_INT4, 0, 1},
    {"n_enc.com", 1, 1, DT_INT2, 0, 1},
    {"i_enc.com", 1, 1, DT_INT4, 0, 1},
    {"reldat.com", 1, 1, DT_INT4, 0, 1},
    {"obs_ids.com", 1, 0, DT_CHAR, 0, 1},
    {"obs.com", 1, 0, DT_INT4, 0, 1},
    {"current.com", 1, 0, DT_INT4, 0, 1},
    {"obs_dat.com", 1, 1, DT_INT4, 0, 1},
    {"spr_ids.com", 1, 0, DT_CHAR, 0, 1},
    {"spr.com", 1, 0, DT_INT4, 0, 1},
    {"spr_dat.com", 1, 1, DT_INT4, 0, 1},
    {"unitcell.com", 0, 6, DT_FLOAT, 0, 1},
    {"spcgrp.com", 0, 0, DT_CHAR, 0, 1},
    {"zval.com", 1, 1, DT_INT2, 0, 1},
    {"rval.com", 1, 1, DT_FLOAT, 0, 1},
    {"name.enc", 1, 0, DT_CHAR, 0, 1},
    {"i_com.enc", 1, 1, DT_INT4, 0, 1},
    {"i_enp.enc", 1, 1, DT_INT4, 0, 1},
    {"n_se.enc", 0, 1, DT_INT2, 0, 1},
    {"se.enc", 0, 0, DT_INT2, 0, 1},
    {"sen_pdb.enc", 0, 0, DT_CHAR, 0, 1},
    {"n_xyz.enc", 0, 1, DT_INT4, 0, 1},
    {"xyz.enc", 0, 0, DT_FLOAT, 0, 1},
    {"bfac.enc", 0, 0, DT_FLOAT, 0, 1},
    {"se_xyz.enc", 0, 0, DT_INT4, 0, 1},
    {"xyz_se.enc", 0, 0, DT_INT4, 0, 1},
    {"name.enp", 1, 0, DT_CHAR, 0, 1},
    {"i_com.enp", 1, 1, DT_INT4, 0, 1},
    {"i_enc.enp", 1, 1, DT_INT4, 0, 1},
    {"type.enp", 1, 1, DT_CHAR, 0, 1},
    {"mw.enp", 1, 1, DT_INT4, 0, 1},
    {"n_se.enp", 1, 1, DT_INT2, 0, 1},
    {"alpha_c.enp", 1, 1, DT_FLOAT, 0, 1},
    {"beta_c.enp", 1, 1, DT_FLOAT, 0, 1},
    {"alpha_n.enp", 1, 1, DT_INT2, 0, 1},
    {"beta_n.enp", 1, 1, DT_INT2, 0, 1},
    {"ss_seg.enp", 0, 0, DT_CHAR, 0, 1},
    {"seq.enp", 1, 0, DT_CHAR, 0, 1},
    {"seq_flt.enp", 1, 0, DT_CHAR, 0, 1},
    {"iseq.enp", 1, 0, DT_CHAR, 0, 1},
    {"iseq_flt.enp", 1, 0, DT_CHAR, 0, 1},
    {"c_a.enp", 0, 0, DT_FLOAT, 0, 1},
    {"k_s.enp", 1, 0, DT_CHAR, 0, 0},
    {"fds.enp", 0, 1, DT_FLOAT, 0, 0},
    {"chi1.enp", 0, 6, DT_FLOAT, 0, 0},
    {"chi1.com", 1, 1, DT_FLOAT, 0, 0},
    {"fds.com", 1, 1, DT_FLOAT, 0, 0},
    {"se_type.enp", 0, 0, DT_CHAR, 0, 1},
    {"exp.enp", 1, 0, DT_FLOAT, 0, 0},
    {"exp_flt.enp", 1, 0, DT_FLOAT, 0, 0},
    {"pol.enp", 1, 0, DT_FLOAT, 0, 0},
    {"pol_flt.enp", 1, 0, DT_FLOAT, 0, 0},
    {"bfac_flt.enp", 1, 0, DT_FLOAT, 0, 0},
    {"exp_1b.enp", 1, 0, DT_CHAR, 0, 0},
    {"pol_1b.enp", 1, 0, DT_CHAR, 0, 0},
    {"bfac_1b.enp", 1, 0, DT_CHAR, 0, 0},
    {"sexp_1b.enp", 1, 0, DT_CHAR, 0, 0},
    {"spol_1b.enp", 1, 0, DT_CHAR, 0, 0},
    {"shyd_1b.enp", 1, 0, DT_CHAR, 0, 0},
    {"svol_1b.enp", 1, 0, DT_CHAR, 0, 0},
    {"siso_1b.enp", 1, 0, DT_CHAR, 0, 0},
    {"exp.pp6", 1, 120, DT_INT4, 0, 0},
    {"pol.pp6", 1, 120, DT_INT4, 0, 0},
    {"bfac.pp6", 1, 120, DT_INT4, 0, 0},
    {"exp.pp8", 1, 160, DT_INT4, 0, 0},
    {"pol.pp8", 1, 160, DT_INT4, 0, 0},
    {"bfac.pp8", 1, 160, DT_INT4, 0, 0},
    {"ks.pp3", 1, 60, DT_INT4, 0, 1},
    {"prop8.ave", 1, 160, DT_CHAR, 0, 0},
    {"prop8.sts", 1, 56, DT_FLOAT, 0, 0},
    {"lock_pid.misc", 1, 1, DT_INT4, 0, 1},
    {nullptr, 0, 0, DT_CHAR, 0, 0},
};

extern const char* const kMoleculeFiles[];
const char* const kMoleculeFiles[] = {
    "unitcell.com", "spcgrp.com",   "reldat.com",  "zval.com",     "rval.com",
    "current.com",  "obs.com",      "obs_dat.com", "obs_ids.com",  "spr.com",
    "spr_dat.com",  "spr_ids.com",  "n_xyz.enc",   "xyz.enc",      "id.com",
    "file.com",     "date_tex.com", "date_int.com", "title.com",   "compnd.com",
    "source.com",   "header.com",   "auth.com",    "jrnl.com",     "site.com",
    "ssbond.com",   "ndbmap.com",   "n_se.enc",    "se.enc",       "i_com.enc",
    "i_enp.enc",    "n_se.enp",     "i_com.enp",   "i_enc.enp",    "i_enp.com",
    "i_enc.com",    "n_enc.com",    "n_enp.com",   "bfac.enc",     "name.enc",
    "name.enp",     "seq.enp",      "se_xyz.enc",  "xyz_se.enc",   "sen_pdb.enc",
    "res.com",      "expdta.com",   "expdta_txt.com", "seq_flt.enp", "iseq.enp",
    "iseq_flt.enp", "se_type.enp",  nullptr};

namespace {

// The text with its blank runs collapsed and trimmed.
std::string compressed(const std::string& text) {
  char* buffer = nullptr;
  setText(&buffer, text.c_str());
  compressText(&buffer);
  std::string out(buffer);
  delete[] buffer;
  return out;
}

// Each id followed by the separator byte 1; the empty text for no ids.
std::string packed(const std::vector<std::string>& ids) {
  std::string out;
  for (const std::string& id : ids) {
    out += id;
    out += '\x01';
  }
  return out;
}

}  // namespace

void Molecule::writeDB() {
  if (!db_->testFile("id.com")) fatal("Molecule::writeDB - db->testFile error");

  prop("unitcell.com")->addItem(unitCell);
  for (float& v : unitCell) v = 0.0f;
  prop("spcgrp.com")->addItem(compressed(spcgrpText).c_str());
  prop("reldat.com")->addItem(relDay);
  prop("zval.com")->addItem(zValue);
  zValue = -1;
  prop("rval.com")->addItem(rValue);
  rValue = 0.0f;

  const int none = -1;
  prop("current.com")->addItem(&none, 1);
  prop("obs.com")->addItem(&none, 1);
  prop("obs_dat.com")->addItem(obsDay);
  prop("obs_ids.com")->addItem(packed(obsIds).c_str());
  prop("spr.com")->addItem(&none, 1);
  prop("spr_dat.com")->addItem(sprDay);
  prop("spr_ids.com")->addItem(packed(sprIds).c_str());

  for (int c = 0; c < nChains; ++c) prop("n_xyz.enc")->addItem(chainAtomCounts[c]);
  for (int c = 0; c < nChains; ++c)
    prop("xyz.enc")->addItem(chainCoords[c].data(), 3 * chainAtomCounts[c]);

  prop("id.com")->addItem(entryId);
  prop("file.com")->addItem(filePath.c_str());
  prop("date_tex.com")->addItem(depDateText);
  prop("date_int.com")->addItem(depDay);
  prop("title.com")->addItem(compressed(titleText).c_str());
  prop("compnd.com")->addItem(compressed(compndText).c_str());
  prop("source.com")->addItem(compressed(sourceText).c_str());
  prop("header.com")->addItem(headerText.c_str());
  prop("auth.com")->addItem(compressed(authorText).c_str());
  prop("jrnl.com")->addItem(compressed(jrnlText).c_str());
  prop("site.com")->addItem(siteText.c_str());
  prop("ssbond.com")->addItem(ssbondText.c_str());
  prop("ndbmap.com")->addItem(compressed(ndbText).c_str());

  Property* nSeEnp = prop("n_se.enp");
  Property* nSeEnc = prop("n_se.enc");
  const int firstPolymer = nSeEnp->count;
  const int firstChain = nSeEnc->count;
  const int entry = prop("n_enp.com")->count;

  for (int c = 0; c < nChains; ++c) nSeEnc->addItem(static_cast<short>(chainResCounts[c]));
  for (int c = 0; c < nChains; ++c) {
    std::vector<short> residues(chainResidues[c].begin(), chainResidues[c].end());
    prop("se.enc")->addItem(residues.data(), static_cast<int>(residues.size()));
  }
  for (int c = 0; c < nChains; ++c) prop("i_com.enc")->addItem(entry);
  for (int c = 0; c < nChains; ++c) prop("i_enp.enc")->addItem(c < nPolymers ? firstPolymer + c : -1);

  for (int c = 0; c < nPolymers; ++c) nSeEnp->addItem(static_cast<short>(chainResCounts[c]));
  for (int c = 0; c < nPolymers; ++c) prop("i_com.enp")->addItem(entry);
  for (int c = 0; c < nPolymers; ++c) prop("i_enc.enp")->addItem(firstChain + c);

  prop("i_enp.com")->addItem(nSeEnp->count);
  prop("i_enc.com")->addItem(nSeEnc->count);
  prop("n_enc.com")->addItem(static_cast<short>(nChains));
  prop("n_enp.com")->addItem(static_cast<short>(nPolymers));

  for (int c = 0; c < nChains; ++c)
    prop("bfac.enc")->addItem(chainBfactors[c].data(), chainAtomCounts[c]);

  // prefixes[t]: how many names given so far begin with t.  Entries with
  // thousands of waters would otherwise compare every name with all earlier
  // ones.
  std::unordered_map<std::string, int> prefixes;
  for (int c = 0; c < nChains; ++c) {
    std::string name(entryId);
    if (c < nPolymers) {
      name += ':';
      // A blank id is written "_"; a longer mmCIF id is kept whole.
      name += chainIds[c] == " " ? std::string("_") : chainIds[c];
    } else {
      name += ':';
      name += dictionary_->code3->item1(chainResidues[c][0], 0);
    }
    auto found = prefixes.find(name);
    int d = found == prefixes.end() ? 0 : found->second;
    if (d != 0) name += ":" + std::to_string(d);
    for (size_t n = 1; n <= name.size(); ++n) ++prefixes[name.substr(0, n)];

    prop("name.enc")->addItem(name.c_str());
    if (c < nPolymers) {
      prop("name.enp")->addItem(name.c_str());
      std::string seq;
      for (int r : chainResidues[c]) seq += dictionary_->code1->item1(r, 0)[0];
      prop("seq.enp")->addItem(seq.c_str());
    }

    std::vector<int> firstAtoms, atomResidues;
    int atoms = 0;
    for (int r = 0; r < chainResCounts[c]; ++r) {
      firstAtoms.push_back(atoms);
      int n = *dictionary_->n_atom->item2(chainResidues[c][r], 0);
      for (int k = 0; k < n; ++k) atomResidues.push_back(r);
      atoms += n;
    }
    firstAtoms.push_back(chainAtomCounts[c]);
    prop("se_xyz.enc")->addItem(firstAtoms.data(), static_cast<int>(firstAtoms.size()));
    prop("xyz_se.enc")->addItem(atomResidues.data(), static_cast<int>(atomResidues.size()));

    std::string numbers;
    for (const std::string& number : chainResNumbers[c]) {
      numbers += number;
      numbers += '\x01';
    }
    prop("sen_pdb.enc")->addItem(numbers.c_str());
  }

  prop("res.com")->addItem(resolution);
  prop("expdta.com")->addItem(expdtaCode);
  prop("expdta_txt.com")
      ->addItem(expdtaText.empty() ? "X-RAY DIFFRACTION" : compressed(expdtaText).c_str());
}
