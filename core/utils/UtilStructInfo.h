#pragma once
// Field descriptions of plain records: save a record as "name = value" lines,
// read such lines back, store a typed value into one field, and fold the
// record into a CRC.
//
// Line format of one field (I blanks of indentation, N the field name):
//   B  N = TRUE | FALSE            E  N = "name"
//   U  N = %llu (sign-extended)    I  N = %lld
//   F  N = %.8g (float) | %.18g (double)
//   S  N = "quoted text"           L  N = count, then N[i] = "quoted text"
// Numbers are written and read in the C locale whatever the process locale.
//
// Readers take their lines from files and peers: a line that names no field
// or has no field form is refused, a value of the wrong shape is ignored, a
// list index outside the list and a negative or huge list count are ignored.
// No line writes outside its field or allocates more than maxListCount strings.
//
// Tables are constant and shared by all threads; the functions keep no state.
// The record, the target string and the scanner belong to the caller's thread.

#include <cstdint>
#include <type_traits>

#include "Util.h"
#include "UtilEnumInfo.h"
#include "UtilScanner.h"
#include "UtilString.h"
#include "UtilStringList.h"
#include "UtilToken.h"

class UtilCrc32;
class UtilCrc64;

class UtilStructInfo {
 public:
  // Largest string count a list field takes from a line.
  static constexpr index_t maxListCount = 65535;

  struct item_t {
    const char* name;      // field name in the text; null ends the table
    UtilEnumInfo convert;  // kind E: the name table; otherwise {nullptr}
    char type[4];          // kind letter, one of "BEUIFSL", then zeros
    index_t size;          // field width in bytes
    index_t offset;        // byte position of the field in the record

    // Stores typed values into this field of one record: integers into
    // B, E, U, I fields (as API_UtilStructInfoSlot takes them), numbers
    // into F fields, a UtilString into an S field, a
    // UtilStringList into an L field; any other pairing stores nothing
    // and gives false. `size` is the record's size in bytes: a field that
    // does not lie inside it is not written (0 skips the check). Holds
    // the pointers, not the record.
    struct setter_t {
      const item_t* field;
      void* data;
      index_t size;

      template <class T>
      bool operator=(const T& value) const;
    };

    setter_t operator()(void* record, index_t recordSize = 0) const { return {this, record, recordSize}; }
    char kind() const { return type[0]; }
    bool isEnd() const { return name == nullptr; }
  };

  struct save_t {
    const UtilStructInfo& table;
    UtilString& string;
    int indent;
    // Appends the record's lines to `string`.
    save_t& operator+=(const void* record);
  };

  struct load_t {
    const UtilStructInfo& table;
    void* data;
    UtilToken terminate;  // terminator lines, must outlive this record
    // Reads lines into the record; result as API_UtilStructInfoScan.
    int operator+=(UtilScanner& scanner);
  };

  struct crc32_t {
    const UtilStructInfo& table;
    UtilCrc32& crc;
    crc32_t& operator+=(const void* record);
  };

  struct crc64_t {
    const UtilStructInfo& table;
    UtilCrc64& crc;
    crc64_t& operator+=(const void* record);
  };

  const item_t* items;

  save_t operator()(UtilString& string, int indent) const { return {*this, string, indent}; }
  load_t operator()(void* data, const UtilToken& terminate) const { return {*this, data, terminate}; }
  crc32_t operator()(UtilCrc32& crc) const { return {*this, crc}; }
  crc64_t operator()(UtilCrc64& crc) const { return {*this, crc}; }

  // The item named `name`, or the end item when there is none.
  const item_t& operator[](const UtilToken& name) const;
  const item_t& operator[](const char* name) const { return (*this)[UtilToken(name)]; }
  // Item i; i must not lie beyond the end item.
  const item_t& operator[](index_t i) const { return items[i]; }
};

// Appends one or more lines per field, in table order.
void API_UtilStructInfoSave(const UtilStructInfo::item_t* table, const void* base, UtilString& string, int indent);
// Stores the value of one line. False when the line has no field form or
// names no field; true otherwise, also when the value was ignored.
bool API_UtilStructInfoLoad(const UtilStructInfo::item_t* table, void* base, const UtilToken& line);
// Reads lines from the scanner into the record until a line matches one of
// the terminator lines of `terminate` (one per line, at most 100; a terminator
// ending in '*' matches a line that begins with the text before the '*' and
// has at least one character in its place). Returns the index of the
// terminator that matched (the scanner stands after that line), or -1 when
// the text ended first. Lines that do not load are skipped.
int API_UtilStructInfoScan(const UtilStructInfo::item_t* table, void* data, UtilScanner& scanner,
                           const UtilToken& terminate);
// Stores the value at `item`, `size` bytes wide (1, 2, 4 or 8), into the
// field: B, E, U, I take an integer (sign-extended for I, B stored as 1 or 0),
// F a float (4) or double (8); S and L take a pointer to a UtilString or
// UtilStringList and share its block. False for an unknown kind or a width
// that the kind does not take; the field is then unchanged.
bool API_UtilStructInfoSlot(const UtilStructInfo::item_t* field, void* data, const void* item, index_t size);
// Fold every field into the accumulator: integers as their little-endian
// bytes in the field's width, floating point with about 4 (float) or 6
// (double) significant digits, texts as their characters. Return the register.
uint32_t API_UtilStructInfoCrc32(const UtilStructInfo::item_t* table, const void* data, UtilCrc32& crc);
uint64_t API_UtilStructInfoCrc64(const UtilStructInfo::item_t* table, const void* data, UtilCrc64& crc);

template <class T>
bool UtilStructInfo::item_t::setter_t::operator=(const T& value) const {
  if (size != 0 && (field->offset > size || field->size > size - field->offset))
    return false;
  const char k = field->kind();
  if constexpr (std::is_same_v<T, UtilString>) {
    return k == 'S' && API_UtilStructInfoSlot(field, data, &value, sizeof(value));
  } else if constexpr (std::is_same_v<T, UtilStringList>) {
    return k == 'L' && API_UtilStructInfoSlot(field, data, &value, sizeof(value));
  } else {
    static_assert(std::is_arithmetic_v<T>, "a field takes a number, a UtilString or a UtilStringList");
    if (k == 'F') {
      const double v = static_cast<double>(value);
      return API_UtilStructInfoSlot(field, data, &v, sizeof(v));
    }
    if (k == 'S' || k == 'L')
      return false;
    if constexpr (std::is_floating_point_v<T>)
      return false;
    else
      return API_UtilStructInfoSlot(field, data, &value, sizeof(value));
  }
}
