#pragma once

#include "UtilScanner.h"
#include "UtilString.h"

#include <cstdint>

// The comma-separated words of the plot styles' text form, shared by the
// style classes' save() and load(). Diagnostics go to standard error with
// the source and function that met them.
namespace Fl_StyleText {

// Takes the next word (empty at the end of the text).
UtilToken next(UtilScanner& scanner);
// The next word, left in place.
UtilToken peek(UtilScanner& scanner);
// Takes the next word when it is key; false (nothing taken) otherwise.
bool take(UtilScanner& scanner, const char* key);
// Takes key and then count integers into values; reports the first word
// that does not fit and returns false.
bool readInts(UtilScanner& scanner, const char* key, int count, int64_t* values);
// "(source,function,line) Unknown key (word) passed to Fl_PlotStyle::load()".
void unknownKey(const char* function, int line, const UtilToken& word);

}  // namespace Fl_StyleText
