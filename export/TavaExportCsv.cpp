/*
 * Writes bps records to CSV files, one file per host, opened when a host first appears. create
 * opens the first file before any host is known and must come before write, which otherwise
 * returns false. write finds its file through _file, and each opening goes through _open, which
 * turns down an input's path or a file already written in this run. Reported failures add to
 * _problems, so a caller can compare the count before and after its work.
 */
#include "TavaExportCsv.h"

#include <algorithm>
#include <cstring>

#include "TavaFile.h"

namespace {

// The path without the extension of its last element: "dir/all.csv" ->
// "dir/all".
UtilString stem(const UtilString& path) {
  // The dot is looked for only after the last slash, so "run.1/all" stays whole.
  const char* text = path.text();
  const char* slash = std::strrchr(text, '/');
  const char* dot = std::strrchr(slash ? slash + 1 : text, '.');
  return dot ? UtilString(UtilToken(text, index_t(dot - text))) : path;
}

int blades(const TavaConfig::probe_t* probe) { return probe && probe->stage ? probe->stage->blades : -1; }

}  // namespace

TavaExportCsv::TavaExportCsv(const TavaConfig& config, const UtilString& path, const TavaExportInputs& inputs,
                             TavaExportOutputs& written, std::FILE* err)
    : _config(config), _path(path), _inputs(inputs), _written(written), _err(err) {}

bool TavaExportCsv::create(bool report) {
  // The host ~0u marks a file that no host has claimed yet.
  _files.push_back(file_t{~0u, _path, nullptr});
  return _open(_files.back(), report);
}

bool TavaExportCsv::_open(file_t& f, bool report) {
  const bool isInput = _inputs.contains(f.path.text());
  // Written from an earlier input of this run: replacing it would lose it.
  const char* first = isInput ? nullptr : _written.writtenFrom(f.path.text());
  if (!isInput && !first)
    f.exporter.reset(TavaExport::create(_config, f.path.text(), false));
  if (f.exporter) {
    // Recorded only after the file was made, so a failed opening does not block the path for a
    // later input.
    _written.written(f.path.text(), _from);
    return true;
  }
  if (report) {
    if (isInput)
      std::fprintf(_err, " -- output file '%s' is one of the input files", f.path.text());
    else if (first)
      std::fprintf(_err, " -- output file '%s' was already written from '%s'", f.path.text(), first);
    else
      std::fprintf(_err, " -- can not create output file '%s'", f.path.text());
    ++_problems;
  }
  return false;
}

TavaExportCsv::file_t* TavaExportCsv::_file(unsigned host) {
  if (_files.empty())
    return nullptr;
  // The first host to deliver a record gets the plain path, whatever its number: if host 2 comes
  // before host 0, host 2 writes "all.csv" and host 0 a file named "all.<its name>.csv".
  if (_files[0].host == ~0u)
    _files[0].host = host;
  for (file_t& f : _files)
    if (f.host == host)
      return &f;
  const UtilString name =
      host < _config.numDaqs() ? TavaFile::safeName(_config.daq(host).name) : UtilString(0, "Host%u", host + 1);
  // The entry stays even when opening fails, so the failure is reported once and later records of
  // that host just find no exporter.
  _files.push_back(file_t{host, UtilString(0, "%s.%s.csv", stem(_path).text(), name.text()), nullptr});
  _open(_files.back(), true);
  return &_files.back();
}

bool TavaExportCsv::write(const TavaData& bps) {
  file_t* f = _file(bps->host);
  if (!f || !f->exporter)
    return false;
  if (f->exporter->write(bps))
    return true;
  // The message appears once per file, but each lost record counts as a problem.
  if (!f->failed)
    std::fprintf(_err, " -- write error on '%s'", f->path.text());
  f->failed = true;
  ++_problems;
  return false;
}

unsigned TavaExportCsv::close(bool inLine) {
  unsigned reported = 0;
  for (file_t& f : _files) {
    // close comes before the test of failed, so a file with an earlier write error is still
    // closed, only without a second message.
    if (!f.exporter || f.exporter->close() || f.failed)
      continue;
    std::fprintf(_err, inLine ? " -- write error on '%s'" : "TQexport: write error on '%s'\n", f.path.text());
    f.failed = true;
    ++_problems;
    ++reported;
  }
  return reported;
}

bool TavaExportCsv::sameColumns(const TavaConfig& other) const {
  if (other.numDaqs() != _config.numDaqs())
    return false;
  for (index_t d = 0; d < _config.numDaqs(); ++d)
    for (unsigned c = 0; c < TavaConfig::NUM_DAQ_CHANNELS; ++c) {
      const TavaConfig::probe_t* a = _config.daq(d).channels[c].probe;
      const TavaConfig::probe_t* b = other.daq(d).channels[c].probe;
      // blades gives -1 both for no probe and for a probe without a stage, so presence is compared
      // separately.
      if (bool(a) != bool(b) || blades(a) != blades(b))
        return false;
    }
  return true;
}
