/*
 * Reads an oscillator's memory image: serial numbers and other texts, frequency, gain and
 * calibration points, with a checksum over the image. The getters decode whatever the image holds
 * without consulting validCrc(), so callers check that first.
 */
#include "TavaOscillator.h"

#include <cstring>

#include "UtilString.h"
#include "UtilToken.h"

namespace {

// A memory that reads all 0x00 or all 0xFF was erased or never read.
bool allBytes(const uint8_t* p, size_t n, uint8_t v) {
  for (size_t i = 0; i < n; i++)
    if (p[i] != v)
      return false;
  return true;
}

UtilString trimmedText(const uint8_t* p, size_t n) {
  return UtilString(UtilToken(reinterpret_cast<const char*>(p), index_t(n)).trimSpace());
}

}  // namespace

TavaOscillator::TavaOscillator() {
  // Blanks make the text getters return empty strings after trimming; the point count is cleared
  // afterwards so that it does not hold blanks too.
  std::memset(_data, ' ', sizeof(_data));
  _numCalPoints = 0;
}

uint16_t TavaOscillator::crc16(const uint8_t* bytes, size_t n) {
  // Byte-wise XMODEM without a table.
  uint16_t crc = 0;
  for (size_t i = 0; i < n; i++) {
    crc = uint16_t((crc >> 8) | (crc << 8));
    crc ^= bytes[i];
    crc ^= uint16_t((crc & 0xFF) >> 4);
    crc ^= uint16_t(crc << 12);
    // For the single byte 0x01, crc is 0x1001 before this step and 0x1021, the polynomial, after
    // it. Zero bytes leave a zero crc at zero.
    crc ^= uint16_t((crc & 0xFF) << 5);
  }
  return crc;
}

bool TavaOscillator::validCrc() const {
  // An all-zero image has to be refused here, as its computed checksum of 0 would match the stored
  // 0.
  if (allBytes(_data, IMAGE_SIZE, 0x00) || allBytes(_data, IMAGE_SIZE, 0xFF))
    return false;
  return crc16(_data + CRC_START, IMAGE_SIZE - CRC_START) == _crc.value();
}

double TavaOscillator::frequency() const { return _freqCode * 25000.0 + 100000.0; }

unsigned TavaOscillator::version() const { return _version; }

UtilString TavaOscillator::probeSerialNo() const { return trimmedText(_probeSerialNo, sizeof(_probeSerialNo)); }

UtilString TavaOscillator::oscSerialNo() const { return trimmedText(_oscSerialNo, sizeof(_oscSerialNo)); }

UtilString TavaOscillator::extSerialNo() const { return trimmedText(_extSerialNo, sizeof(_extSerialNo)); }

UtilString TavaOscillator::calDiscSerialNo() const { return trimmedText(_calDiscSerialNo, sizeof(_calDiscSerialNo)); }

UtilString TavaOscillator::calDate() const { return trimmedText(_calDate, sizeof(_calDate)); }

UtilString TavaOscillator::comments() const { return trimmedText(_comments, sizeof(_comments)); }

TavaDemodulator::gain_t TavaOscillator::gain() const {
  // A code beyond the known gains reads as GAIN_NORMAL.
  return _gain <= TavaDemodulator::GAIN_LOW ? TavaDemodulator::gain_t(_gain) : TavaDemodulator::GAIN_NORMAL;
}

unsigned TavaOscillator::numCalPoints() const {
  // Capped so that a loop up to this count stays inside _calPoints.
  return _numCalPoints < MAX_CAL_POINTS ? _numCalPoints : unsigned(MAX_CAL_POINTS);
}

double TavaOscillator::calPointClearance(unsigned index) const {
  if (index >= MAX_CAL_POINTS)
    return 0.0;
  // The raw value counts 1/65536 parts of the scale: 16384 with a scale of 2 gives 0.5.
  return _calPoints[index].clearance.value() * double(_clearanceScale) / 65536.0;
}

double TavaOscillator::calPointRms(unsigned index) const {
  if (index >= MAX_CAL_POINTS)
    return 0.0;
  return _calPoints[index].rms.value() * double(_rmsScale) / 65536.0;
}

double TavaOscillator::calPointDns(unsigned index) const {
  if (index >= MAX_CAL_POINTS)
    return 0.0;
  return _calPoints[index].dns.value() * double(_dnsScale) / 65536.0;
}
