/*
 * Works through a table of field descriptions to turn a record into text, read that text back,
 * store single values and feed a CRC. The save, load, slot and CRC paths each pass an item through
 * validItem before they touch its bytes, then switch on its kind letter, so a new kind needs a
 * case in each of those switches. For reading, the scan function cuts the text into lines and
 * tests them against the terminators; the rest go to the load function, which splits a line into
 * tokens, finds the item and hands it to loadPlain or loadIndexed. The operators at the end only
 * forward to these functions.
 */
#include "UtilStructInfo.h"

#include <cassert>
#include <charconv>
#include <cstring>
#include <system_error>

#include "UtilCrc32.h"
#include "UtilCrc64.h"
#include "UtilStringList.h"

using item_t = UtilStructInfo::item_t;

namespace {

// The longer form, name[i] = value, needs six tokens: the name, "[", the index, "]", "=" and the
// value.
constexpr index_t kMaxLineTokens = 10;
constexpr index_t kMaxTerminators = 100;
constexpr char kQuote = '"';
constexpr char kEscape = '\\';

// Release builds skip a field whose width does not fit its kind rather than
// read or write the wrong number of bytes.
bool validItem(const item_t& it) {
  const index_t size = it.size;
  switch (it.kind()) {
    case 'B':
    case 'E':
    case 'U':
    case 'I':
      assert((size == sizeof(int8_t)) || (size == sizeof(int16_t)) || (size == sizeof(int32_t)) ||
             (size == sizeof(int64_t)));
      return size == 1 || size == 2 || size == 4 || size == 8;
    case 'F':
      assert((size == sizeof(float)) || (size == sizeof(double)));
      return size == sizeof(float) || size == sizeof(double);
    case 'S':
      assert(size == sizeof(UtilString));
      return size == sizeof(UtilString);
    case 'L':
      assert(size == sizeof(UtilStringList));
      return size == sizeof(UtilStringList);
    default:
      // strchr also finds the zero that ends its string, so an empty kind needs the second test to
      // trip the assert.
      assert(strchr("BEUIFSL", it.kind()) && it.kind() != 0);
      return false;
  }
}

// Gives a plain byte position: the record must be the type the table was written for, since
// nothing here knows its size.
char* fieldOf(void* base, const item_t& it) { return static_cast<char*>(base) + it.offset; }
const char* fieldOf(const void* base, const item_t& it) { return static_cast<const char*>(base) + it.offset; }

template <class T>
T readAs(const void* p) {
  // Copying the bytes avoids a misaligned or wrongly typed access, as the field is known only by
  // its offset. T must be trivially copyable.
  T v;
  memcpy(&v, p, sizeof v);
  return v;
}

// The field's integer, sign-extended from its width.
int64_t readSigned(const void* p, index_t size) {
  switch (size) {
    case 1:
      return readAs<int8_t>(p);
    case 2:
      return readAs<int16_t>(p);
    case 4:
      return readAs<int32_t>(p);
    default:
      return readAs<int64_t>(p);
  }
}

uint64_t readUnsigned(const void* p, index_t size) {
  switch (size) {
    case 1:
      return readAs<uint8_t>(p);
    case 2:
      return readAs<uint16_t>(p);
    case 4:
      return readAs<uint32_t>(p);
    default:
      return readAs<uint64_t>(p);
  }
}

template <class T>
void writeAs(void* p, T v) {
  memcpy(p, &v, sizeof v);
}

// Keeps the low bytes of v in the field's width.
void writeInteger(void* p, index_t size, uint64_t v) {
  // A value too large for the field loses its high bytes: 300 stored in a one-byte field becomes
  // 44.
  switch (size) {
    case 1:
      writeAs(p, static_cast<uint8_t>(v));
      break;
    case 2:
      writeAs(p, static_cast<uint16_t>(v));
      break;
    case 4:
      writeAs(p, static_cast<uint32_t>(v));
      break;
    default:
      writeAs(p, v);
      break;
  }
}

void writeFloating(void* p, index_t size, double v) {
  if (size == sizeof(float))
    writeAs(p, static_cast<float>(v));
  else
    writeAs(p, v);
}

// "%.*g" in the C locale, whatever the process locale.
const char* formatG(char (&buf)[64], double v, int precision) {
  // One byte is held back for the closing zero, which to_chars does not write. With at most 18
  // digits, a sign and an exponent the text stays far below 63 characters.
  const auto r = std::to_chars(buf, buf + sizeof buf - 1, v, std::chars_format::general, precision);
  *r.ptr = 0;
  return buf;
}

// A whole token of a C-locale floating-point number (an optional '+' as
// strtod takes it).
bool parseNumber(const UtilToken& t, double& value) {
  const char* s = t.str();
  const char* end = s + t.len();
  if (s == end)
    return false;
  // from_chars refuses a leading '+', so it is stepped over here. The look at the next character
  // keeps "+-5" from being read as -5.
  if (*s == '+' && end - s > 1 && s[1] != '-' && s[1] != '+')
    ++s;
  const auto r = std::from_chars(s, end, value, std::chars_format::general);
  // The number must use up the token, so "1.5x" fails, and so does a value beyond the range of
  // double such as 1e400. The caller then leaves its field unchanged.
  return r.ec == std::errc() && r.ptr == end;
}

// Accepts one optional sign and at least one digit, nothing else. Callers test this before they
// convert, so that a malformed number leaves the field alone instead of storing the fallback
// value.
bool isDecimal(const UtilToken& t) {
  index_t i = 0;
  if (i < t.len() && (t[i] == '+' || t[i] == '-'))
    ++i;
  if (i == t.len())
    return false;
  for (; i < t.len(); ++i)
    if (t[i] < '0' || t[i] > '9')
      return false;
  return true;
}

// The item must have passed validItem, because the width picks the read and the S and L kinds are
// cast straight to their objects.
void saveItem(const item_t& it, const void* base, UtilString& out, int indent) {
  const char* field = fieldOf(base, it);
  char buf[64];
  switch (it.kind()) {
    case 'B':
      out.sprintf("%*s%s = %s\n", indent, "", it.name, readSigned(field, it.size) ? "TRUE" : "FALSE");
      break;
    case 'E': {
      // Codes are 32-bit: a wider value that no code equals is unknown.
      const int64_t value = readSigned(field, it.size);
      // An 8-byte value of 4294967297 narrows to 1; the comparison sees the difference and writes
      // an empty name instead of the name of code 1.
      const int32_t code = static_cast<int32_t>(value);
      out.sprintf("%*s%s = \"%s\"\n", indent, "", it.name, code == value ? it.convert.name(code) : "");
      break;
    }
    // The sign extension shows in the text: a one-byte 200 is written as 18446744073709551560.
    // Loading it into the same width keeps the low byte, which is 200 again.
    case 'U':
      out.sprintf("%*s%s = %llu\n", indent, "", it.name, static_cast<unsigned long long>(readSigned(field, it.size)));
      break;
    case 'I':
      out.sprintf("%*s%s = %lld\n", indent, "", it.name, static_cast<long long>(readSigned(field, it.size)));
      break;
    case 'F':
      if (it.size == sizeof(float))
        formatG(buf, readAs<float>(field), 8);
      else
        formatG(buf, readAs<double>(field), 18);
      out.sprintf("%*s%s = %s\n", indent, "", it.name, buf);
      break;
    case 'S':
      out.sprintf("%*s%s = ", indent, "", it.name);
      out.quote(UtilToken(*reinterpret_cast<const UtilString*>(field)), kQuote, kEscape);
      out += "\n";
      break;
    case 'L': {
      const UtilStringList& list = *reinterpret_cast<const UtilStringList*>(field);
      // The count goes out before the strings because loadIndexed accepts only an index inside the
      // list, so the list must have its length first.
      out.sprintf("%*s%s = %d\n", indent, "", it.name, static_cast<int>(list.len()));
      for (index_t i = 0; i < list.len(); ++i) {
        out.sprintf("%*s%s[%d] = ", indent, "", it.name, static_cast<int>(i));
        out.quote(UtilToken(list[i]), kQuote, kEscape);
        out += "\n";
      }
      break;
    }
  }
}

// Gives the end item, not null, when no name fits, so callers test the name of the result. With
// duplicate names the first one wins.
const item_t* findItem(const item_t* table, const UtilToken& name) {
  const item_t* it = table;
  while (it->name && UtilToken(it->name) != name)
    ++it;
  return it;
}

// Plain form "name = value" of every kind.
void loadPlain(const item_t& it, char* field, const UtilToken& value) {
  switch (it.kind()) {
    case 'B':
      // Any text other than TRUE stores 0, so a misspelt value clears the field rather than
      // leaving it.
      writeInteger(field, it.size, value == UtilToken("TRUE") ? 1 : 0);
      break;
    case 'E':
      // Widening to a signed 64-bit number first lets a negative code fill an 8-byte field with
      // its sign, as readSigned expects it on the way out.
      writeInteger(field, it.size,
                   static_cast<uint64_t>(static_cast<int64_t>(it.convert.code(value.trimChar(kQuote)))));
      break;
    case 'U':
      if (isDecimal(value))
        writeInteger(field, it.size, value.unsignedValue64(0, 10));
      break;
    case 'I':
      if (isDecimal(value))
        writeInteger(field, it.size, static_cast<uint64_t>(value.integerValue64(0, 10)));
      break;
    case 'F': {
      double v;
      if (parseNumber(value, v))
        writeFloating(field, it.size, v);
      break;
    }
    case 'S': {
      // The text is unquoted into a local string and then assigned, so the field must already hold
      // a constructed UtilString.
      UtilString text;
      text.unQuote(value, kQuote, kEscape);
      *reinterpret_cast<UtilString*>(field) = text;
      break;
    }
    case 'L': {
      // Counts come from outside: a negative or huge one is ignored.
      if (!isDecimal(value))
        break;
      // The range is checked on the 64-bit number, before the cast to index_t could turn a huge
      // count into a small one.
      const int64_t count = value.integerValue64(-1, 10);
      if (count >= 0 && count <= UtilStructInfo::maxListCount)
        reinterpret_cast<UtilStringList*>(field)->size(static_cast<index_t>(count));
      break;
    }
  }
}

// Indexed form "name[i] = value": list fields only, i inside the list.
void loadIndexed(const item_t& it, char* field, const UtilToken& index, const UtilToken& value) {
  // The load function lets any number through as an index; here 1.5 is turned away, as is an index
  // on a field that is not a list.
  if (it.kind() != 'L' || !isDecimal(index))
    return;
  UtilStringList& list = *reinterpret_cast<UtilStringList*>(field);
  const int64_t i = index.integerValue64(-1, 10);
  if (i < 0 || i >= static_cast<int64_t>(list.len()))
    return;
  // Mutable access gives the list a block of its own first, so another
  // record sharing it keeps its string.
  UtilString text;
  text.unQuote(value, kQuote, kEscape);
  list[static_cast<index_t>(i)] = text;
}

bool matches(const UtilToken& line, const UtilToken& terminator) {
  // An empty terminator matches nothing; otherwise a blank line in the data would end the read.
  if (terminator.isEmpty())
    return false;
  if (terminator.last() != '*')
    return line == terminator;
  const index_t prefix = terminator.len() - 1;
  return line.len() >= prefix && memcmp(line.str(), terminator.str(), prefix) == 0;
}

// Shifting the value out byte by byte gives the same order on every host, so a CRC over integers
// does not depend on the machine: 0x0102 in two bytes gives 02, 01.
void littleEndian(unsigned char* out, uint64_t v, index_t size) {
  for (index_t i = 0; i < size; ++i, v >>= 8)
    out[i] = static_cast<unsigned char>(v);
}

template <class Crc>
void foldRecord(const item_t* table, const void* data, Crc& crc) {
  for (const item_t* it = table; it->name; ++it) {
    // A skipped field adds nothing to the CRC, so the result covers the remaining fields only.
    if (!validItem(*it))
      continue;
    const char* field = fieldOf(data, *it);
    switch (it->kind()) {
      case 'B':
      case 'E':
      case 'U':
      case 'I': {
        uint64_t v = readUnsigned(field, it->size);
        // Any nonzero byte pattern counts as 1, so two records that both mean TRUE give the same
        // CRC.
        if (it->kind() == 'B')
          v = v != 0;
        unsigned char bytes[8];
        littleEndian(bytes, v, it->size);
        crc.add(bytes, it->size);
        break;
      }
      case 'F':
        if (it->size == sizeof(float))
          crc.add(readAs<float>(field));
        else
          crc.add(readAs<double>(field));
        break;
      case 'S':
        crc.add(UtilToken(*reinterpret_cast<const UtilString*>(field)));
        break;
      case 'L':
        crc.add(*reinterpret_cast<const UtilStringList*>(field));
        break;
    }
  }
}

}  // namespace

void API_UtilStructInfoSave(const item_t* table, const void* base, UtilString& string, int indent) {
  for (const item_t* it = table; it->name; ++it)
    if (validItem(*it))
      saveItem(*it, base, string, indent);
}

bool API_UtilStructInfoLoad(const item_t* table, void* base, const UtilToken& line) {
  // Unused entries stay empty tokens, and n guards each access below. Tokens after the value do
  // not make the line fail.
  UtilToken tokens[kMaxLineTokens];
  UtilScanner scanner(line);
  const index_t n = scanner.scan(tokens, kMaxLineTokens, " \t\n\r", "=[]", true, kEscape, kQuote);
  double number;
  // The index only has to be a number for the line to count as indexed. A line with index 1.5 is
  // therefore recognised and returns true, though loadIndexed then stores nothing.
  const bool indexed = n > 5 && tokens[1] == UtilToken("[") && parseNumber(tokens[2], number) &&
                       tokens[3] == UtilToken("]") && tokens[4] == UtilToken("=") && !tokens[5].isEmpty();
  const bool plain = !indexed && n > 2 && tokens[1] == UtilToken("=") && !tokens[2].isEmpty();
  if (!indexed && !plain)
    return false;
  const item_t* it = findItem(table, tokens[0]);
  if (!it->name)
    return false;
  // The name was found, so the line counts as handled even though a field of unfit width is left
  // untouched.
  if (!validItem(*it))
    return true;
  if (indexed)
    loadIndexed(*it, fieldOf(base, *it), tokens[2], tokens[5]);
  else
    loadPlain(*it, fieldOf(base, *it), tokens[2]);
  return true;
}

// Terminators are tested before loading, so a line that matches one is never stored, even if it
// has the form of a field. If several match, the lowest index is returned.
int API_UtilStructInfoScan(const item_t* table, void* data, UtilScanner& scanner, const UtilToken& terminate) {
  UtilToken terminators[kMaxTerminators];
  UtilScanner list(terminate);
  const index_t count = list.scan(terminators, kMaxTerminators, "\n", nullptr, true, 0, 0);
  while (!scanner.done()) {
    const UtilToken line = scanner.token("\n", nullptr, true, 0, 0);
    for (index_t i = 0; i < count; ++i)
      if (matches(line, terminators[i]))
        return static_cast<int>(i);
    API_UtilStructInfoLoad(table, data, line);
  }
  return -1;
}

bool API_UtilStructInfoSlot(const item_t* field, void* data, const void* item, index_t size) {
  // Looking up an unknown name gives the end item, whose name is null, so its result can be passed
  // here and is refused.
  if (!field || !field->name || !data || !item || !validItem(*field))
    return false;
  char* target = fieldOf(data, *field);
  switch (field->kind()) {
    case 'B':
    case 'E':
    case 'U':
    case 'I': {
      if (size != 1 && size != 2 && size != 4 && size != 8)
        return false;
      uint64_t v = field->kind() == 'I' ? static_cast<uint64_t>(readSigned(item, size)) : readUnsigned(item, size);
      if (field->kind() == 'B')
        v = v != 0;
      writeInteger(target, field->size, v);
      return true;
    }
    case 'F':
      // A float passes through double without loss, so storing it in a float field gives back the
      // same value.
      if (size == sizeof(float))
        writeFloating(target, field->size, readAs<float>(item));
      else if (size == sizeof(double))
        writeFloating(target, field->size, readAs<double>(item));
      else
        return false;
      return true;
    case 'S':
      *reinterpret_cast<UtilString*>(target) = *static_cast<const UtilString*>(item);
      return true;
    case 'L':
      *reinterpret_cast<UtilStringList*>(target) = *static_cast<const UtilStringList*>(item);
      return true;
  }
  return false;
}

// The accumulator is not reset, so several records can be folded one after another into one CRC;
// their order matters.
uint32_t API_UtilStructInfoCrc32(const item_t* table, const void* data, UtilCrc32& crc) {
  foldRecord(table, data, crc);
  return crc;
}

uint64_t API_UtilStructInfoCrc64(const item_t* table, const void* data, UtilCrc64& crc) {
  foldRecord(table, data, crc);
  return crc;
}

UtilStructInfo::save_t& UtilStructInfo::save_t::operator+=(const void* record) {
  API_UtilStructInfoSave(table.items, record, string, indent);
  return *this;
}

// Passes on the index of the matching terminator, or -1 at the end of the text, so this += yields
// a result rather than the object.
int UtilStructInfo::load_t::operator+=(UtilScanner& scanner) {
  return API_UtilStructInfoScan(table.items, data, scanner, terminate);
}

UtilStructInfo::crc32_t& UtilStructInfo::crc32_t::operator+=(const void* record) {
  API_UtilStructInfoCrc32(table.items, record, crc);
  return *this;
}

UtilStructInfo::crc64_t& UtilStructInfo::crc64_t::operator+=(const void* record) {
  API_UtilStructInfoCrc64(table.items, record, crc);
  return *this;
}

const item_t& UtilStructInfo::operator[](const UtilToken& name) const { return *findItem(items, name); }
