// The CSV files of one conversion: the named file for the first
// acquisition host whose records arrive, and a file of its own for each
// further host (a merged recording), named after the first with the host's
// name before ".csv" ("all.csv" -> "all.Daq2.csv"). Each host's rows thus
// stand under its own probes' columns.
#pragma once

#include <cstdio>
#include <memory>
#include <vector>

#include "TavaConfig.h"
#include "TavaExport.h"
#include "TavaExportInputs.h"
#include "TavaExportOutputs.h"
#include "UtilString.h"

class TavaExportCsv {
 public:
  // config, inputs and written are not owned and must outlive this object.
  // Files are refused when they are inputs or were already written in this
  // run (each file made is noted in written); problems are reported on err
  // as " -- ..." pieces of the current output line.
  TavaExportCsv(const TavaConfig& config, const UtilString& path, const TavaExportInputs& inputs,
                TavaExportOutputs& written, std::FILE* err);
  // Closes the files not closed yet, without a report.
  ~TavaExportCsv() = default;

  // Writes every file's pending rows and closes them; a write that failed
  // only now is reported (as a " -- ..." piece of the current output line
  // with inLine, else as a whole line "TQexport: ...") and counted in
  // problems(). Returns the number of files so reported.
  unsigned close(bool inLine);

  // The input whose records follow: files made from now on are noted as
  // written from it. The text must stay valid while records follow.
  void from(const char* input) { _from = input; }
  // Creates the named file; false when it cannot be made, is an input or
  // was already written (said on err only with report).
  bool create(bool report);
  // Adds a bps record to the file of its host, created on its first
  // record. False when the record could not be written (reported once per
  // file).
  bool write(const TavaData& bps);
  // Problems reported so far (files refused or not made, write errors).
  unsigned problems() const { return _problems; }
  const TavaConfig& config() const { return _config; }
  // Whether another configuration gives the same columns: the same boards,
  // the same channels with probes and the same blade counts.
  bool sameColumns(const TavaConfig& other) const;

 private:
  struct file_t {
    unsigned host;
    UtilString path;
    std::unique_ptr<TavaExport> exporter;  // null: refused
    bool failed = false;
  };
  file_t* _file(unsigned host);
  bool _open(file_t& f, bool report);

  const TavaConfig& _config;
  UtilString _path;
  const TavaExportInputs& _inputs;
  TavaExportOutputs& _written;
  const char* _from = "";
  std::FILE* _err;
  std::vector<file_t> _files;  // the named file first
  unsigned _problems = 0;
};
