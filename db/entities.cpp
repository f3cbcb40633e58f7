// The residue dictionary accessor and the working set of chain entities.
#include "db/entities.h"

#include <cstring>
#include <memory>
#include <string>

#include "base/miscutil.h"
#include "db/database.h"
#include "db/files.h"
#include "db/property.h"

// Both defaults stay null until DB::setDefault fills them, which each DB construction does.
DB* Monomers::db_default = nullptr;
DB* Entities::db_default = nullptr;

namespace {

// Dictionary files, one item per monomer row.
constexpr const char* kCode3Mon = dbfile::kCode3Mon;
constexpr const char* kCode1Mon = dbfile::kCode1Mon;
constexpr const char* kNBondMon = dbfile::kNBondMon;
constexpr const char* kBondMon = dbfile::kBondMon;
constexpr const char* kNAtomMon = dbfile::kNAtomMon;
constexpr const char* kAtomMon = dbfile::kAtomMon;
constexpr const char* kPrevMon = dbfile::kPrevMon;
constexpr const char* kNextMon = dbfile::kNextMon;
constexpr const char* kTypeMon = dbfile::kTypeMon;
// Compound, chain and polymer files.
constexpr const char* kIdCom = dbfile::kIdCom;
constexpr const char* kNEncCom = dbfile::kNEncCom;
constexpr const char* kIEncCom = dbfile::kIEncCom;
constexpr const char* kIComEnc = dbfile::kIComEnc;
constexpr const char* kIEnpEnc = dbfile::kIEnpEnc;
constexpr const char* kIEncEnp = dbfile::kIEncEnp;
constexpr const char* kNameEnc = dbfile::kNameEnc;
constexpr const char* kNameEnp = dbfile::kNameEnp;
constexpr const char* kNSeEnc = dbfile::kNSeEnc;
constexpr const char* kSeEnc = dbfile::kSeEnc;
constexpr const char* kSenPdbEnc = dbfile::kSenPdbEnc;
constexpr const char* kNXyzEnc = dbfile::kNXyzEnc;
constexpr const char* kXyzEnc = dbfile::kXyzEnc;
constexpr const char* kBfacEnc = dbfile::kBfacEnc;
constexpr const char* kSeXyzEnc = dbfile::kSeXyzEnc;
constexpr const char* kXyzSeEnc = dbfile::kXyzSeEnc;
constexpr const char* kSeqEnp = dbfile::kSeqEnp;
constexpr const char* kKsEnp = dbfile::kKSEnp;
constexpr const char* kExpEnp = dbfile::kExpEnp;
constexpr const char* kPolEnp = dbfile::kPolEnp;
constexpr const char* kBfacFltEnp = dbfile::kBfacFltEnp;
constexpr const char* kCaEnp = dbfile::kCAEnp;
constexpr const char* kSeTypeEnp = dbfile::kSeTypeEnp;

constexpr const char* kMsgCompoundNotFound = "Compound %s is not found\n";
constexpr const char* kMsgEntityNotFound = "Entity %s is not found\n";
// Our own: a slot or residue outside the set, which would read out of bounds.
constexpr const char* kMsgSlotRange = "%s - slot %d out of range (count %d)\n";
constexpr const char* kMsgResidueRange = "%s - residue %d out of range in %s (%d residues)\n";

// Passed as the second Property constructor argument where single items are read; the searches by
// name pass 1 instead.
constexpr int kOnDisk = 0;

// A text item as a string, stopping at its zero or at the item's end.
std::string text_item(Property& p, int i) {
  // The last argument 0 borrows the item, so nothing is freed here; owned_item passes 1 and takes
  // over the array.
  int n = 0;
  const char* t = p.item1n(i, n, 0);
  if (!t || n <= 0) return std::string();
  return std::string(t, strnlen(t, static_cast<size_t>(n)));
}

}  // namespace

// ---------------------------------------------------------------- Monomers

Monomers::Monomers(DB* db) : db(db), count(0) {
  code3_ = std::make_unique<Property>(kCode3Mon, db);
  id_ = std::make_unique<Property>(kIdCom, db);
  count = code3_->count;
  // Registers this dictionary on the database, so that an Entities set built later on the same
  // database shares it instead of making another.
  db->monomers = this;
}

Monomers::~Monomers() {
  code3_.reset();
  code1_.reset();
  n_bond_.reset();
  bond_.reset();
  n_atom_.reset();
  atom_.reset();
  prev_.reset();
  next_.reset();
  type_.reset();
  id_.reset();
  // Another Monomers may have registered itself on the database since, and its registration must
  // survive this destruction.
  if (db && db->monomers == this) db->monomers = nullptr;
}

// Opens a dictionary file on first use and keeps it open until the destructor, so a caller pays
// only for the files it touches.
Property& Monomers::prop(std::unique_ptr<Property>& p, const char* name) {
  if (!p) p = std::make_unique<Property>(name, db);
  return *p;
}

char* Monomers::code3(int m) { return prop(code3_, kCode3Mon).item1(m, 0); }

int Monomers::code1(int m) {
  // The cast keeps codes above 127 positive where char is signed: byte 200 is returned as 200, not
  // -56.
  return static_cast<unsigned char>(prop(code1_, kCode1Mon).item1(m, 0)[0]);
}

int Monomers::nAtom(int m) {
  return static_cast<unsigned short>(prop(n_atom_, kNAtomMon).item2(m, 0)[0]);
}

char* Monomers::atoms(int m) { return prop(atom_, kAtomMon).item1(m, 0); }

// Names are packed four characters each with no zero between them, so name 2 starts at byte 8 and
// must be read with a length limit.
char* Monomers::atom(int m, int k) { return atoms(m) + 4 * k; }

int Monomers::findAtom(int m, const char* name) {
  const int n = nAtom(m);
  int len = 0;
  const char* block = prop(atom_, kAtomMon).item1n(m, len, 0);
  // A dictionary item shorter than its atom count holds no further names.
  const int stored = len / 4;
  // With an atom count of 10 but an item of 32 bytes, 32 / 4 gives 8 names and the search stops
  // there instead of reading past the item.
  const int limit = n < stored ? n : stored;
  for (int k = 0; k < limit; ++k)
    if (std::strncmp(block + 4 * k, name, 4) == 0) return k;
  return -1;
}

int Monomers::nBond(int m) { return prop(n_bond_, kNBondMon).item2(m, 0)[0]; }

short* Monomers::bonds(int m) { return prop(bond_, kBondMon).item2(m, 0); }

// The two ends of a bond lie side by side: bond 3 uses elements 6 and 7. j is not checked here, so
// it must be below nBond(m).
int Monomers::bond1(int m, int j) { return static_cast<unsigned short>(bonds(m)[2 * j]); }

int Monomers::bond2(int m, int j) { return static_cast<unsigned short>(bonds(m)[2 * j + 1]); }

int Monomers::prev(int m) { return prop(prev_, kPrevMon).item2(m, 0)[0]; }

int Monomers::next(int m) { return prop(next_, kNextMon).item2(m, 0)[0]; }

int Monomers::type(int m) {
  return static_cast<unsigned char>(prop(type_, kTypeMon).item1(m, 0)[0]);
}

int Monomers::findCom(const char* id) {
  int pos = 0;
  int mode = 0;
  return prop(id_, kIdCom).find(id, 0, pos, mode);
}

// ---------------------------------------------------------------- Entities

Entities::Entities(DB* db) : db(db), monomers(db ? db->monomers : nullptr) {
  // A dictionary already attached to the database is reused. Otherwise one is made, which attaches
  // itself to the database, and is marked so that the sets sharing it know they must delete it.
  if (!monomers) {
    monomers = new Monomers(db);
    monomers->made_by_set_ = true;
  }
  // Counts users only for a dictionary made by a set. Two sets on a fresh database bring the count
  // to 1 and then 2; one made elsewhere is never counted and stays its maker's to delete.
  if (monomers->made_by_set_) ++monomers->set_users_;
}

Entities::~Entities() {
  empty();
  release_monomers();
}

void Entities::release_monomers() {
  // The order of the tests matters: the count goes down only for a dictionary made by a set, and
  // the last set to let go deletes it.
  if (monomers && monomers->made_by_set_ && --monomers->set_users_ == 0) delete monomers;
  monomers = nullptr;
}

// Clearing the vectors also frees the arrays loaded for each slot, so pointers into them end here.
// A new per-slot vector has to be added both here and in widen, or it falls out of step with
// count.
void Entities::empty() {
  count = 0;
  names.clear();
  com.clear();
  enc.clear();
  enp.clear();
  n_se.clear();
  se.clear();
  sen_pdb.clear();
  n_xyz.clear();
  xyz.clear();
  bfac.clear();
  se_xyz.clear();
  xyz_se.clear();
  seq.clear();
  k_s.clear();
  se_type.clear();
  exp.clear();
  pol.clear();
  bfac_flt.clear();
  c_a.clear();
}

// Existing slots keep their contents. The fill values carry meaning: enp -1 makes the loaders of
// polymer data skip the slot, and n_xyz -1 means not read yet, since 0 is a valid count for a
// chain without atoms.
void Entities::widen(int new_count) {
  count = new_count;
  names.resize(count);
  com.resize(count, 0);
  enc.resize(count, 0);
  enp.resize(count, -1);
  n_se.resize(count, 0);
  se.resize(count);
  sen_pdb.resize(count);
  n_xyz.resize(count, -1);
  xyz.resize(count);
  bfac.resize(count);
  se_xyz.resize(count);
  xyz_se.resize(count);
  seq.resize(count);
  k_s.resize(count);
  se_type.resize(count);
  exp.resize(count);
  pol.resize(count);
  bfac_flt.resize(count);
  c_a.resize(count);
}

// The slot must already exist through widen. The two properties come in open so that a compound
// with many chains does not reopen them for each one.
void Entities::add_chain(int e, int enp_row, int com_row, int slot, Property& name_enc,
                         Property& n_se_enc) {
  names[slot] = text_item(name_enc, e);
  com[slot] = com_row;
  enc[slot] = e;
  enp[slot] = enp_row;
  n_se[slot] = n_se_enc.item2(e, 0)[0];
}

void Entities::addCom(int c, int append) {
  if (!append) empty();
  // The first new slot: 0 after emptying, or the old count when appending, so existing slots keep
  // their numbers.
  const int o = count;
  int n = 0;
  {
    Property n_enc(kNEncCom, db);
    n = n_enc.item2(c, 0)[0];
  }
  // A negative stored count is taken as no chains; otherwise widen would shrink the set or be
  // given a negative size.
  if (n < 0) n = 0;
  widen(o + n);
  Property i_enc(kIEncCom, db);
  Property i_enp(kIEnpEnc, db);
  Property name_enc(kNameEnc, kOnDisk, db);
  Property n_se_enc(kNSeEnc, kOnDisk, db);
  // The chains of a compound occupy consecutive rows, so the first row and the count are enough: f
  // = 10 and n = 3 put rows 10, 11 and 12 into slots o to o + 2.
  const int f = i_enc.item4(c, 0)[0];
  for (int k = 0; k < n; ++k) {
    const int e = f + k;
    add_chain(e, i_enp.item4(e, 0)[0], c, o + k, name_enc, n_se_enc);
  }
}

void Entities::addCom(const char* id, int append) {
  const int c = id ? monomers->findCom(id) : -1;
  if (c < 0) fatal(kMsgCompoundNotFound, id ? id : "(null)");
  addCom(c, append);
}

void Entities::addEnc(int e, int append) {
  if (!append) empty();
  const int o = count;
  widen(o + 1);
  Property i_com(kIComEnc, db);
  Property i_enp(kIEnpEnc, db);
  Property name_enc(kNameEnc, kOnDisk, db);
  Property n_se_enc(kNSeEnc, kOnDisk, db);
  add_chain(e, i_enp.item4(e, 0)[0], i_com.item4(e, 0)[0], o, name_enc, n_se_enc);
}

// The item is read out as a number before link is destroyed, so nothing borrowed from the property
// leaves the method.
int Entities::chain_row(const char* property, int p) {
  Property link(property, db);
  return link.item4(p, 0)[0];
}

void Entities::addEnc(const char* name, int append) {
  int e = -1;
  {
    // Name searches run on the array held in memory.
    Property names_enc(kNameEnc, 1, db);
    if (name) e = names_enc.find(name, 0);
  }
  if (e < 0) fatal(kMsgEntityNotFound, name ? name : "(null)");
  addEnc(e, append);
}

void Entities::addEnp(int p, int append) {
  const int e = chain_row(kIEncEnp, p);
  if (!append) empty();
  const int o = count;
  widen(o + 1);
  Property i_com(kIComEnc, db);
  Property name_enc(kNameEnc, kOnDisk, db);
  Property n_se_enc(kNSeEnc, kOnDisk, db);
  // The slot keeps p itself as its polymer row, while addEnc takes that row from the chain's own
  // link in kIEnpEnc.
  add_chain(e, p, i_com.item4(e, 0)[0], o, name_enc, n_se_enc);
}

void Entities::addEnp(const char* name, int append) {
  int p = -1;
  {
    Property names_enp(kNameEnp, 1, db);
    if (name) p = names_enp.find(name, 0);
  }
  if (p < 0) fatal(kMsgEntityNotFound, name ? name : "(null)");
  addEnp(p, append);
}

void Entities::reread() {
  // The copy is needed because the first addEnc empties the set, enc included. That call replaces
  // and the later ones append, so slot order is kept, and loaded arrays are dropped until asked
  // for again. An empty set stays as it is.
  const std::vector<int> rows = enc;
  for (size_t k = 0; k < rows.size(); ++k) addEnc(rows[k], k == 0 ? 0 : 1);
}

namespace {

void check_slot(const Entities& es, int x, const char* what) {
  if (x < 0 || x >= es.count) fatal(kMsgSlotRange, what, x, es.count);
}

// Owned copy of item `row` of a property read from disk.
template <typename T, typename Read>
std::unique_ptr<T[]> owned_item(DB* db, const char* name, int row, Read read) {
  // The property is closed on return, so a borrowed item could not outlive this call. The argument
  // 1 asks for a separate array, which the unique_ptr then frees with delete[].
  Property p(name, kOnDisk, db);
  return std::unique_ptr<T[]>((p.*read)(row, 1));
}

}  // namespace

// Like the other loaders, it reads a slot's data once: a later call returns at once and leaves the
// array in place, so pointers already taken from it stay valid.
void Entities::load_encSE(int x) {
  check_slot(*this, x, "Entities::load_encSE");
  if (se[x]) return;
  se[x] = owned_item<short>(db, kSeEnc, enc[x], &Property::item2);
}

void Entities::load_encSEnum(int x) {
  check_slot(*this, x, "Entities::load_encSEnum");
  if (sen_pdb[x]) return;
  int len = 0;
  std::unique_ptr<char[]> raw;
  {
    Property p(kSenPdbEnc, kOnDisk, db);
    raw.reset(p.item1n(enc[x], len, 1));
  }
  // The unpacker scans to a zero; make sure the item has one.
  char* packed = new char[len + 1];
  if (len > 0) std::memcpy(packed, raw.get(), len);
  packed[len] = '\0';
  const int n = n_se[x] > 0 ? n_se[x] : 0;
  char** list = nullptr;
  BufferToStringArray(n, &packed, &list);
  // Even for n = 0 this gives a non-null pointer, which marks the slot as loaded and spares a
  // second read.
  std::unique_ptr<std::string[]> texts(new std::string[n]);
  for (int r = 0; r < n; ++r) {
    // A null entry leaves its text empty. The entries and the list itself are separate arrays, so
    // each is freed on its own.
    if (list[r]) texts[r] = list[r];
    delete[] list[r];
  }
  delete[] list;
  sen_pdb[x] = std::move(texts);
}

void Entities::load_encNXYZ(int x) {
  check_slot(*this, x, "Entities::load_encNXYZ");
  // Zero counts as already read; only the -1 set by widen leads to the file.
  if (n_xyz[x] >= 0) return;
  Property p(kNXyzEnc, kOnDisk, db);
  n_xyz[x] = p.item4(enc[x], 0)[0];
}

void Entities::load_encXYZ(int x) {
  // Checks the slot as well as reading the atom count, so it has to come before xyz[x] is touched.
  // A chain without atoms keeps a null array, which users must allow for.
  load_encNXYZ(x);
  if (xyz[x] || n_xyz[x] == 0) return;
  xyz[x] = owned_item<float>(db, kXyzEnc, enc[x], &Property::itemf);
}

void Entities::load_encBfac(int x) {
  load_encNXYZ(x);
  if (bfac[x] || n_xyz[x] == 0) return;
  bfac[x] = owned_item<float>(db, kBfacEnc, enc[x], &Property::itemf);
}

// Loads the index of the first atom of each residue within the chain; findAtom adds an atom's
// position in its monomer to it.
void Entities::load_enc_se_xyz(int x) {
  check_slot(*this, x, "Entities::load_enc_se_xyz");
  if (se_xyz[x]) return;
  se_xyz[x] = owned_item<int>(db, kSeXyzEnc, enc[x], &Property::item4);
}

// Loads the opposite map to load_enc_se_xyz, from an atom index in the chain to its residue.
void Entities::load_enc_xyz_se(int x) {
  load_encNXYZ(x);
  if (xyz_se[x] || n_xyz[x] == 0) return;
  xyz_se[x] = owned_item<int>(db, kXyzSeEnc, enc[x], &Property::item4);
}

// This loader and those below read by polymer row, not chain row. A slot whose enp is negative is
// skipped without an error and its array stays null, so callers must test the pointer.
void Entities::load_encpSeq(int x) {
  check_slot(*this, x, "Entities::load_encpSeq");
  if (seq[x] || enp[x] < 0) return;
  seq[x] = owned_item<char>(db, kSeqEnp, enp[x], &Property::item1);
}

void Entities::load_encpKS(int x) {
  check_slot(*this, x, "Entities::load_encpKS");
  if (k_s[x] || enp[x] < 0) return;
  k_s[x] = owned_item<char>(db, kKsEnp, enp[x], &Property::item1);
}

void Entities::load_encpExp(int x) {
  check_slot(*this, x, "Entities::load_encpExp");
  if (exp[x] || enp[x] < 0) return;
  exp[x] = owned_item<float>(db, kExpEnp, enp[x], &Property::itemf);
}

void Entities::load_encpPol(int x) {
  check_slot(*this, x, "Entities::load_encpPol");
  if (pol[x] || enp[x] < 0) return;
  pol[x] = owned_item<float>(db, kPolEnp, enp[x], &Property::itemf);
}

void Entities::load_encpBfac(int x) {
  check_slot(*this, x, "Entities::load_encpBfac");
  if (bfac_flt[x] || enp[x] < 0) return;
  bfac_flt[x] = owned_item<float>(db, kBfacFltEnp, enp[x], &Property::itemf);
}

void Entities::load_encpCa(int x) {
  check_slot(*this, x, "Entities::load_encpCa");
  if (c_a[x] || enp[x] < 0) return;
  c_a[x] = owned_item<float>(db, kCaEnp, enp[x], &Property::itemf);
}

void Entities::load_monType(int x) {
  check_slot(*this, x, "Entities::load_monType");
  if (se_type[x] || enp[x] < 0) return;
  se_type[x] = owned_item<char>(db, kSeTypeEnp, enp[x], &Property::item1);
}

// ---------------------------------------------------------------- handles

namespace {

void check_residue(Entities* es, int x, int r, const char* what) {
  // The slot comes first because n_se[x] and names[x] are read right after it.
  check_slot(*es, x, what);
  if (r < 0 || r >= es->n_se[x])
    fatal(kMsgResidueRange, what, r, es->names[x].c_str(), static_cast<int>(es->n_se[x]));
}

// Monomer row of residue r of slot x, the residue checked against the chain.
int residue_monomer(Entities* es, int x, int r, const char* what) {
  check_residue(es, x, r, what);
  es->load_encSE(x);
  return es->se[x][r];
}

// Copies the four name characters of atom k of monomer m and a zero; an
// atom outside the monomer's names gives the empty name.
void copy_atom_name(Monomers* mons, int m, int k, char* out) {
  // out must have room for 5 characters: the stored name has no zero, and clearing all five
  // supplies it.
  std::memset(out, 0, 5);
  if (k < 0 || k >= mons->nAtom(m)) return;
  std::memcpy(out, mons->atom(m, k), 4);
}

}  // namespace

char* IEntity::atoms(int r) {
  return entities->monomers->atoms(residue_monomer(entities, entity, r, "IEntity::atoms"));
}

char* IEntity::atom(int r, int k) {
  return entities->monomers->atom(residue_monomer(entities, entity, r, "IEntity::atom"), k);
}

ISubentity::ISubentity(IEntity e) : ISubentity(e, 0) {}

ISubentity::ISubentity(IEntity e, int index)
    : entity(e.entity),
      index(index),
      mon(-1),
      entities(e.entities),
      monomers(e.entities ? e.entities->monomers : nullptr) {}

ISubentity ISubentity::neighbor(int k) const {
  check_slot(*entities, entity, "ISubentity::neighbor");
  ISubentity s = *this;
  const int i = index + k;
  // Stepping off either end gives index -1 rather than an error: in a chain of 100 residues, index
  // 99 with k = 1 becomes -1. The handle can be held, but looking up its monomer is then fatal.
  s.index = (i < 0 || i >= entities->n_se[entity]) ? -1 : i;
  // The copied monomer belongs to the old residue, so it is marked as not looked up.
  s.mon = -1;
  return s;
}

// Reads the set on each call and leaves mon alone; look_up_mon is what stores the result for the
// methods below.
int ISubentity::getMon() { return residue_monomer(entities, entity, index, "ISubentity::getMon"); }

void ISubentity::look_up_mon() {
  if (mon == -1) mon = getMon();
}

int ISubentity::code() {
  look_up_mon();
  const int letter = monomers->code1(mon);
  // Keeps the table index within 0 to 24: 'A' uses entry 0 and 'C' entry 2, while 'Z', lower case
  // and other characters give 0.
  if (letter < 'A' || letter > 'Y') return 0;
  return aa_decode[letter - 'A'];
}

IAtom ISubentity::findAtom(const char* name) {
  look_up_mon();
  const int k = monomers->findAtom(mon, name);
  IAtom a;
  a.entity = entity;
  a.subentity = index;
  a.entities = entities;
  if (k == -1) {
    a.index = -1;
  } else {
    // When mon is already known, look_up_mon does no range check, so the residue is checked again
    // before it indexes se_xyz.
    check_residue(entities, entity, index, "ISubentity::findAtom");
    entities->load_enc_se_xyz(entity);
    // For a residue whose first atom is 120, the atom at position 1 of its monomer gets index 121.
    a.index = entities->se_xyz[entity][index] + k;
  }
  return a;
}

// Answers from the dictionary's names alone, without loading any atom offsets.
int ISubentity::isAtom(const char* name) {
  look_up_mon();
  return monomers->findAtom(mon, name) != -1 ? 1 : 0;
}

// Starts at the chain's first atom with no residue fixed; subentity -1 makes residue() look it up
// from the atom index.
IAtom::IAtom(IEntity e) : entity(e.entity), subentity(-1), index(0), entities(e.entities) {}

IAtom::IAtom(ISubentity s) : entity(s.entity), subentity(s.index), entities(s.entities) {
  // The check and the load must both precede the read of se_xyz, which is why index is set in the
  // body and not in the initializer list.
  check_residue(entities, entity, s.index, "IAtom");
  entities->load_enc_se_xyz(entity);
  index = entities->se_xyz[entity][s.index];
}

// The residue that owns the atom; -1 when the atom lies outside the chain.
int IAtom::residue() {
  // A fixed residue is returned as it stands, without looking at index; an atom that findAtom did
  // not find still reports the residue searched.
  if (subentity != -1) return subentity;
  entities->load_enc_xyz_se(entity);
  // The null test covers a chain without atoms, for which load_enc_xyz_se loads nothing.
  if (index < 0 || index >= entities->n_xyz[entity] || !entities->xyz_se[entity]) return -1;
  return entities->xyz_se[entity][index];
}

char* IAtom::name() {
  std::memset(name_, 0, sizeof name_);
  const int r = residue();
  if (r < 0) return name_;
  const int m = residue_monomer(entities, entity, r, "IAtom::name");
  entities->load_enc_se_xyz(entity);
  // Turns the chain index back into a position in the residue: 121 with a first atom of 120 is
  // name 1. An index of -1 gives a negative position and so an empty name.
  copy_atom_name(entities->monomers, m, index - entities->se_xyz[entity][r], name_);
  return name_;
}

IMonomer::IMonomer(ISubentity s) : mon(s.mon), monomers(s.monomers) {
  // s is a copy, so a monomer looked up here is not stored in the caller's handle.
  if (mon == -1) mon = s.getMon();
}

char* IMonomer::atomName(IAtom a) {
  std::memset(name_, 0, sizeof name_);
  const int r = a.residue();
  if (r < 0) return name_;
  check_residue(a.entities, a.entity, r, "IMonomer::atomName");
  a.entities->load_enc_se_xyz(a.entity);
  // The position comes from the atom's own residue but the name from this monomer, so the result
  // names the atom only if both are of the same monomer.
  copy_atom_name(monomers, mon, a.index - a.entities->se_xyz[a.entity][r], name_);
  return name_;
}

IBond::IBond(IAtom a) : index(0), mon(-2), monomers(a.entities->monomers) {
  // An atom made from a chain alone has no residue yet; its residue comes
  // from xyz_se rather than from se[-1].
  const int r = a.residue();
  // Stored as the monomer row less one: row 5 gives 4 and row 0 gives -1, so the initial -2 stays
  // distinct for an atom without a residue.
  if (r >= 0) mon = residue_monomer(a.entities, a.entity, r, "IBond") - 1;
}

// The row is tested before nBond uses it to read the dictionary. atom1 and atom2 make no such
// test, so this has to hold before they are called.
int IBond::isValid() { return row() >= 0 && index >= 0 && index < monomers->nBond(row()) ? 1 : 0; }

int IBond::atom1() { return monomers->bond1(row(), index); }

int IBond::atom2() { return monomers->bond2(row(), index); }
