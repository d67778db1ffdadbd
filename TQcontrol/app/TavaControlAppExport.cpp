// CSV export of recorded data files from the File menu: one CSV file per
// input, named after it, in a folder the operator chooses; the loop turns
// once per record so the window stays responsive.
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <memory>
#include <vector>

#include "File64.h"
#include "Fl_Dialogs.h"
#include "TavaControlApp.h"
#include "TavaControlDialogs.h"
#include "TavaExport.h"
#include "TavaExportOutputs.h"
#include "TavaPreferences.h"

namespace {

// Converts every record of input into out; false with the reason in
// `error` when writing failed (a full disk, say).
bool convert(TavaFile& input, TavaExport& out, tavaControlApp& loop, std::string& error) {
  bool written = true;
  for (TavaData record; written && (record = input.read());) {
    written = out.write(record);
    if (!written)
      error = std::strerror(errno);
    loop.refresh();
  }
  errno = 0;
  if (!out.close() && written) {
    written = false;
    error = errno ? std::strerror(errno) : "write error";
  }
  return written;
}

}  // namespace

void TavaControlApp::_doExport(bool directory) {
  // With nothing remembered the choosers open in the working folder.
  const UtilString last = preferenceText(_prefs, "lastfile");
  TavaFile::namelist_t inputs;
  if (directory) {
    const UtilString folder(File64::dirName(last));
    const UtilString chosen = native_file_chooser("Select Vantrel data directory", nullptr,
                                                  last.len() ? folder.text() : nullptr,
                                                  Fl_Native_File_Chooser::BROWSE_DIRECTORY);
    if (chosen.str())
      TavaFile::scan(chosen, inputs, nullptr);
  } else {
    const UtilStringList chosen = Fl_Dialogs::chooseFiles("Select Vantrel file(s) to export", "*.qrx",
                                                          last.len() ? last.text() : nullptr,
                                                          Fl_Native_File_Chooser::BROWSE_MULTI_FILE);
    for (index_t i = 0; i < chosen.size(); ++i)
      inputs += chosen[i];
  }
  if (inputs.size() == 0) {
    _updateLabel(UtilString());
    return;
  }
  // The output goes into a folder that exists: a chooser of folders, not
  // one that asks for a new name.
  const UtilString lastOut = preferenceText(_prefs, "lastoutdir");
  const UtilString outdir = native_file_chooser("Select output directory for exported file(s)", nullptr,
                                                lastOut.len() ? lastOut.text() : nullptr,
                                                Fl_Native_File_Chooser::BROWSE_DIRECTORY);
  if (!outdir.len())
    return;
  _prefs.set("lastoutdir", outdir.text());

  unsigned files = 0;
  uint64_t rows = 0;
  UtilString failure, stoppedAt;
  std::vector<UtilString> damaged;
  // Inputs whose CSV name an earlier input of this export already used
  // (a recording's full-rate, medium- and long-term files are named alike):
  // the later one is passed over rather than replacing that file.
  TavaExportOutputs written;
  UtilString passedOver;
  unsigned numPassedOver = 0;
  for (index_t i = 0; i < inputs.size() && !failure.len(); ++i) {
    stoppedAt = inputs[i];
    UtilString why;
    std::unique_ptr<TavaFile> input(TavaFile::open(inputs[i], &why));
    if (!input) {
      failure = UtilString(0, "Can not open input file '%s'\n%s", inputs[i].text(), why.text());
      break;
    }
    // The input's base name up to its last '.', then ".csv".
    const UtilToken base = File64::baseName(inputs[i], nullptr);
    index_t stem = base.len();
    for (index_t k = 0; k < base.len(); ++k)
      if (base[k] == '.')
        stem = k;
    UtilString output(0, "%s/%.*s.csv", outdir.text(), int(stem), base.str());
    if (const char* first = written.writtenFrom(output.text())) {
      passedOver.sprintf("'%s': output file '%s' was already written from '%s'\n", inputs[i].text(), output.text(),
                         first);
      ++numPassedOver;
      continue;
    }
    std::unique_ptr<TavaExport> csv(TavaExport::create(input->config(), output.text(), false));
    if (!csv) {
      failure = UtilString(0, "Can not create output file '%s'\n", output.text());
      break;
    }
    written.written(output.text(), inputs[i].text());
    _updateLabel(UtilString(0, "Exporting '%s' (file %u of %u)", output.text(), unsigned(i + 1), inputs.size()));
    _prefs.set("lastfile", inputs[i].text());
    std::string error;
    if (!convert(*input, *csv, *this, error)) {
      // An export cut short is not one: the incomplete file goes.
      csv.reset();
      std::remove(output.text());
      failure = UtilString(0,
                           "Can not write output file '%s': %s\nThe incomplete file was removed; the remaining "
                           "inputs were not exported.\n",
                           output.text(), error.c_str());
      break;
    }
    ++files;
    rows += csv->rows();
    // A damaged or unfinished input was converted up to its last whole
    // record: its reader says where and why.
    if (input->error().len())
      damaged.push_back(input->error());
  }
  // The window then says what was written, or where the export stopped.
  UtilString closing = failure.len() ? UtilString(0, "Export stopped at '%s' after %u file(s) with %llu rows",
                                                  stoppedAt.text(), files, (unsigned long long)rows)
                                     : UtilString(0, "Exported %u file(s) with %llu rows into '%s'", files,
                                                  (unsigned long long)rows, outdir.text());
  if (numPassedOver)
    closing.sprintf(", %u input(s) passed over", numPassedOver);
  _updateLabel(closing);
  for (const UtilString& why : damaged)
    Fl_Dialogs::alertf("Data file read up to its last whole record:\n%s", why.text());
  if (numPassedOver)
    Fl_Dialogs::alertf("Not exported, as their output file was already written in this export:\n%s", passedOver.text());
  if (failure.len())
    Fl_Dialogs::alert(failure.text());
}
