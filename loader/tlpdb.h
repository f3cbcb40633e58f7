// The database loader: scratch and update modes.
#ifndef KESTREL_LOADER_TLPDB_H
#define KESTREL_LOADER_TLPDB_H

// argv[1] "scratch": argv[2] database directory, argv[3] PDB file, [argv[4] id].
// argv[1] "update":  argv[2] live database, argv[3] source dir, argv[4] work dir.
void alt_entry(int argc, char** argv);

#endif
