/*
 * Hands file choosing straight to Fl_Dialogs and runs the password prompt as a loop that ends when
 * the configuration accepts the text, has nothing to ask, or the user cancels.
 */
#include "TavaControlDialogs.h"

#include "Fl_Dialogs.h"
#include "TavaConfig.h"

UtilString native_file_chooser(const char* title, const char* filter, const char* preset,
                               Fl_Native_File_Chooser::Type type) {
  return Fl_Dialogs::chooseFile(title, filter, preset, type);
}

bool password(const TavaConfig& configuration, bool user) {
  const char* prefix = "";
  for (;;) {
    if (!(user ? configuration.userPassword() : configuration.adminPassword()))
      return true;
    UtilString question(0, user ? "%sEnter user password for configuration %s"
                                : "%sEnter administrator password for configuration %s",
                        prefix, configuration.name().text());
    const char* typed = Fl_Dialogs::password(question.text());
    // Only null counts as a cancel: an empty answer is tested like other text.
    if (!typed)
      return false;
    const UtilToken text(typed);
    if (user ? configuration.userPassword(text) : configuration.adminPassword(text))
      return true;
    prefix = "Invalid password!\n";
  }
}
