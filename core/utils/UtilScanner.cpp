/*
 * Cuts a text into slices in one forward walk, without copying characters. API_UtilScannerParse
 * does the cutting and moves the position; the array and list forms repeat it while text remains,
 * and the indexed form runs it on a copy so the caller's scanner stays where it was.
 */
#include "UtilScanner.h"

#include "UtilTokenList.h"

namespace {

bool inSet(const char* set, char c) {
  if (!set || c == 0)
    return false;
  for (; *set; set++)
    if (*set == c)
      return true;
  return false;
}

}  // namespace

UtilScanner& UtilScanner::operator=(const UtilToken& text) {
  _s = text.str();
  _l = text.len();
  _pos = 0;
  _last = UtilToken();
  return *this;
}

UtilToken UtilScanner::token(const char* sep, const char* tsep, bool trim, char esc, char quo) {
  return API_UtilScannerParse(*this, sep, tsep, trim, esc, quo);
}

UtilToken UtilScanner::token(int idx, const char* sep, const char* tsep, bool trim, char esc, char quo) const {
  return API_UtilScannerToken(*this, idx, sep, tsep, trim, esc, quo);
}

index_t UtilScanner::scan(UtilToken* tokens, index_t maxtokens, const char* sep, const char* tsep, bool trim, char esc,
                          char quo) {
  return API_UtilScannerTokens(*this, tokens, maxtokens, sep, tsep, trim, esc, quo);
}

index_t UtilScanner::scan(UtilTokenList& tokenlist, const char* sep, const char* tsep, bool trim, char esc, char quo) {
  return API_UtilScannerList(*this, tokenlist, sep, tsep, trim, esc, quo);
}

UtilToken API_UtilScannerParse(UtilScanner& sc, const char* sep, const char* tsep, bool trim, char esc, char quo) {
  bool quoted = false;
  bool escaped = false;
  const char* start = nullptr;
  index_t len = 0;
  while (sc._pos < sc._l) {
    const char c = sc._s[sc._pos];
    if (!start) {
      start = sc._s + sc._pos;
      len = 0;
    }
    // The order of these tests matters: an escaped character is passed over before the quote and
    // set tests, so an escaped quote neither opens nor closes a quoted stretch.
    if (escaped) {
      escaped = false;
    } else if (esc && c == esc) {
      escaped = true;
    } else if (quoted) {
      if (c == quo)
        quoted = false;
    } else if (quo && c == quo) {
      quoted = true;
    } else if (inSet(sep, c)) {
      sc._pos++;
      // Only a run of length zero is skipped. With ',' as separator, 'a, ,b' still gives an empty
      // middle token, because its blank counts until trimSpace removes it.
      if (trim && len == 0) {
        start = nullptr;
        continue;
      }
      break;
    } else if (inSet(tsep, c)) {
      // A special character ends a pending token without being consumed, so the next call starts
      // on it: with '=' in tsep, 'a=b' gives 'a', '=' and 'b'.
      if (len == 0) {
        len = 1;
        sc._pos++;
      }
      break;
    }
    sc._pos++;
    len++;
  }
  UtilToken token(start, len);
  if (trim)
    token = token.trimSpace();
  sc._last = token;
  return token;
}

UtilToken API_UtilScannerToken(const UtilScanner& scanner, int idx, const char* sep, const char* tsep, bool trim,
                               char esc, char quo) {
  UtilScanner copy(scanner);
  if (idx < 0) {
    // Count first, then walk again: this way nothing is allocated.
    const index_t count = copy.scan(static_cast<UtilToken*>(nullptr), ~index_t(0), sep, tsep, trim, esc, quo);
    // With 3 tokens left, idx -1 becomes 2, while idx -4 becomes -1 and is out of range.
    const int64_t at = int64_t(count) + idx;
    if (at < 0)
      return UtilToken();
    copy = scanner;
    idx = int(at);
  }
  UtilToken token;
  for (int i = 0; i <= idx; i++) {
    // Tested before each parse, since an empty token alone could also be a real one.
    if (copy.done())
      return UtilToken();
    token = API_UtilScannerParse(copy, sep, tsep, trim, esc, quo);
  }
  return token;
}

index_t API_UtilScannerTokens(UtilScanner& scanner, UtilToken* tokens, index_t maxtokens, const char* sep,
                              const char* tsep, bool trim, char esc, char quo) {
  index_t n = 0;
  while (n < maxtokens && !scanner.done()) {
    const UtilToken token = API_UtilScannerParse(scanner, sep, tsep, trim, esc, quo);
    if (tokens)
      tokens[n] = token;
    n++;
  }
  return n;
}

index_t API_UtilScannerList(UtilScanner& scanner, UtilTokenList& tokenlist, const char* sep, const char* tsep,
                            bool trim, char esc, char quo) {
  tokenlist.empty();
  while (!scanner.done())
    tokenlist += API_UtilScannerParse(scanner, sep, tsep, trim, esc, quo);
  return tokenlist.size();
}
