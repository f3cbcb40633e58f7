#include "features/linkedid.h"

#include <cstring>
#include <memory>
#include <unordered_set>
#include <utility>
#include <vector>

#include "db/cairn.h"
#include "db/files.h"

DB* LinkedId::db = nullptr;

namespace {

// Held in memory and kept open between calls: a history walk touches many
// entries.  They belong to the database they were opened on.
struct HistoryFiles {
  std::unique_ptr<Property> id, obs, spr, date;
  DB* opened_on = nullptr;
};

HistoryFiles& files() {
  static HistoryFiles f;
  return f;
}

HistoryFiles& open_files() {
  HistoryFiles& f = files();
  DB* want = LinkedId::db != nullptr ? LinkedId::db : Property::db_default;
  if (f.id && f.opened_on == want) return f;
  LinkedId::release();
  f.id = std::make_unique<Property>(dbfile::kIdCom, 1, want);
  f.obs = std::make_unique<Property>(dbfile::kObsCom, 1, want);
  f.spr = std::make_unique<Property>(dbfile::kSprCom, 1, want);
  f.date = std::make_unique<Property>(dbfile::kDateIntCom, 1, want);
  f.opened_on = want;
  return f;
}

int* to_new_array(const std::vector<int>& v) {
  if (v.empty()) return nullptr;
  int* a = new int[v.size()];
  std::copy(v.begin(), v.end(), a);
  return a;
}

}  // namespace

void LinkedId::release() {
  HistoryFiles& f = files();
  f.id.reset();
  f.obs.reset();
  f.spr.reset();
  f.date.reset();
  f.opened_on = nullptr;
}

int LinkedId::getObsNSpr(int e, int** out) {
  HistoryFiles& f = open_files();
  std::vector<int> list;
  for (Property* p : {f.obs.get(), f.spr.get()}) {
    int n = 0;
    int* v = p->item4n(e, n, 0);
    for (int k = 0; k < n; ++k)
      if (v[k] != -1) list.push_back(v[k]);
  }
  *out = to_new_array(list);
  return static_cast<int>(list.size());
}

int LinkedId::getChain(int e, int** out) {
  HistoryFiles& f = open_files();
  const int entries = f.id->count;
  // Histories are short: a set keeps a walk independent of the database size.
  std::unordered_set<int> visited;
  std::vector<int> list{e};
  // The list grows while it is walked; an entry reached from two entries
  // before its own turn is listed twice.
  for (size_t i = 0; i < list.size(); ++i) {
    int x = list[i];
    if (x < 0 || x >= entries || !visited.insert(x).second) continue;
    int* linked = nullptr;
    int n = getObsNSpr(x, &linked);
    for (int k = 0; k < n; ++k) {
      int y = linked[k];
      if (y >= 0 && y < entries && visited.count(y) == 0) list.push_back(y);
    }
    delete[] linked;
  }

  // Deposition order; equal days go by the first letter of the id, and such
  // swaps do not keep the sort going.
  auto day = [&](int x) { return f.date->item4(x, 0)[0]; };
  auto first_char = [&](int x) { return static_cast<unsigned char>(f.id->item1(x, 0)[0]); };
  const int n = static_cast<int>(list.size());
  bool swapped = true;
  while (swapped) {
    swapped = false;
    for (int i = 0; i + 1 < n; ++i) {
      if (day(list[i + 1]) < day(list[i])) {
        std::swap(list[i], list[i + 1]);
        swapped = true;
      }
      if (day(list[i]) == day(list[i + 1]) && first_char(list[i + 1]) < first_char(list[i]))
        std::swap(list[i], list[i + 1]);
    }
  }
  *out = to_new_array(list);
  return n;
}
