// The comparison job runner and CE's dataset loading.
#ifndef KESTREL_DRIVER_KESTREL_H
#define KESTREL_DRIVER_KESTREL_H

#include <cstdint>
#include <set>
#include <string>

#include "ce/cmp_util.h"
#include "driver/options.h"

// CE's record of one dataset file: the first polymer chain of its entry.
// A file whose chain was not found keeps name == nullptr and length -1.
struct protein_data {
  int32_t first_chain;  // row of the entry's first chain in the .enp files
  int32_t chain_end;    // one past the entry's last chain
  int32_t entry;        // row of "USR1" in id.com
  int32_t length;       // residues of the chain, absent ones included
  const char* entry_id; // "USR1:"
  char* sequence;       // one-letter sequence, owned
  char* name;           // file name, ':', chain identifier
  uint64_t spare;
  XYZ* ca;              // length positions; x >= 1e10 where no CA was observed
  float* ca_floats;     // the same as read from c_a.enp
};

// Widens count float triples into a new array of points.
XYZ* arrayToXYZ(float* coords, int count);

class CE {
 public:
  // Builds one scratch database per file under db_tmp_path, then fills
  // records[k] from the database of file k.
  void parse_dataset_files_make_entries(char* directory, char** names, int count,
                                        char* db_tmp_path, protein_data* records);
};

// For every record of a file without SEQRES for its chain, joins the
// consecutive polymer pieces that carry the chain's identifier (split off at
// chain breaks) into the record, in file order.  Arguments as for
// parse_dataset_files_make_entries, after it.
void join_chain_breaks(char* directory, char** names, int count, char* db_tmp_path,
                       protein_data* records);

// The table's note for a record whose chain is shorter than the file's chain
// (split at a break): the file's residue numbers it spans.
std::string chain_break_note(const char* db_tmp_path, const char* file_name,
                             const protein_data& record);

// The file in each per-file database that records the source it was built
// from, for --reuse-scratch.
constexpr char kSourceStamp[] = "source.stamp";

// Builds the database of one dataset file in db_tmp_path/name.  With reuse, a
// database whose source is unchanged since it was built is kept as it is.
// False when the file was skipped (not a regular file, out of memory), with
// its message.
bool build_scratch_database(const char* directory, const char* name, const char* db_tmp_path,
                            bool reuse);
// Fills record from the database of one dataset file, or marks it not found
// (with "Chain NAME not found") when that database was not built.
void read_scratch_record(const char* name, const char* db_tmp_path, bool built,
                         protein_data& record);
// The record of one dataset file as bytes, and a fresh record made from them:
// records are read in the workers and kept in the run.
std::string read_packed_record(const char* name, const char* db_tmp_path, bool built);
void unpack_record(const std::string& bytes, protein_data& record);

// 1 when name begins with one of the query names, else 0.
int isQuery(const char* name, std::set<std::string> queries);

// The whole run: argv[1] scratch dir, [2] dataset dir, [3] USM dir, [4] query list.
void do_target_pc(int argc, char** argv);
// The same run with every choice of the command line.
void run_kestrel(const RunOptions& options);

#endif
