#pragma once

#include "UtilString.h"

#include <FL/Fl_Native_File_Chooser.H>

class TavaConfig;

// The operator program's file dialog and password prompt. Both go through
// Fl_Dialogs, so tests answer them in place of a person.

// The chosen file's name, empty when the user cancelled.
UtilString native_file_chooser(const char* title, const char* filter, const char* preset,
                               Fl_Native_File_Chooser::Type type);

// Asks for the configuration's user (user true) or administrator password
// until it is right or the user cancels; true when the caller may go on.
// A role without a password of its own (hash 0, or the other role's hash)
// passes without asking. A wrong answer asks again with "Invalid
// password!" above the question.
bool password(const TavaConfig& configuration, bool user);
