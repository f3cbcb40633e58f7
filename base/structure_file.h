// The bytes of a structure file as text: gzip-compressed files are
// decompressed in memory, and the text's format is told by its content,
// never by the file name.
#ifndef KESTREL_BASE_STRUCTURE_FILE_H
#define KESTREL_BASE_STRUCTURE_FILE_H

#include <cstdio>
#include <string>

enum class StructureFormat { kPdb, kMmcif };

struct StructureText {
  int open_error = 0;  // errno of a failed open; 0 once the file is open
  // What the path is when it is not a regular file ("a FIFO", "a
  // directory", ...); nothing is read from it.
  std::string special;
  std::string text;    // the bytes read, decompressed when they were gzip
  StructureFormat format = StructureFormat::kPdb;
  // Why the content is unusable (a broken gzip stream); empty when it is not.
  std::string problem;
};

// Reads the whole file.  A read error ends the text where it happened, as
// the end of the file would.
StructureText read_structure_file(const std::string& path);

// True when the bytes start with the gzip magic 1f 8b.
bool is_gzip(const std::string& bytes);
// Decompresses every gzip member of `bytes` into `out`; false, with zlib's
// reason in `problem`, when the stream is corrupt or ends early.
bool gunzip(const std::string& bytes, std::string& out, std::string& problem);
// mmCIF when the first line that is neither blank nor a '#' comment starts
// with "data_", PDB otherwise.
StructureFormat detect_format(const std::string& text);

// A read-only stream over `text`, which must outlive it; never null, even
// for an empty text.  The caller closes it.
std::FILE* open_text_stream(const std::string& text);

// The name messages about input files start with ("kestrel" unless set).
void set_program_name(const char* name);
// "PROGRAM: PATH: CAUSE" on standard error, once per file in a run: the
// same file is read by several methods and reported by the first.
void report_file_problem(const std::string& path, const std::string& cause);
// Makes "once per file" hold across the processes forked after this call
// (the workers of a run).
void share_file_reports();
// "PROGRAM: PATH: MESSAGE" on standard error, every time.
void report_file_message(const std::string& path, const std::string& message);

#endif
