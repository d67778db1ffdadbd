#pragma once

// The calibration CSV file of one probe: text lines ending "\n", written
// by the calibration page's export and read back by its import.
//
// Layout: 12 header lines of "name,value" (date, the three serial numbers
// of the oscillator image, the calibration disc, probe type, frequency,
// noise, gain, setback, position), a fixed block of five lines ending in
// the column headings "Displacement,DNS,RMS" and "/ mm,/ V,/ V", then one
// "clearance,dns,rms" line per point, millimetres and volts, ascending.
// Numbers are written as "%g" in the C locale whatever the process locale.
// A text value holding a comma, a quote, a line end or surrounding white
// space is written between double quotes with its quotes doubled, so it
// reads back as the same text; any other value is written as it stands.
//
// The reader takes the points, the date and the disc serial number and
// ignores every other line. Plain functions, any thread.

#include "TavaConfig.h"

#include <iosfwd>
#include <vector>

class TavaCalibrationCsv {
 public:
  using calpoint_t = TavaConfig::probe_t::calpoint_t;

  // The fixed block between the header lines and the points: 78 bytes.
  static const char fixedBlock[];

  // The whole file for the probe (its points in array order).
  static UtilString text(const TavaConfig::probe_t& probe);
  enum writeresult_t {
    WRITE_OK,
    WRITE_NOT_CREATED,  // the file cannot be created or opened
    WRITE_FAILED,       // opened, but not written completely (a full disc)
  };
  // Writes text(probe) to the file, created or truncated.
  static writeresult_t write(const char* path, const TavaConfig::probe_t& probe);

  struct import_t {
    std::vector<calpoint_t> points;  // in file order
    bool hasDate = false;            // a "Date" line was read (the last one counts)
    UtilString date;
    bool hasDiscSerialNo = false;  // a "Cal disc" line was read (the last one counts)
    UtilString discSerialNo;
  };
  enum result_t {
    READ_OK,          // at least one point
    READ_NOT_OPENED,  // the file cannot be opened
    READ_NO_POINTS,   // readable, but no point line
    READ_TOO_MANY,    // more points than a configuration holds (TavaConfig::MAX_COUNT)
    READ_FAILED,      // opened, but not read to its end
    READ_BAD_NUMBER,  // a point line with a number in another notation or not finite
  };
  // Reads the lines: a line of more than 2 fields whose first three are
  // numbers (finite, in plain or exponent notation) is a point
  // {clearance, dns, rms}; a line whose first three fields strtod would
  // take, one of them hexadecimal, "inf", "nan" or beyond a double's
  // range, stops the reading with READ_BAD_NUMBER; "Date,text" and
  // "Cal disc,text" (case-sensitive) give the date and the disc serial
  // number; everything else is skipped. Fields are split at commas outside
  // quotes (at most 10 are looked at) and stripped of surrounding white
  // space. Reading stops at READ_TOO_MANY.
  static result_t read(std::istream& in, import_t& result);
  static result_t read(const char* path, import_t& result);
};
