#pragma once

// Every time stamp of the system: an unsigned 64-bit count of microseconds
// since 1970-01-01 00:00:00 UTC, with its two broken-down forms (IRIG: year
// and day of the year; expanded: year, month and day), text formats, the
// system clock and the local zone offset.
//
// Zone offsets are signed microseconds. systemTimeZone() is UTC minus local
// time (negative east of Greenwich). The zone argument of the constructors
// and formats is what is added to the UTC value to get the fields shown, so
// local time is shown with -systemTimeZone().
//
// Calendar: proleptic Gregorian. Nothing reports errors: fields out of range
// are converted arithmetically (a day of the year of 400 runs into the next
// year). All functions are reentrant; the zone offset goes through the C
// library's local-time conversion (localtime_r), which reads TZ.

#include <concepts>
#include <cstdint>

#include "Util.h"

class UtilString;
struct timeval;
struct timeb;

class UtilTime64 {
 public:
  struct expanded_t;

  // Year and day of the year.
  struct irig_t {
    uint16_t year;     // full year, e.g. 2012
    uint16_t day;      // 1 to 366
    uint8_t hour;      // 0 to 23
    uint8_t minute;    // 0 to 59
    uint8_t second;    // 0 to 59
    uint32_t usecond;  // 0 to 999999

    irig_t() : year(0), day(0), hour(0), minute(0), second(0), usecond(0) {}
    irig_t(unsigned year, unsigned day, unsigned hour, unsigned minute, unsigned second, uint32_t usecond);
    // The IRIG form of time + zone.
    irig_t(const UtilTime64& time, int64_t zone);
    explicit irig_t(const expanded_t& expanded);
  };

  // Year, month and day of the month.
  struct expanded_t {
    uint16_t year;     // full year
    uint8_t month;     // 1 to 12
    uint8_t day;       // 1 to 31
    uint8_t hour;      // 0 to 23
    uint8_t minute;    // 0 to 59
    uint8_t second;    // 0 to 59
    uint32_t usecond;  // 0 to 999999

    expanded_t() : year(0), month(0), day(0), hour(0), minute(0), second(0), usecond(0) {}
    expanded_t(int year, int month, int day, int hour, int minute, int second, int usecond);
    // seconds: whole microseconds of it (truncated) split into second and
    // usecond.
    expanded_t(int year, int month, int day, int hour, int minute, double seconds);
    // month: a three-letter name as API_UtilTime64ExpandedMonth reads it.
    expanded_t(int year, const char* month, int day, int hour, int minute, int second, int usecond);
    explicit expanded_t(const irig_t& irig);
    // The calendar form of time + zone.
    expanded_t(const UtilTime64& time, int64_t zone);
  };

  struct month_t {
    char name[4];            // "Jan" .. "Dec"
    uint16_t daysBefore[2];  // days of the year before the month: common, leap year
  };
  static const month_t months[12];

  constexpr UtilTime64(uint64_t us = 0) : _value(us) {}
  UtilTime64(int64_t seconds, int64_t useconds)
      : _value(static_cast<uint64_t>(seconds) * 1000000u + static_cast<uint64_t>(useconds)) {}
  explicit UtilTime64(const timeval& tv);
  explicit UtilTime64(const timeb& tb);
  // The broken-down value, read in the zone of the offset zone (its fields
  // minus zone).
  UtilTime64(const irig_t& irig, int64_t zone);
  UtilTime64(const expanded_t& expanded, int64_t zone);

  static UtilTime64 systemTime();
  // UTC minus local time, now or at the moment when (whole seconds).
  static int64_t systemTimeZone();
  static int64_t systemTimeZone(UtilTime64 when);
  // Sleeps us microseconds; returns at once for us < 1.
  static void timeOut(int64_t us);

  double toSecs() const { return _value * 1e-6; }
  // Sets the time to s seconds (microseconds truncated); returns it.
  UtilTime64& fromSecs(double s);

  constexpr operator uint64_t() const { return _value; }

  // Comparisons with times and with plain counts of microseconds.
  constexpr bool operator==(const UtilTime64&) const = default;
  constexpr auto operator<=>(const UtilTime64&) const = default;
  template <std::integral T>
  constexpr bool operator==(T us) const {
    return _value == static_cast<uint64_t>(us);
  }
  template <std::integral T>
  constexpr auto operator<=>(T us) const {
    return _value <=> static_cast<uint64_t>(us);
  }

  // Signed difference in microseconds.
  constexpr int64_t operator-(const UtilTime64& other) const { return static_cast<int64_t>(_value - other._value); }
  // Integers are microseconds, floating-point values seconds (times 1000000,
  // truncated).
  template <std::integral T>
  constexpr UtilTime64 operator+(T us) const {
    return UtilTime64(_value + _micros(us));
  }
  template <std::integral T>
  constexpr UtilTime64 operator-(T us) const {
    return UtilTime64(_value - _micros(us));
  }
  template <std::floating_point T>
  UtilTime64 operator+(T secs) const {
    return UtilTime64(_value + _secsToMicros(secs));
  }
  template <std::floating_point T>
  UtilTime64 operator-(T secs) const {
    return UtilTime64(_value - _secsToMicros(secs));
  }
  template <class T>
  requires std::integral<T> || std::floating_point<T> UtilTime64& operator+=(T v) { return *this = *this + v; }
  template <class T>
  requires std::integral<T> || std::floating_point<T> UtilTime64& operator-=(T v) { return *this = *this - v; }

  // Texts of the time + zone; numdigits decimals of the seconds. The
  // microseconds are rounded to numdigits before the fields are split, so a
  // rounded time never shows a 60th second.
  //   format     2012-Mar-05 14:03:07.25
  //   formatDate 2012-Mar-05 (with one blank after it)
  //   formatTime 14:03:07.25
  //   formatIrig 2012:065:14:03:07.25
  UtilString format(int64_t zone, unsigned numdigits) const;
  UtilString formatIrig(int64_t zone, unsigned numdigits) const;
  UtilString formatTime(int64_t zone, unsigned numdigits) const;
  UtilString formatDate(int64_t zone) const;

 private:
  template <std::integral T>
  static constexpr uint64_t _micros(T us) {
    return static_cast<uint64_t>(static_cast<int64_t>(us));
  }
  static uint64_t _secsToMicros(double secs);

  uint64_t _value;
};

uint64_t API_UtilTime64SystemTime();
int64_t API_UtilTime64SystemTimeZone(uint64_t when);
void API_UtilTime64TimeOut(int64_t delay);
void API_UtilTime64ToIrig(uint64_t time64, UtilTime64::irig_t& irig);
uint64_t API_UtilTime64FromIrig(const UtilTime64::irig_t& irig);
void API_UtilTime64IrigToExpanded(const UtilTime64::irig_t& irig, UtilTime64::expanded_t& expanded);
void API_UtilTime64ExpandedToIrig(const UtilTime64::expanded_t& expanded, UtilTime64::irig_t& irig);
// Month number 1..12 of a three-letter name ("mar", "Mar", "MAR"; only the
// first three letters are compared). A name that is none of "Jan" to "Nov"
// (null included) gives 12.
int API_UtilTime64ExpandedMonth(const char* name);
uint64_t API_UtilTime64FromTimeval(const timeval& tv);
uint64_t API_UtilTime64FromTimeb(const timeb& tb);
// Writes the text of time64 into *str from position 0 (replacing it). mode
// 'D' date, 'T' time of day, 'I' IRIG, anything else date and time (see
// UtilTime64::format).
void API_UtilTime64Format(UtilString* str, uint64_t time64, unsigned numdigits, int mode);
