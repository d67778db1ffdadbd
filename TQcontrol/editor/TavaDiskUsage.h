#pragma once

#include "TavaConfig.h"
#include "UtilString.h"

#include <cstdint>
#include <vector>

// How much disk the recording settings of a configuration need on each
// acquisition server, and the size texts and file-count rule of the storage
// page. Plain arithmetic on a configuration: no widgets, no links.
//
// Rates are bytes per second, sizes bytes. A term that is switched off
// (file count 0 or less), has no duration, or whose record intervals are
// not above 0 contributes nothing: the estimate never divides by zero.
class TavaDiskUsage {
 public:
  enum term_t { FULL_RATE = 0, MEDIUM_TERM = 1, LONG_TERM = 2, NUM_TERMS = 3 };

  // Sizes of the records a recording term writes, bytes (those of the data
  // file format): a compressed revolution trace, a single-revolution and a
  // multi-revolution blade-pass record of B blades.
  static constexpr double REV_RECORD = 16464;
  static double singleBpsRecord(int blades) { return 96.0 + 8.0 * blades; }
  static double multiBpsRecord(int blades) { return 112.0 + 24.0 * blades; }
  // Every data file carries the configuration text and this much more.
  static constexpr double FILE_HEADER_EXTRA = 512;
  // A server is short of disk when its free space holds less than this
  // many seconds of estimated data.
  static constexpr double WARNING_SECONDS = 600;

  // The estimate of one A/D board that has at least one wired channel.
  struct host_t {
    index_t daq = 0;          // board index in the configuration
    unsigned channels = 0;    // wired channels of the board
    double rate[NUM_TERMS] = {};   // bytes per second; 0 for a term that is off
    double bytes[NUM_TERMS] = {};  // rate × the term's duration
    double event = 0;              // start/stop reserve, 0 while it is off

    double diskRate() const { return rate[FULL_RATE] + rate[MEDIUM_TERM] + rate[LONG_TERM]; }
    double total() const { return bytes[FULL_RATE] + bytes[MEDIUM_TERM] + bytes[LONG_TERM] + event; }
    // Free space of the recording root (bytes) too small for
    // WARNING_SECONDS of data.
    bool shortOf(double freeRoot) const { return freeRoot < WARNING_SECONDS * diskRate(); }
  };

  // One entry per board with a wired channel, in board order. textLength
  // is the length of the configuration text each file stores; the form
  // without it measures the configuration's own text.
  static std::vector<host_t> estimate(const TavaConfig& cfg, double textLength);
  static std::vector<host_t> estimate(const TavaConfig& cfg);

  // The server table's row of a board, columns separated by tabs: name,
  // host, wired channels, disk rate ("N/A" when 0), the three terms, the
  // total and the two free-space values of the server (recording root,
  // raw folder; "N/A" both when freeSpace is null).
  static UtilString row(const TavaConfig& cfg, const host_t& host, const double* freeSpace);

  // A size as the table shows it: "Off" when not above 0, else number and
  // unit ("Bytes", "kB", "MB", "GB", "TB", steps of 1024) with 2, 1 or 0
  // decimals so that at most three digits stand before the point; in "TB"
  // whole numbers up to a billion, then exponent form (an estimate that
  // overflowed shows as the largest double).
  static UtilString formatSize(double value);

  // The file-count rule of a recording term of tlen seconds whose files
  // should switch after plen seconds. With chnum the count num moves one
  // at a time from where it is to the first count whose file length
  // (tlen / num) is at most plen (counting up, at most 10000) or at least
  // plen (counting down, at least 16); without chnum the count is kept.
  // len always becomes tlen. The count of a term that is off (0 or less)
  // is kept.
  static void setFiles(double tlen, double plen, double& len, int32_t& num, bool chnum);
};
