// The table of the files every structure database has.
#include <set>
#include <string>
#include <vector>

#include "db/files.h"
#include "tests/loader/loader_test_util.h"

namespace {

using namespace loader_test;
using namespace support;

// Both the set of rows and their order are checked, so a row that is added, removed or moved in
// createPropertiesList needs the same change in this list.
TEST(Layout, RowsInOrder) {
  const std::vector<std::string> expected = {
      dbfile::kCode3Mon,   dbfile::kCode1Mon,     dbfile::kNBondMon,   dbfile::kBondMon,
      dbfile::kNAtomMon,   dbfile::kAtomMon,      dbfile::kPrevMon,    dbfile::kNextMon,
      dbfile::kTypeMon,    dbfile::kIdCom,        dbfile::kFileCom,    dbfile::kStatusCom,
      dbfile::kTitleCom,   dbfile::kCompndCom,    dbfile::kSourceCom,  dbfile::kDateTexCom,
      dbfile::kDateIntCom, dbfile::kHeaderCom,    dbfile::kAuthCom,    dbfile::kJrnlCom,
      dbfile::kExpdtaCom,  dbfile::kExpdtaTxtCom, dbfile::kEcCom,      dbfile::kSsbondCom,
      dbfile::kSiteCom,    dbfile::kNdbmapCom,    dbfile::kResCom,     dbfile::kNEnpCom,
      dbfile::kIEnpCom,    dbfile::kNEncCom,      dbfile::kIEncCom,    dbfile::kReldatCom,
      dbfile::kObsIdsCom,  dbfile::kObsCom,       dbfile::kCurrentCom, dbfile::kObsDatCom,
      dbfile::kSprIdsCom,  dbfile::kSprCom,       dbfile::kSprDatCom,  dbfile::kUnitcellCom,
      dbfile::kSpcgrpCom,  dbfile::kZvalCom,      dbfile::kRvalCom,    dbfile::kNameEnc,
      dbfile::kIComEnc,    dbfile::kIEnpEnc,      dbfile::kNSeEnc,     dbfile::kSeEnc,
      dbfile::kSenPdbEnc,  dbfile::kNXyzEnc,      dbfile::kXyzEnc,     dbfile::kBfacEnc,
      dbfile::kSeXyzEnc,   dbfile::kXyzSeEnc,     dbfile::kNameEnp,    dbfile::kIComEnp,
      dbfile::kIEncEnp,    dbfile::kTypeEnp,      dbfile::kMwEnp,      dbfile::kNSeEnp,
      dbfile::kAlphaCEnp,  dbfile::kBetaCEnp,     dbfile::kAlphaNEnp,  dbfile::kBetaNEnp,
      dbfile::kSsSegEnp,   dbfile::kSeqEnp,       dbfile::kSeqFltEnp,  dbfile::kIseqEnp,
      dbfile::kIseqFltEnp, dbfile::kCAEnp,        dbfile::kKSEnp,      dbfile::kFdsEnp,
      dbfile::kChi1Enp,    dbfile::kChi1Com,      dbfile::kFdsCom,     dbfile::kSeTypeEnp,
      dbfile::kExpEnp,     dbfile::kExpFltEnp,    dbfile::kPolEnp,     dbfile::kPolFltEnp,
      dbfile::kBfacFltEnp, dbfile::kExp1bEnp,     dbfile::kPol1bEnp,   dbfile::kBfac1bEnp,
      dbfile::kSexp1bEnp,  dbfile::kSpol1bEnp,    dbfile::kShyd1bEnp,  dbfile::kSvol1bEnp,
      dbfile::kSiso1bEnp,  dbfile::kExpPp6,       dbfile::kPolPp6,     dbfile::kBfacPp6,
      dbfile::kExpPp8,     dbfile::kPolPp8,       dbfile::kBfacPp8,    dbfile::kKsPp3,
      dbfile::kProp8Ave,   dbfile::kProp8Sts,     dbfile::kLockPidMisc};
  // These rows stay in the table with enabled set to 0. The create_layout helper passes over such
  // rows, so a fresh test database has no files for them. Switching a property on or off means
  // changing this set as well as the table.
  const std::set<std::string> disabled = {
      dbfile::kKSEnp,     dbfile::kFdsEnp,     dbfile::kChi1Enp,   dbfile::kChi1Com,
      dbfile::kFdsCom,    dbfile::kExpEnp,     dbfile::kExpFltEnp, dbfile::kPolEnp,
      dbfile::kPolFltEnp, dbfile::kBfacFltEnp, dbfile::kExp1bEnp,  dbfile::kPol1bEnp,
      dbfile::kBfac1bEnp, dbfile::kSexp1bEnp,  dbfile::kSpol1bEnp, dbfile::kShyd1bEnp,
      dbfile::kSvol1bEnp, dbfile::kSiso1bEnp,  dbfile::kExpPp6,    dbfile::kPolPp6,
      dbfile::kBfacPp6,   dbfile::kExpPp8,     dbfile::kPolPp8,    dbfile::kBfacPp8,
      dbfile::kProp8Ave,  dbfile::kProp8Sts};
  std::vector<std::string> names;
  // The table carries no length; a row with a null name ends it, and that row must stay last.
  for (const PropertyListEntry* row = createPropertiesList; row->name != nullptr; ++row) {
    names.push_back(row->name);
    // The flag must be exactly 0 or 1: a name found in the disabled set expects 0, as for kExpEnp,
    // and a name not found there expects 1, as for kNameEnp.
    EXPECT_EQ(disabled.count(row->name) ? 0 : 1, row->enabled) << row->name;
    EXPECT_EQ(0, row->kind) << row->name;
  }
  // Comparing after the loop keeps the two kinds of failure apart: wrong flags are reported above
  // by row name, while a missing, extra or misplaced row shows up here as a difference between the
  // lists.
  EXPECT_EQ(expected, names);
}

TEST(Layout, TypesSizesAndModes) {
  // The expected columns of one table row; mode is compared with load_in_memory. These values
  // matter because create_layout hands type, size and load_in_memory straight to Property::create,
  // so a changed row changes how the file is created.
  struct Case {
    const char* name;
    DataType type;
    int size;
    int mode;
  };
  // A sample of the table and not the whole of it. It includes disabled rows such as kChi1Enp,
  // kExpPp6 and kProp8Ave, whose type and size are held fixed although no file is created for
  // them.
  const Case cases[] = {
      {dbfile::kCode3Mon, DT_CHAR, 4, 1},     {dbfile::kBondMon, DT_INT2, 0, 1},
      {dbfile::kIdCom, DT_CHAR, 5, 1},        {dbfile::kTitleCom, DT_CHAR, 0, 0},
      {dbfile::kDateIntCom, DT_INT4, 1, 1},   {dbfile::kResCom, DT_FLOAT, 1, 1},
      {dbfile::kUnitcellCom, DT_FLOAT, 6, 0}, {dbfile::kNSeEnc, DT_INT2, 1, 0},
      {dbfile::kXyzEnc, DT_FLOAT, 0, 0},      {dbfile::kNSeEnp, DT_INT2, 1, 1},
      {dbfile::kCAEnp, DT_FLOAT, 0, 0},       {dbfile::kKsPp3, DT_INT4, 60, 1},
      {dbfile::kChi1Enp, DT_FLOAT, 6, 0},     {dbfile::kProp8Ave, DT_CHAR, 160, 1},
      {dbfile::kProp8Sts, DT_FLOAT, 56, 1},   {dbfile::kExpPp6, DT_INT4, 120, 1},
      {dbfile::kLockPidMisc, DT_INT4, 1, 1},
  };
  for (const Case& c : cases) {
    // A linear search by text, not by pointer. The null test has to come before the comparison,
    // because building a std::string from the null name of the end row is undefined.
    const PropertyListEntry* row = createPropertiesList;
    while (row->name != nullptr && std::string(row->name) != c.name) ++row;
    // Stopping on the end row means that the name is not in the table; an EXPECT here would go on
    // to compare that row's fields as if they belonged to the property.
    ASSERT_NE(nullptr, row->name) << c.name;
    EXPECT_EQ(c.type, row->type) << c.name;
    EXPECT_EQ(c.size, row->size) << c.name;
    EXPECT_EQ(c.mode, row->load_in_memory) << c.name;
  }
}

}  // namespace
