/*
 * Routes dialogs through a table of four functions, which at first holds the FLTK versions. The
 * static calls look the table up each time, so a replacement takes effect from the next dialog on.
 */
#include "Fl_Dialogs.h"

#include <FL/fl_ask.H>
#include <cstdarg>

namespace {

// The "%s" keeps a percent sign in the text from being read as a format.
void toolkitAlert(const char* text) { fl_alert("%s", text); }

int toolkitChoice(const char* text, const char* b0, const char* b1, const char* b2) {
  return fl_choice("%s", b0, b1, b2, text);
}

const char* toolkitInput(const char* text, const char* deflt, bool secret) {
  return secret ? fl_password("%s", deflt, text) : fl_input("%s", deflt, text);
}

UtilStringList toolkitChoose(const char* title, const char* filter, const char* preset,
                             Fl_Native_File_Chooser::Type type) {
  Fl_Native_File_Chooser chooser;
  chooser.title(title);
  chooser.filter(filter);
  chooser.preset_file(preset);
  chooser.type(type);
  UtilStringList names;
  if (chooser.show() != 0)
    return names;  // cancelled (1) or failed (-1)
  for (int i = 0; i < chooser.count(); ++i)
    names.append(UtilString(chooser.filename(i)));
  return names;
}

constexpr Fl_Dialogs::hooks_t toolkitHooks{toolkitAlert, toolkitChoice, toolkitInput, toolkitChoose};
Fl_Dialogs::hooks_t current = toolkitHooks;

}  // namespace

const Fl_Dialogs::hooks_t& Fl_Dialogs::hooks() { return current; }

const Fl_Dialogs::hooks_t& Fl_Dialogs::toolkit() { return toolkitHooks; }

// Returned by value, because the assignment overwrites the table that hooks() refers to. Handing
// the result back to replace() restores the earlier functions.
Fl_Dialogs::hooks_t Fl_Dialogs::replace(const hooks_t& hooks) {
  hooks_t previous = current;
  current = hooks;
  return previous;
}

// Formats first and then goes through alert(), so a replaced function receives the finished text.
void Fl_Dialogs::alertf(const char* fmt, ...) {
  UtilString text;
  va_list ap;
  va_start(ap, fmt);
  text.vsprintf(fmt, ap);
  va_end(ap);
  alert(text.text());
}

UtilString Fl_Dialogs::chooseFile(const char* title, const char* filter, const char* preset,
                                  Fl_Native_File_Chooser::Type type) {
  UtilStringList names = chooseFiles(title, filter, preset, type);
  return names.size() ? names[0] : UtilString();
}
