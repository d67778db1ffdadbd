#include "UtilTime64.h"

#include <gtest/gtest.h>

#include <sys/time.h>
#include <sys/timeb.h>

#include <chrono>
#include <cstdlib>
#include <ctime>
#include <string>

#include "UtilString.h"

namespace {

using namespace std::chrono;

constexpr int64_t usPerDay = 86400000000ll;

// Microseconds since 1970 of a UTC calendar time.
uint64_t at(int y, int m, int d, int hh = 0, int mm = 0, int ss = 0, int us = 0) {
  const sys_days day = year(y) / m / d;
  return static_cast<uint64_t>(day.time_since_epoch().count() * usPerDay + ((hh * 60ll + mm) * 60 + ss) * 1000000 + us);
}

std::string text(const UtilString& s) { return s.text(); }

// Sets TZ for one test and puts the old value back.
class UtilTime64Zone : public ::testing::Test {
 protected:
  void zone(const char* tz) {
    setenv("TZ", tz, 1);
    tzset();
  }
  void SetUp() override {
    const char* old = getenv("TZ");
    _hadTz = old != nullptr;
    if (old)
      _oldTz = old;
  }
  void TearDown() override {
    if (_hadTz)
      setenv("TZ", _oldTz.c_str(), 1);
    else
      unsetenv("TZ");
    tzset();
  }

 private:
  bool _hadTz = false;
  std::string _oldTz;
};

// ---- calendar

TEST(UtilTime64, NamedDays) {
  struct Case {
    int y, m, d, hh;
    unsigned dayOfYear;
  };
  const Case cases[] = {
      {1970, 1, 1, 0, 1},      {2000, 2, 29, 0, 60}, {2100, 3, 1, 0, 60},  {2004, 12, 31, 0, 366},
      {2000, 12, 31, 12, 366}, {2001, 3, 1, 0, 60},  {2004, 2, 29, 0, 60}, {2400, 12, 31, 23, 366},
  };
  for (const Case& c : cases) {
    const uint64_t t = at(c.y, c.m, c.d, c.hh);
    UtilTime64::irig_t irig;
    API_UtilTime64ToIrig(t, irig);
    EXPECT_EQ(irig.year, c.y);
    EXPECT_EQ(irig.day, c.dayOfYear) << c.y << "-" << c.m << "-" << c.d;
    EXPECT_EQ(irig.hour, c.hh);
    EXPECT_EQ(API_UtilTime64FromIrig(irig), t);
    const UtilTime64::expanded_t ex(irig);
    EXPECT_EQ(ex.month, c.m);
    EXPECT_EQ(ex.day, c.d);
  }
}

// Every day from 1601 to 2400 against the standard library's calendar, both
// ways: day of the year <-> month and day for all, count <-> IRIG for the
// days the unsigned count can hold (from 1970), and IRIG -> count as a
// signed value before that.
TEST(UtilTime64, EveryDayFrom1601To2400MatchesTheStandardCalendar) {
  const sys_days first = year(1601) / 1 / 1, last = year(2400) / 12 / 31;
  for (sys_days d = first; d <= last; d += days(1)) {
    const year_month_day ymd(d);
    const int y = static_cast<int>(ymd.year());
    const unsigned m = static_cast<unsigned>(ymd.month()), md = static_cast<unsigned>(ymd.day());
    const unsigned doy = static_cast<unsigned>((d - sys_days(ymd.year() / 1 / 1)).count()) + 1;
    const int64_t us = d.time_since_epoch().count() * usPerDay + 13 * 3600000000ll + 7;

    const UtilTime64::expanded_t ex(y, static_cast<int>(m), static_cast<int>(md), 13, 0, 0, 7);
    const UtilTime64::irig_t irig(ex);
    ASSERT_EQ(irig.day, doy) << y << "-" << m << "-" << md;
    const UtilTime64::expanded_t back(irig);
    ASSERT_EQ(back.month, m) << y << " day " << doy;
    ASSERT_EQ(back.day, md) << y << " day " << doy;
    ASSERT_EQ(static_cast<int64_t>(API_UtilTime64FromIrig(irig)), us) << y << "-" << m << "-" << md;
    if (us >= 0) {
      UtilTime64::irig_t fromCount;
      API_UtilTime64ToIrig(static_cast<uint64_t>(us), fromCount);
      ASSERT_EQ(fromCount.year, y);
      ASSERT_EQ(fromCount.day, doy);
      ASSERT_EQ(fromCount.hour, 13);
      ASSERT_EQ(fromCount.usecond, 7u);
    }
  }
}

TEST(UtilTime64, TimeOfDayFields) {
  const UtilTime64 t(at(2012, 3, 5, 14, 3, 7, 250001));
  const UtilTime64::expanded_t ex(t, 0);
  EXPECT_EQ(ex.year, 2012);
  EXPECT_EQ(ex.month, 3);
  EXPECT_EQ(ex.day, 5);
  EXPECT_EQ(ex.hour, 14);
  EXPECT_EQ(ex.minute, 3);
  EXPECT_EQ(ex.second, 7);
  EXPECT_EQ(ex.usecond, 250001u);
  EXPECT_EQ(UtilTime64(ex, 0), t);
  // A zone shifts the fields and is taken off again on the way back.
  const int64_t plus2h = 7200000000ll;
  const UtilTime64::expanded_t shifted(t, plus2h);
  EXPECT_EQ(shifted.hour, 16);
  EXPECT_EQ(UtilTime64(shifted, plus2h), t);
  EXPECT_EQ(UtilTime64(UtilTime64::irig_t(t, -plus2h), -plus2h), t);
}

TEST(UtilTime64, ExpandedConstructors) {
  const UtilTime64::expanded_t fromSeconds(2012, 3, 5, 14, 3, 7.25);
  EXPECT_EQ(fromSeconds.second, 7);
  EXPECT_EQ(fromSeconds.usecond, 250000u);
  const UtilTime64::expanded_t byName(2012, "mar", 5, 14, 3, 7, 250000);
  EXPECT_EQ(byName.month, 3);
  EXPECT_EQ(UtilTime64(byName, 0), UtilTime64(fromSeconds, 0));
  const UtilTime64::irig_t fields(2012, 65, 14, 3, 7, 250000);
  EXPECT_EQ(UtilTime64(fields, 0), UtilTime64(byName, 0));
}

TEST(UtilTime64, MonthNames) {
  struct Case {
    const char* name;
    int month;
  };
  const Case cases[] = {{"Jan", 1},  {"mar", 3},  {"JUL", 7}, {"Nov", 11},
                        {"Dec", 12}, {"xyz", 12}, {"", 12},   {nullptr, 12}};
  for (const Case& c : cases)
    EXPECT_EQ(API_UtilTime64ExpandedMonth(c.name), c.month) << (c.name ? c.name : "null");
}

// A month of 0 is read as January, months above 12 as December, so the day
// of the year never reads outside the month table.
TEST(UtilTime64, MonthsOutsideTheTableAreClamped) {
  UtilTime64::expanded_t ex(2001, 0, 5, 0, 0, 0, 0);
  EXPECT_EQ(UtilTime64::irig_t(ex).day, 5);
  ex.month = 13;
  EXPECT_EQ(UtilTime64::irig_t(ex).day, 334 + 5);
}

// ---- the count and its arithmetic

TEST(UtilTime64, Arithmetic) {
  const UtilTime64 t(1000, 500);
  EXPECT_EQ(static_cast<uint64_t>(t), 1000000500u);
  EXPECT_EQ(t + 1, UtilTime64(1000000501));
  EXPECT_EQ(t - 500, 1000000000u);
  EXPECT_EQ(t + 1.5, 1001500500u);
  EXPECT_EQ(t - 0.0000019, 1000000499u);  // seconds truncated to whole microseconds
  EXPECT_EQ(UtilTime64(5) - t, -1000000495);
  EXPECT_EQ(t - UtilTime64(5), 1000000495);
  UtilTime64 u = t;
  u += 2.0;
  u -= 1000000;
  u += int64_t(-500);
  EXPECT_EQ(u, 1001000000u);
  EXPECT_LT(t, u);
  EXPECT_GT(u, t);
  EXPECT_LT(t, 1000000501);
  EXPECT_GT(2000000000, t);
  EXPECT_NE(t, 0);
  EXPECT_DOUBLE_EQ(t.toSecs(), 1000.0005);
  EXPECT_EQ(UtilTime64().fromSecs(2.5), 2500000u);
}

TEST(UtilTime64, SystemStructs) {
  timeval tv{};
  tv.tv_sec = 1234;
  tv.tv_usec = 567;
  EXPECT_EQ(API_UtilTime64FromTimeval(tv), 1234000567u);
  EXPECT_EQ(UtilTime64(tv), 1234000567u);
  timeb tb{};
  tb.time = 1234;
  tb.millitm = 567;
  EXPECT_EQ(API_UtilTime64FromTimeb(tb), 1234567000u);
  EXPECT_EQ(UtilTime64(tb), 1234567000u);
}

TEST(UtilTime64, SystemClockAndSleep) {
  const int64_t ref = duration_cast<microseconds>(system_clock::now().time_since_epoch()).count();
  EXPECT_NEAR(static_cast<double>(UtilTime64::systemTime()), static_cast<double>(ref), 5e6);
  // No sleep for zero or negative delays (a negative delay must not turn
  // into a huge unsigned one); a positive one sleeps at least that long.
  API_UtilTime64TimeOut(0);
  API_UtilTime64TimeOut(-1);
  API_UtilTime64TimeOut(INT64_MIN);
  const auto t0 = steady_clock::now();
  UtilTime64::timeOut(2000);
  EXPECT_GE(steady_clock::now() - t0, microseconds(2000));
}

// ---- texts

TEST(UtilTime64, Formats) {
  struct Case {
    uint64_t t;
    unsigned digits;
    int mode;
    const char* text;
  };
  const uint64_t t = at(2012, 3, 5, 14, 3, 7, 254999);
  const Case cases[] = {
      {0, 2, 0, "1970-Jan-01 00:00:00.00"},
      {0, 2, 'I', "1970:001:00:00:00.00"},
      {0, 0, 'D', "1970-Jan-01 "},
      {t, 0, 0, "2012-Mar-05 14:03:07"},
      {t, 2, 0, "2012-Mar-05 14:03:07.25"},
      {t, 3, 'T', "14:03:07.255"},
      {t, 6, 'T', "14:03:07.254999"},
      {t, 8, 'T', "14:03:07.25499900"},
      {t, 1, 'I', "2012:065:14:03:07.3"},
      {t, 0, 'D', "2012-Mar-05 "},
      // Rounding never shows a 60th second: it carries into the minute,
      // the day and the year.
      {at(1999, 12, 31, 23, 59, 59, 600000), 0, 0, "2000-Jan-01 00:00:00"},
      {at(1999, 12, 31, 23, 59, 59, 996000), 2, 'I', "2000:001:00:00:00.00"},
      {at(2012, 3, 5, 14, 3, 59, 999999), 5, 'T', "14:04:00.00000"},
      {at(2012, 3, 5, 14, 3, 59, 499999), 0, 'T', "14:03:59"},
      // The date alone is the date of the instant, not of its rounding.
      {at(1999, 12, 31, 23, 59, 59, 999999), 0, 'D', "1999-Dec-31 "},
  };
  for (const Case& c : cases) {
    UtilString s("text that is longer than any time and must go");
    API_UtilTime64Format(&s, c.t, c.digits, c.mode);
    EXPECT_EQ(text(s), c.text);
  }
  API_UtilTime64Format(nullptr, t, 2, 0);  // no string, nothing to do
}

TEST(UtilTime64, FormatMembersApplyTheZone) {
  const UtilTime64 t(at(2012, 3, 5, 23, 30, 0, 0));
  const int64_t plus1h = 3600000000ll;
  EXPECT_EQ(text(t.format(0, 2)), "2012-Mar-05 23:30:00.00");
  EXPECT_EQ(text(t.format(plus1h, 0)), "2012-Mar-06 00:30:00");
  EXPECT_EQ(text(t.formatIrig(plus1h, 1)), "2012:066:00:30:00.0");
  EXPECT_EQ(text(t.formatTime(-plus1h, 0)), "22:30:00");
  EXPECT_EQ(text(t.formatDate(plus1h)), "2012-Mar-06 ");
}

// ---- local zone

TEST_F(UtilTime64Zone, FixedOffsets) {
  const UtilTime64 t(at(2012, 7, 1, 12));
  zone("UTC0");
  EXPECT_EQ(UtilTime64::systemTimeZone(t), 0);
  zone("XXX-1");  // UTC+1, no daylight saving
  EXPECT_EQ(UtilTime64::systemTimeZone(t), -3600000000ll);
  EXPECT_EQ(text(t.format(-UtilTime64::systemTimeZone(t), 0)), "2012-Jul-01 13:00:00");
  zone("XXX+5:30");  // UTC-5:30
  EXPECT_EQ(UtilTime64::systemTimeZone(t), 19800000000ll);
  EXPECT_EQ(text(t.format(-UtilTime64::systemTimeZone(t), 0)), "2012-Jul-01 06:30:00");
  // Whole seconds: the offset does not depend on the microseconds of when.
  EXPECT_EQ(UtilTime64::systemTimeZone(t + 999999), 19800000000ll);
}

// With daylight saving the offset is the one in force at the moment given,
// right up to the change.
TEST_F(UtilTime64Zone, DaylightSavingChangesAtTheMoment) {
  zone("CET-1CEST,M3.5.0,M10.5.0/3");  // changes at 01:00 UTC on the last Sundays
  struct Case {
    uint64_t t;
    int64_t offset;
  };
  const Case cases[] = {
      {at(2024, 1, 15, 12), -3600000000ll},        {at(2024, 7, 15, 12), -7200000000ll},
      {at(2024, 3, 31, 0, 59, 59), -3600000000ll}, {at(2024, 3, 31, 1, 0, 0), -7200000000ll},
      {at(2024, 3, 31, 1, 30, 0), -7200000000ll},  {at(2024, 10, 27, 0, 59, 59), -7200000000ll},
      {at(2024, 10, 27, 1, 0, 0), -3600000000ll},  {at(2024, 10, 27, 1, 30, 0), -3600000000ll},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(API_UtilTime64SystemTimeZone(c.t), c.offset) << text(UtilTime64(c.t).format(0, 0));
    // The local text agrees with the C library's own local time.
    const time_t secs = static_cast<time_t>(c.t / 1000000);
    struct tm local;
    ASSERT_TRUE(localtime_r(&secs, &local));
    char want[32];
    strftime(want, sizeof want, "%Y-%b-%d %H:%M:%S", &local);
    EXPECT_EQ(text(UtilTime64(c.t).format(-API_UtilTime64SystemTimeZone(c.t), 0)), want);
  }
}

}  // namespace
