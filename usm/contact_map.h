// Contact maps of a protein chain written as text, the input that lets USM
// tell folds apart: one line per residue with the sequence offsets of the
// residues in contact further along the chain.
#ifndef KESTREL_USM_CONTACT_MAP_H
#define KESTREL_USM_CONTACT_MAP_H

#include <istream>
#include <string>
#include <vector>

struct CaPosition {
  double x, y, z;
};

// Contacts: residues i < j with j - i >= kContactMinSeparation and a squared
// CA-CA distance below kContactCutoff2 (8 A).
constexpr int kContactMinSeparation = 3;
constexpr double kContactCutoff2 = 64.0;

// One CA per residue of the first chain of the first model of a PDB text, in
// file order: ATOM and HETATM records of at least 54 characters named " CA "
// in columns 13-16, of the chain (column 22) of the first such atom, up to
// the first TER after it or ENDMDL or END. A residue (columns 23-27) keeps
// its first CA, whatever its alternate location; a record whose coordinates
// do not parse counts as absent.
std::vector<CaPosition> read_pdb_ca_trace(std::istream& in);

// The same from the atom_site table of the first data block of an mmCIF
// text: the first model, every row of the author chain of the first CA;
// author residue numbers and insertion codes; atoms named CA of element C.
// Throws std::runtime_error when text is not CIF.
std::vector<CaPosition> read_cif_ca_trace(const std::string& text, const std::string& name);

// Line i (i = 0 .. n-1) holds the ascending offsets j - i of the contacts of
// residue i with residues j > i, separated by single blanks; every line ends
// with '\n'. No CA gives the empty text.
std::string contact_map_text(const std::vector<CaPosition>& ca);

// A USM file's contact map, or why it has none.
struct ContactMap {
  std::string text;
  int residues = 0;
  // Empty when the file was read; else the cause, for a message.
  std::string unreadable;
};

// Reads the structure file at path: PDB or mmCIF text, either of them
// gzip-compressed or not; anything else has no CA and gives the empty map.
ContactMap read_contact_map(const std::string& path);

#endif
