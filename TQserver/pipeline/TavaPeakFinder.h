// TavaPeakFinder: the signal work of one channel's peak thread, without the
// thread: per-block signal statistics, smoothing and decimation, a level
// detector with hysteresis and the parabola and quartic fits of every peak.
//
// Contract:
// - One object per A/D channel, used by one thread at a time.
// - process() takes the channel's raw blocks in order. It writes element
//   `channel` of the block's channelStats (and nothing else of the block:
//   the other channels' finders write their own slots of the same record at
//   the same time) and returns the block's peak record, or an empty handle
//   when the block gave no peak. The finder keeps references to the current
//   and the previous block until the next block or reset().
// - Positions are absolute sample numbers since acquisition start; values
//   are sample counts of the block's column `channel`.
// - The smoothing factor must be a power of two from 4 to 262144
//   (smoothingFactor() gives 0 for a configuration that has none).
#pragma once

#include <cstdint>
#include <vector>

#include "TavaColumnSums.h"
#include "TavaData.h"

class TavaPeakFinder {
 public:
  enum : uint32_t { SHIFT = 18, MASK = TavaData::RAW_BLOCKSIZE - 1 };

  // Ring of per-block minimum, maximum and average over the last blocks.
  struct filter_t {
    struct data_t {
      int32_t dmin, dmax, davg;
    };
    explicit filter_t(uint32_t npts) : size(npts), data(npts) {}
    // Empty: the next add fills every slot.
    void reset() { at = uint32_t(-1); }
    void add(int32_t dmin, int32_t dmax, int32_t davg);
    // Least dmin, greatest dmax, truncated mean davg of the min(np, size)
    // most recent blocks.
    int32_t minValue(uint32_t np) const;
    int32_t maxValue(uint32_t np) const;
    int32_t avgValue(uint32_t np) const;

    uint32_t size;
    uint32_t at = uint32_t(-1);
    std::vector<data_t> data;
  };

  // nsmooth: the smoothing factor; filterBlocks: one revolution at the
  // minimum lock speed, in blocks; slowFilterBlocks: the low-speed filter
  // time in blocks (both at least 1); host: the producing board's index.
  TavaPeakFinder(unsigned channel, unsigned nsmooth, unsigned filterBlocks, unsigned slowFilterBlocks, index_t host);

  // The largest power of two not above max(4, 60 fs / (blades maxrpm 64)),
  // which gives about 64 smoothed samples per blade pitch at the maximum
  // speed; 0 when there is none up to one block (no blades, no speed).
  static unsigned smoothingFactor(double fs, int blades, double maxrpm);

  // Statistics and peaks of the channel's next raw block (see above). A
  // block that does not follow the previous one in sample numbers starts
  // afresh (reset) and gives no peak.
  TavaData process(const TavaData& raw);
  // Forgets the held blocks, the filter rings and the level state; peak
  // numbers run on.
  void reset();

  unsigned smoothing() const { return _nsmooth; }
  uint64_t peakCount() const { return _peakCount; }

 private:
  struct fit_t {
    double c[3];  // parabola c0 + c1 x + c2 x^2
    double q[5];  // quartic q0 .. q4
  };

  void _updateStats();
  TavaData _detectPeaks();
  void _addPeak(uint64_t start, uint64_t end, uint64_t maxpos, int32_t peak, int32_t base);
  void _fitPeak(uint64_t start, uint64_t end, int32_t base);
  void _xysum(uint32_t offset, uint32_t nfit, double xy[5]) const;
  static fit_t _fit(uint32_t nfit, const double xy[5]);
  static double _peakValue(const fit_t& f, double vertex);

  const unsigned _channel;
  const unsigned _nsmooth;
  const int _shift;  // log2(_nsmooth)
  const unsigned _filterBlocks;
  const unsigned _slowFilterBlocks;
  const index_t _host;

  TavaData _raw[2];  // previous and current block
  std::vector<TavaData::peak_t> _peaks;
  // Smoothed samples: the previous block's, then the current block's.
  std::vector<int16_t> _smoothData;
  filter_t _smoothFilter;
  filter_t _rawFilter;
  TavaColumnSums _column;
  uint64_t _nextSample = ~uint64_t(0);
  uint64_t _prevRising = 0;
  uint64_t _lastHigh = 0;
  uint64_t _peakPosition = 0;
  uint64_t _peakCount = 0;
  uint64_t _lastPeak = 0;
  uint32_t _numPeaks = 0;  // entries of _peaks used for the current block
  int32_t _peakSample = 0;
  int32_t _sampleState = 0;  // -1 low, 1 high, 0 unknown
  bool _havePrevRising = false;
};
