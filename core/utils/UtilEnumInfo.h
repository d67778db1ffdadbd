#pragma once
// Table of enumeration codes and their names, as written into text files.

#include <cstdint>

#include "UtilToken.h"

// A constant table shared by all threads. `items` points to an array of
// rows ended by a row whose name is "" (empty, not null); that end row's code
// is the value taken for a name the table does not know. Look-ups walk the
// rows from the start and stop at the first match or at the end row.
class UtilEnumInfo {
 public:
  struct item_t {
    int32_t code;
    const char* name;
  };

  const item_t* items;

  // Code of the row named `name` (exact bytes); the end row's code when
  // unknown; 0 for a table without rows (items null).
  int32_t code(const UtilToken& name) const;
  // Name of the first row with `code`; the end row's "" when unknown or
  // without rows. Points into the constant table.
  const char* name(int32_t code) const;
};
