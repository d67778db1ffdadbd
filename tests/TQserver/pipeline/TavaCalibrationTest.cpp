// The order of calibration points with tied keys (look-ups in general are
// tested with the revolution processing).
#include "TavaCalibration.h"

#include <gtest/gtest.h>

namespace {

// Points as the configuration keeps them, by clearance; both keys fall as
// the clearance grows, and the two middle points share a key. Exchanging
// point n with every earlier greater point orders them 3, 2 (clearance
// 2.0), 2 (clearance 1.0), 1; a stable sort would keep 1.0 before 2.0.
TEST(TavaCalibration, TiedKeysTakeTheOrderOfTheExchangeSort) {
  TavaConfig::probe_t probe;
  for (const TavaConfig::probe_t::calpoint_t& p :
       {TavaConfig::probe_t::calpoint_t{0.5, 3, 3}, {1.0, 2, 2}, {2.0, 2, 2}, {3.0, 1, 1}})
    probe.calData.append(p);
  TavaCalibration cal(probe);
  for (const auto* table : {&cal.rmsTable(), &cal.dnsTable()}) {
    ASSERT_EQ(table->size(), 4u);
    const double clearances[] = {3.0, 2.0, 1.0, 0.5};
    for (size_t i = 0; i < 4; ++i)
      EXPECT_EQ((*table)[i].clearance, clearances[i]) << i;
  }
  // At the tied key: the first point of that key, 2.0; above it: between
  // the second (1.0) and the last point.
  EXPECT_DOUBLE_EQ(cal.rms(2000, 0.001), 2.0);
  EXPECT_DOUBLE_EQ(cal.dns(2500, 0.001), 0.75);
}

}  // namespace
