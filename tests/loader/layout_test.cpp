// The table of the files every structure database has.
#include <set>
#include <string>
#include <vector>

#include "tests/loader/loader_test_util.h"

namespace {

using namespace loader_test;

TEST(Layout, RowsInOrder) {
  const std::vector<std::string> expected = {
      "code3.mon", "code1.mon", "n_bond.mon", "bond.mon", "n_atom.mon", "atom.mon", "prev.mon",
      "next.mon", "type.mon", "id.com", "file.com", "status.com", "title.com", "compnd.com",
      "source.com", "date_tex.com", "date_int.com", "header.com", "auth.com", "jrnl.com",
      "expdta.com", "expdta_txt.com", "ec.com", "ssbond.com", "site.com", "ndbmap.com", "res.com",
      "n_enp.com", "i_enp.com", "n_enc.com", "i_enc.com", "reldat.com", "obs_ids.com", "obs.com",
      "current.com", "obs_dat.com", "spr_ids.com", "spr.com", "spr_dat.com", "unitcell.com",
      "spcgrp.com", "zval.com", "rval.com", "name.enc", "i_com.enc", "i_enp.enc", "n_se.enc",
      "se.enc", "sen_pdb.enc", "n_xyz.enc", "xyz.enc", "bfac.enc", "se_xyz.enc", "xyz_se.enc",
      "name.enp", "i_com.enp", "i_enc.enp", "type.enp", "mw.enp", "n_se.enp", "alpha_c.enp",
      "beta_c.enp", "alpha_n.enp", "beta_n.enp", "ss_seg.enp", "seq.enp", "seq_flt.enp",
      "iseq.enp", "iseq_flt.enp", "c_a.enp", "k_s.enp", "fds.enp", "chi1.enp", "chi1.com",
      "fds.com", "se_type.enp", "exp.enp", "exp_flt.enp", "pol.enp", "pol_flt.enp",
      "bfac_flt.enp", "exp_1b.enp", "pol_1b.enp", "bfac_1b.enp", "sexp_1b.enp", "spol_1b.enp",
      "shyd_1b.enp", "svol_1b.enp", "siso_1b.enp", "exp.pp6", "pol.pp6", "bfac.pp6", "exp.pp8",
      "pol.pp8", "bfac.pp8", "ks.pp3", "prop8.ave", "prop8.sts", "lock_pid.misc"};
  const std::set<std::string> disabled = {
      "k_s.enp", "fds.enp", "chi1.enp", "chi1.com", "fds.com", "exp.enp", "exp_flt.enp",
      "pol.enp", "pol_flt.enp", "bfac_flt.enp", "exp_1b.enp", "pol_1b.enp", "bfac_1b.enp",
      "sexp_1b.enp", "spol_1b.enp", "shyd_1b.enp", "svol_1b.enp", "siso_1b.enp", "exp.pp6",
      "pol.pp6", "bfac.pp6", "exp.pp8", "pol.pp8", "bfac.pp8", "prop8.ave", "prop8.sts"};
  std::vector<std::string> names;
  for (const PropertyListEntry* row = createPropertiesList; row->name != nullptr; ++row) {
    names.push_back(row->name);
    EXPECT_EQ(disabled.count(row->name) ? 0 : 1, row->enabled) << row->name;
    EXPECT_EQ(0, row->kind) << row->name;
  }
  EXPECT_EQ(expected, names);
}

TEST(Layout, TypesSizesAndModes) {
  struct Case {
    const char* name;
    DataType type;
    int size;
    int mode;
  };
  const Case cases[] = {
      {"code3.mon", DT_CHAR, 4, 1},    {"bond.mon", DT_INT2, 0, 1},     {"id.com", DT_CHAR, 5, 1},
      {"title.com", DT_CHAR, 0, 0},    {"date_int.com", DT_INT4, 1, 1}, {"res.com", DT_FLOAT, 1, 1},
      {"unitcell.com", DT_FLOAT, 6, 0}, {"n_se.enc", DT_INT2, 1, 0},   {"xyz.enc", DT_FLOAT, 0, 0},
      {"n_se.enp", DT_INT2, 1, 1},     {"c_a.enp", DT_FLOAT, 0, 0},     {"ks.pp3", DT_INT4, 60, 1},
      {"chi1.enp", DT_FLOAT, 6, 0},    {"prop8.ave", DT_CHAR, 160, 1},  {"prop8.sts", DT_FLOAT, 56, 1},
      {"exp.pp6", DT_INT4, 120, 1},    {"lock_pid.misc", DT_INT4, 1, 1},
  };
  for (const Case& c : cases) {
    const PropertyListEntry* row = createPropertiesList;
    while (row->name != nullptr && std::string(row->name) != c.name) ++row;
    ASSERT_NE(nullptr, row->name) << c.name;
    EXPECT_EQ(c.type, row->type) << c.name;
    EXPECT_EQ(c.size, row->size) << c.name;
    EXPECT_EQ(c.mode, row->load_in_memory) << c.name;
  }
}

}  // namespace
