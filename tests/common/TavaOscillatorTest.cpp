/*
 * Checks how a 512-byte oscillator image is validated and decoded into text, scaled numbers and
 * calibration points. Most tests start from one filled image whose CRC is sealed last, then change
 * single bytes and look at the result. Decoding does not depend on a valid CRC, so tests of the
 * decoders may change bytes without sealing again.
 */
#include "TavaOscillator.h"

#include <cstring>
#include <string>

#include <gtest/gtest.h>

#include "UtilString.h"

namespace {

std::string str(const UtilString& s) { return std::string(s.text(), s.len()); }

// The text must fit the field, since its length is not checked against size. No terminator is
// written; the rest stays blank.
void setText(uint8_t* field, size_t size, const char* text) {
  std::memset(field, ' ', size);
  std::memcpy(field, text, std::strlen(text));
}

// The CRC covers bytes 3 to 511 and is stored high byte first, so 0x31C3 becomes 0x31, 0xC3. Call
// this after the last change to those bytes.
void sealCrc(TavaOscillator& o) {
  uint16_t crc = TavaOscillator::crc16(o._data + 3, 509);
  o._crc.hi = uint8_t(crc >> 8);
  o._crc.lo = uint8_t(crc & 0xFF);
}

// An image as an oscillator writes it: fields filled, CRC sealed.
TavaOscillator sampleImage() {
  TavaOscillator o;
  o._freqCode = 36;
  o._version = 2;
  setText(o._probeSerialNo, 16, "  AB12");
  setText(o._oscSerialNo, 16, "OSC-77");
  // The tab and the outer blanks must be trimmed, while the blank inside "EXT 9" has to survive.
  setText(o._extSerialNo, 16, "\tEXT 9 ");
  setText(o._calDiscSerialNo, 16, "DISC1");
  setText(o._calDate, 6, "240131");
  setText(o._comments, 117, "  factory calibration  ");
  // Three different scales make a mix-up of the scales show in the decoded values.
  o._clearanceScale = 2;
  o._rmsScale = 4;
  o._dnsScale = 8;
  o._gain = TavaDemodulator::GAIN_MEDIUM;
  o._numCalPoints = 2;
  // The words stand in the order clearance, dns, rms. 0x8000 is 32768, and 32768 × 2 / 65536 gives
  // a clearance of 1.0.
  o._calPoints[0] = {{0x80, 0x00}, {0x40, 0x00}, {0x20, 0x00}};
  o._calPoints[1] = {{0xFF, 0xFF}, {0x00, 0x01}, {0x00, 0x00}};
  sealCrc(o);
  return o;
}

TEST(TavaOscillator, CrcIsXmodem) {
  const char* digits = "123456789";
  EXPECT_EQ(TavaOscillator::crc16(reinterpret_cast<const uint8_t*>(digits), 9), 0x31C3);
  // With length 0 the start value 0 comes back and the null pointer is not read.
  EXPECT_EQ(TavaOscillator::crc16(nullptr, 0), 0);
}

TEST(TavaOscillator, CrcValidity) {
  TavaOscillator good = sampleImage();
  EXPECT_TRUE(good.validCrc());

  TavaOscillator wrongCrc = good;
  wrongCrc._crc.lo ^= 1;
  EXPECT_FALSE(wrongCrc.validCrc());

  TavaOscillator changedByte = good;
  // The last byte of the image shows that the covered range reaches the end.
  changedByte._data[511] ^= 0x80;
  EXPECT_FALSE(changedByte.validCrc());

  // Byte 0 (frequency code) lies outside the CRC.
  TavaOscillator otherFreq = good;
  otherFreq._freqCode = 1;
  EXPECT_TRUE(otherFreq.validCrc());

  EXPECT_FALSE(TavaOscillator().validCrc());
}

TEST(TavaOscillator, ErasedMemoryIsInvalidEvenWithMatchingCrc) {
  for (uint8_t fill : {uint8_t(0x00), uint8_t(0xFF)}) {
    SCOPED_TRACE(int(fill));
    TavaOscillator o;
    std::memset(o._data, fill, sizeof(o._data));
    // The CRC of 509 zero bytes is 0, so the zero image's word matches.
    if (fill == 0) {
      EXPECT_EQ(TavaOscillator::crc16(o._data + 3, 509), 0);
    }
    EXPECT_FALSE(o.validCrc());
    // The filled count byte 255 is limited to 50 points.
    EXPECT_EQ(o.numCalPoints(), fill ? 50u : 0u);
  }
  // One byte different from an erased memory is judged by its CRC again.
  TavaOscillator nearlyZero;
  std::memset(nearlyZero._data, 0, sizeof(nearlyZero._data));
  // Byte 0 does not enter the CRC, so the sum stays 0 and still matches the stored word; only the
  // image is no longer uniform.
  nearlyZero._freqCode = 1;
  EXPECT_TRUE(nearlyZero.validCrc());
}

TEST(TavaOscillator, BlankImage) {
  TavaOscillator o;
  EXPECT_EQ(o._data[0], ' ');
  EXPECT_EQ(o._data[511], ' ');
  // A blank is 32, which is within the limit of 50, so a count byte left blank would claim 32
  // points.
  EXPECT_EQ(o.numCalPoints(), 0u);
  EXPECT_EQ(str(o.probeSerialNo()), "");
  EXPECT_EQ(str(o.comments()), "");
}

TEST(TavaOscillator, DecodesFields) {
  TavaOscillator o = sampleImage();
  // Code 36 gives 100000 + 36 × 25000 = 1000000.
  EXPECT_DOUBLE_EQ(o.frequency(), 1000000.0);
  EXPECT_EQ(o.version(), 2u);
  EXPECT_EQ(str(o.probeSerialNo()), "AB12");
  EXPECT_EQ(str(o.oscSerialNo()), "OSC-77");
  EXPECT_EQ(str(o.extSerialNo()), "EXT 9");
  EXPECT_EQ(str(o.calDiscSerialNo()), "DISC1");
  EXPECT_EQ(str(o.calDate()), "240131");
  EXPECT_EQ(str(o.comments()), "factory calibration");
  EXPECT_EQ(o.gain(), TavaDemodulator::GAIN_MEDIUM);
  EXPECT_EQ(o.numCalPoints(), 2u);
  // word × scale / 65536; scale order clearance, rms, dns differs from the word order.
  EXPECT_DOUBLE_EQ(o.calPointClearance(0), 1.0);
  EXPECT_DOUBLE_EQ(o.calPointDns(0), 0.25 * 8);
  EXPECT_DOUBLE_EQ(o.calPointRms(0), 0.125 * 4);
  EXPECT_DOUBLE_EQ(o.calPointClearance(1), 65535.0 * 2 / 65536);
  EXPECT_DOUBLE_EQ(o.calPointDns(1), 8.0 / 65536);

  o._freqCode = 0;
  EXPECT_DOUBLE_EQ(o.frequency(), 100000.0);
}

TEST(TavaOscillator, GainByteThatNamesNoGainGivesNormal) {
  TavaOscillator o = sampleImage();
  const struct {
    uint8_t byte;
    TavaDemodulator::gain_t gain;
  } cases[] = {{0, TavaDemodulator::GAIN_HIGH},
               {3, TavaDemodulator::GAIN_LOW},
               {4, TavaDemodulator::GAIN_NORMAL},  // automatic is no calibration gain
               {200, TavaDemodulator::GAIN_NORMAL},
               {255, TavaDemodulator::GAIN_NORMAL}};
  for (const auto& c : cases) {
    o._gain = c.byte;
    EXPECT_EQ(o.gain(), c.gain) << int(c.byte);
  }
}

TEST(TavaOscillator, CalibrationPointsStayInsideTheImage) {
  TavaOscillator o = sampleImage();
  o._numCalPoints = 255;
  EXPECT_EQ(o.numCalPoints(), 50u);
  // Index 49 is the last of the 50 points, so it must still be decoded.
  o._calPoints[49] = {{0x80, 0x00}, {0x80, 0x00}, {0x80, 0x00}};
  EXPECT_DOUBLE_EQ(o.calPointClearance(49), 1.0);
  EXPECT_EQ(o.calPointClearance(50), 0.0);
  // Index 200 lies below the raw count of 255, so the check has to use the limit of 50.
  EXPECT_EQ(o.calPointRms(200), 0.0);
  // The largest unsigned value would wrap to 0 if 1 were added to it before the comparison.
  EXPECT_EQ(o.calPointDns(~0u), 0.0);
}

}  // namespace
