#pragma once

#include <cstddef>
#include <cstdint>

// Settings of one probe's demodulator in its rack amplifier, held by value.
//
// Two forms share this record and differ only in the values allowed:
//  - stored form (kept in a probe of the configuration): may ask for automatic
//    oscillator mode, gain and AC speed, chosen at run time;
//  - download form (sent to an amplifier): only values an amplifier accepts.
// Every constructor and assignment clamps each of the four settings on its
// own to one of the forms; a value outside the form's range becomes that
// form's default. `status` is what the amplifier last reported: the
// constructors set it to STATUS_NO_CARRIER, assignments never touch it, and
// users write it directly.
//
// The record is 20 bytes, five 32-bit signed enumerations in this order.
class TavaDemodulator {
 public:
  enum osc_t : int32_t {
    OSC_OFF = 0,
    OSC_ON = 1,
    OSC_REDUCED = 2,
    OSC_AUTO = 3,
    OSC_DEFAULT = OSC_AUTO,
    OSC_DOWNLOAD_DEFAULT = OSC_ON
  };
  enum gain_t : int32_t {
    GAIN_HIGH = 0,
    GAIN_NORMAL = 1,
    GAIN_MEDIUM = 2,
    GAIN_LOW = 3,
    GAIN_AUTO = 4,
    GAIN_DEFAULT = GAIN_AUTO,
    GAIN_DOWNLOAD_DEFAULT = GAIN_NORMAL
  };
  enum ac_t : int32_t {
    AC_SLOW = 0,
    AC_NORMAL = 1,
    AC_AUTO = 2,
    AC_DEFAULT = AC_AUTO,
    AC_DOWNLOAD_DEFAULT = AC_NORMAL
  };
  enum filter_t : int32_t {
    FILTER_90K = 0,
    FILTER_200K = 1,
    FILTER_400K = 2,
    FILTER_DEFAULT = FILTER_400K,
    FILTER_DOWNLOAD_DEFAULT = FILTER_400K
  };
  enum status_t : int32_t {
    STATUS_NOT_LOCKED = 0,
    STATUS_CARRIER_OUT_RANGE = 1,
    STATUS_NO_CARRIER = 2,
    STATUS_LOCKED = 3
  };

  osc_t osc;
  gain_t gain;
  ac_t ac;
  filter_t filter;
  status_t status;

  // Stored-form defaults (OSC_AUTO, GAIN_AUTO, AC_AUTO, FILTER_400K).
  TavaDemodulator();
  // The defaults of the chosen form.
  explicit TavaDemodulator(bool download);
  // The four values, each clamped to the chosen form.
  TavaDemodulator(int oscinit, int gaininit, int acinit, int filterinit, bool download);
  // The four settings of `from` clamped to the chosen form; its status is not taken.
  TavaDemodulator(const TavaDemodulator& from, bool download);
  // An exact copy, status included (a record is always within one form).
  TavaDemodulator(const TavaDemodulator& from) = default;

  // Copies the four settings clamped to the stored form; status unchanged.
  TavaDemodulator& operator=(const TavaDemodulator& from);
  // Copies the four settings clamped to the download form; status unchanged.
  TavaDemodulator& operator&=(const TavaDemodulator& from);
  // Equal settings; status is not compared.
  bool operator==(const TavaDemodulator& d) const;

 private:
  void _assign(int oscv, int gainv, int acv, int filterv, bool download);
};

static_assert(sizeof(TavaDemodulator) == 20, "demodulator record is five 32-bit fields");
static_assert(offsetof(TavaDemodulator, osc) == 0);
static_assert(offsetof(TavaDemodulator, gain) == 4);
static_assert(offsetof(TavaDemodulator, ac) == 8);
static_assert(offsetof(TavaDemodulator, filter) == 12);
static_assert(offsetof(TavaDemodulator, status) == 16);
