// Creation and modification times shown in the local time of their own
// moment, across a daylight-saving change.
#include <gtest/gtest.h>

#include "TavaLocalTime.h"

#include <cstdlib>
#include <ctime>
#include <string>

namespace {

// Sets TZ for the test's life (a POSIX rule: no zone database needed).
class ZoneGuard {
 public:
  explicit ZoneGuard(const char* tz) {
    const char* old = std::getenv("TZ");
    _had = old != nullptr;
    if (old)
      _old = old;
    ::setenv("TZ", tz, 1);
    ::tzset();
  }
  ~ZoneGuard() {
    if (_had)
      ::setenv("TZ", _old.c_str(), 1);
    else
      ::unsetenv("TZ");
    ::tzset();
  }

 private:
  bool _had = false;
  std::string _old;
};

UtilTime64 utc(int64_t seconds) { return UtilTime64(seconds, 0); }

TEST(TavaLocalTime, EachTimeWithItsOwnZoneOffset) {
  ZoneGuard zone("CET-1CEST,M3.5.0,M10.5.0/3");
  const struct {
    int64_t utcSeconds;
    const char* local;
  } cases[] = {
      {1341144000, "2012-Jul-01 14:00:00"},  // 12:00 UTC in summer: +2 h
      {1325419200, "2012-Jan-01 13:00:00"},  // 12:00 UTC in winter: +1 h
      {1332637199, "2012-Mar-25 01:59:59"},  // just before the spring change
      {1332637200, "2012-Mar-25 03:00:00"},  // at it: the clock jumps an hour
      {1351386000, "2012-Oct-28 02:00:00"},  // back to winter time
  };
  for (const auto& c : cases)
    EXPECT_STREQ(TavaLocalTime::text(utc(c.utcSeconds)).text(), c.local) << c.utcSeconds;
}

TEST(TavaLocalTime, Decimals) {
  ZoneGuard zone("UTC0");
  EXPECT_STREQ(TavaLocalTime::text(UtilTime64(1330956187, 250000), 2).text(), "2012-Mar-05 14:03:07.25");
}

}  // namespace
