#pragma once

// A shared list of strings: copies and assignment share the list block until
// one holder changes it (copy on write); each string in turn shares its
// characters. Lists that share a block are used by one thread at a time.

#include "Util.h"
#include "UtilArray.h"
#include "UtilString.h"

class UtilStringList : public UtilArray<UtilString, 1792u> {
 public:
  typedef UtilArray<UtilString, 1792u> array_type;

  // Number of strings.
  index_t len() const { return size(); }
};
