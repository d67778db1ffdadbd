/*
 * Checks how demodulator settings are brought into range in two forms, stored and download, which
 * differ in the defaults for oscillator, gain and AC. One table of inputs goes through the value
 * constructor, the copying constructor, plain assignment and &=, and each result is compared field
 * by field. The remaining tests cover the defaults, the status, which assignment leaves alone, and
 * equality, which ignores it.
 */
#include "TavaDemodulator.h"

#include <gtest/gtest.h>

namespace {

using D = TavaDemodulator;

// One input with the result expected in each form. In the last row only gain 5 is out of range, so
// it becomes 4 when stored and 1 for download, while the other three values stay.
struct clampCase_t {
  int osc, gain, ac, filter;  // values given
  int storedOsc, storedGain, storedAc, storedFilter;
  int dlOsc, dlGain, dlAc, dlFilter;  // download form
};

// Each field is clamped on its own to its form's range, else the form's default.
const clampCase_t clampCases[] = {
    // in range for both forms: kept
    {0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0},
    {D::OSC_REDUCED, D::GAIN_LOW, D::AC_NORMAL, D::FILTER_200K, D::OSC_REDUCED, D::GAIN_LOW, D::AC_NORMAL,
     D::FILTER_200K, D::OSC_REDUCED, D::GAIN_LOW, D::AC_NORMAL, D::FILTER_200K},
    // automatic choices: stored keeps them, download turns them into the defaults
    {D::OSC_AUTO, D::GAIN_AUTO, D::AC_AUTO, D::FILTER_90K, D::OSC_AUTO, D::GAIN_AUTO, D::AC_AUTO, D::FILTER_90K,
     D::OSC_ON, D::GAIN_NORMAL, D::AC_NORMAL, D::FILTER_90K},
    // below and above every range
    {-1, -1, -1, -1, 3, 4, 2, 2, 1, 1, 1, 2},
    {7, 7, 7, 7, 3, 4, 2, 2, 1, 1, 1, 2},
    {INT32_MIN, INT32_MAX, 3, 3, 3, 4, 2, 2, 1, 1, 1, 2},
    // one bad field leaves the others alone
    {9, D::GAIN_HIGH, D::AC_SLOW, D::FILTER_90K, 3, 0, 0, 0, 1, 0, 0, 0},
    {D::OSC_OFF, 5, D::AC_SLOW, D::FILTER_200K, 0, 4, 0, 1, 0, 1, 0, 1},
};

void expectFields(const D& d, int osc, int gain, int ac, int filter) {
  EXPECT_EQ(d.osc, osc);
  EXPECT_EQ(d.gain, gain);
  EXPECT_EQ(d.ac, ac);
  EXPECT_EQ(d.filter, filter);
}

// A record holding whatever values, as a reader may leave it.
D raw(int osc, int gain, int ac, int filter) {
  // Fields are set one by one because the constructor taking values would clamp them, and the
  // copies under test would then get nothing out of range.
  D d;
  d.osc = D::osc_t(osc);
  d.gain = D::gain_t(gain);
  d.ac = D::ac_t(ac);
  d.filter = D::filter_t(filter);
  return d;
}

TEST(TavaDemodulator, ClampingTable) {
  for (const clampCase_t& c : clampCases) {
    // Names the failing row, since a failure inside expectFields reports only the helper's own
    // line.
    SCOPED_TRACE(testing::Message() << c.osc << "," << c.gain << "," << c.ac << "," << c.filter);
    D stored(c.osc, c.gain, c.ac, c.filter, false);
    expectFields(stored, c.storedOsc, c.storedGain, c.storedAc, c.storedFilter);
    D download(c.osc, c.gain, c.ac, c.filter, true);
    expectFields(download, c.dlOsc, c.dlGain, c.dlAc, c.dlFilter);

    D src = raw(c.osc, c.gain, c.ac, c.filter);
    expectFields(D(src, false), c.storedOsc, c.storedGain, c.storedAc, c.storedFilter);
    expectFields(D(src, true), c.dlOsc, c.dlGain, c.dlAc, c.dlFilter);

    // Each target starts in the opposite form to the one expected, so the result must come from
    // the operator: = gives the stored form, &= the download form.
    D assigned(true);
    assigned = src;
    expectFields(assigned, c.storedOsc, c.storedGain, c.storedAc, c.storedFilter);
    D anded(false);
    anded &= src;
    expectFields(anded, c.dlOsc, c.dlGain, c.dlAc, c.dlFilter);
  }
}

TEST(TavaDemodulator, DefaultsOfEachForm) {
  expectFields(D(), D::OSC_AUTO, D::GAIN_AUTO, D::AC_AUTO, D::FILTER_400K);
  expectFields(D(false), D::OSC_AUTO, D::GAIN_AUTO, D::AC_AUTO, D::FILTER_400K);
  expectFields(D(true), D::OSC_ON, D::GAIN_NORMAL, D::AC_NORMAL, D::FILTER_400K);
}

TEST(TavaDemodulator, ConstructorsResetStatusAssignmentsKeepIt) {
  D src(true);
  src.status = D::STATUS_LOCKED;
  EXPECT_EQ(D().status, D::STATUS_NO_CARRIER);
  EXPECT_EQ(D(true).status, D::STATUS_NO_CARRIER);
  EXPECT_EQ(D(1, 1, 1, 1, true).status, D::STATUS_NO_CARRIER);
  EXPECT_EQ(D(src, false).status, D::STATUS_NO_CARRIER);

  D target;
  // A third status, neither the constructors' nor the source's, so that both a reset and a copy
  // would show.
  target.status = D::STATUS_CARRIER_OUT_RANGE;
  target = src;
  EXPECT_EQ(target.status, D::STATUS_CARRIER_OUT_RANGE);
  target &= src;
  EXPECT_EQ(target.status, D::STATUS_CARRIER_OUT_RANGE);
}

TEST(TavaDemodulator, EqualityIgnoresStatus) {
  D a(2, 3, 0, 1, false), b(2, 3, 0, 1, false);
  a.status = D::STATUS_LOCKED;
  EXPECT_TRUE(a == b);
  // Filter goes from 1 to 0; the line above showed that the differing status does not count, so
  // this field alone breaks equality.
  b.filter = D::FILTER_90K;
  EXPECT_FALSE(a == b);
}

}  // namespace
