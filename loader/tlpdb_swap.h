// The update's copies of a database directory and the all-or-nothing swap
// that puts a new copy in place of the live one.
//
// The new copy is built at LIVE.bak, next to the live directory and so on
// its file system, and carries the mark file "folio_swap" from its first
// moment: "copying" while it is filled, "ready" once every file and
// directory of it is on disk.  The ready copy is then exchanged with the
// live directory in one step, which carries the mark into the live path;
// the old copy, now at LIVE.bak, is removed, and the mark last.  Every
// state a crash can leave behind is thus told apart by the mark alone, and
// a reader of the live path sees the old or the new database, never a
// missing or a mixed one.
#ifndef KESTREL_LOADER_TLPDB_SWAP_H
#define KESTREL_LOADER_TLPDB_SWAP_H

#include <string>

namespace dbswap {

// What LIVE.bak and the live directory show of an earlier swap.
enum class Trace {
  kNone,        // no LIVE.bak, no mark in the live directory
  kForeign,     // a LIVE.bak that no swap made: never removed
  kIncomplete,  // a new copy that was still being filled: rolled back
  kReady,       // a complete new copy not yet exchanged: exchanged
  kSwapped,     // exchanged, the old copy or the mark not yet removed
};

// "PROGRAM: PATH: what" on standard error, one line; refuse() then ends the
// process with status 1.
void note(const std::string& path, const std::string& what);
[[noreturn]] void refuse(const std::string& path, const std::string& what);

// LIVE.bak for the live path (given without trailing slashes).
std::string staging_path(const std::string& live);

// Recursive copy of src into dst (created when missing) keeping modes and
// times; links are copied as links.  With durable set, every file and
// directory written is flushed to disk before the call returns.
void copy_tree(const std::string& src, const std::string& dst, bool durable);

// Looks without changing anything.
Trace find_trace(const std::string& live);

// Completes the swap of kReady and kSwapped, removes the copy of
// kIncomplete, and says so on standard error.  Nothing to do for kNone;
// kForeign must not be passed.  Returns true when the live path now holds
// a directory it did not hold before (its lock item is the new copy's).
bool repair(const std::string& live, Trace trace);

// Builds LIVE.bak as a durable copy of work and swaps it in.  Where the
// file system cannot exchange two directories atomically (or when
// try_exchange is false), the live directory is moved into the copy and the
// copy renamed to the live path, which leaves the live path missing between
// the two renames.  A fatal error before the exchange removes the copy.
void swap_in(const std::string& live, const std::string& work, bool try_exchange = true);

}  // namespace dbswap

#endif
