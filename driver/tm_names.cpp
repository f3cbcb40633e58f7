/*
 * Fills a name and a query flag for each file index; files without a usable chain keep an empty
 * name and -1, so positions still match the input arrays.
 */
#include "driver/tm_names.h"

#include "tmalign/tmalign.h"

TmStructures tm_structures(int count, char** names, const protein_data* records,
                           const std::set<std::string>& queries) {
  TmStructures out;
  out.names.resize(static_cast<size_t>(count));
  out.flags.assign(static_cast<size_t>(count), -1);
  for (int k = 0; k < count; ++k) {
    const TmChain& chain = tm_dataset().chain(static_cast<size_t>(k));
    if (chain.length < 1) continue;
    out.names[k] = records[k].name != nullptr ? std::string(records[k].name)
                                               : std::string(names[k]) + ":" + chain.chain_id;
    // Looked up under the final name, whichever source supplied it.
    out.flags[k] = isQuery(out.names[k].c_str(), queries);
  }
  return out;
}
