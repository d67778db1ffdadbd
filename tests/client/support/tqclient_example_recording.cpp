// Writes the recording the client examples print (the configuration of
// TavaClientRecording.h) into a folder: two revolutions in which each
// probe is once settling (its channel not valid, its clearances the
// placeholders of the middle of its warning band) and once measured with
// one blade the outlier test rejected.
//
//   tqclient_example_recording folder
#include "TavaClientRecording.h"

#include <cstdio>

namespace {

constexpr float kPlaceholder = 2.15f;

// Probe channel ch's record of revolution r: settling, or measured with
// blade `rejected` rejected.
TavaData probeRecord(unsigned r, unsigned ch, unsigned blades, bool multi, bool settling, unsigned rejected) {
  TavaData d = clientrecording::bps(r, ch, blades, multi);
  TavaData::bps_t& b = d->bps;
  b.info.valid = !settling;
  for (unsigned i = 0; i < blades; ++i) {
    float& amplitude = multi ? b.multi.data[i].amplitude : b.single.data[i].amplitude;
    if (settling)
      amplitude = kPlaceholder;
    else if (i == rejected)
      amplitude = -amplitude;
  }
  if (settling)
    b.rms = kPlaceholder;
  return d;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 2) {
    std::fprintf(stderr, "usage: %s folder\n", argv[0]);
    return 2;
  }
  using namespace clientrecording;
  const std::vector<TavaData> records = {
      probeRecord(0, 0, FAN_BLADES, false, true, 0),   probeRecord(0, 1, FAN_BLADES, true, false, 3),
      probeRecord(0, 2, CORE_BLADES, false, false, 0), probeRecord(1, 0, FAN_BLADES, false, false, 7),
      probeRecord(1, 1, FAN_BLADES, true, true, 0),    probeRecord(1, 2, CORE_BLADES, false, true, 0),
  };
  const UtilTime64 start = UtilTime64(uint64_t(1767323045) * 1000000);  // 2026-01-02 03:04:05 UTC
  if (write(argv[1], start, records).empty()) {
    std::fprintf(stderr, "%s: cannot write into %s\n", argv[0], argv[1]);
    return 1;
  }
  return 0;
}
