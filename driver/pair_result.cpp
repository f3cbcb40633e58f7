#include "driver/pair_result.h"

#include <cstdio>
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

std::string pack_texts(const PairTexts& texts) {
  std::string packed;
  for (auto field : kPairTextFields) put_text(packed, texts.*field);
  return packed;
}

PairTexts unpack_texts(const std::string& packed) {
  PairTexts texts;
  Unpacker in(packed);
  for (auto field : kPairTextFields) texts.*field = in.text();
  return texts;
}
