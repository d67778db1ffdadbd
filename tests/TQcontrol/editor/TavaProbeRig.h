// The configuration the probe pages are tested on: two racks, two A/D
// boards and eight active probes (slots 0 … 3 of each rack on the four
// inputs of its board), three stages of which the first has no active
// probe. Probes 0 and 1 carry valid oscillator images; probe 0 has a
// manual calibration of three points, probe 3 a blank image.
#pragma once

#include "TavaConfig.h"

#include <algorithm>
#include <cstring>

namespace probeRig {

// A valid oscillator image: serial numbers, comments, frequency code 10
// (350 kHz) and two calibration points.
inline TavaOscillator image(const char* probeSerial, const char* comments) {
  TavaOscillator o;
  auto text = [&](uint8_t* field, size_t size, const char* value) {
    std::memset(field, ' ', size);
    std::memcpy(field, value, std::min(size, std::strlen(value)));
  };
  o._freqCode = 10;
  o._version = 1;
  text(o._probeSerialNo, sizeof o._probeSerialNo, probeSerial);
  text(o._oscSerialNo, sizeof o._oscSerialNo, "OSC-77");
  text(o._extSerialNo, sizeof o._extSerialNo, "EXT-5");
  text(o._calDiscSerialNo, sizeof o._calDiscSerialNo, "DISC-9");
  text(o._calDate, sizeof o._calDate, "240115");
  text(o._comments, sizeof o._comments, comments);
  o._clearanceScale = 10;
  o._rmsScale = 10;
  o._dnsScale = 10;
  o._gain = TavaDemodulator::GAIN_MEDIUM;
  o._numCalPoints = 2;
  o._calPoints[0] = {{0x10, 0}, {0x20, 0}, {0x30, 0}};
  o._calPoints[1] = {{0x40, 0}, {0x50, 0}, {0x60, 0}};
  const uint16_t crc = TavaOscillator::crc16(o._data + TavaOscillator::CRC_START,
                                             TavaOscillator::IMAGE_SIZE - TavaOscillator::CRC_START);
  o._crc = {uint8_t(crc >> 8), uint8_t(crc & 0xff)};
  return o;
}

inline TavaConfig config() {
  TavaConfig c;
  c.name("ProbeRig");
  c.insertStage(1);
  c.insertStage(2);
  c.stageName(0, "Fan");
  c.stageName(1, "Compressor");
  c.stageName(2, "Turbine");
  c.stageAlarms(1, 0.5, 0.75, 3, 3.5, 0.2, 0.3, 0.4, 0.6);
  c.stageAlarms(2, 0.6, 0.8, 4, 4.5, 0.25, 0.35, 0.45, 0.65);
  c.insertRack(0, "rack-a");
  c.insertRack(1, "rack-b");
  c.insertDaq(0, "daq-a");
  c.insertDaq(1, "daq-b");
  static const char* const names[8] = {"Tip A", "Tip B", "Tip C", "Tip D", "Tip E", "Tip F", "Tip G", "Tip H"};
  for (index_t n = 0; n < 8; ++n) {
    const index_t probe = (n / 4) * TavaConfig::NUM_RACK_PROBES + n % 4;
    c.probeChannel(probe, n);
    c.probeName(probe, names[n]);
    c.probeStage(probe, 1 + n % 2);
    c.probeAlarms(probe, true, 0, 0, 0, 0, 0, 0, 0, 0);
  }
  c.probeOscillator(0, image("PRB-100", "factory cal"));
  c.probeOscillator(1, image("PRB-101", "spare"));
  c.probeCalMode(0, TavaConfig::probe_t::CALMODE_USER);
  const TavaConfig::probe_t::calpoint_t points[3] = {{0.5, 1.5, 1.0}, {1.0, 2.5, 2.0}, {2.0, 4.0, 3.5}};
  c.probeCalData(0, points, 3);
  c.probeCalDate(0, "2024-01-15");
  c.probeCalDiscSerialNo(0, "DISC-9");
  return c;
}

}  // namespace probeRig
