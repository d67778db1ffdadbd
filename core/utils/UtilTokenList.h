#pragma once

// A list of token slices. The tokens point into the scanned text, which must
// outlive the list and must not change while it is in use. Copies are
// separate lists (of the same slices); a list belongs to one thread. Memory
// exhaustion throws std::bad_alloc; nothing else fails.

#include "Util.h"
#include "UtilArray.h"
#include "UtilToken.h"

class UtilTokenList : public UtilArray<UtilToken, 1024u> {
 public:
  UtilTokenList() = default;
  // Every token of text under the scanner's rules (see UtilScanner.h).
  UtilTokenList(const UtilToken& text, const char* sep, const char* tsep, bool trim, char esc, char quo);
};
