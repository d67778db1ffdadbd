/*
 * Checks how UtilStructInfo reads, writes and checksums a struct that is described by a table of
 * items. recItems describes rec_t, which has fields of every kind; with it the tests save records
 * as "name = value" lines, load single lines, scan texts up to a terminator line, store typed
 * values and fold fields into a CRC. fillEveryKind() supplies the usual starting values. Many
 * checks look at a field through its saved text, so they rest on the line format that the first
 * test fixes.
 */
#include "UtilStructInfo.h"

#include <gtest/gtest.h>

#include <clocale>
#include <cmath>
#include <cstddef>
#include <cstring>
#include <limits>
#include <random>
#include <string>
#include <vector>

#include "UtilCrc32.h"
#include "UtilCrc64.h"
#include "UtilScanner.h"
#include "UtilStringList.h"

namespace {

// A record with one field of every kind and width.
struct rec_t {
  // The digit in a name is the width of the field in bytes. Everything starts at zero or empty, so
  // a test that does not call fillEveryKind() can tell a stored value from an untouched field.
  int8_t b1 = 0;
  int32_t b4 = 0;
  int8_t e1 = 0;
  int32_t e4 = 0;
  uint8_t u1 = 0;
  uint16_t u2 = 0;
  uint32_t u4 = 0;
  uint64_t u8 = 0;
  int8_t i1 = 0;
  int16_t i2 = 0;
  int32_t i4 = 0;
  int64_t i8 = 0;
  float f4 = 0;
  double f8 = 0;
  UtilString s;
  UtilStringList l;
};

// The entry with the empty name ends the table and supplies the default code for unknown names.
// That default is 1, which is also GREEN, so an unknown name shows up as GREEN once it is loaded
// and saved again.
const UtilEnumInfo::item_t colours[] = {{0, "RED"}, {1, "GREEN"}, {7, "BLUE"}, {1, ""}};

#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Winvalid-offsetof"
// Width and offset are taken from the field itself, so an entry stays right when rec_t changes.
// offsetof is only conditionally supported for types without standard layout, which is what the
// silenced warning is about.
#define FIELD(n, k, conv) \
  { #n, {conv }, k, sizeof(rec_t::n), offsetof(rec_t, n) }
// The entry with the null name ends the table. The order counts as well: the index test expects
// "l" at 15 and the end entry at 16.
const UtilStructInfo::item_t recItems[] = {
    FIELD(b1, "B", nullptr),        FIELD(b4, "B", nullptr), FIELD(e1, "E", colours), FIELD(e4, "E", colours),
    FIELD(u1, "U", nullptr),        FIELD(u2, "U", nullptr), FIELD(u4, "U", nullptr), FIELD(u8, "U", nullptr),
    FIELD(i1, "I", nullptr),        FIELD(i2, "I", nullptr), FIELD(i4, "I", nullptr), FIELD(i8, "I", nullptr),
    FIELD(f4, "F", nullptr),        FIELD(f8, "F", nullptr), FIELD(s, "S", nullptr),  FIELD(l, "L", nullptr),
    {nullptr, {nullptr}, "", 0, 0},
};
#undef FIELD
#pragma GCC diagnostic pop

const UtilStructInfo recInfo{recItems};

std::string str(const UtilString& s) { return std::string(s.text(), s.len()); }

// Calling recInfo with a string gives a target, and += appends the lines of the record to it, each
// indented by that many blanks.
std::string save(const rec_t& r, int indent = 0) {
  UtilString out;
  recInfo(out, indent) += &r;
  return str(out);
}

// The saved line(s) of one field.
std::string saveField(const rec_t& r, const char* name) {
  // A table of one item and the end entry makes the save function write this field alone; for a
  // list that is the count line and its items. An unknown name gives an entry with a null name, so
  // nothing would be written.
  const UtilStructInfo::item_t one[] = {recInfo[name], {nullptr, {nullptr}, "", 0, 0}};
  UtilString out;
  API_UtilStructInfoSave(one, &r, out, 0);
  return str(out);
}

// The values sit at the edges of their widths, so a wrong width or sign changes the saved text.
// Tests rely on these exact values, among them i4 = -1, f8 = 0.1 and a list of three.
void fillEveryKind(rec_t& r) {
  r.b1 = 2;  // any non-zero value is TRUE
  r.b4 = 0;
  r.e1 = 7;
  r.e4 = 42;  // not in the table
  r.u1 = 200;
  r.u2 = 65535;
  r.u4 = 4294967295u;
  r.u8 = 18446744073709551615ull;
  r.i1 = -128;
  r.i2 = -2;
  r.i4 = -1;
  r.i8 = std::numeric_limits<int64_t>::min();
  r.f4 = 0.1f;
  r.f8 = 0.1;
  r.s = "say \"hi\"\\\n\x01\x02\xe9 end";
  // Sets the length first; item 1 is left empty on purpose of the expected text, which lists it as
  // "".
  r.l.size(3);
  r.l[0] = "first";
  r.l[2] = "th\"ird";
}

TEST(UtilStructInfoSave, WritesEveryKindInItsLineFormat) {
  rec_t r;
  fillEveryKind(r);
  // Unsigned fields are widened with their sign too: 65535 in two bytes is -1, so it is written as
  // 2^64 - 1, and 200 in one byte is -56, written as 2^64 - 56. Loading keeps the low bytes, which
  // brings the original value back.
  EXPECT_EQ(save(r, 2),
            "  b1 = TRUE\n"
            "  b4 = FALSE\n"
            "  e1 = \"BLUE\"\n"
            "  e4 = \"\"\n"
            "  u1 = 18446744073709551560\n"  // 200 read as a signed byte, widened
            "  u2 = 18446744073709551615\n"
            "  u4 = 18446744073709551615\n"
            "  u8 = 18446744073709551615\n"
            "  i1 = -128\n"
            "  i2 = -2\n"
            "  i4 = -1\n"
            "  i8 = -9223372036854775808\n"
            "  f4 = 0.1\n"
            "  f8 = 0.100000000000000006\n"
            "  s = \"say \\\"hi\\\"\\\\\\n\\1\\2\\351 end\"\n"
            "  l = 3\n"
            "  l[0] = \"first\"\n"
            "  l[1] = \"\"\n"
            "  l[2] = \"th\\\"ird\"\n");
}

TEST(UtilStructInfoSave, SaveLoadSaveGivesTheSameText) {
  rec_t r;
  fillEveryKind(r);
  // A third has no short decimal form, so the value survives only if enough digits are written.
  // The float below is the direct neighbour of 1e30f for the same reason.
  r.f8 = 1.0 / 3.0;
  r.f4 = std::nextafter(1e30f, 0.0f);
  // The 42 from fillEveryKind() would be saved as an empty name and come back as the default 1,
  // and the second text would then say "GREEN".
  r.e4 = 0;
  const std::string first = save(r) + "End\n";

  rec_t back;
  back.l.size(9);  // surplus strings are dropped by the count line
  UtilScanner scanner(first.c_str(), static_cast<index_t>(first.size()));
  // The result is the number of the terminator that matched, and "End" is number 0.
  EXPECT_EQ(recInfo(&back, "End") += scanner, 0);
  EXPECT_TRUE(scanner.done());
  EXPECT_EQ(save(back) + "End\n", first);

  EXPECT_EQ(back.e4, 0);
  // The line says 18446744073709551615, of which the field keeps the low four bytes.
  EXPECT_EQ(back.u4, 4294967295u);
  // The field held 2, but the text only says TRUE, so it comes back as 1. Equal texts do not mean
  // equal records.
  EXPECT_EQ(back.b1, 1);
  EXPECT_EQ(std::memcmp(&back.f8, &r.f8, sizeof r.f8), 0) << "doubles come back bit-identical";
  EXPECT_EQ(std::memcmp(&back.f4, &r.f4, sizeof r.f4), 0);
  EXPECT_EQ(back.s, r.s);
  ASSERT_EQ(back.l.len(), 3u);
  EXPECT_EQ(back.l[2], r.l[2]);
}

TEST(UtilStructInfoSave, UnknownEnumerationCodeComesBackAsTheDefault) {
  rec_t r;
  // 5 is no code of colours, so the name is lost in the text and cannot be recovered on loading.
  r.e1 = 5;
  const std::string line = saveField(r, "e1");
  EXPECT_EQ(line, "e1 = \"\"\n");
  EXPECT_TRUE(API_UtilStructInfoLoad(recItems, &r, UtilToken(line.c_str())));
  EXPECT_EQ(r.e1, 1);
}

TEST(UtilStructInfoSave, WideEnumerationValueBeyondEveryCodeIsUnknown) {
  // A 64-bit field whose low 32 bits equal a code still matches no code.
  const UtilStructInfo::item_t wide[] = {{"e", {colours}, "E", 8, 0}, {nullptr, {nullptr}, "", 0, 0}};
  // 0x100000007 has 7 in its low 32 bits and -0x100000000 has 0. A comparison of 32 bits would
  // take them for BLUE and RED.
  struct {
    int64_t value;
    const char* text;
  } const cases[] = {{7, "e = \"BLUE\"\n"}, {0x100000007ll, "e = \"\"\n"}, {-0x100000000ll, "e = \"\"\n"}};
  for (const auto& c : cases) {
    UtilString out;
    // The item has offset 0, so the bare 64-bit value can stand for the whole record.
    API_UtilStructInfoSave(wide, &c.value, out, 0);
    EXPECT_EQ(str(out), c.text) << c.value;
  }
}

TEST(UtilStructInfoSave, NumbersIgnoreTheProcessLocale) {
  // setlocale returns null when a locale is not installed; both spellings of the name are tried
  // because systems differ.
  if (!std::setlocale(LC_ALL, "de_DE.UTF-8") && !std::setlocale(LC_ALL, "de_DE.utf8"))
    GTEST_SKIP() << "no decimal-comma locale installed";
  rec_t r;
  r.f8 = 1.5;
  r.f4 = 0.25f;
  const std::string f8 = saveField(r, "f8"), f4 = saveField(r, "f4");
  const bool loaded = API_UtilStructInfoLoad(recItems, &r, "f8 = 2.75");
  const bool comma = API_UtilStructInfoLoad(recItems, &r, "f4 = 0,5");
  // The locale belongs to the whole process, so the results are gathered first and it is reset
  // before anything is checked or another test runs.
  std::setlocale(LC_ALL, "C");
  EXPECT_EQ(f8, "f8 = 1.5\n");
  EXPECT_EQ(f4, "f4 = 0.25\n");
  EXPECT_TRUE(loaded);
  EXPECT_EQ(r.f8, 2.75);
  // True means that the line had the right form and named a known field, not that a value was
  // stored.
  EXPECT_TRUE(comma);
  EXPECT_EQ(r.f4, 0.25f) << "a decimal comma is not a number in the text format";
}

struct lineCase_t {
  const char* line;
  // What the load returns. It is true for a known field even if its value is ignored, as in "i4 =
  // 12x".
  bool result;
  // The field to look at afterwards. For a refused line it is one that must still hold its value
  // from fillEveryKind().
  const char* field;
  const char* saved;  // the field's saved text afterwards
};

// Each line is loaded into a record filled by fillEveryKind.
const lineCase_t lineCases[] = {
    // booleans: only the bare word TRUE is true
    {"b4 = TRUE", true, "b4", "b4 = TRUE\n"},
    {"b1 = yes", true, "b1", "b1 = FALSE\n"},
    {"b1 = \"TRUE\"", true, "b1", "b1 = FALSE\n"},
    // enumerations: quoted or bare names, unknown names give the default
    {"e1 = \"GREEN\"", true, "e1", "e1 = \"GREEN\"\n"},
    {"e1 = RED", true, "e1", "e1 = \"RED\"\n"},
    {"e1 = \"PURPLE\"", true, "e1", "e1 = \"GREEN\"\n"},
    // integers: base 10, low bytes kept, anything else ignored
    {"u4 = 18446744073709551615", true, "u4", "u4 = 18446744073709551615\n"},
    {"u2 = 65536", true, "u2", "u2 = 0\n"},
    {"i2 = 70000", true, "i2", "i2 = 4464\n"},
    {"i4 = 0x10", true, "i4", "i4 = -1\n"},
    {"i4 = 12x", true, "i4", "i4 = -1\n"},
    {"i4 = 1.5", true, "i4", "i4 = -1\n"},
    {"i8 = +5", true, "i8", "i8 = 5\n"},
    {"u8 = \"7\"", true, "u8", "u8 = 18446744073709551615\n"},
    // floating point
    {"f8 = -2.5e-3", true, "f8", "f8 = -0.00250000000000000005\n"},
    {"f8 = 1,5", true, "f8", "f8 = 0.100000000000000006\n"},
    {"f8 = abc", true, "f8", "f8 = 0.100000000000000006\n"},
    {"f8 = 1e999", true, "f8", "f8 = 0.100000000000000006\n"},
    {"f4 = 3", true, "f4", "f4 = 3\n"},
    // texts: one token, quoted or not
    {"s = \"a \\\"b\\\" \\101\"", true, "s", "s = \"a \\\"b\\\" A\"\n"},
    {"s = plain words", true, "s", "s = \"plain\"\n"},
    {"s=\"x\"", true, "s", "s = \"x\"\n"},
    // no field form, or no such field: refused, nothing stored
    {"s = ", false, "s", "s = \"say \\\"hi\\\"\\\\\\n\\1\\2\\351 end\"\n"},
    {"s \"x\"", false, "s", "s = \"say \\\"hi\\\"\\\\\\n\\1\\2\\351 end\"\n"},
    {"", false, "b1", "b1 = TRUE\n"},
    {"= 5", false, "b1", "b1 = TRUE\n"},
    {"nosuch = 1", false, "b1", "b1 = TRUE\n"},
    {"B1 = FALSE", false, "b1", "b1 = TRUE\n"},
    // list counts: negative, huge and non-integer counts are ignored
    {"l = 1", true, "l", "l = 1\nl[0] = \"first\"\n"},
    {"l = 0", true, "l", "l = 0\n"},
    {"l = -1", true, "l", "l = 3\nl[0] = \"first\"\nl[1] = \"\"\nl[2] = \"th\\\"ird\"\n"},
    {"l = 4294967297", true, "l", "l = 3\nl[0] = \"first\"\nl[1] = \"\"\nl[2] = \"th\\\"ird\"\n"},
    {"l = 99999999999999999999999", true, "l", "l = 3\nl[0] = \"first\"\nl[1] = \"\"\nl[2] = \"th\\\"ird\"\n"},
    {"l = 2.0", true, "l", "l = 3\nl[0] = \"first\"\nl[1] = \"\"\nl[2] = \"th\\\"ird\"\n"},
    // list items: only indices inside the list are written
    {"l[1] = \"mid\"", true, "l", "l = 3\nl[0] = \"first\"\nl[1] = \"mid\"\nl[2] = \"th\\\"ird\"\n"},
    {"l [ 2 ] = bare", true, "l", "l = 3\nl[0] = \"first\"\nl[1] = \"\"\nl[2] = \"bare\"\n"},
    {"l[3] = \"x\"", true, "l", "l = 3\nl[0] = \"first\"\nl[1] = \"\"\nl[2] = \"th\\\"ird\"\n"},
    {"l[-1] = \"x\"", true, "l", "l = 3\nl[0] = \"first\"\nl[1] = \"\"\nl[2] = \"th\\\"ird\"\n"},
    {"l[4294967296] = \"x\"", true, "l", "l = 3\nl[0] = \"first\"\nl[1] = \"\"\nl[2] = \"th\\\"ird\"\n"},
    {"l[0.5] = \"x\"", true, "l", "l = 3\nl[0] = \"first\"\nl[1] = \"\"\nl[2] = \"th\\\"ird\"\n"},
    {"l[x] = \"x\"", false, "l", "l = 3\nl[0] = \"first\"\nl[1] = \"\"\nl[2] = \"th\\\"ird\"\n"},
    {"l[0] = ", false, "l", "l = 3\nl[0] = \"first\"\nl[1] = \"\"\nl[2] = \"th\\\"ird\"\n"},
    // an indexed line for a field that is not a list stores nothing
    {"i4[0] = 5", true, "i4", "i4 = -1\n"},
};

TEST(UtilStructInfoLoad, LineTable) {
  for (const lineCase_t& c : lineCases) {
    SCOPED_TRACE(c.line);
    // A new record for every row keeps the rows independent. An ignored number shows up as the
    // filled value, which is -1 for i4 and 0.1 for f8.
    rec_t r;
    fillEveryKind(r);
    // Integers keep their low bytes: 70000 is 65536 + 4464, so i2 becomes 4464. List counts and
    // indices are not cut like that: 4294967297 would turn into 1 and 4294967296 into 0, yet both
    // lines leave the list alone.
    EXPECT_EQ(API_UtilStructInfoLoad(recItems, &r, c.line), c.result);
    EXPECT_EQ(saveField(r, c.field), c.saved);
  }
}

TEST(UtilStructInfoLoad, ListItemsDoNotReachAnotherHolderOfTheList) {
  rec_t r;
  fillEveryKind(r);
  const UtilStringList other = r.l;  // shares the block
  // Loading an item writes into a list whose block is shared, so r.l has to get its own block
  // first.
  ASSERT_TRUE(API_UtilStructInfoLoad(recItems, &r, "l[0] = \"changed\""));
  EXPECT_EQ(r.l[0], "changed");
  EXPECT_EQ(other[0], "first");
}

TEST(UtilStructInfoLoad, AtMostTenTokensOfALineCount) {
  rec_t r;
  // the index sits in token 2, the value in token 5; tokens past 10 are not read
  EXPECT_TRUE(API_UtilStructInfoLoad(recItems, &r, "l = 1 2 3 4 5 6 7 8 9 10 11 12"));
  // The first number is the count and the words behind it are ignored. The list now has one
  // string, which the next line needs because l[0] must exist to be written.
  ASSERT_EQ(r.l.len(), 1u);
  EXPECT_TRUE(API_UtilStructInfoLoad(recItems, &r, "l[0] = a b c d e f g"));
  EXPECT_EQ(r.l[0], "a");
}

// Random lines made of the pieces that trouble a reader: every field name,
// brackets, signs, huge and negative numbers, quotes and escapes.
TEST(UtilStructInfoLoad, GarbageLinesLeaveTheRecordSound) {
  const char* pieces[] = {"l",     "s",     "b1",  "e4", "u8",  "i2",     "f4",
                          "=",     "[",     "]",   "-1", "0",   "1",      "99999999999999999999",
                          "65535", "65536", "\"",  "\\", " ",   "\t",     "x",
                          "TRUE",  "1e308", "nan", "-0", "\\0", "\"\\\"", "\xff"};
  // The fixed seed gives the same lines in every run, so a failure can be repeated.
  std::mt19937 random(1234);
  rec_t r;
  fillEveryKind(r);
  // One record takes all the lines, so their effects add up instead of starting from a sound state
  // each time.
  for (int n = 0; n < 20000; ++n) {
    std::string line;
    const int count = static_cast<int>(random() % 12);
    for (int i = 0; i < count; ++i)
      line += pieces[random() % (sizeof pieces / sizeof *pieces)];
    API_UtilStructInfoLoad(recItems, &r, UtilToken(line.c_str(), static_cast<index_t>(line.size())));
    // A count line may change the length, but not beyond this limit, whatever number the pieces
    // happen to form.
    ASSERT_LE(r.l.len(), UtilStructInfo::maxListCount);
  }
  // Whatever was taken is written and read back as it is.
  const std::string text = save(r);
  rec_t back;
  UtilScanner scanner(text.c_str(), static_cast<index_t>(text.size()));
  // The saved text has no terminator line, so -1 is the expected end here: everything has been
  // read.
  EXPECT_EQ(recInfo(&back, "") += scanner, -1);
  EXPECT_EQ(save(back), text);
}

TEST(UtilStructInfoScan, StopsAtTheFirstMatchingTerminator) {
  const char* text =
      "  i4 = 5\n"
      "  nosuch = 1\n"
      "\n"
      "  garbage line\n"
      "  i2 = 6\n"
      "  Begin Stage 1\n"
      "  i4 = 7\n"
      "End Stage\n";
  rec_t r;
  UtilScanner scanner(text, static_cast<index_t>(std::strlen(text)));
  // The terminators stand one to a line and the result is the number of the one that matched,
  // counted from 0. "Begin *" is number 1 and matches although the line is indented.
  EXPECT_EQ(API_UtilStructInfoScan(recItems, &r, scanner, "End Stage\nBegin *"), 1);
  EXPECT_EQ(r.i4, 5) << "lines after the terminator are not read";
  EXPECT_EQ(r.i2, 6) << "unknown and malformed lines are skipped";
  // The first scan stopped right behind its terminator line, so this one goes on with "i4 = 7".
  EXPECT_EQ(API_UtilStructInfoScan(recItems, &r, scanner, "End Stage\nBegin *"), 0);
  EXPECT_EQ(r.i4, 7);
  // The text is used up and no terminator was met.
  EXPECT_EQ(API_UtilStructInfoScan(recItems, &r, scanner, "End Stage"), -1);
}

TEST(UtilStructInfoScan, TerminatorTable) {
  struct {
    const char* line;
    int code;
  } const cases[] = {
      {"End", 0},          {"End Stage", -1}, {"Begin Host 3", 1}, {"Begin Host", 1},  // "X*" matches "X"
      {"Begin Hostel", 1}, {"Begin Hos", -1}, {"calData[", 2},     {"calData[0] = {", 2},
      {"calData", -1},     {"  End  ", 0},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.line);
    rec_t r;
    UtilScanner scanner(UtilToken(c.line));
    // A terminator without a star has to match the whole line apart from blanks around it, so
    // "End" does not match "End Stage". With a star the part before it is enough, so "Begin Host*"
    // also takes "Begin Hostel" but not "Begin Hos".
    EXPECT_EQ(API_UtilStructInfoScan(recItems, &r, scanner, "End\nBegin Host*\ncalData[*\n\n"), c.code);
  }
}

TEST(UtilStructInfoSlot, StoresTypedValuesInTheFieldWidth) {
  rec_t r;
  const int8_t minusOne = -1;
  const int16_t two = 2;
  // The last argument is the width of the value, which may differ from the width of the field. One
  // byte of -1 is FF: it becomes -1 in the signed i4 and 255 in u8.
  EXPECT_TRUE(API_UtilStructInfoSlot(&recInfo["i4"], &r, &minusOne, 1));
  EXPECT_EQ(r.i4, -1) << "signed fields sign-extend";
  EXPECT_TRUE(API_UtilStructInfoSlot(&recInfo["u8"], &r, &minusOne, 1));
  EXPECT_EQ(r.u8, 255u) << "other fields zero-extend";
  EXPECT_TRUE(API_UtilStructInfoSlot(&recInfo["b4"], &r, &two, 2));
  EXPECT_EQ(r.b4, 1);
  // An integer of three bytes is refused, and i4 keeps the -1 stored above.
  EXPECT_FALSE(API_UtilStructInfoSlot(&recInfo["i4"], &r, &two, 3));
  EXPECT_EQ(r.i4, -1);

  const double d = 0.1;
  // A double is converted to the four-byte field and not copied byte by byte.
  EXPECT_TRUE(API_UtilStructInfoSlot(&recInfo["f4"], &r, &d, sizeof d));
  EXPECT_EQ(r.f4, 0.1f);
  const UtilString text("shared");
  EXPECT_TRUE(API_UtilStructInfoSlot(&recInfo["s"], &r, &text, sizeof text));
  EXPECT_EQ(r.s.str(), text.str()) << "the field shares the value's block";
  EXPECT_FALSE(API_UtilStructInfoSlot(&recInfo["nosuch"], &r, &d, sizeof d));
}

TEST(UtilStructInfoSlot, SetterTakesOnlyMatchingValues) {
  rec_t r;
  // The call gives a setter for one field, and assigning to it returns whether the value was
  // taken. The optional size tells it how long the record is.
  EXPECT_TRUE(recInfo["i2"](&r, sizeof r) = -300);
  EXPECT_EQ(r.i2, -300);
  EXPECT_TRUE(recInfo["f8"](&r) = 2);
  EXPECT_EQ(r.f8, 2.0);
  EXPECT_TRUE(recInfo["l"](&r) = UtilStringList(UtilStringList::array_type(2)));
  EXPECT_EQ(r.l.len(), 2u);
  // A list does not fit a text field, so the assignment is refused.
  EXPECT_FALSE(recInfo["s"](&r) = UtilStringList());
  EXPECT_FALSE(recInfo["i2"](&r) = 1.5) << "no silent rounding into integer fields";
  // The stated record ends four bytes into the eight-byte field, so nothing may be written and i8
  // stays 0.
  EXPECT_FALSE(recInfo["i8"](&r, offsetof(rec_t, i8) + 4) = 1) << "field outside the record";
  EXPECT_EQ(r.i8, 0);
}

TEST(UtilStructInfoCrc, FoldsFieldsAsTheirLittleEndianBytes) {
  struct small_t {
    // Holds 5 but counts as 1 in two bytes, like any other true value.
    int16_t b;
    int16_t i;
    float f;
    UtilString s;
    UtilStringList l;
  } rec{5, -2, 0.5f, "ab", {}};
  rec.l.size(2);
  rec.l[0] = "c";
  rec.l[1] = "d";
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Winvalid-offsetof"
  const UtilStructInfo::item_t items[] = {
      {"b", {nullptr}, "B", 2, offsetof(small_t, b)},
      {"i", {nullptr}, "I", 2, offsetof(small_t, i)},
      {"f", {nullptr}, "F", 4, offsetof(small_t, f)},
      {"s", {nullptr}, "S", sizeof(UtilString), offsetof(small_t, s)},
      {"l", {nullptr}, "L", sizeof(UtilStringList), offsetof(small_t, l)},
      {nullptr, {nullptr}, "", 0, 0},
  };
#pragma GCC diagnostic pop
  // B as 1; -2 as FE FF; 0.5 as mantissa 5000 (0x1388) high, exponent 0 low.
  const unsigned char bytes[] = {1, 0, 0xFE, 0xFF, 0, 0, 0x88, 0x13, 'a', 'b', 'c', 'd'};
  UtilCrc32 crc32(0xFFFFFFFF);
  UtilCrc64 crc64(0);
  // The sum over the fields must equal the sum over the hand-laid bytes. These hold no lengths and
  // no separators: the string gives a and b, the list c and d, and padding in the struct does not
  // count.
  EXPECT_EQ(API_UtilStructInfoCrc32(items, &rec, crc32), API_UtilCrc32(0xFFFFFFFF, bytes, sizeof bytes));
  EXPECT_EQ(API_UtilStructInfoCrc64(items, &rec, crc64), API_UtilCrc64(0, bytes, sizeof bytes));
}

TEST(UtilStructInfoCrc, IgnoresTheLastBitsOfFloatsButNotOtherChanges) {
  rec_t a;
  fillEveryKind(a);
  rec_t b = a;
  // Moves each float by the smallest possible step towards 1, a difference that the folded form
  // has to drop.
  b.f4 = std::nextafter(a.f4, 1.0f);
  b.f8 = std::nextafter(a.f8, 1.0);
  auto crc64 = [](const rec_t& r) {
    UtilCrc64 crc(0);
    recInfo(crc) += &r;
    return static_cast<uint64_t>(crc);
  };
  auto crc32 = [](const rec_t& r) {
    UtilCrc32 crc(0);
    recInfo(crc) += &r;
    return static_cast<uint32_t>(crc);
  };
  EXPECT_EQ(crc64(a), crc64(b));
  EXPECT_EQ(crc32(a), crc32(b));
  // The list block was shared when b was copied from a. The sums can only differ if this write
  // gives b its own block.
  b.l[1] = "x";
  EXPECT_NE(crc64(a), crc64(b));
  // Starts again from a, so the floats and the list are equal; i1 then goes from -128 to 0 and b4
  // from false to true.
  b = a;
  b.b4 = 3;  // another true value is still 1
  b.i1 = 0;
  EXPECT_NE(crc32(a), crc32(b));
}

TEST(UtilStructInfo, LooksUpItemsByNameAndIndex) {
  EXPECT_STREQ(recInfo["u2"].name, "u2");
  // An unknown name gives an entry whose name is null, so a result can be used without checking
  // the entry itself first.
  EXPECT_EQ(recInfo["nosuch"].name, nullptr);
  EXPECT_STREQ(recInfo[index_t(15)].name, "l");
  // Index 16 is the end entry of the table.
  EXPECT_EQ(recInfo[index_t(16)].name, nullptr);
}

TEST(UtilEnumInfo, LooksUpCodesAndNames) {
  const UtilEnumInfo info{colours};
  EXPECT_EQ(info.code("BLUE"), 7);
  // Names are compared with their case, so "blue" is unknown and gives the default code 1.
  EXPECT_EQ(info.code("blue"), 1);
  EXPECT_EQ(info.code(""), 1);
  // Code 1 is in the table twice, and the earlier entry supplies the name.
  EXPECT_STREQ(info.name(1), "GREEN");
  EXPECT_STREQ(info.name(3), "");
  // Without a table there is no default entry either, so the code is 0 and the name empty.
  const UtilEnumInfo none{nullptr};
  EXPECT_EQ(none.code("x"), 0);
  EXPECT_STREQ(none.name(0), "");
}

}  // namespace
