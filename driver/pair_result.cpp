/*
 * Turns one PairResult into the texts a run writes: the fixed-format result line, a row of the
 * tab-separated table and the residue alignment block. The three formatters only read the result
 * and do not depend on one another, so they can be called in any order. The table and the block
 * share small helpers that print a missing figure as NA and keep separators out of names. The
 * finished texts can then be packed into a single byte string and restored from it.
 */
#include "driver/pair_result.h"

#include <cmath>
#include <cstdio>
#include <iomanip>
#include <iterator>
#include <locale>
#include <sstream>

#include "driver/workers.h"

namespace {

const char kResultLine[] =
    "Algo: %d, Protein1: %s, Protein2: %s, len1: %ld, len2: %ld, Rmsd: %.2fA, TM1: %.2f, "
    "TM2: %.2f, id: %d, sec_job_start: %ld, sec_result_send: %ld, processing_time_msec: %ld, "
    "data_collect_time_msec: %ld, idle_time_msec: %ld\n";

}  // namespace

std::string format_result_line(const PairResult& r) {
  if (r.algo == kAlgoUsm) {
    // The distance in the stream's default notation: six significant digits.
    std::ostringstream line;
    line << "Algo: 3, Protein1: " << r.name1 << ", Protein2: " << r.name2 << ", len1: " << r.len1
         << ", len2: " << r.len2 << ", USM: " << r.distance << ", TM1: -1, TM2: -1"
         << ", id: -1, sec_job_start: " << r.start.sec << ", sec_result_send: " << r.end.sec
         << ", processing_time_msec: " << elapsed_msec(r.start, r.end)
         << ", data_collect_time_msec: -1, idle_time_msec: -1\n";
    return line.str();
  }
  // This call only measures: it returns the length without the terminator, so the buffer gets one
  // more byte for the NUL that the second call writes and pop_back removes. Both calls need the
  // same arguments, in the order of kResultLine.
  int size = std::snprintf(nullptr, 0, kResultLine, r.algo, r.name1.c_str(), r.name2.c_str(),
                           r.len1, r.len2, static_cast<double>(r.rmsd),
                           static_cast<double>(r.tm1), static_cast<double>(r.tm2), 0,
                           r.start.sec, r.end.sec, elapsed_msec(r.start, r.end), 0L, 0L);
  std::string line(static_cast<size_t>(size) + 1, '\0');
  std::snprintf(line.data(), line.size(), kResultLine, r.algo, r.name1.c_str(), r.name2.c_str(),
                r.len1, r.len2, static_cast<double>(r.rmsd), static_cast<double>(r.tm1),
                static_cast<double>(r.tm2), 0, r.start.sec, r.end.sec,
                elapsed_msec(r.start, r.end), 0L, 0L);
  line.pop_back();
  return line;
}

namespace {

const char* method_name(int algo) {
  switch (algo) {
    case kAlgoTmAlign: return "tmalign";
    case kAlgoCe: return "ce";
    default: return "usm";
  }
}

// Fixed decimals with a '.' whatever the locale; NA for an absent or
// non-finite value.
std::string decimals(std::optional<double> value, int places) {
  if (!value || !std::isfinite(*value)) return "NA";
  std::ostringstream out;
  out.imbue(std::locale::classic());
  out << std::fixed << std::setprecision(places) << *value;
  return out.str();
}

std::string count_text(std::optional<int> value) {
  return value ? std::to_string(*value) : "NA";
}

// A tab or line end in a name would break a row or a header line; they read
// as blanks.
std::string field_text(const std::string& text) {
  std::string out = text;
  for (char& c : out)
    if (c == '\t' || c == '\n' || c == '\r') c = ' ';
  return out;
}

std::optional<double> identity(const PairResult& r) {
  // 30 identical residues in 120 aligned pairs give 0.25. With no aligned pairs there is no
  // fraction, and the table shows NA instead of dividing by zero.
  if (!r.aligned || !r.identical || *r.aligned <= 0) return std::nullopt;
  return static_cast<double>(*r.identical) / *r.aligned;
}

}  // namespace

void split_record_name(const std::string& name, std::string& file, std::string& chain) {
  // The last colon counts: "a:b.pdb:A" gives file "a:b.pdb" and chain "A". file must not be the
  // same string as name, because it is written before chain is read from name.
  const size_t colon = name.rfind(':');
  file = colon == std::string::npos ? name : name.substr(0, colon);
  chain = colon == std::string::npos ? "" : name.substr(colon + 1);
}

const std::string& table_header() {
  // The columns stand in the order of the fields array in format_table_row; a new one has to go at
  // the same place in both.
  static const std::string header =
      "method\tquery\ttarget\tquery_chain\ttarget_chain\tquery_length\ttarget_length\taligned\t"
      "rmsd\ttm_query\ttm_target\tidentity\tgaps\tz_score\tdistance\ttime_ms\tnote\n";
  return header;
}

std::string format_table_row(const PairResult& r) {
  std::string file1 = r.name1, file2 = r.name2, chain1, chain2;
  // A USM name is kept whole, so a colon in it stays part of the file name and both chain columns
  // are empty.
  if (r.algo != kAlgoUsm) {
    split_record_name(r.name1, file1, chain1);
    split_record_name(r.name2, file2, chain2);
  }
  const bool structural = r.algo != kAlgoUsm;
  // Without this test an unscored pair would show its default RMSD of 0, which reads as a perfect
  // fit.
  const bool scored = structural && r.scored;
  std::optional<double> rmsd, tm1, tm2, distance;
  if (scored) rmsd = r.rmsd;
  if (scored && r.algo == kAlgoTmAlign) {
    tm1 = r.tm1;
    tm2 = r.tm2;
  }
  if (!structural) distance = r.distance;
  const std::string fields[] = {method_name(r.algo),
                                field_text(file1),
                                field_text(file2),
                                field_text(chain1),
                                field_text(chain2),
                                std::to_string(r.len1),
                                std::to_string(r.len2),
                                count_text(r.aligned),
                                decimals(rmsd, 4),
                                decimals(tm1, 4),
                                decimals(tm2, 4),
                                decimals(identity(r), 4),
                                count_text(r.gaps),
                                decimals(r.z_score, 4),
                                decimals(distance, 6),
                                std::to_string(elapsed_msec(r.start, r.end)),
                                field_text(r.note)};
  std::string row = fields[0];
  for (size_t k = 1; k < std::size(fields); ++k) row += '\t' + fields[k];
  return row + '\n';
}

std::string format_alignment_block(const PairResult& r) {
  if (!r.alignment) return "";
  const ResidueAlignment& a = *r.alignment;
  std::optional<double> rmsd;
  if (r.scored) rmsd = r.rmsd;
  std::string block = std::string("# ") + method_name(r.algo) + "  query " + field_text(r.name1) +
                      "  target " + field_text(r.name2) + "  aligned " + count_text(r.aligned) + "  rmsd " +
                      decimals(rmsd, 4);
  if (r.algo == kAlgoTmAlign) {
    std::optional<double> tm1, tm2;
    if (r.scored) tm1 = r.tm1, tm2 = r.tm2;
    block += "  tm_query " + decimals(tm1, 4) + "  tm_target " + decimals(tm2, 4);
  } else {
    block += "  z_score " + decimals(r.z_score, 4) + "  gaps " + count_text(r.gaps);
  }
  block += '\n';

  // Residues between two aligned pairs go in the query first, each facing a gap.
  std::string query, markers, target;
  // next1 and next2 are the first residues not yet written. With sequences ACD and AD and pairs
  // (0,0) and (2,1), the first pair writes A over A and moves both to 1; before the second, C goes
  // out facing a gap, giving ACD over A-D. This relies on the pairs increasing in both chains.
  size_t next1 = 0, next2 = 0;
  auto unaligned = [&](size_t end1, size_t end2) {
    for (; next1 < end1 && next1 < a.sequence1.size(); ++next1) {
      query += a.sequence1[next1];
      markers += ' ';
      target += '-';
    }
    for (; next2 < end2 && next2 < a.sequence2.size(); ++next2) {
      query += '-';
      markers += ' ';
      target += a.sequence2[next2];
    }
  };
  for (const AlignedResidues& p : a.pairs) {
    unaligned(static_cast<size_t>(p.i), static_cast<size_t>(p.j));
    // An index past the end of its sequence is written as X, so the three lines keep equal length.
    query += static_cast<size_t>(p.i) < a.sequence1.size() ? a.sequence1[p.i] : 'X';
    target += static_cast<size_t>(p.j) < a.sequence2.size() ? a.sequence2[p.j] : 'X';
    // NaN is tested first, since it compares false with 5 and would otherwise get the '.' of a
    // distant pair. A distance of 4.9 gives ':', 5.0 gives '.'.
    markers += std::isnan(p.distance) ? ' ' : p.distance < 5.f ? ':' : '.';
    next1 = static_cast<size_t>(p.i) + 1;
    next2 = static_cast<size_t>(p.j) + 1;
  }
  // Writes the residues after the last pair; with no pairs at all, both whole chains come out
  // here, each facing gaps.
  unaligned(a.sequence1.size(), a.sequence2.size());
  block += query + '\n' + markers + '\n' + target + '\n';

  if (!a.superposed) return block + "# no superposition: fewer than 3 aligned pairs\n\n";
  block += "# superposition of the query onto the target: x' = U x + t\n";
  char line[160];
  for (int row = 0; row < 3; ++row) {
    std::snprintf(line, sizeof line, "U %11.8f %11.8f %11.8f  t %12.6f\n", a.rotation[row][0],
                  a.rotation[row][1], a.rotation[row][2], a.translation[row]);
    block += line;
  }
  return block + '\n';
}

std::string pack_texts(const PairTexts& texts) {
  std::string packed;
  // Packing and unpacking walk the same list, so a text is told apart by its position alone; a
  // member left out of the list would come back empty.
  for (auto field : kPairTextFields) put_text(packed, texts.*field);
  return packed;
}

PairTexts unpack_texts(const std::string& packed) {
  PairTexts texts;
  Unpacker in(packed);
  for (auto field : kPairTextFields) texts.*field = in.text();
  return texts;
}
