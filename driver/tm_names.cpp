#include "driver/tm_names.h"

#include "tmalign/tmalign.h"

TmStructures tm_structures(int count, char** names, const char* directory,
                           const protein_data* records, const std::set<std::string>& queries) {
  TmStructures out;
  out.names.resize(static_cast<size_t>(count));
  out.flags.assign(static_cast<size_t>(count), -1);
  for (int k = 0; k < count; ++k) {
    if (tm_dataset().chain(static_cast<size_t>(k)).length < 1) continue;
    if (records[k].name != nullptr) {
      out.names[k] = records[k].name;
    } else {
      // The directory comes with its trailing separator.
      const std::string path = std::string(directory) + names[k];
      out.names[k] = std::string(names[k]) + ":" + tmalign_chain_id(path.c_str());
    }
    out.flags[k] = isQuery(out.names[k].c_str(), queries);
  }
  return out;
}
