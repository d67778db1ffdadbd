/*
 * Converts between a 64-bit count of microseconds since 1970-01-01 and calendar fields, and
 * formats such counts as text. The flat functions do the arithmetic, and the constructors and
 * members of UtilTime64 forward to them. A count is first split into year and day of the year
 * (irig_t), and from there into month and day (expanded_t); the way back takes the same two steps
 * in reverse. A zone is an offset in microseconds, added before a time is split and subtracted
 * when fields are turned back into a time. The only shared data is the constant month table.
 */
#include "UtilTime64.h"

#include <sys/time.h>
#include <sys/timeb.h>
#include <strings.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <ctime>
#include <limits>
#include <thread>

#include "UtilString.h"

namespace {

constexpr uint64_t usPerSecond = 1000000;
constexpr uint64_t usPerMinute = 60 * usPerSecond;
constexpr uint64_t usPerHour = 60 * usPerMinute;
// Days from 1601-01-01, the start of a 400-year Gregorian cycle, to 1970-01-01.
constexpr uint64_t daysTo1970 = 134774;

// Century years are leap years only when 400 divides them: 1900 is not one, 2000 is.
bool isLeap(unsigned year) { return (year % 4 == 0 && year % 100 != 0) || year % 400 == 0; }

// Seconds to whole microseconds, truncated toward zero; NaN gives 0 and
// values beyond the 64-bit range stop at its ends.
int64_t toMicros(double secs) {
  const double us = std::trunc(secs * 1e6);
  if (std::isnan(us))
    return 0;
  // The bound is 2 to the power 63, the first double too large for int64_t. The test has to come
  // before the cast, which is undefined for a value out of range.
  if (us >= 9.2233720368547758e18)
    return std::numeric_limits<int64_t>::max();
  if (us <= -9.2233720368547758e18)
    return std::numeric_limits<int64_t>::min();
  return static_cast<int64_t>(us);
}

}  // namespace

// Each pair holds the days before the month in a common and in a leap year, so the result of a
// leap test picks the column: March begins after 59 or 60 days.
const UtilTime64::month_t UtilTime64::months[12] = {
    {"Jan", {0, 0}},     {"Feb", {31, 31}},   {"Mar", {59, 60}},   {"Apr", {90, 91}},
    {"May", {120, 121}}, {"Jun", {151, 152}}, {"Jul", {181, 182}}, {"Aug", {212, 213}},
    {"Sep", {243, 244}}, {"Oct", {273, 274}}, {"Nov", {304, 305}}, {"Dec", {334, 335}},
};

// ---- flat conversions

uint64_t API_UtilTime64SystemTime() {
  using namespace std::chrono;
  // This is the wall clock, which can be set, so a later call may return a smaller value.
  return static_cast<uint64_t>(duration_cast<microseconds>(system_clock::now().time_since_epoch()).count());
}

// The offset that holds at the moment when itself: the local calendar fields
// of when, read back as if they were UTC, minus when.
int64_t API_UtilTime64SystemTimeZone(uint64_t when) {
  // struct tm has no fraction, so the microseconds are dropped here and the subtraction below uses
  // the same whole seconds; otherwise the fraction would end up in the offset.
  const time_t secs = static_cast<time_t>(when / usPerSecond);
  struct tm local;
  if (!localtime_r(&secs, &local))
    return 0;
  // struct tm counts years from 1900 and months from 0, while expanded_t takes the full year and
  // months from 1.
  const UtilTime64::expanded_t fields(local.tm_year + 1900, local.tm_mon + 1, local.tm_mday, local.tm_hour,
                                      local.tm_min, local.tm_sec, 0);
  const uint64_t localAsUtc = API_UtilTime64FromIrig(UtilTime64::irig_t(fields));
  return static_cast<int64_t>(secs) * static_cast<int64_t>(usPerSecond) - static_cast<int64_t>(localAsUtc);
}

void API_UtilTime64TimeOut(int64_t delay) {
  // A zero or negative delay returns at once, so callers may pass the time left to a deadline that
  // has already gone by.
  if (delay < 1)
    return;
  std::this_thread::sleep_for(std::chrono::microseconds(delay));
}

void API_UtilTime64ToIrig(uint64_t time64, UtilTime64::irig_t& irig) {
  const uint64_t h = time64 / usPerHour, r = time64 % usPerHour;
  irig.usecond = static_cast<uint32_t>(r % usPerSecond);
  irig.minute = static_cast<uint8_t>(r / usPerMinute);
  irig.second = static_cast<uint8_t>((r / usPerSecond) % 60);
  irig.hour = static_cast<uint8_t>(h % 24);
  // Whole Gregorian cycles from 1601: 400 years, 100 years (the fourth one
  // a day longer, hence the cap at 3), 4 years, 1 year (likewise).
  const uint64_t D = h / 24 + daysTo1970;
  // Count 0 gives D = 134774: no 400-year cycle, 3 centuries (25202 days left), 17 four-year
  // groups (365 left) and 1 year, hence 1601 + 300 + 68 + 1 = 1970, day 1.
  const uint64_t q400 = D / 146097, r400 = D % 146097;
  const uint64_t q100 = std::min<uint64_t>(r400 / 36524, 3), r100 = r400 - q100 * 36524;
  const uint64_t q4 = r100 / 1461, r4 = r100 % 1461;
  // The cap matters on the last day of a leap year. For 2000-12-31 D is 146096, and both caps
  // apply: 3 centuries, 24 groups, then 1460 days, which would make 4 years; held at 3 they give
  // year 2000, day 366.
  const uint64_t q1 = std::min<uint64_t>(r4 / 365, 3);
  irig.year = static_cast<uint16_t>(1601 + 400 * q400 + 100 * q100 + 4 * q4 + q1);
  irig.day = static_cast<uint16_t>(r4 - 365 * q1 + 1);
}

uint64_t API_UtilTime64FromIrig(const UtilTime64::irig_t& irig) {
  // Inverse of the split above, and signed because a date before 1970 gives a negative count,
  // which is returned wrapped to unsigned. For 1970 day 1, y is 369 and the terms are 109572 +
  // 24837 + 365 + 1 - 134775 = 0.
  const int64_t y = static_cast<int64_t>(irig.year) - 1601;
  const int64_t days = 146097 * (y / 400) + 36524 * ((y % 400) / 100) + 1461 * ((y % 100) / 4) + 365 * (y % 4) +
                       irig.day - static_cast<int64_t>(daysTo1970 + 1);
  // The fields are simply summed without range checks, so 90 minutes carry over into the next
  // hour.
  const int64_t us = (days * 24 + irig.hour) * static_cast<int64_t>(usPerHour) +
                     (irig.minute * 60 + irig.second) * static_cast<int64_t>(usPerSecond) + irig.usecond;
  return static_cast<uint64_t>(us);
}

void API_UtilTime64IrigToExpanded(const UtilTime64::irig_t& irig, UtilTime64::expanded_t& expanded) {
  const int leap = isLeap(irig.year) ? 1 : 0;
  // m is the month number, so months[m] is the month after it; the loop moves on while that one
  // has already begun. Day 60 gives March 1 in a common year, but February 29 in a leap year,
  // where 60 days come before March.
  int m = 1;
  while (m < 12 && UtilTime64::months[m].daysBefore[leap] < irig.day)
    ++m;
  expanded.year = irig.year;
  expanded.month = static_cast<uint8_t>(m);
  expanded.day = static_cast<uint8_t>(irig.day - UtilTime64::months[m - 1].daysBefore[leap]);
  expanded.hour = irig.hour;
  expanded.minute = irig.minute;
  expanded.second = irig.second;
  expanded.usecond = irig.usecond;
}

// Months above 12 count as December and a month of 0 as January.
void API_UtilTime64ExpandedToIrig(const UtilTime64::expanded_t& expanded, UtilTime64::irig_t& irig) {
  const int leap = isLeap(expanded.year) ? 1 : 0;
  const int m = std::clamp<int>(expanded.month, 1, 12);
  irig.year = expanded.year;
  // The day is not limited to the length of its month: February 31 of a common year becomes day
  // 62, which reads back as March 3.
  irig.day = static_cast<uint16_t>(UtilTime64::months[m - 1].daysBefore[leap] + expanded.day);
  irig.hour = expanded.hour;
  irig.minute = expanded.minute;
  irig.second = expanded.second;
  irig.usecond = expanded.usecond;
}

int API_UtilTime64ExpandedMonth(const char* name) {
  if (!name)
    return 12;
  // Only the first three letters count, in either case, so "june" gives 6. December needs no test
  // of its own because 12 is also the answer for a null or unknown name.
  for (int m = 0; m < 11; ++m)
    if (strncasecmp(name, UtilTime64::months[m].name, 3) == 0)
      return m + 1;
  return 12;
}

uint64_t API_UtilTime64FromTimeval(const timeval& tv) {
  return static_cast<uint64_t>(tv.tv_sec) * usPerSecond + static_cast<uint64_t>(tv.tv_usec);
}

uint64_t API_UtilTime64FromTimeb(const timeb& tb) {
  return static_cast<uint64_t>(tb.time) * usPerSecond + tb.millitm * 1000u;
}

void API_UtilTime64Format(UtilString* str, uint64_t time64, unsigned numdigits, int mode) {
  if (!str)
    return;
  // Round to the digits shown before splitting, so that 59.6 s with no
  // decimals becomes the next minute, never a 60th second. The date alone
  // shows no seconds and is not rounded.
  if (numdigits < 6 && mode != 'D') {
    // unit becomes the microseconds in the last digit shown. With two digits it is 10000: 59.996 s
    // plus 5000 us, cut to a multiple of 10000, is 60 s, which the split shows as 00:01:00.00.
    uint64_t unit = 1;
    for (unsigned i = numdigits; i < 6; ++i)
      unit *= 10;
    time64 += unit / 2;
    time64 -= time64 % unit;
  }
  UtilTime64::irig_t irig;
  API_UtilTime64ToIrig(time64, irig);
  UtilTime64::expanded_t ex(irig);
  const double S = irig.second + irig.usecond * 0.000001;
  const int prec = static_cast<int>(std::min(numdigits, 64u));
  // The width covers two digits of seconds, the point and the decimals, so 5.25 s with three
  // digits prints as 05.250. Without decimals there is no point either, and 2 is enough.
  const int w = prec ? prec + 3 : 2;
  // ex comes from the split above, so its month lies in 1 to 12 and the index stays inside the
  // table.
  const char* month = UtilTime64::months[ex.month - 1].name;
  switch (mode) {
    case 'D':
      str->sprintf(0, "%04d-%s-%02d ", ex.year, month, ex.day);
      break;
    case 'T':
      str->sprintf(0, "%02d:%02d:%0*.*f", ex.hour, ex.minute, w, prec, S);
      break;
    case 'I':
      str->sprintf(0, "%04d:%03d:%02d:%02d:%0*.*f", irig.year, irig.day, irig.hour, irig.minute, w, prec, S);
      break;
    default:
      str->sprintf(0, "%04d-%s-%02d %02d:%02d:%0*.*f", ex.year, month, ex.day, ex.hour, ex.minute, w, prec, S);
      break;
  }
}

// ---- broken-down forms

UtilTime64::irig_t::irig_t(unsigned year, unsigned day, unsigned hour, unsigned minute, unsigned second,
                           uint32_t usecond)
    : year(static_cast<uint16_t>(year)),
      day(static_cast<uint16_t>(day)),
      hour(static_cast<uint8_t>(hour)),
      minute(static_cast<uint8_t>(minute)),
      second(static_cast<uint8_t>(second)),
      usecond(usecond) {}

// The zone is added before the split so that it can move the day and the year as well as the hour.
UtilTime64::irig_t::irig_t(const UtilTime64& time, int64_t zone) { API_UtilTime64ToIrig(time + zone, *this); }

UtilTime64::irig_t::irig_t(const expanded_t& expanded) { API_UtilTime64ExpandedToIrig(expanded, *this); }

// The casts keep only the low bits and nothing is checked, so arguments must fit their fields: a
// month of 257 would become 1.
UtilTime64::expanded_t::expanded_t(int year, int month, int day, int hour, int minute, int second, int usecond)
    : year(static_cast<uint16_t>(year)),
      month(static_cast<uint8_t>(month)),
      day(static_cast<uint8_t>(day)),
      hour(static_cast<uint8_t>(hour)),
      minute(static_cast<uint8_t>(minute)),
      second(static_cast<uint8_t>(second)),
      usecond(static_cast<uint32_t>(usecond)) {}

UtilTime64::expanded_t::expanded_t(int year, int month, int day, int hour, int minute, double seconds)
    : expanded_t(year, month, day, hour, minute, 0, 0) {
  // Going through whole microseconds keeps the two parts consistent: 12.5 gives 12500000, hence
  // second 12 and usecond 500000. Seconds must be non-negative and fit the 8-bit field; 60 or more
  // are not carried into the minute.
  const int64_t us = toMicros(seconds);
  second = static_cast<uint8_t>(us / static_cast<int64_t>(usPerSecond));
  usecond = static_cast<uint32_t>(us % static_cast<int64_t>(usPerSecond));
}

UtilTime64::expanded_t::expanded_t(int year, const char* month, int day, int hour, int minute, int second, int usecond)
    : expanded_t(year, API_UtilTime64ExpandedMonth(month), day, hour, minute, second, usecond) {}

UtilTime64::expanded_t::expanded_t(const irig_t& irig) { API_UtilTime64IrigToExpanded(irig, *this); }

UtilTime64::expanded_t::expanded_t(const UtilTime64& time, int64_t zone) : expanded_t(irig_t(time, zone)) {}

// ---- UtilTime64

UtilTime64::UtilTime64(const timeval& tv) : _value(API_UtilTime64FromTimeval(tv)) {}
UtilTime64::UtilTime64(const timeb& tb) : _value(API_UtilTime64FromTimeb(tb)) {}

// Subtracts the zone that the split adds, so splitting and rebuilding with the same zone gives the
// same count.
UtilTime64::UtilTime64(const irig_t& irig, int64_t zone)
    : _value(API_UtilTime64FromIrig(irig) - static_cast<uint64_t>(zone)) {}

UtilTime64::UtilTime64(const expanded_t& expanded, int64_t zone) : UtilTime64(irig_t(expanded), zone) {}

UtilTime64 UtilTime64::systemTime() { return API_UtilTime64SystemTime(); }
// Uses the offset in force now. For a time on the other side of a daylight saving change, ask with
// that time instead.
int64_t UtilTime64::systemTimeZone() { return API_UtilTime64SystemTimeZone(API_UtilTime64SystemTime()); }
int64_t UtilTime64::systemTimeZone(UtilTime64 when) { return API_UtilTime64SystemTimeZone(when); }
void UtilTime64::timeOut(int64_t us) { API_UtilTime64TimeOut(us); }

UtilTime64& UtilTime64::fromSecs(double s) {
  _value = static_cast<uint64_t>(toMicros(s));
  return *this;
}

// Negative seconds wrap around as unsigned, so adding the result to a count still moves it back by
// the right amount.
uint64_t UtilTime64::_secsToMicros(double secs) { return static_cast<uint64_t>(toMicros(secs)); }

// The zone only shifts the digits shown; the text does not name it. Mode 0 picks the default
// branch, date and time together.
UtilString UtilTime64::format(int64_t zone, unsigned numdigits) const {
  UtilString s;
  API_UtilTime64Format(&s, *this + zone, numdigits, 0);
  return s;
}

UtilString UtilTime64::formatIrig(int64_t zone, unsigned numdigits) const {
  UtilString s;
  API_UtilTime64Format(&s, *this + zone, numdigits, 'I');
  return s;
}

UtilString UtilTime64::formatTime(int64_t zone, unsigned numdigits) const {
  UtilString s;
  API_UtilTime64Format(&s, *this + zone, numdigits, 'T');
  return s;
}

// The digit count of 0 has no effect, because mode D skips the rounding; 23:59:59.9 therefore
// keeps its own date. The text ends in a blank.
UtilString UtilTime64::formatDate(int64_t zone) const {
  UtilString s;
  API_UtilTime64Format(&s, *this + zone, 0, 'D');
  return s;
}
