// Feature 3: release-history links, on databases built by update mode.
#include <gtest/gtest.h>

#include "base/jdate.h"
#include "db/cairn.h"
#include "db/files.h"
#include "features/folio_df.h"
#include "features/linkedid.h"
#include "tests/features/features_test_util.h"

using support::Items;
using support::Pdb;
using support::TempDir;
using fixture::UpdatedDb;
using fixture::entry;

namespace {

// Every entry has the same chain, so the expected links differ through the ids, dates and history
// records alone.
const std::vector<std::string> kChain = {"ALA", "GLY", "SER", "LEU"};

// EXPECT_EQ cannot take a bare braced list as an argument, so this gives the list a type.
std::vector<int> v(std::initializer_list<int> x) { return std::vector<int>(x); }

}  // namespace

TEST(HistoryTest, ReplacingEntryNamesTheEarlierOne) {
  // B's SPRSDE names A, which has no OBSLTE; B is loaded by a later update,
  // whose feature run covers only B and still rewrites A's links.
  UpdatedDb db;
  db.add(entry("1AAA", "01-JAN-90").protein('A', kChain));
  db.add(entry("2BBB", "01-JAN-95").sprsde("15-FEB-95", "2BBB", {"1AAA"}).protein('A', kChain));
  Items items(db.path());
  // The first property lists the entries that replaced this one, the second those it replaced. A
  // lone -1 stands for none, so the item is not empty.
  EXPECT_EQ(items.ints(dbfile::kObsCom, 0), v({1}));
  EXPECT_EQ(items.ints(dbfile::kSprCom, 0), v({-1}));
  EXPECT_EQ(items.ints(dbfile::kObsCom, 1), v({-1}));
  EXPECT_EQ(items.ints(dbfile::kSprCom, 1), v({0}));
  // Without an OBSLTE record, the date is taken from the SPRSDE record of the replacing entry, not
  // from its deposition date. An entry that was not replaced has 0.
  EXPECT_EQ(items.int4(dbfile::kObsDatCom, 0), toJday("15-FEB-95"));
  EXPECT_EQ(items.int4(dbfile::kObsDatCom, 1), 0);
  EXPECT_EQ(items.ints(dbfile::kCurrentCom, 0), v({1}));
  EXPECT_EQ(items.ints(dbfile::kCurrentCom, 1), v({1}));
  EXPECT_EQ(items.byte(dbfile::kStatusCom, 0), 2);
  EXPECT_EQ(items.byte(dbfile::kStatusCom, 1), 0);
}

TEST(HistoryTest, TwoEntriesReplaceOne) {
  UpdatedDb db;
  db.add(entry("1AAA", "01-JAN-90").protein('A', kChain));
  db.add(entry("2BBB", "01-JAN-95").sprsde("15-FEB-95", "2BBB", {"1AAA"}).protein('A', kChain));
  db.add(entry("3CCC", "01-JAN-96").sprsde("15-FEB-96", "3CCC", {"1AAA"}).protein('A', kChain));
  Items items(db.path());
  // Both replacing entries are listed, but the date is that of the first replacement, 1995 and not
  // 1996.
  EXPECT_EQ(items.ints(dbfile::kObsCom, 0), v({1, 2}));
  EXPECT_EQ(items.int4(dbfile::kObsDatCom, 0), toJday("15-FEB-95"));
  // A's history in deposition order is A, B, C: B is the first current one.
  EXPECT_EQ(items.ints(dbfile::kCurrentCom, 0), v({1}));
  EXPECT_EQ(items.ints(dbfile::kCurrentCom, 2), v({2}));
}

TEST(HistoryTest, ObsoleteEntryReplacedByAnUnknownId) {
  UpdatedDb db;
  db.add(entry("1AAA", "01-JAN-90").obslte("01-MAR-99", "1AAA", {"9ZZZ"}).protein('A', kChain));
  db.add(entry("2BBB", "01-JAN-95").protein('A', kChain));
  Items items(db.path());
  // An id that is not in the database gives no link, yet the date and the raw id are kept. The
  // entry is obsolete with no known successor, so it has no current entry either: -1, not its own
  // index.
  EXPECT_EQ(items.ints(dbfile::kObsCom, 0), v({-1}));
  EXPECT_EQ(items.int4(dbfile::kObsDatCom, 0), toJday("01-MAR-99"));
  EXPECT_EQ(items.ints(dbfile::kCurrentCom, 0), v({-1}));
  EXPECT_EQ(items.ints(dbfile::kCurrentCom, 1), v({1}));
  EXPECT_EQ(items.text(dbfile::kObsIdsCom, 0), "9ZZZ\x01");
}

TEST(HistoryTest, ObsoleteRecordNamingAKnownEntry) {
  UpdatedDb db;
  db.add(entry("1AAA", "01-JAN-90").obslte("01-MAR-99", "1AAA", {"2BBB"}).protein('A', kChain));
  db.add(entry("2BBB", "01-JAN-99").protein('A', kChain));
  Items items(db.path());
  // Loaded before its replacement, A's OBSLTE id finds nothing at first;
  // only a run from entry 0 resolves it.
  EXPECT_EQ(items.ints(dbfile::kObsCom, 0), v({-1}));
  DF::assignDF(db.path().c_str(), 0, 2, 1);
  EXPECT_EQ(items.ints(dbfile::kObsCom, 0), v({1}));
  EXPECT_EQ(items.ints(dbfile::kCurrentCom, 0), v({1}));
  // The link is not mirrored: 2BBB has no SPRSDE record, so its own list stays at -1 even after
  // the full run.
  EXPECT_EQ(items.ints(dbfile::kSprCom, 1), v({-1}));
}

TEST(HistoryTest, SingleScratchEntry) {
  TempDir tmp;
  std::string dir = fixture::scratch_db(tmp, entry("1UBI", "03-FEB-94").protein('A', kChain));
  Items items(dir);
  EXPECT_EQ(items.ints(dbfile::kObsCom, 0), v({-1}));
  EXPECT_EQ(items.ints(dbfile::kSprCom, 0), v({-1}));
  // An entry without any history is its own current entry.
  EXPECT_EQ(items.ints(dbfile::kCurrentCom, 0), v({0}));
}

TEST(HistoryTest, IndexIds) {
  UpdatedDb db;
  db.add(entry("1AAA", "01-JAN-90").protein('A', kChain));
  db.add(entry("2BBB", "01-JAN-95").protein('A', kChain));
  DB handle(db.path().c_str());
  Property ids(dbfile::kIdCom, 1, &handle);
  int* out = nullptr;
  // Results come in the order of the ids asked for, with -1 for an unknown one. The literal is
  // split because a hex escape takes every hex digit that follows, so "\x019" would be read as one
  // character.
  ASSERT_EQ(DF::indexIds(&ids, "2BBB\x01" "9ZZZ\x01" "1AAA\x01", &out), 3);
  EXPECT_EQ(std::vector<int>(out, out + 3), v({1, -1, 0}));
  delete[] out;
  // An empty or null list gives 0, but must still set the pointer: the array freed above would
  // otherwise be freed a second time.
  EXPECT_EQ(DF::indexIds(&ids, "", &out), 0);
  delete[] out;
  EXPECT_EQ(DF::indexIds(&ids, nullptr, &out), 0);
  delete[] out;
}

TEST(HistoryTest, ChainOrderAndTies) {
  // B (deposited the same day as A, with a smaller first id letter)
  // replaces A, and C (deposited earlier) replaces B.
  UpdatedDb db;
  db.add(entry("5AAA", "01-JAN-95").protein('A', kChain));
  db.add(entry("3BBB", "01-JAN-95").sprsde("01-JUN-95", "3BBB", {"5AAA"}).protein('A', kChain));
  db.add(entry("4CCC", "01-JAN-93").sprsde("01-JUL-95", "4CCC", {"3BBB"}).protein('A', kChain));
  DB handle(db.path().c_str());
  // The database pointer is static and shared by the LinkedId calls, so it must be set before the
  // first of them.
  LinkedId::db = &handle;
  int* obs_spr = nullptr;
  EXPECT_EQ(LinkedId::getObsNSpr(1, &obs_spr), 2);
  // The entries that replaced entry 1 come first, then those it replaced.
  EXPECT_EQ(std::vector<int>(obs_spr, obs_spr + 2), v({2, 0}));
  delete[] obs_spr;
  int* chain = nullptr;
  ASSERT_EQ(LinkedId::getChain(0, &chain), 3);
  // Starting from entry 0, the whole chain is found, sorted by deposition date: C from 1993 leads.
  // A and B share a day, so the ids decide, and 3BBB comes before 5AAA.
  EXPECT_EQ(std::vector<int>(chain, chain + 3), v({2, 1, 0}));
  delete[] chain;
  LinkedId::release();
  // Cleared before the handle goes out of scope, so the static pointer does not outlive the
  // database.
  LinkedId::db = nullptr;
  Items items(db.path());
  // The current entry is the one nobody replaced, even though C was deposited first.
  EXPECT_EQ(items.ints(dbfile::kCurrentCom, 0), v({2}));
  EXPECT_EQ(items.ints(dbfile::kCurrentCom, 1), v({2}));
}

TEST(HistoryTest, LinkedIdFollowsTheDatabaseSwitch) {
  UpdatedDb one, two;
  one.add(entry("1AAA", "01-JAN-90").protein('A', kChain));
  one.add(entry("2BBB", "01-JAN-95").sprsde("15-FEB-95", "2BBB", {"1AAA"}).protein('A', kChain));
  two.add(entry("1AAA", "01-JAN-90").protein('A', kChain));
  DB a(one.path().c_str());
  DB b(two.path().c_str());
  int* out = nullptr;
  LinkedId::db = &a;
  EXPECT_EQ(LinkedId::getChain(0, &out), 2);
  delete[] out;
  // There is no release between the two databases. Entry 0 is 1AAA in both, so links kept from the
  // first would show up here as a chain of 2.
  LinkedId::db = &b;
  EXPECT_EQ(LinkedId::getChain(0, &out), 1);
  delete[] out;
  LinkedId::release();
  LinkedId::db = nullptr;
}
