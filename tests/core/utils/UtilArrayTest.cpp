// labels: tsan
#include "UtilArray.h"

#include <gtest/gtest.h>

#include <string>
#include <thread>
#include <vector>

namespace {

// An object item that counts its lives and catches double construction or
// destruction. Relocatable by bytes like every item type of the container.
struct Counted {
  // Marks an item as constructed or destroyed, so that a use outside its life can be told from a
  // proper one.
  static constexpr uint32_t kAlive = 0xA11FE, kDead = 0xDEAD;
  static inline int live = 0, constructed = 0, faults = 0;

  char value;
  uint32_t state;

  // The default '.' equals the fill character of the byte arrays tested below, so one table of
  // expected texts serves both bytes and objects.
  Counted() : value('.'), state(kAlive) { ++live, ++constructed; }
  Counted(char c) : value(c), state(kAlive) { ++live, ++constructed; }
  Counted(const Counted& o) : value(o.value), state(kAlive) {
    if (o.state != kAlive)
      ++faults;
    ++live, ++constructed;
  }
  // Assignment needs two living items and leaves the live count alone, because the target exists
  // already. An engine that assigned into raw memory instead of constructing there would raise
  // faults.
  Counted& operator=(const Counted& o) {
    if (state != kAlive || o.state != kAlive)
      ++faults;
    value = o.value;
    return *this;
  }
  ~Counted() {
    if (state != kAlive)
      ++faults;
    state = kDead;
    // Falls even for an item that is already dead, so a double destruction also upsets the balance
    // that TearDown checks.
    --live;
  }
};

// Every test starts and ends with no item alive and no fault seen.
class ArrayTest : public ::testing::Test {
 protected:
  // The counters are static and would otherwise carry one test's leftovers into the next. TearDown
  // runs after the test body's arrays have gone, which is why live must be 0 by then.
  void SetUp() override { Counted::live = Counted::constructed = Counted::faults = 0; }
  void TearDown() override {
    EXPECT_EQ(Counted::live, 0) << "items leaked or destroyed twice";
    EXPECT_EQ(Counted::faults, 0) << "an item was used or destroyed while not alive";
  }
};

typedef UtilArray<char, UTIL_STRING_ARRAY> Text;

template <class A>
using item_of = std::remove_cvref_t<decltype(std::declval<const A&>()[0])>;

// Reads through a const reference on purpose: the non-const operator[] gives a shared block a
// private copy, which would undo the sharing under test.
template <class A>
std::string str(const A& a) {
  std::string s;
  for (index_t i = 0; i < a.size(); ++i) {
    if constexpr (std::is_same_v<item_of<A>, Counted>)
      s += a[i].value;
    else
      s += char(a[i]);
  }
  return s;
}

// Builds the array by single appends, so its block may have spare capacity. Tests that need a full
// block call space(size()) afterwards.
template <class A>
A make(const char* text) {
  A a;
  for (const char* c = text; *c; ++c)
    a += item_of<A>(*c);
  return a;
}

// With EXTRA0, the item after the last is all-zero bytes.
template <class A>
bool zeroItemOk(const A& a) {
  // An empty array may have no block at all, so there is no item after the last to look at.
  if (!(A::_descriptor()->arrayOptions & UTIL_ARRAY_EXTRA0) || !a.size())
    return true;
  const auto* end = reinterpret_cast<const unsigned char*>(a.data() + a.size());
  for (size_t i = 0; i < sizeof(item_of<A>); ++i)
    if (end[i])
      return false;
  return true;
}

// Reaches the engine's overwrite mode, which no member offers.
template <class A>
struct Engine : A {
  using A::A;
  using A::operator=;
  // Mode 1 inserts, 0 overwrites in place and -1 overwrites and drops what follows. Writing "XY"
  // at 1 into "abcde" gives "aXYde" with 0 and "aXY" with -1. The call may hand back a different
  // block, so its result must replace _data.
  void write(index_t at, const item_of<A>* items, index_t n, int mode) {
    this->_data = static_cast<item_of<A>*>(API_UtilArrayCopy(A::_descriptor(), this->_data, at, items, n, mode));
  }
  void adopt(void* block) {
    this->_data = static_cast<item_of<A>*>(API_UtilArrayAssign(A::_descriptor(), this->_data, block));
  }
};

// ---- tables of writes, run over four kinds of instance ----

template <class A>
class ArrayKinds : public ArrayTest {};

// Two byte arrays and two object arrays, each once in a plain and once in a sharing form. Where a
// kind does not share, assignment copies the items, and the tests expect the same visible result.
typedef ::testing::Types<
    UtilArray<char, UTIL_ARRAY_FILLED + '.'>,
    UtilArray<char, UTIL_ARRAY_FILLED + UTIL_ARRAY_SHARED + UTIL_ARRAY_EXTRA0 + UTIL_ARRAY_GROWTH + '.'>,
    UtilArray<Counted, UTIL_ARRAY_OBJECT>, UtilArray<Counted, UTIL_STRINGLIST_ARRAY>>
    Kinds;
TYPED_TEST_SUITE(ArrayKinds, Kinds);

TYPED_TEST(ArrayKinds, CopyModesOnOwnedAndSharedBlocks) {
  // Each row starts from "abcde". Overwriting at 4 replaces 'e' and extends the array by one; a
  // write at 7 first fills positions 5 and 6. An empty source changes nothing in mode 0 but cuts
  // everything from its position in mode -1.
  struct {
    index_t at;
    const char* items;
    int mode;
    const char* want;
  } cases[] = {
      {2, "XY", 1, "abXYcde"},    {5, "XY", 1, "abcdeXY"}, {0, "XY", 1, "XYabcde"},
      {7, "XY", 1, "abcde..XY"},  // a gap past the end gets default items
      {1, "XY", 0, "aXYde"},      {4, "XY", 0, "abcdXY"},  {7, "XY", 0, "abcde..XY"},
      {3, "", 0, "abcde"},        {1, "XY", -1, "aXY"},    {0, "XY", -1, "XY"},
      {7, "XY", -1, "abcde..XY"}, {0, "", -1, ""},
  };
  typedef Engine<TypeParam> A;
  for (auto& c : cases) {
    std::vector<item_of<A>> items(c.items, c.items + std::strlen(c.items));
    for (bool share : {false, true}) {
      A a = make<A>("abcde");
      A other;
      if (share)
        other = a;
      a.write(c.at, items.data(), index_t(items.size()), c.mode);
      const std::string where =
          std::to_string(c.at) + " \"" + c.items + "\" mode " + std::to_string(c.mode) + (share ? " shared" : "");
      EXPECT_EQ(str(a), c.want) << where;
      EXPECT_TRUE(zeroItemOk(a)) << where;
      if (share) {
        // The second handle must still see the old text, whether it shared the block or had its
        // own copy.
        EXPECT_EQ(str(other), "abcde") << where;
      }
    }
  }
}

TYPED_TEST(ArrayKinds, MembersInsertCopyAppendRemove) {
  TypeParam a = make<TypeParam>("abc");
  const item_of<TypeParam> xy[] = {'X', 'Y'};
  a.insert(1, xy, 2);
  EXPECT_EQ(str(a), "aXYbc");
  a.insert(0, 2);  // default items
  EXPECT_EQ(str(a), "..aXYbc");
  a.append(xy, 2);
  EXPECT_EQ(str(a), "..aXYbcXY");
  a++ = 'z';
  EXPECT_EQ(str(a), "..aXYbcXYz");
  a.copy(xy, 1);
  EXPECT_EQ(str(a), "X");
  // Position 2 lies past the single item left, so index 1 gets a default item before X and Y land
  // at 2 and 3.
  a.copy(2, xy, 2);
  EXPECT_EQ(str(a), "X.XY");
  EXPECT_TRUE(zeroItemOk(a));
}

TYPED_TEST(ArrayKinds, RemoveCutsAtTheEndOnOwnedAndSharedBlocks) {
  // A count that reaches past the end is cut: removing 10 from position 4 takes just 'e'. A start
  // at or beyond the end removes nothing.
  struct {
    index_t at, count;
    const char* want;
  } cases[] = {
      {1, 2, "ade"}, {0, 1, "bcde"}, {4, 10, "abcd"}, {5, 1, "abcde"}, {9, 1, "abcde"}, {0, 5, ""}, {2, 0, "abcde"},
  };
  for (auto& c : cases) {
    for (bool share : {false, true}) {
      TypeParam a = make<TypeParam>("abcde");
      TypeParam other;
      if (share)
        other = a;
      a.remove(c.at, c.count);
      EXPECT_EQ(str(a), c.want) << c.at << " " << c.count << (share ? " shared" : "");
      EXPECT_TRUE(zeroItemOk(a));
      if (share) {
        EXPECT_EQ(str(other), "abcde");
      }
    }
  }
}

TYPED_TEST(ArrayKinds, SizeAndSpace) {
  TypeParam a;
  EXPECT_EQ(a.size(), 0u);
  EXPECT_EQ(a.space(), 0u);
  EXPECT_EQ(a.data(), nullptr);
  a.size(3);
  EXPECT_EQ(str(a), "...");
  // The 'b' is a marker: size(1) cuts it off, and if size(2) merely uncovered the old bytes the
  // text would read ".b".
  a.data(1) = 'b';
  a.size(1);
  a.size(2);  // regrown items are new, not the old ones
  EXPECT_EQ(str(a), "..");
  a.space(100);
  EXPECT_EQ(a.space(), 100u);
  EXPECT_EQ(str(a), "..");
  a.empty();  // keeps the owned block
  // With no items data() reports null although the block is still held, so null does not mean that
  // there is no capacity.
  EXPECT_EQ(a.data(), nullptr);
  EXPECT_EQ(a.space(), 100u);
  a.size(4);
  a.space(2);  // cuts items
  EXPECT_EQ(str(a), "..");
  a.space(0);
  EXPECT_EQ(a.size(), 0u);
  EXPECT_EQ(a.space(), 0u);
}

TYPED_TEST(ArrayKinds, SourceInsideTheOwnBlock) {
  TypeParam a = make<TypeParam>("abcd");
  a.space(a.size());  // full: the next append must reallocate
  // The argument refers into the block that is about to be replaced, so its value must be taken
  // before the old block is let go.
  a += a[0];
  EXPECT_EQ(str(a), "abcda");
  // Items 2 to 4 of "abcda" are "cda"; placed at 1 they give "a", "cda", "bcda". Opening the gap
  // shifts the source itself, so reading it from its old place afterwards would give wrong items.
  a.insert(1, a.data() + 2, 3);  // source moves during the insert
  EXPECT_EQ(str(a), "acdabcda");
  a.copy(a.data() + 4, 3);
  EXPECT_EQ(str(a), "bcd");
  a = a;
  EXPECT_EQ(str(a), "bcd");
  EXPECT_TRUE(zeroItemOk(a));

  // With room to spare, the owned block keeps its capacity.
  a.space(1000);
  // The same overlap without a reallocation: "cd" is taken from "bcd" and put in front while the
  // block stays where it is.
  a.insert(0, a.data() + 1, 2);
  EXPECT_EQ(str(a), "cdbcd");
  EXPECT_EQ(a.space(), 1000u);
}

// ---- sharing ----

TEST_F(ArrayTest, WritingThroughOneCopyLeavesTheOtherUnchanged) {
  Text a("hello", 5);
  Text b = a;
  EXPECT_EQ(a.space(), 0u) << "shared blocks record no capacity";
  // The casts choose the const data(), which leaves the block shared; the non-const one would
  // separate the copies before the comparison.
  EXPECT_EQ(static_cast<const Text&>(a).data(), static_cast<const Text&>(b).data()) << "copies share";
  b[0] = 'j';
  EXPECT_STREQ(static_cast<const Text&>(a).data(), "hello");
  EXPECT_STREQ(b.data(), "jello");
  Text c = a;
  c.data()[4] = '!';
  c.last() = '?';
  EXPECT_STREQ(static_cast<const Text&>(a).data(), "hello");
  EXPECT_STREQ(c.data(), "hell?");
  EXPECT_EQ(a.space(), 5u) << "the last holder owns the block again";
}

TEST_F(ArrayTest, EngineChangesOfASharedCopyGiveItAnExactBlock) {
  Text a("abc", 3);
  Text b = a;
  b += 'd';
  EXPECT_STREQ(b.data(), "abcd");
  // The private copy made for the change has room for exactly its four characters, with no reserve
  // for growth.
  EXPECT_EQ(b.space(), 4u);
  EXPECT_STREQ(a.data(), "abc");
  Text c = a;
  c.insert(0, "xy", 2);
  c.size(6);
  EXPECT_STREQ(c.data(), "xyabc ");  // new characters are blanks
  EXPECT_STREQ(a.data(), "abc");
}

TEST_F(ArrayTest, LastButOneReleaseLeavesOwnerWithCapacityOfItsSize) {
  Text a("abcdef", 6);
  {
    Text b = a, c = a;
    // A space of 0 here means shared, not empty. Once b and c are gone, the block is a's own again
    // with its size of 6 as capacity.
    EXPECT_EQ(a.space(), 0u);
  }
  EXPECT_EQ(a.space(), 6u);
  a = a;  // self assignment keeps the block
  EXPECT_STREQ(a.data(), "abcdef");
  EXPECT_EQ(a.space(), 6u);
  Text e(Text("x", 1));
  e.size(0);
  Text f = e;  // copying an empty string shares nothing
  EXPECT_EQ(f.data(), nullptr);
  EXPECT_EQ(f.space(), 0u);
  EXPECT_EQ(e.space(), 1u);
}

TEST_F(ArrayTest, AssigningAnEmptyStringReleasesTheBlock) {
  Text a("abc", 3);
  // Assigning an empty string gives the block up, unlike size(0), which keeps it for later use.
  a = Text();
  EXPECT_EQ(a.data(), nullptr);
  EXPECT_EQ(a.space(), 0u);
  Text b("abc", 3);
  b.size(0);
  EXPECT_EQ(b.data(), nullptr) << "a block of size 0 shows no data";
  EXPECT_GT(b.space(), 0u);
}

TEST_F(ArrayTest, StringStorageEndsInZeroAndGrowsWithBlanks) {
  Text a;
  for (int i = 0; i < 300; ++i) {
    a += char('a' + i % 26);
    ASSERT_TRUE(zeroItemOk(a));
  }
  a.size(310);
  // Reading from position 300 as a C string relies on the zero behind the last item to stop after
  // the ten blanks.
  EXPECT_EQ(std::string(a.data() + 300), std::string(10, ' '));
  a++;  // a default character is a blank too
  EXPECT_EQ(a.last(), ' ');
  EXPECT_TRUE(zeroItemOk(a));
  // 300 appended, 10 by size() and 1 by a++ make 311 items; the rest bounds the reserve that
  // growth may add.
  EXPECT_LE(a.space(), 311u + 512u);
}

TEST_F(ArrayTest, FilledBytesGrowAs0xFF) {
  UtilArray<unsigned char, 2303u> a;
  a.size(3);
  a[1] = 7;
  a.size(10);
  EXPECT_EQ(a[1], 7);
  for (index_t i = 3; i < 10; ++i)
    EXPECT_EQ(a[i], 0xFF) << i;
  a.insert(0, 2);
  EXPECT_EQ(a[0], 0xFF);
  // The 7 written at index 1 has moved up by the two inserted items.
  EXPECT_EQ(a[3], 7);
}

TEST_F(ArrayTest, ObjectListsCopyItemsButSharedListsShareTheBlock) {
  UtilArray<Text, UTIL_STRINGLIST_ARRAY> list;
  list += Text("one", 3);
  list += Text("two", 3);
  UtilArray<Text, UTIL_ARRAY_OBJECT> items(list);  // copies the items
  EXPECT_NE(static_cast<const void*>(items.data()),
            static_cast<const void*>(static_cast<const decltype(list)&>(list).data()));
  EXPECT_EQ(static_cast<const decltype(items)&>(items)[0].space(), 0u) << "each copied string shares its characters";
  UtilArray<Text, UTIL_STRINGLIST_ARRAY> shared(list);
  // Removing from one holder must first give it its own block, with its own copies of the strings,
  // so list keeps both entries.
  shared.remove(0, 1);
  EXPECT_EQ(list.size(), 2u);
  EXPECT_STREQ(list[0].data(), "one");
  EXPECT_STREQ(shared[0].data(), "two");
  items[1] += '!';
  EXPECT_STREQ(list[1].data(), "two");
}

TEST_F(ArrayTest, ObjectItemsLiveExactlyOnceThroughEveryPath) {
  {
    UtilArray<Counted, UTIL_STRINGLIST_ARRAY> a(4);
    EXPECT_EQ(Counted::live, 4);
    auto b = a;
    EXPECT_EQ(Counted::live, 4) << "sharing copies no item";
    // Changing the size ends the sharing: a keeps its 4 items and b gets 6 of its own, 10 in all.
    // Assigning a back to b destroys those 6.
    b.size(6);
    EXPECT_EQ(Counted::live, 10);
    b = a;
    EXPECT_EQ(Counted::live, 4);
    b.remove(1, 2);
    a.space(0);
    // The remove left b with 2 items of its own, and a released its 4.
    EXPECT_EQ(Counted::live, 2);
    UtilArray<Counted, UTIL_ARRAY_OBJECT> c(b);
    c.insert(1, 3);
    // c holds 5 items after the insert. This copy reads from its own block and cuts it to 2, which
    // together with b's 2 makes 4.
    c.copy(0, c.data() + 1, 2);
    EXPECT_EQ(Counted::live, 4);
    auto moved = std::move(c);
    EXPECT_EQ(c.data(), nullptr);
    EXPECT_EQ(Counted::live, 4);
  }
  EXPECT_GT(Counted::constructed, 10);
}

TEST_F(ArrayTest, AHandleIsOnePointerAndAnEmptyArrayAllocatesNothing) {
  static_assert(sizeof(Text) == sizeof(void*));
  static_assert(sizeof(UtilArray<Counted, UTIL_ARRAY_OBJECT>) == sizeof(void*));
  Text a;
  EXPECT_EQ(a.size(), 0u);
  EXPECT_EQ(a.data(), nullptr);
  EXPECT_EQ(UtilArray<double>::_descriptor()->headerOffset, 8u);
  EXPECT_EQ(Text::_descriptor()->itemSize, 1u);
  EXPECT_EQ(Text::_descriptor()->construct, nullptr);
}

// A static block (space 0) belongs to no handle: it is never freed or changed.
TEST_F(ArrayTest, StaticBlockIsCopiedBeforeAnyChange) {
  // The header sits directly before the characters, as in an allocated block, because a handle
  // points at the items and not at the header.
  static struct {
    UtilArrayBase::header_t header = {3, 0};
    char text[4] = "abc";
  } block;
  Engine<Text> a;
  a.adopt(block.text);
  Engine<Text> b = a;
  EXPECT_EQ(block.header.space, 0) << "linking a static block does not count";
  // Both the element access and the append must move to a block of their own first, leaving the
  // static text as it was.
  b[0] = 'x';
  a += 'd';
  EXPECT_STREQ(block.text, "abc");
  EXPECT_STREQ(a.data(), "abcd");
  EXPECT_STREQ(b.data(), "xbc");
}

// Copies of one shared block may live on different threads.
TEST_F(ArrayTest, ShareCountSurvivesConcurrentCopies) {
  Text a("shared text", 11);
  std::vector<std::thread> threads;
  for (int t = 0; t < 4; ++t)
    threads.emplace_back([copy = a, t]() mutable {
      for (int i = 0; i < 2000; ++i) {
        Text local = copy;
        Text other(local);
        if (i % 100 == t)
          other[0] = 'S';
      }
    });
  for (auto& t : threads)
    t.join();
  EXPECT_STREQ(a.data(), "shared text");
  // A release lost between threads would leave the block marked as shared, and space() would still
  // give 0.
  EXPECT_EQ(a.space(), 11u) << "every other holder let go";
}

}  // namespace
