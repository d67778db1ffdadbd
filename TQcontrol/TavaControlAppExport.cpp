// CSV export of recorded data files from the File menu: one CSV file per
// input, named after it, in a folder the operator chooses; the loop turns
// once per record so the window stays responsive.
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <memory>

#include "File64.h"
#include "Fl_Dialogs.h"
#include "TavaControlApp.h"
#include "TavaControlDialogs.h"
#include "TavaExport.h"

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
  char last[FL_PATH_MAX] = "";
  _prefs.get("lastfile", last, "", sizeof last);
  TavaFile::namelist_t inputs;
  if (directory) {
    const UtilString folder(File64::dirName(UtilToken(last)));
    const UtilString chosen = native_file_chooser("Select Vantrel data directory", nullptr, folder.text(),
                                                  Fl_Native_File_Chooser::BROWSE_DIRECTORY);
    if (chosen.str())
      TavaFile::scan(chosen, inputs, nullptr);
  } else {
    const UtilStringList chosen = Fl_Dialogs::chooseFiles("Select Vantrel file(s) to export", "*.qrx", last,
                                                          Fl_Native_File_Chooser::BROWSE_MULTI_FILE);
    for (index_t i = 0; i < chosen.size(); ++i)
      inputs += chosen[i];
  }
  if (inputs.size() == 0) {
    _updateLabel(UtilString());
    return;
  }
  char lastOut[FL_PATH_MAX] = "";
  _prefs.get("lastoutdir", lastOut, "", sizeof lastOut);
  const UtilString outdir = native_file_chooser("Select output directory for exported file(s)", nullptr, lastOut,
                                                Fl_Native_File_Chooser::BROWSE_SAVE_DIRECTORY);
  if (!outdir.str())
    return;
  _prefs.set("lastoutdir", outdir.text());

  for (index_t i = 0; i < inputs.size(); ++i) {
    std::unique_ptr<TavaFile> input(TavaFile::open(inputs[i]));
    if (!input) {
      Fl_Dialogs::alertf("Can not open input file '%s'\n", inputs[i].text());
      break;
    }
    // The input's base name up to its last '.', then ".csv".
    const UtilToken base = File64::baseName(inputs[i], nullptr);
    index_t stem = base.len();
    for (index_t k = 0; k < base.len(); ++k)
      if (base[k] == '.')
        stem = k;
    UtilString output(0, "%s/%.*s.csv", outdir.text(), int(stem), base.str());
    std::unique_ptr<TavaExport> csv(TavaExport::create(input->config(), output.text(), false));
    if (!csv) {
      Fl_Dialogs::alertf("Can not create output file '%s'\n", output.text());
      break;
    }
    _updateLabel(UtilString(0, "Exporting '%s'", output.text()));
    _prefs.set("lastfile", inputs[i].text());
    std::string error;
    if (!convert(*input, *csv, *this, error)) {
      // An export cut short is not one: the incomplete file goes.
      csv.reset();
      std::remove(output.text());
      Fl_Dialogs::alertf(
          "Can not write output file '%s': %s\nThe incomplete file was removed; the remaining inputs were not "
          "exported.\n",
          output.text(), error.c_str());
      break;
    }
  }
  _updateLabel(UtilString());
}
