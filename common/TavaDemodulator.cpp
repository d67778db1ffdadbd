/*
 * Every constructor but the defaulted copy, and both assignments, end in _assign, which limits
 * each setting separately to the ranges of the stored or the download form. The flag only picks
 * the ranges and is not kept, so a record cannot tell which form it is in.
 */
#include "TavaDemodulator.h"

namespace {

// A value outside lo..hi (compared as signed) falls back to the form's default.
int clampOr(int v, int lo, int hi, int fallback) { return (v >= lo && v <= hi) ? v : fallback; }

}  // namespace

TavaDemodulator::TavaDemodulator() : TavaDemodulator(false) {}

// -1 lies below every range, so each setting takes its default: with download true, OSC_ON,
// GAIN_NORMAL, AC_NORMAL and FILTER_400K.
TavaDemodulator::TavaDemodulator(bool download) : TavaDemodulator(-1, -1, -1, -1, download) {}

TavaDemodulator::TavaDemodulator(int oscinit, int gaininit, int acinit, int filterinit, bool download)
    : status(STATUS_NO_CARRIER) {
  _assign(oscinit, gaininit, acinit, filterinit, download);
}

TavaDemodulator::TavaDemodulator(const TavaDemodulator& from, bool download)
    : TavaDemodulator(from.osc, from.gain, from.ac, from.filter, download) {}

TavaDemodulator& TavaDemodulator::operator=(const TavaDemodulator& from) {
  _assign(from.osc, from.gain, from.ac, from.filter, false);
  return *this;
}

TavaDemodulator& TavaDemodulator::operator&=(const TavaDemodulator& from) {
  // The settings are passed by value, so d &= d converts a record in place.
  _assign(from.osc, from.gain, from.ac, from.filter, true);
  return *this;
}

bool TavaDemodulator::operator==(const TavaDemodulator& d) const {
  return osc == d.osc && gain == d.gain && ac == d.ac && filter == d.filter;
}

void TavaDemodulator::_assign(int oscv, int gainv, int acv, int filterv, bool download) {
  if (download) {
    // OSC_AUTO (3) lies above OSC_REDUCED (2), so it becomes OSC_ON here, while OSC_REDUCED is
    // kept.
    osc = osc_t(clampOr(oscv, OSC_OFF, OSC_REDUCED, OSC_DOWNLOAD_DEFAULT));
    gain = gain_t(clampOr(gainv, GAIN_HIGH, GAIN_LOW, GAIN_DOWNLOAD_DEFAULT));
    ac = ac_t(clampOr(acv, AC_SLOW, AC_NORMAL, AC_DOWNLOAD_DEFAULT));
    filter = filter_t(clampOr(filterv, FILTER_90K, FILTER_400K, FILTER_DOWNLOAD_DEFAULT));
  } else {
    osc = osc_t(clampOr(oscv, OSC_OFF, OSC_AUTO, OSC_DEFAULT));
    gain = gain_t(clampOr(gainv, GAIN_HIGH, GAIN_AUTO, GAIN_DEFAULT));
    ac = ac_t(clampOr(acv, AC_SLOW, AC_AUTO, AC_DEFAULT));
    filter = filter_t(clampOr(filterv, FILTER_90K, FILTER_400K, FILTER_DEFAULT));
  }
}
