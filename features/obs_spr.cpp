// Feature 3: release-history links between the entries of one database.
#include <cstdio>
#include <cstring>
#include <vector>

#include "db/cairn.h"
#include "db/files.h"
#include "features/folio_df.h"
#include "features/linkedid.h"

namespace {

// Each id of a packed list is 4 characters and the separator byte 1.
constexpr int kPackedIdWidth = 5;

// Returns a copy, so the list doesn't depend on the property's own storage while other items are
// read or set.
std::vector<int> item_ints(Property& p, int i) {
  int n = 0;
  int* v = p.item4n(i, n, 0);
  return std::vector<int>(v, v + n);
}

bool contains(const std::vector<int>& v, int x) {
  for (int y : v)
    if (y == x) return true;
  return false;
}

}  // namespace

int DF::indexIds(Property* ids, const char* text, int** out) {
  // Ten bytes make two ids; an incomplete group at the end is dropped. The caller frees the array,
  // which is null when there are no ids.
  int n = text != nullptr ? static_cast<int>(std::strlen(text)) / kPackedIdWidth : 0;
  *out = n > 0 ? new int[n] : nullptr;
  for (int k = 0; k < n; ++k) {
    char id[5];
    std::memcpy(id, text + k * kPackedIdWidth, 4);
    id[4] = '\0';
    int found = -1;
    // The search stops at the first match, so a duplicated id resolves to its lowest entry number.
    for (int e = 0; e < ids->count; ++e) {
      if (std::strcmp(ids->item1(e, 0), id) == 0) {
        found = e;
        break;
      }
    }
    (*out)[k] = found;
  }
  return n;
}

// Stores the links named by the range's entries, adds the reverse links across the database, then
// finds the current entry for each one.
void DF::obsNspr(int from, int to, int quiet, int last) {
  DB* db = Property::db_default;
  Property id(dbfile::kIdCom, 1, db);
  Property obs(dbfile::kObsCom, 1, db);
  Property spr(dbfile::kSprCom, 1, db);
  Property obs_ids(dbfile::kObsIdsCom, 1, db);
  Property spr_ids(dbfile::kSprIdsCom, 1, db);

  for (int b = from; b < to; ++b) {
    if (!quiet) std::printf("DF 3/%d, COM %d (%d/%d)\n", last, b, b - from + 1, to - from);
    int* numbers = nullptr;
    int n = indexIds(&id, obs_ids.item1(b, 0), &numbers);
    // An entry that names no ids keeps the item it already has.
    if (n > 0) obs.setItem(b, numbers, n);
    delete[] numbers;
    numbers = nullptr;
    n = indexIds(&id, spr_ids.item1(b, 0), &numbers);
    if (n > 0) spr.setItem(b, numbers, n);
    delete[] numbers;
  }

  // From here on the whole database is covered, whatever the range: an
  // entry loaded later may name any earlier one.
  Property obs_dat(dbfile::kObsDatCom, 1, db);
  Property spr_dat(dbfile::kSprDatCom, 1, db);
  const int entries = obs.count;
  // Changes collect here while the tests below read the unchanged obs. If entries 5 and 8 both
  // replace d, whose item is -1, 5 takes the place of -1 and sets obs_dat; once that is non-zero,
  // 8 is appended, giving 5, 8.
  std::vector<std::vector<int>> working(entries);
  for (int e = 0; e < entries; ++e) working[e] = item_ints(obs, e);

  for (int c = 0; c < spr.count; ++c) {
    std::vector<int> replaced = item_ints(spr, c);
    for (int d : replaced) {
      // Ids that are not in the database were stored as -1.
      if (d < 0 || d >= entries) continue;
      std::vector<int> stored = item_ints(obs, d);
      if (stored.size() == 1 && stored[0] == -1 && obs_dat.item4(d, 0)[0] == 0) {
        working[d].assign(1, c);
        obs_dat.setItem(d, spr_dat.item4(c, 0)[0]);
      } else if (stored.empty()) {
        working[d].push_back(c);
      } else if (!contains(stored, c)) {
        // With 4 stored, c = 7 gives 4, 7, while c = 4 changes nothing.
        working[d].push_back(c);
      }
    }
  }

  obs.clear();
  // Items are added back in entry order, empty ones too, so item numbers still match entry
  // numbers.
  for (const std::vector<int>& item : working) obs.addItem(item.data(), static_cast<int>(item.size()));
  id.close(0);
  obs.close(0);
  spr.close(0);
  obs_ids.close(0);
  spr_ids.close(0);

  // The history walk reads the "obs.com" just written.
  LinkedId::release();
  std::vector<int> current(obs_dat.count);
  for (int e = 0; e < obs_dat.count; ++e) {
    // A zero obs_dat means the entry is not replaced, so it is its own current entry.
    if (obs_dat.item4(e, 0)[0] == 0) {
      current[e] = e;
      continue;
    }
    int* history = nullptr;
    int n = LinkedId::getChain(e, &history);
    current[e] = -1;
    // The history is in deposition order, so the earliest entry with a zero obs_dat wins; without
    // one the result stays -1.
    for (int k = 0; k < n; ++k) {
      if (obs_dat.item4(history[k], 0)[0] == 0) {
        current[e] = history[k];
        break;
      }
    }
    delete[] history;
  }
  LinkedId::release();

  Property current_com(dbfile::kCurrentCom, db);
  current_com.clear();
  for (int e : current) current_com.addItem(e);
}
