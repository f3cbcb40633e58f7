// The names of a structure database's files, the one place they are spelled.
// Every property file of the entry layout, in the layout's order within each
// record level, then the summary collections with the meaning of their rows.
#ifndef KESTREL_DB_FILES_H
#define KESTREL_DB_FILES_H

namespace dbfile {

// Residue dictionary: one item per monomer record.
inline constexpr char kCode3Mon[] = "code3.mon";
inline constexpr char kCode1Mon[] = "code1.mon";
inline constexpr char kNBondMon[] = "n_bond.mon";
inline constexpr char kBondMon[] = "bond.mon";
inline constexpr char kNAtomMon[] = "n_atom.mon";
inline constexpr char kAtomMon[] = "atom.mon";
inline constexpr char kPrevMon[] = "prev.mon";
inline constexpr char kNextMon[] = "next.mon";
inline constexpr char kTypeMon[] = "type.mon";

// One item per entry (compound record).
inline constexpr char kIdCom[] = "id.com";
inline constexpr char kFileCom[] = "file.com";
inline constexpr char kStatusCom[] = "status.com";
inline constexpr char kTitleCom[] = "title.com";
inline constexpr char kCompndCom[] = "compnd.com";
inline constexpr char kSourceCom[] = "source.com";
inline constexpr char kDateTexCom[] = "date_tex.com";
inline constexpr char kDateIntCom[] = "date_int.com";
inline constexpr char kHeaderCom[] = "header.com";
inline constexpr char kAuthCom[] = "auth.com";
inline constexpr char kJrnlCom[] = "jrnl.com";
inline constexpr char kExpdtaCom[] = "expdta.com";
inline constexpr char kExpdtaTxtCom[] = "expdta_txt.com";
inline constexpr char kEcCom[] = "ec.com";
inline constexpr char kSsbondCom[] = "ssbond.com";
inline constexpr char kSiteCom[] = "site.com";
inline constexpr char kNdbmapCom[] = "ndbmap.com";
inline constexpr char kResCom[] = "res.com";
inline constexpr char kNEnpCom[] = "n_enp.com";
inline constexpr char kIEnpCom[] = "i_enp.com";
inline constexpr char kNEncCom[] = "n_enc.com";
inline constexpr char kIEncCom[] = "i_enc.com";
inline constexpr char kReldatCom[] = "reldat.com";
inline constexpr char kObsIdsCom[] = "obs_ids.com";
inline constexpr char kObsCom[] = "obs.com";
inline constexpr char kCurrentCom[] = "current.com";
inline constexpr char kObsDatCom[] = "obs_dat.com";
inline constexpr char kSprIdsCom[] = "spr_ids.com";
inline constexpr char kSprCom[] = "spr.com";
inline constexpr char kSprDatCom[] = "spr_dat.com";
inline constexpr char kUnitcellCom[] = "unitcell.com";
inline constexpr char kSpcgrpCom[] = "spcgrp.com";
inline constexpr char kZvalCom[] = "zval.com";
inline constexpr char kRvalCom[] = "rval.com";
inline constexpr char kChi1Com[] = "chi1.com";
inline constexpr char kFdsCom[] = "fds.com";

// One item per chain entity.
inline constexpr char kNameEnc[] = "name.enc";
inline constexpr char kIComEnc[] = "i_com.enc";
inline constexpr char kIEnpEnc[] = "i_enp.enc";
inline constexpr char kNSeEnc[] = "n_se.enc";
inline constexpr char kSeEnc[] = "se.enc";
inline constexpr char kSenPdbEnc[] = "sen_pdb.enc";
inline constexpr char kNXyzEnc[] = "n_xyz.enc";
inline constexpr char kXyzEnc[] = "xyz.enc";
inline constexpr char kBfacEnc[] = "bfac.enc";
inline constexpr char kSeXyzEnc[] = "se_xyz.enc";
inline constexpr char kXyzSeEnc[] = "xyz_se.enc";

// One item per polymer entity.
inline constexpr char kNameEnp[] = "name.enp";
inline constexpr char kIComEnp[] = "i_com.enp";
inline constexpr char kIEncEnp[] = "i_enc.enp";
inline constexpr char kTypeEnp[] = "type.enp";
inline constexpr char kMwEnp[] = "mw.enp";
inline constexpr char kNSeEnp[] = "n_se.enp";
inline constexpr char kAlphaCEnp[] = "alpha_c.enp";
inline constexpr char kBetaCEnp[] = "beta_c.enp";
inline constexpr char kAlphaNEnp[] = "alpha_n.enp";
inline constexpr char kBetaNEnp[] = "beta_n.enp";
inline constexpr char kSsSegEnp[] = "ss_seg.enp";
inline constexpr char kSeqEnp[] = "seq.enp";
inline constexpr char kSeqFltEnp[] = "seq_flt.enp";
inline constexpr char kIseqEnp[] = "iseq.enp";
inline constexpr char kIseqFltEnp[] = "iseq_flt.enp";
inline constexpr char kCAEnp[] = "c_a.enp";
inline constexpr char kKSEnp[] = "k_s.enp";
inline constexpr char kFdsEnp[] = "fds.enp";
inline constexpr char kChi1Enp[] = "chi1.enp";
inline constexpr char kSeTypeEnp[] = "se_type.enp";
inline constexpr char kExpEnp[] = "exp.enp";
inline constexpr char kExpFltEnp[] = "exp_flt.enp";
inline constexpr char kPolEnp[] = "pol.enp";
inline constexpr char kPolFltEnp[] = "pol_flt.enp";
inline constexpr char kBfacFltEnp[] = "bfac_flt.enp";
inline constexpr char kExp1bEnp[] = "exp_1b.enp";
inline constexpr char kPol1bEnp[] = "pol_1b.enp";
inline constexpr char kBfac1bEnp[] = "bfac_1b.enp";
inline constexpr char kSexp1bEnp[] = "sexp_1b.enp";
inline constexpr char kSpol1bEnp[] = "spol_1b.enp";
inline constexpr char kShyd1bEnp[] = "shyd_1b.enp";
inline constexpr char kSvol1bEnp[] = "svol_1b.enp";
inline constexpr char kSiso1bEnp[] = "siso_1b.enp";

// Tables and single-item files.
inline constexpr char kExpPp6[] = "exp.pp6";
inline constexpr char kPolPp6[] = "pol.pp6";
inline constexpr char kBfacPp6[] = "bfac.pp6";
inline constexpr char kExpPp8[] = "exp.pp8";
inline constexpr char kPolPp8[] = "pol.pp8";
inline constexpr char kBfacPp8[] = "bfac.pp8";
inline constexpr char kKsPp3[] = "ks.pp3";
inline constexpr char kProp8Ave[] = "prop8.ave";
inline constexpr char kProp8Sts[] = "prop8.sts";
inline constexpr char kLockPidMisc[] = "lock_pid.misc";

// Summary collections, rebuilt by the derived features.
inline constexpr char kResCol[] = "res.col";
inline constexpr char kChainsCol[] = "chains.col";
inline constexpr char kMiscCol[] = "misc.col";
inline constexpr char kDepyearCol[] = "depyear.col";
inline constexpr char kRelyearCol[] = "relyear.col";
inline constexpr char kObsyearCol[] = "obsyear.col";
inline constexpr char kSpryearCol[] = "spryear.col";

}  // namespace dbfile

// The rows of "res.col", "chains.col" and the year collections.
namespace collection_rows {
inline constexpr int kResolutionRows = 110;
// Row of a resolution change of 0: the row is 55 + the change in 0.1 A steps.
inline constexpr int kResolutionUnchanged = 55;
inline constexpr int kChainRows = 50;
// Row of an equal polymer chain count: 25 + (chains of the replacement - own).
inline constexpr int kChainsUnchanged = 25;
// The year of row 0 of every year collection.
inline constexpr int kFirstYear = 1972;
}  // namespace collection_rows

// The rows of "misc.col".  "Replaced" rows list an entry e that an entry r of
// the same database replaces, and compare e with r.
namespace misc_row {
inline constexpr int kRows = 53;
inline constexpr int kReplacedCellSame = 0;  // X-ray
inline constexpr int kReplacedCellDiffers = 1;
inline constexpr int kReplacedNotXray = 2;
inline constexpr int kReplacedAtomsSame = 3;
inline constexpr int kReplacedAtomsFewer = 4;
inline constexpr int kReplacedAtomsMore = 5;
inline constexpr int kReplacedZSame = 6;  // X-ray
inline constexpr int kReplacedZDiffers = 7;
inline constexpr int kReplacedGroupSame = 8;  // X-ray, space group
inline constexpr int kReplacedGroupDiffers = 9;
inline constexpr int kNotXray = 10;
inline constexpr int kXray = 11;
// Obsolete with no replacing entry known, or no "obs.com" element at all.
inline constexpr int kNoReplacementKnown = 12;
// kReplacements + n for n = 1 to 7 "obs.com" elements.
inline constexpr int kReplacements = 12;
inline constexpr int kReplacementsEightOrMore = 20;
// kSupersedes + n for n = 1 to 7 "spr.com" elements (a known first one).
inline constexpr int kSupersedes = 20;
inline constexpr int kSupersedesEightOrMore = 28;
inline constexpr int kHistoryKnown = 29;
inline constexpr int kCurrentOfHistory = 30;
inline constexpr int kReplacedWatersSame = 31;
inline constexpr int kReplacedWatersFewer = 32;
inline constexpr int kReplacedWatersMore = 33;
inline constexpr int kObsoleteOnly = 34;
inline constexpr int kObsoleteAndSuperseding = 35;
inline constexpr int kSupersedingOnly = 36;
inline constexpr int kNoHistoryDates = 37;
inline constexpr int kReplacedResolutionSame = 38;
inline constexpr int kReplacedResolutionLarger = 39;
inline constexpr int kReplacedResolutionSmaller = 40;
inline constexpr int kCurrentXray = 41;
inline constexpr int kCurrentNmr = 42;
inline constexpr int kCurrentTheoretical = 43;
// Molecule types, from the polymer chain letters.
inline constexpr int kProtein = 44;
inline constexpr int kDnaProtein = 45;
inline constexpr int kProteinRna = 46;
inline constexpr int kDnaProteinRna = 47;
inline constexpr int kDna = 48;
inline constexpr int kRna = 49;
inline constexpr int kDnaRna = 50;  // also type N
inline constexpr int kTypeC = 51;
inline constexpr int kTypeOther = 52;  // a chain with a blank type letter
}  // namespace misc_row

#endif
