/*
 * Fills a new token list by running a scanner over the text.
 */
#include "UtilTokenList.h"

#include "UtilScanner.h"

UtilTokenList::UtilTokenList(const UtilToken& text, const char* sep, const char* tsep, bool trim, char esc, char quo) {
  UtilScanner scanner(text);
  scanner.scan(*this, sep, tsep, trim, esc, quo);
}
