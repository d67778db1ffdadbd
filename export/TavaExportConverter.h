// The conversions of one input file: to CSV (qrx2csv) and to a native data
// file with coarser reporting intervals (qrx2qrx). Both write what is still
// accumulated when the input ends (the last, unfinished interval of each
// host) after its last records.
//
// Each takes over the input file and deletes it when done. Problems are
// printed on err as " -- ..." pieces without a line end (the driver ends
// the line); the result is 0 for a converted input and 1 for a failed one:
// its CSV file could not be made, it is damaged (its sound records are
// converted first), or records could not be written.
#pragma once

#include <cstdio>

#include "TavaExportCsv.h"
#include "TavaExportFilter.h"
#include "TavaExportInputs.h"
#include "TavaExportOutputs.h"
#include "TavaExportSettings.h"
#include "TavaFile.h"

class TavaExportConverter {
 public:
  // All referenced objects are not owned and must outlive the converter.
  TavaExportConverter(const TavaExportSettings& settings, TavaExportFilter& filter, const TavaExportInputs& inputs,
                      TavaExportOutputs& written, std::FILE* err)
      : _settings(settings), _filter(filter), _inputs(inputs), _written(written), _err(err) {}

  // Writes the input's bps records as CSV: into combined when given (an
  // input whose configuration gives other columns is refused), else into
  // "<name's last element without its extension>.csv" in the current
  // folder, unless an earlier input of the run already wrote that file (the
  // input then fails). combined keeps name for the files it makes later:
  // it must stay valid as long as combined.
  int qrx2csv(TavaFile* input, TavaExportCsv* combined, const char* name);
  // Writes the input's accumulated bps and (compressed) rev records into
  // output as they come due.
  int qrx2qrx(TavaFile* input, TavaFile* output);

  // The CSV name of an input: its last path element without the part from
  // its last '.' on, then ".csv".
  static UtilString csvName(const char* input);

 private:
  int _finish(TavaFile* input, const UtilString& damage, bool sound);

  const TavaExportSettings& _settings;
  TavaExportFilter& _filter;
  const TavaExportInputs& _inputs;
  TavaExportOutputs& _written;
  std::FILE* _err;
};
