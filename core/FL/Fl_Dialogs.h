#pragma once

#include "UtilString.h"
#include "UtilStringList.h"

#include <FL/Fl_Native_File_Chooser.H>

// The modal dialogs and file choosers of the operator program. Each goes
// through a replaceable function, so tests answer them in place of a
// person and no test ever waits on a modal window. User-interface thread
// only.
class Fl_Dialogs {
 public:
  struct hooks_t {
    // Shows text as it stands (never as a format).
    void (*alert)(const char* text);
    // Index of the button pressed (b0 to b2, a null button is not shown).
    // Enter presses b1; Escape or closing the dialog gives 0, also when b0
    // is null, so a null b0 leaves both keys to the same safe answer.
    int (*choice)(const char* text, const char* b0, const char* b1, const char* b2);
    // The text typed (hidden when secret), or null when cancelled; valid
    // until the next dialog.
    const char* (*input)(const char* text, const char* deflt, bool secret);
    // The chosen file names, none when cancelled.
    UtilStringList (*choose)(const char* title, const char* filter, const char* preset,
                             Fl_Native_File_Chooser::Type type);
  };

  // The functions in use; replacing them returns the previous ones.
  static const hooks_t& hooks();
  static hooks_t replace(const hooks_t& hooks);
  // FLTK's own dialogs and native file chooser.
  static const hooks_t& toolkit();

  static void alert(const char* text) { hooks().alert(text); }
  static void alertf(const char* fmt, ...) __attribute__((format(printf, 1, 2)));
  static int choice(const char* text, const char* b0, const char* b1, const char* b2) {
    return hooks().choice(text, b0, b1, b2);
  }
  static const char* input(const char* text, const char* deflt) { return hooks().input(text, deflt, false); }
  static const char* password(const char* text) { return hooks().input(text, nullptr, true); }
  // The first chosen file, empty when cancelled.
  static UtilString chooseFile(const char* title, const char* filter, const char* preset,
                               Fl_Native_File_Chooser::Type type);
  static UtilStringList chooseFiles(const char* title, const char* filter, const char* preset,
                                    Fl_Native_File_Chooser::Type type) {
    return hooks().choose(title, filter, preset, type);
  }
};
