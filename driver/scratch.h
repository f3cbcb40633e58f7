// The scratch directory of a run: checked against the inputs, held under an
// exclusive lock for the whole run, and given one per-file database
// directory per dataset file that is certainly new and the run's own.
#ifndef KESTREL_DRIVER_SCRATCH_H
#define KESTREL_DRIVER_SCRATCH_H

#include <string>

// Name of the lock file in the scratch directory.
extern const char kScratchLockName[];
// Name of the file that marks a per-file directory as a database kestrel built.
extern const char kScratchMarkName[];

// Stops the run unless scratch is a usable place for per-file databases: not
// empty, not one of the two input directories and containing neither.
void check_scratch(const char* scratch, const char* dataset_dir, const char* usm_dir);

// Holds a flock on SCRATCH/.kestrel.lock until the process ends (the kernel
// releases it however the process dies): exclusive, or shared by runs that
// reuse the per-file databases (shards of one dataset, whose databases were
// built before them).  A scratch directory locked in a way this run cannot
// share stops it.
void lock_scratch(const char* scratch, bool shared);

// Replaces SCRATCH/<name> by a new, empty directory of this process, with
// the mark inside.  An existing entry is removed only when it is a database
// kestrel built: a real directory owned by this user that holds the mark, or
// (from a version that wrote no mark) nothing but database files.  Anything
// else, or a creation that fails, stops the run with a message.
void make_per_file_directory(const std::string& db_dir);

#endif
