// Deterministic random 512-byte oscillator images: every decoded value
// stays in the range its bytes allow, the CRC tells a sound image from one
// with any single bit changed, and a sound random image imported into a
// configuration saves and loads back to the same text.
#include <cmath>
#include <cstring>
#include <random>
#include <string>

#include <gtest/gtest.h>

#include "TavaConfig.h"
#include "TavaOscillator.h"
#include "UtilScanner.h"

namespace {

using Osc = TavaOscillator;

// A random image; often with a small point count, text-like fields and a
// matching CRC, so that the decoders see plausible and hostile images alike.
Osc randomImage(std::mt19937& rng) {
  Osc o;
  for (uint8_t& b : o._data)
    b = uint8_t(rng());
  if (rng() % 2) {
    for (size_t i = 20; i < 207; ++i)
      o._data[i] = rng() % 4 ? uint8_t(' ' + rng() % 95) : uint8_t(rng() % 2 ? ' ' : rng());
    o._numCalPoints = uint8_t(rng() % 60);
  }
  const uint16_t crc = Osc::crc16(o._data + Osc::CRC_START, Osc::IMAGE_SIZE - Osc::CRC_START);
  if (rng() % 4) {
    o._crc.hi = uint8_t(crc >> 8);
    o._crc.lo = uint8_t(crc);
  }
  return o;
}

void expectTrimmed(const UtilString& s, size_t field) {
  EXPECT_LE(size_t(s.len()), field);
  if (s.len()) {
    EXPECT_FALSE(std::isspace(static_cast<unsigned char>(s[0])) && static_cast<unsigned char>(s[0]) < 128);
    EXPECT_FALSE(std::isspace(static_cast<unsigned char>(s[s.len() - 1])) &&
                 static_cast<unsigned char>(s[s.len() - 1]) < 128);
  }
}

TEST(TavaOscillatorFuzz, DecodedValuesStayInRange) {
  std::mt19937 rng(512);
  const double maxPoint = 65535.0 * 255.0 / 65536.0;
  for (int c = 0; c < 5000; ++c) {
    const Osc o = randomImage(rng);
    SCOPED_TRACE(c);
    EXPECT_GE(o.frequency(), 100000.0);
    EXPECT_LE(o.frequency(), 100000.0 + 255 * 25000.0);
    EXPECT_LE(o.version(), 255u);
    expectTrimmed(o.probeSerialNo(), 16);
    expectTrimmed(o.oscSerialNo(), 16);
    expectTrimmed(o.extSerialNo(), 16);
    expectTrimmed(o.calDiscSerialNo(), 16);
    expectTrimmed(o.calDate(), 6);
    expectTrimmed(o.comments(), 117);
    EXPECT_LE(o.numCalPoints(), unsigned(Osc::MAX_CAL_POINTS));
    for (unsigned k = 0; k < Osc::MAX_CAL_POINTS + 3; ++k) {
      for (double v : {o.calPointClearance(k), o.calPointRms(k), o.calPointDns(k)}) {
        EXPECT_TRUE(std::isfinite(v) && v >= 0 && v <= maxPoint) << k;
        if (k >= Osc::MAX_CAL_POINTS) {
          EXPECT_EQ(v, 0.0);
        }
      }
    }
    if (HasFailure())
      return;
  }
}

TEST(TavaOscillatorFuzz, CrcTellsEverySingleBitChange) {
  std::mt19937 rng(1021);
  for (int c = 0; c < 40; ++c) {
    Osc o = randomImage(rng);
    const uint16_t crc = Osc::crc16(o._data + Osc::CRC_START, Osc::IMAGE_SIZE - Osc::CRC_START);
    o._crc.hi = uint8_t(crc >> 8);
    o._crc.lo = uint8_t(crc);
    ASSERT_TRUE(o.validCrc()) << c;
    for (unsigned bit = 8; bit < 8 * Osc::IMAGE_SIZE; ++bit) {
      // Byte 0 (the frequency code) lies outside the CRC.
      Osc bad = o;
      bad._data[bit / 8] ^= uint8_t(1u << (bit % 8));
      ASSERT_FALSE(bad.validCrc()) << c << " bit " << bit;
    }
  }
}

TEST(TavaOscillatorFuzz, ImportedImagesSaveAndLoadBack) {
  std::mt19937 rng(77);
  for (int c = 0; c < 150; ++c) {
    TavaConfig cfg;
    cfg.insertRack(0, UtilToken("rack"));
    const index_t probe = index_t(rng() % cfg.numProbes());
    Osc o = randomImage(rng);
    const uint16_t crc = Osc::crc16(o._data + Osc::CRC_START, Osc::IMAGE_SIZE - Osc::CRC_START);
    o._crc.hi = uint8_t(crc >> 8);
    o._crc.lo = uint8_t(crc);
    cfg.probeOscillator(probe, o);
    ASSERT_EQ(cfg.probe(probe).calData.size(), index_t(o.numCalPoints()));

    const UtilString text = cfg.save(0);
    TavaConfig back;
    UtilScanner scanner(text);
    UtilString problems;
    ASSERT_TRUE(back.load(scanner, &problems)) << c;
    EXPECT_EQ(problems.len(), 0) << c << ": " << problems.text();
    const UtilString again = back.save(0);
    ASSERT_EQ(std::string(again.text()), std::string(text.text())) << c;
  }
}

}  // namespace
