#pragma once

// Walks a text and hands out tokens (slices of that text) without copying.
// A scanner is a plain value used by one thread; the text must outlive it
// and every token it returned, and must not change meanwhile.
//
// Rules, passed to every scanning operation in this order:
//   sep   zero-terminated set of separators (may be null): end a token and
//         are consumed with it
//   tsep  zero-terminated set of special characters (may be null): each is a
//         one-character token of its own
//   trim  skip empty tokens between separators and strip white space from
//         both ends of each token
//   esc   escape character (0 for none): the next character is taken as is
//   quo   quote character (0 for none): separators and specials between a
//         pair of quotes are taken as is
// Escape and quote characters stay in the token (UtilString::unQuote
// removes them). A zero byte in the text matches no set.
//
// Without trim, every separator after the first in a row gives an empty
// token; with trim, runs are skipped, and a text ending inside such a run
// gives one final empty token. Scanning past the end gives empty tokens.

#include "Util.h"
#include "UtilToken.h"

class UtilTokenList;

class UtilScanner {
 public:
  UtilScanner(const char* s, index_t l) : _s(s), _l(l), _pos(0) {}
  UtilScanner(const UtilToken& text) : _s(text.str()), _l(text.len()), _pos(0) {}
  UtilScanner& operator=(const UtilToken& text);

  // Position at or past the end of the text.
  bool done() const { return _pos >= _l; }
  index_t tell() const { return _pos; }
  // Requires where < length.
  void seek(index_t where) { _pos = where; }
  // The last token returned by the moving token().
  UtilToken last() const { return _last; }

  // The next token; moves the position and stores it as last(). At the end
  // of the text the token is empty (null pointer).
  UtilToken token(const char* sep, const char* tsep, bool trim, char esc, char quo);
  // A token by index without moving: idx >= 0 the idx-th following token
  // (0 = the next one), idx < 0 counted from the end of the text (-1 = the
  // last one); empty when there are not that many.
  UtilToken token(int idx, const char* sep, const char* tsep, bool trim, char esc, char quo) const;
  // Takes at most maxtokens tokens, stored into tokens unless that is null;
  // returns how many were taken (empty ones count).
  index_t scan(UtilToken* tokens, index_t maxtokens, const char* sep, const char* tsep, bool trim, char esc, char quo);
  // Empties the list and appends every remaining token; returns its size.
  index_t scan(UtilTokenList& tokenlist, const char* sep, const char* tsep, bool trim, char esc, char quo);

 private:
  friend UtilToken API_UtilScannerParse(UtilScanner&, const char*, const char*, bool, char, char);

  const char* _s;
  index_t _l;
  index_t _pos;
  UtilToken _last;
};

// Flat entry points behind the members above.
UtilToken API_UtilScannerParse(UtilScanner& scanner, const char* sep, const char* tsep, bool trim, char esc, char quo);
UtilToken API_UtilScannerToken(const UtilScanner& scanner, int idx, const char* sep, const char* tsep, bool trim,
                               char esc, char quo);
index_t API_UtilScannerTokens(UtilScanner& scanner, UtilToken* tokens, index_t maxtokens, const char* sep,
                              const char* tsep, bool trim, char esc, char quo);
index_t API_UtilScannerList(UtilScanner& scanner, UtilTokenList& tokenlist, const char* sep, const char* tsep,
                            bool trim, char esc, char quo);
