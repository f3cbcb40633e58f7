// Residue dictionary and entity accessors: the record-aware view of the
// properties of one database entry.
//
// Monomers answers questions about residue kinds from the ".mon" files;
// Entities is a working set of chain entities whose per-chain data it loads
// from the ".enc" and ".enp" files on first use; the small handles IEntity,
// ISubentity, IAtom, IMonomer and IBond walk that data by level.  Handles
// are plain values that own nothing; they stay valid while their set is not
// emptied or destroyed.
#ifndef KESTREL_DB_ENTITIES_H
#define KESTREL_DB_ENTITIES_H

#include <memory>
#include <string>
#include <vector>

class DB;
class Property;

// One-letter amino-acid codes in the order of their numbers 1..20 (X: 21st).
inline constexpr char aa_code[] = "AVLICMPFYWDNEQHSTRKGX";
// Indexed by letter - 'A' for the letters A..Y: the 1-based position of the
// letter in aa_code, 0 for B, J, O, U and X.
inline constexpr int aa_decode[25] = {1,  0, 5,  11, 13, 8,  20, 15, 4,
                                      0,  19, 3, 6,  12, 0,  7,  14, 18,
                                      16, 17, 0, 2,  10, 0,  9};

class Monomers {
 public:
  static DB* db_default;

  // Opens "code3.mon" and "id.com" and attaches itself to db (DB::monomers).
  explicit Monomers(DB* db);
  // Closes every dictionary property it opened and detaches itself.
  ~Monomers();
  Monomers(const Monomers&) = delete;
  Monomers& operator=(const Monomers&) = delete;

  // m is a monomer row (a row of the ".mon" properties).
  char* code3(int m);  // the four bytes of the three-letter code
  int code1(int m);    // unsigned byte value
  int nAtom(int m);    // unsigned 16-bit value
  char* atoms(int m);  // the atom-name block, four characters per atom
  char* atom(int m, int k);  // four characters, not zero-terminated
  // First atom k whose four name characters equal the first four of name
  // (blanks included, e.g. " CA "); -1 when none.
  int findAtom(int m, const char* name);
  int nBond(int m);
  short* bonds(int m);  // two atom indexes per bond
  int bond1(int m, int j);  // unsigned 16-bit values
  int bond2(int m, int j);
  int prev(int m);
  int next(int m);
  int type(int m);  // unsigned byte value
  // The compound row whose "id.com" item contains id; -1 when none.
  int findCom(const char* id);

  DB* db;
  int count;  // item count of "code3.mon" at construction
  // One dictionary file each; null until first used, then kept open.
  std::unique_ptr<Property> code3_, code1_, n_bond_, bond_, n_atom_, atom_,
      prev_, next_, type_, id_;

 private:
  friend class Entities;
  Property& prop(std::unique_ptr<Property>& p, const char* name);
  // Sets of entities that share this dictionary because one of them had to
  // construct it; the last of them to go releases it.
  int set_users_ = 0;
  bool made_by_set_ = false;
};

class Entities {
 public:
  static DB* db_default;

  // An empty set on db, using db's dictionary or constructing one.
  explicit Entities(DB* db);
  ~Entities();
  Entities(const Entities&) = delete;
  Entities& operator=(const Entities&) = delete;

  // Each add empties the set first unless append is nonzero.
  void addCom(int c, int append);
  void addCom(const char* id, int append);
  void addEnc(int e, int append);
  void addEnc(const char* name, int append);
  void addEnp(int p, int append);
  void addEnp(const char* name, int append);
  // Adds the chain rows of the set again, in slot order, freshly read.
  void reread();

  // Fill one per-chain member of slot x from its property unless loaded.
  void load_encSE(int x);
  void load_encSEnum(int x);
  void load_encNXYZ(int x);
  void load_encXYZ(int x);
  void load_encBfac(int x);
  void load_enc_se_xyz(int x);
  void load_enc_xyz_se(int x);
  void load_encpSeq(int x);
  void load_encpKS(int x);
  void load_encpExp(int x);
  void load_encpPol(int x);
  void load_encpBfac(int x);
  void load_encpCa(int x);
  void load_monType(int x);

  DB* db;
  Monomers* monomers;  // not owned
  int count = 0;       // number of slots
  // Per slot x; the arrays are owned copies of the items, null until loaded.
  std::vector<std::string> names;  // "name.enc"
  std::vector<int> com;            // compound row
  std::vector<int> enc;            // chain row
  std::vector<int> enp;            // polymer row, -1 for none
  std::vector<short> n_se;         // residue count
  std::vector<std::unique_ptr<short[]>> se;  // monomer row of each residue
  std::vector<std::unique_ptr<std::string[]>> sen_pdb;  // n_se residue numbers
  std::vector<int> n_xyz;  // atom count, -1 until loaded
  std::vector<std::unique_ptr<float[]>> xyz;     // x, y, z per atom
  std::vector<std::unique_ptr<float[]>> bfac;    // one per atom
  std::vector<std::unique_ptr<int[]>> se_xyz;    // first atom of each residue
  std::vector<std::unique_ptr<int[]>> xyz_se;    // residue of each atom
  std::vector<std::unique_ptr<char[]>> seq, k_s, se_type;
  std::vector<std::unique_ptr<float[]>> exp, pol, bfac_flt, c_a;

 private:
  void empty();
  void widen(int new_count);
  void add_chain(int e, int enp_row, int com_row, int slot, Property& name_enc,
                 Property& n_se_enc);
  int chain_row(const char* property, int p);
  void release_monomers();
};

class IEntity {
 public:
  IEntity() = default;
  IEntity(int entity, Entities* entities) : entity(entity), entities(entities) {}
  char* atoms(int r);         // atom-name block of residue r's monomer
  char* atom(int r, int k);   // four characters of atom k of residue r

  int entity = 0;  // slot in the working set
  Entities* entities = nullptr;
};

class IAtom;

class ISubentity {
 public:
  ISubentity() = default;
  // Residue 0 of the chain, monomer not looked up yet.
  explicit ISubentity(IEntity e);
  ISubentity(IEntity e, int index);
  // A copy moved by k residues; index -1 when that leaves the chain.
  ISubentity neighbor(int k) const;
  int getMon();
  // Amino-acid number 1..20 (aa_code order) of the residue, 0 for others.
  int code();
  // The residue's atom called name (four characters, e.g. " CA "); its
  // index is -1 when the monomer has no such atom.
  IAtom findAtom(const char* name);
  int isAtom(const char* name);

  int entity = 0;
  int index = -1;  // residue within the chain
  int mon = -1;    // monomer row once looked up
  Entities* entities = nullptr;
  Monomers* monomers = nullptr;

 private:
  void look_up_mon();
};

class IAtom {
 public:
  IAtom() = default;
  // Atom 0 of the chain, residue not set.
  explicit IAtom(IEntity e);
  // The first atom of residue s.index.
  explicit IAtom(ISubentity s);
  // The atom's four-character name and a zero, in this handle's buffer.
  char* name();

  int entity = 0;
  int subentity = -1;  // residue index, -1 when not set
  int index = -1;      // atom within the chain's atom order
  char name_[5] = {0, 0, 0, 0, 0};
  Entities* entities = nullptr;

 private:
  friend class IMonomer;
  friend class IBond;
  int residue();
};

class IMonomer {
 public:
  IMonomer() = default;
  explicit IMonomer(ISubentity s);
  // Name of atom a within this monomer and a zero, in this handle's buffer.
  char* atomName(IAtom a);

  int mon = -1;
  char name_[5] = {0, 0, 0, 0, 0};
  Monomers* monomers = nullptr;
};

// A cursor over the dictionary bonds of an atom's monomer: index is the bond.
// mon is stored one below the monomer row (the residue's "se.enc" value
// minus 1, so -1 for row 0); the bond reads add the 1 back.
class IBond {
 public:
  IBond() = default;
  explicit IBond(IAtom a);
  int isValid();  // 1 while index is a bond of the monomer
  int atom1();    // atom indexes within the monomer, as unsigned 16-bit
  int atom2();
  void next() { ++index; }

  int index = 0;
  int mon = -2;  // monomer row - 1; -2 when the atom has no residue
  Monomers* monomers = nullptr;

 private:
  int row() const { return mon + 1; }
};

#endif
