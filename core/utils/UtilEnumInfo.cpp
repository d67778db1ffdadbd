/*
 * Translates between enumeration codes and names by walking the table row by row, relying on its
 * end row to stop.
 */
#include "UtilEnumInfo.h"

#include <cstring>

namespace {

bool isEnd(const UtilEnumInfo::item_t& row) { return row.name == nullptr || row.name[0] == 0; }

}  // namespace

int32_t UtilEnumInfo::code(const UtilToken& name) const {
  if (!items)
    return 0;
  const item_t* row = items;
  for (; !isEnd(*row); ++row)
    if (UtilToken(row->name) == name)
      return row->code;
  // The loop ended on the end row, whose code is the default.
  return row->code;
}

const char* UtilEnumInfo::name(int32_t code) const {
  if (!items)
    return "";
  for (const item_t* row = items; !isEnd(*row); ++row)
    if (row->code == code)
      return row->name;
  return "";
}
