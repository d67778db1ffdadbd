#include "TavaExportDriver.h"

#include <algorithm>
#include <cstring>
#include <memory>
#include <string>

#include "TavaExportCommandLine.h"
#include "TavaExportConverter.h"
#include "TavaExportCsv.h"
#include "TavaExportFilter.h"
#include "TavaExportInputs.h"
#include "TavaExportMerge.h"
#include "TavaExportOutputs.h"
#include "TavaExportSettings.h"
#include "TavaFile.h"

namespace {

enum { MAX_STATUS = 255 };

int commandLineError(std::FILE* err, const std::string& message) {
  std::fprintf(err, "TQexport: %s\nEnter 'TQexport -h' for usage summary\n", message.c_str());
  return 1;
}

// One run over the inputs with the outputs it makes.
class Run {
 public:
  Run(const TavaExportSettings& settings, std::FILE* out, std::FILE* err)
      : _settings(settings),
        _out(out),
        _err(err),
        _inputs(settings.inputs),
        _filter(settings.limit, settings.filter),
        _converter(settings, _filter, _inputs, _written, err),
        _merge(_inputs, err) {}

  int run() {
    unsigned failed = 0;
    const size_t n = _settings.inputs.size();
    for (size_t i = 0; i < n; ++i) {
      const char* name = _settings.inputs[i];
      TavaFile* input = _open(name);
      if (!input) {
        ++failed;
        continue;
      }
      if (_settings.output && !_outputMade && !_makeOutput(input, name)) {
        delete input;
        return 1;
      }
      std::fprintf(_out, "TQexport: procesing '%s'", name);
      std::fflush(_out);
      const int result = _convert(input, name, i + 1 == n);
      std::fputs(result == 0 ? " -- Done\n" : "\n", _out);
      std::fflush(_out);
      failed += unsigned(result);
    }
    // The last input could not be opened: the others are merged all the
    // same.
    if (_merge.pending())
      failed += unsigned(_merge.merge(_file.get(), false));
    if (_csv)
      failed += _csv->close(false);
    _csv.reset();
    failed += _finishOutput();
    _file.reset();
    return int(std::min<unsigned>(failed, MAX_STATUS));
  }

  // An output that is one of the inputs would destroy it.
  bool outputIsInput() const {
    if (!_settings.output)
      return false;
    const std::string name = _settings.output;
    return _inputs.contains(name.c_str()) ||
           (_settings.oformat == TavaExportSettings::FORMAT_QRX && _inputs.contains((name + ".temp").c_str()));
  }

 private:
  TavaFile* _open(const char* name) {
    UtilString why;
    TavaFile* input = TavaFile::open(UtilString(name), &why);
    if (!input) {
      // The line the tool has always printed, then why: the system's
      // reason, or what makes the file no sound data file.
      std::fprintf(_err, "TQexport: Can not open input file '%s'\n", name);
      std::fprintf(_err, "TQexport: %s\n", why.text());
      return nullptr;
    }
    // Recovered from an unfinished recording: say what was dropped.
    if (input->error().len())
      std::fprintf(_err, "TQexport: %s\n", input->error().text());
    return input;
  }

  bool _makeOutput(TavaFile* input, const char* name) {
    _outputMade = true;
    if (_settings.oformat == TavaExportSettings::FORMAT_CSV) {
      _config = input->config();
      _csv = std::make_unique<TavaExportCsv>(_config, UtilString(_settings.output), _inputs, _written, _err);
      _csv->from(name);
      if (!_csv->create(false)) {
        std::fprintf(_err, "TQexport: Can not create output CSV file '%s'\n", _settings.output);
        return false;
      }
      return true;
    }
    _file.reset(TavaFile::create(input->config(), UtilString(_settings.output)));
    if (!_file)
      std::fprintf(_err, "TQexport: Can not create output QRX file '%s'\n", _settings.output);
    return bool(_file);
  }

  // The output data file is finished last; one that cannot be (its rename
  // refused, its index not stored) is a failure of the run, not a success.
  unsigned _finishOutput() {
    if (!_file)
      return 0;
    const TavaFile::finished_t left = _file->finish();
    // A write that failed before was reported and counted where it failed.
    if (left.error == 0)
      return 0;
    const UtilString kept =
        left.name.len() ? UtilString(0, "kept as '%s'", left.name.text()) : UtilString("removed");
    std::fprintf(_err, "TQexport: cannot finish '%s': %s; %s\n", _file->name().text(), std::strerror(left.error),
                 kept.text());
    return 1;
  }

  int _convert(TavaFile* input, const char* name, bool last) {
    if (_settings.merge)
      return _merge.qrxmerge(input, _file.get(), last);
    if (_settings.oformat == TavaExportSettings::FORMAT_QRX)
      return _converter.qrx2qrx(input, _file.get());
    return _converter.qrx2csv(input, _csv.get(), name);
  }

  const TavaExportSettings& _settings;
  std::FILE* _out;
  std::FILE* _err;
  const TavaExportInputs _inputs;
  TavaExportOutputs _written;  // the CSV files made in this run
  TavaExportFilter _filter;
  TavaExportConverter _converter;
  TavaExportMerge _merge;
  bool _outputMade = false;
  TavaConfig _config;                   // the first input's, for the combined CSV file
  std::unique_ptr<TavaExportCsv> _csv;  // the combined CSV file
  std::unique_ptr<TavaFile> _file;      // the output data file
};

}  // namespace

int TavaExportDriver::main(int argc, char* const argv[], std::FILE* out, std::FILE* err) {
  TavaExportSettings settings;
  TavaExportCommandLine commandLine;
  switch (commandLine.parse(argc, argv, settings)) {
    case TavaExportCommandLine::USAGE:
      for (const char* const* line = TavaExportCommandLine::usage; *line; ++line)
        std::fprintf(out, "%s\n", *line);
      return 0;
    case TavaExportCommandLine::ERROR:
      return commandLineError(err, commandLine.message());
    case TavaExportCommandLine::RUN:
      break;
  }
  Run run(settings, out, err);
  if (run.outputIsInput())
    return commandLineError(err, "Output file '" + std::string(settings.output) + "' is one of the input files");
  return run.run();
}
