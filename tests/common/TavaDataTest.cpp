/*
 * Checks the reference-counted TavaData handle and its records: layout and sharing, bin
 * compression, accumulation with +=, outlier rejection among blades, and the check applied to
 * received bytes. Small builders make records with known contents, tables of cases drive one loop
 * each, and two of the larger tests compare results with plain arithmetic done in the test.
 * Handles share their record, so many tests keep a second handle on purpose: it forces a merge to
 * work on a copy and shows that the shared record stays as it was. The builders' defaults matter,
 * because accumulation compares host, channel and sync count before it averages anything.
 */
#include "TavaData.h"

#include <algorithm>
#include <atomic>
#include <bit>
#include <cmath>
#include <cstring>
#include <limits>
#include <random>
#include <vector>

#include <gtest/gtest.h>

namespace {

using T = TavaData;

// The stored count is the number of owners beyond the first: 0 with a single handle, 1 once a copy
// exists. The field is a plain int, so the read goes through atomic_ref.
int countOf(const T& h) { return std::atomic_ref<int>(h->_atomic).load(); }

// Packs a period count above the source bits. Merging compares the count and not the source, so
// sync(4) and sync(4, 2) belong to the same period, while sync(4) and sync(5) do not.
uint32_t sync(uint32_t count, uint32_t source = T::SYNC_SOURCE_1_REV) {
  return (count << T::SYNC_COUNT_SHIFT) | source;
}

// Builds an uncompressed rev record for the inclusive span first..last. The default channel 1 and
// host 2 differ from those of makeSingle, and the merge table relies on them for its "other
// channel" and "other host" cases.
T makeRev(uint32_t syncinfo, uint64_t first, uint64_t last, int16_t avg = 0, uint8_t valid = 1, unsigned channel = 1,
          unsigned host = 2) {
  T r = T::allocateRev(host);
  r->rev.channel = uint8_t(channel);
  r->rev.valid = valid;
  r->rev.syncInfo = syncinfo;
  r->rev.revFirst = first;
  r->rev.revLast = last;
  // 1000 samples per revolution, with + 1 because both ends belong to the span: revolutions 0..2
  // give 3000.
  r->rev.numSamples = 1000 * (last + 1 - first);
  r->rev.speed = 100.0f;
  r->rev.length = 0.01f;
  // Flat bins with the extremes 10 above and below the average. Near the int16_t limits these wrap
  // (an average of -32768 stores a minimum of 32758), so tests with such averages look at the
  // averages alone.
  for (T::revbin_t& b : r->rev.data)
    b = {avg, int16_t(avg + 10), int16_t(avg - 10), 0};
  return r;
}

// Builds a valid and stable single record with one blade per amplitude. Missing positions are
// filled in as 0.1 * index, which puts blade 0 at 0.0. A negative amplitude stands for a rejected
// blade and 0 for one without a measurement.
T makeSingle(uint32_t syncinfo, uint64_t rev, std::vector<float> amps, std::vector<float> pos = {},
             unsigned channel = 0, unsigned host = 0) {
  T b = T::allocateSingleBps(host, index_t(amps.size()));
  b->bps.channel = uint8_t(channel);
  b->bps.syncInfo = syncinfo;
  b->bps.single.revNum = rev;
  b->bps.info.valid = 1;
  b->bps.info.stable = 1;
  for (size_t i = 0; i < amps.size(); i++) {
    b->bps.single.data[i].amplitude = amps[i];
    b->bps.single.data[i].position = i < pos.size() ? pos[i] : 0.1f * float(i);
  }
  return b;
}

// ------------------------------------------------------------ layout and handles

TEST(TavaData, RecordSizes) {
  // An 80-byte head plus 8 bytes per bin, 32768 for the bins together. The raw size depends on the
  // platform because the record holds pointers.
  EXPECT_EQ(T::allocateRev(0)->size, 32848u);
  EXPECT_EQ(T::allocateRaw(0)->size, sizeof(void*) == 8 ? 4528u : 4512u);
  EXPECT_EQ(T::allocatePeak(0, 3)->size, 32u + 3 * sizeof(T::peak_t));
  EXPECT_EQ(T::allocateSingleBps(0, 0)->size, 96u);
  EXPECT_EQ(T::allocateMultiBps(0, 0)->size, 112u);
  EXPECT_EQ(T::allocateSingleBps(0, 5)->size, 96u + 8 * 5);
  EXPECT_EQ(T::allocateMultiBps(0, 5)->size, 112u + 24 * 5);
  // A size that cannot hold the header yields an empty handle instead of a record, so callers that
  // pass a received size have to test the result.
  EXPECT_EQ(T::allocate(T::HEADER_SIZE - 1), T());

  // 16-bit fields take the low bits; the size follows the stored count.
  T b = T::allocateSingleBps(0x10003, 0x10002);
  EXPECT_EQ(b->host, 3);
  EXPECT_EQ(b->bps.numBlades, 2);
  EXPECT_EQ(b->size, 96u + 8 * 2);
  EXPECT_EQ(b->type, T::TYPE_BPS);
  EXPECT_EQ(b->bps.isMulti, 0);
  EXPECT_EQ(T::allocateMultiBps(0, 1)->bps.isMulti, 1);

  T r = T::allocateRev(7);
  EXPECT_EQ(r->type, T::TYPE_REV);
  EXPECT_EQ(r->host, 7);
  // A shift of -1 marks the bins as uncompressed; 0 and above is the shift of a compressed record.
  // A fresh rev record must therefore start at -1 and not at zero.
  EXPECT_EQ(r->rev.shift, -1);
  EXPECT_EQ(uint64_t(r->time), 0u);
}

// Collects the ids of released buffers in release order, together with the last data pointer
// passed, so a test can see both how often and in which order freeBuffer ran.
struct bufferLog_t {
  std::vector<int> ids;
  T::scan_t* data = nullptr;
};

// The argument is a pair of log and id. It is dereferenced when the last handle goes, so the pair
// and the log have to outlive the records; the tests declare them outside the scope that holds the
// handles.
void logFree(T::scan_t* data, void* arg) {
  auto* log = static_cast<std::pair<bufferLog_t*, int>*>(arg);
  log->first->ids.push_back(log->second);
  log->first->data = data;
}

// Follows the count through copy, self-assignment, move and release: 0, 1, still 1 after the move,
// and 0 once the moved-to handle is emptied. The buffer is to be freed when the last handle leaves
// the scope and not before.
TEST(TavaData, CopiesShareAndTheLastReleaseFreesOnce) {
  static T::scan_t samples[4];
  bufferLog_t log;
  std::pair<bufferLog_t*, int> arg{&log, 1};
  {
    T a = T::allocateRaw(0);
    a->raw.data = samples;
    a->raw.freeBuffer = logFree;
    a->raw.freeBufferArg = &arg;
    EXPECT_EQ(countOf(a), 0);
    T b(a);
    EXPECT_EQ(countOf(a), 1);
    EXPECT_TRUE(a == b);
    // Both assignments give the handle what it already has. Releasing the old record before taking
    // the new one could drop a last reference here; the count has to stay at 1.
    b = b;               // self-assignment
    b = a.operator->();  // the record it already holds
    EXPECT_EQ(countOf(a), 1);
    T c(std::move(b));
    EXPECT_FALSE(b);
    EXPECT_EQ(countOf(a), 1);
    c = T();
    EXPECT_EQ(countOf(a), 0);
    EXPECT_TRUE(log.ids.empty());
  }
  ASSERT_EQ(log.ids.size(), 1u);
  EXPECT_EQ(log.data, samples);

  // Without freeBuffer only the record goes (the leak checker sees the rest).
  T plain = T::allocateRaw(0);
  plain = T();
  T empty;
  empty = T();
  EXPECT_TRUE(empty == T());
}

// The release must not judge by the type field, since whoever fills the bytes controls it. What
// counts is how the record was made: allocateRaw arms the callback, allocate and allocateToFill do
// not.
TEST(TavaData, RecordFilledFromOutsideNeverCallsFreeBuffer) {
  bufferLog_t log;
  std::pair<bufferLog_t*, int> arg{&log, 1};
  {
    // A reader allocates the size it was told and copies the bytes in:
    // a raw type and a function pointer from a file or peer must not run.
    T forged = T::allocate(T::HEADER_SIZE + sizeof(T::raw_t));
    forged->type = T::TYPE_RAW;
    forged->raw.freeBuffer = logFree;
    forged->raw.freeBufferArg = &arg;
    // The block ends right after the header, so a release that went by the type and read
    // raw.freeBuffer would read past its end.
    T shortRaw = T::allocate(T::HEADER_SIZE);  // type 0 (raw) and no payload
    EXPECT_NE(T::checkRecord(&*forged, forged->size), nullptr);
    // The same from a reader's unzeroed block, which the second round
    // gets back from the first.
    for (int round = 0; round < 2; round++) {
      T filled = T::allocateToFill(T::HEADER_SIZE + sizeof(T::raw_t));
      filled->type = T::TYPE_RAW;
      filled->raw.freeBuffer = logFree;
      filled->raw.freeBufferArg = &arg;
    }
  }
  EXPECT_TRUE(log.ids.empty());
}

// Rev records get the ids 0 to 3 and bps records 4 to 7. The expected log 7..0 therefore means bps
// from index 3 down to 0, then rev likewise. The copy is declared last and dies first, but only
// lowers the counts, so nothing is logged for it.
TEST(TavaData, SetCopiesShareAndReleaseBpsThenRevFromTheTop) {
  bufferLog_t log;
  std::vector<std::pair<bufferLog_t*, int>> args;
  // The vector is filled completely before addresses of its elements are handed out below; a later
  // push_back could move them and leave the records with dangling arguments.
  for (int i = 0; i < 8; i++)
    args.push_back({&log, i});
  {
    T::set_t set;
    for (int i = 0; i < 4; i++) {
      for (int kind = 0; kind < 2; kind++) {
        T r = T::allocateRaw(0);
        r->raw.freeBuffer = logFree;
        r->raw.freeBufferArg = &args[kind * 4 + i];
        (kind ? set.bpsData : set.revData)[i] = r;
      }
    }
    T::set_t copy = set;
    EXPECT_TRUE(copy.revData[2] == set.revData[2]);
    EXPECT_EQ(countOf(set.bpsData[0]), 1);
  }
  EXPECT_EQ(log.ids, (std::vector<int>{7, 6, 5, 4, 3, 2, 1, 0}));
  T::set_t fresh;
  EXPECT_FALSE(fresh.revData[0] || fresh.bpsData[3]);
}

// The accessors can be called on an empty handle or on a record of another kind and then answer
// false or 0, so callers need no test beforehand. For records that span several revolutions revNum
// gives the first one: 11 for 11..12, and 40 for the multi record.
TEST(TavaData, Accessors) {
  T empty;
  EXPECT_FALSE(empty.isRaw() || empty.isRev() || empty.isBps() || empty.isSingleBps() || empty.isMultiBps() ||
               empty.isCompressedRev() || empty.isUncompressedRev());
  EXPECT_EQ(empty.speed(), 0.0);
  EXPECT_EQ(empty.syncInfo(), 0u);
  EXPECT_EQ(empty.revNum(), 0u);
  EXPECT_EQ(empty.channel(), 0u);

  T raw = T::allocateRaw(0);
  EXPECT_TRUE(raw.isRaw());
  EXPECT_EQ(raw.speed(), 0.0);
  EXPECT_EQ(raw.channel(), 0u);

  T rev = makeRev(sync(3), 11, 12);
  EXPECT_TRUE(rev.isUncompressedRev());
  EXPECT_FALSE(rev.isCompressedRev());
  EXPECT_EQ(rev.revNum(), 11u);
  EXPECT_EQ(rev.syncInfo(), sync(3));
  EXPECT_EQ(rev.channel(), 1u);
  EXPECT_DOUBLE_EQ(rev.speed(), 100.0);

  T multi = T::allocateMultiBps(0, 2);
  multi->bps.multi.revFirst = 40;
  multi->bps.multi.revLast = 44;
  multi->bps.channel = 3;
  EXPECT_TRUE(multi.isMultiBps() && !multi.isSingleBps());
  EXPECT_EQ(multi.revNum(), 40u);
  EXPECT_EQ(multi.channel(), 3u);
  EXPECT_EQ(makeSingle(0, 9, {1}).revNum(), 9u);

  T peak = T::allocatePeak(0, 2);
  peak->peak.channel = 2;
  EXPECT_EQ(peak.channel(), 2u);
  EXPECT_EQ(peak->peak.numPeaks, 2u);
}

// ------------------------------------------------------------ compression

struct shiftCase_t {
  int16_t average, maximum, minimum;  // one bin; all others flat
  int shift;
  uint8_t maxDiff, minDiff;        // stored for that bin
  int16_t expMaximum, expMinimum;  // after expansion
};

// The rows sit on either side of the limits: 255 fits with shift 0 and 256 needs 1; 511 fits with
// shift 1 and 512 needs 2. The last row has the largest possible distance, 65535: 65535 >> 8 is
// 255, which expands to -32768 + 65280 = 32512.
const shiftCase_t shiftCases[] = {
    {100, 100, 100, 0, 0, 0, 100, 100}, {100, 101, 100, 0, 1, 0, 101, 100},
    {0, 255, -3, 0, 255, 3, 255, -3},   {0, 256, 0, 1, 128, 0, 256, 0},
    {0, 0, -256, 1, 0, 128, 0, -256},   {0, 511, 0, 1, 255, 0, 510, 0},
    {0, 512, -5, 2, 128, 1, 512, -4},   {-32768, 32767, -32768, 8, 255, 0, 32512, -32768},
};

TEST(TavaData, CompressionShifts) {
  for (const shiftCase_t& c : shiftCases) {
    SCOPED_TRACE(testing::Message() << c.average << " " << c.maximum << " " << c.minimum);
    T r = makeRev(sync(1), 1, 1);
    // The shift is shared by the whole record, so the other bins are made flat and bin 100 alone
    // decides it. A flat bin has distances of 0 and comes back exactly under any shift.
    for (T::revbin_t& b : r->rev.data)
      b = {7, 7, 7, 0};
    r->rev.data[100] = {c.average, c.maximum, c.minimum, 0};

    T z = r.compressRev();
    ASSERT_TRUE(z.isCompressedRev());
    // A compressed bin takes 4 bytes instead of 8, a 16-bit average and two 8-bit distances,
    // behind the same 80-byte head: 80 + 16384.
    EXPECT_EQ(z->size, 16464u);
    EXPECT_EQ(z->rev.shift, c.shift);
    EXPECT_EQ(z->rev.compressed[100].maxDiff, c.maxDiff);
    EXPECT_EQ(z->rev.compressed[100].minDiff, c.minDiff);
    EXPECT_EQ(z->rev.compressed[100].average, c.average);

    T u = z.uncompressRev();
    ASSERT_TRUE(u.isUncompressedRev());
    EXPECT_EQ(u->size, 32848u);
    EXPECT_EQ(u->rev.data[100].maximum, c.expMaximum);
    EXPECT_EQ(u->rev.data[100].minimum, c.expMinimum);
    EXPECT_EQ(u->rev.data[5].maximum, 7);
    // Everything but the count, the size, the shift and the bins comes along.
    EXPECT_EQ(std::memcmp(reinterpret_cast<char*>(&*u) + 8, reinterpret_cast<char*>(&*r) + 8, 18), 0);
    EXPECT_EQ(std::memcmp(&u->rev.syncInfo, &r->rev.syncInfo, 80 - 28), 0);
  }
}

// Asking for the form a record already has, or compressing something that is not a rev record,
// returns another handle to the same record, not a copy. Callers must not assume that the result
// is theirs to write to. An empty handle gives an empty one.
TEST(TavaData, CompressionOfTheWrongFormSharesTheRecord) {
  T r = makeRev(sync(1), 1, 1);
  T same = r.uncompressRev();
  EXPECT_TRUE(same == r);
  EXPECT_EQ(countOf(r), 1);
  T z = r.compressRev();
  EXPECT_TRUE(z.compressRev() == z);
  T b = makeSingle(0, 1, {1});
  EXPECT_TRUE(b.compressRev() == b);
  EXPECT_FALSE(T().compressRev());
  EXPECT_FALSE(T().uncompressRev());
}

// ------------------------------------------------------------ accumulation of rev records

enum outcome_t { MERGED, KEPT, REPLACED };

// One accumulation of revolution 11 into a held revolution 10. KEPT means the source was dropped,
// REPLACED that the accumulator now shares the source record, and MERGED that a third record was
// made, because the held one is shared.
struct revMergeCase_t {
  const char* name;
  uint32_t heldSync, srcSync;
  uint8_t heldValid, srcValid;
  bool heldCompressed;
  unsigned srcChannel, srcHost;
  outcome_t outcome;
};

// The held record's validity decides first: an invalid one is replaced even by another invalid
// one, while an invalid source is dropped only when the held record is valid. Averaging then needs
// the same host, channel and sync count, a sync count other than 0 and an uncompressed held
// record; failing one of these, the newer record takes over.
const revMergeCase_t revMergeCases[] = {
    {"same period", sync(4), sync(4, 2), 1, 1, false, 1, 2, MERGED},
    {"source invalid", sync(4), sync(4), 1, 0, false, 1, 2, KEPT},
    {"held invalid", sync(4), sync(4), 0, 1, false, 1, 2, REPLACED},
    {"held invalid, source invalid", sync(4), sync(4), 0, 0, false, 1, 2, REPLACED},
    {"new period", sync(4), sync(5), 1, 1, false, 1, 2, REPLACED},
    {"source not synchronised", 0, 0, 1, 1, false, 1, 2, REPLACED},
    {"held compressed", sync(4), sync(4), 1, 1, true, 1, 2, REPLACED},
    {"other channel", sync(4), sync(4), 1, 1, false, 2, 2, REPLACED},
    {"other host", sync(4), sync(4), 1, 1, false, 1, 3, REPLACED},
};

TEST(TavaData, RevAccumulationTable) {
  for (const revMergeCase_t& c : revMergeCases) {
    SCOPED_TRACE(c.name);
    T held = makeRev(c.heldSync, 10, 10, 100, c.heldValid);
    if (c.heldCompressed)
      held = held.compressRev();
    // This handle and `held` keep the record shared during +=, so a merge that wrote in place
    // would show up as revLast 11 in `original`.
    T original = held;
    T src = makeRev(c.srcSync, 11, 11, 200, c.srcValid, c.srcChannel, c.srcHost);

    T acc = held;
    acc += src;
    switch (c.outcome) {
      case MERGED:
        EXPECT_TRUE(acc != held && acc != src);
        EXPECT_EQ(acc->rev.revLast, 11u);
        break;
      case KEPT:
        EXPECT_TRUE(acc == held);
        break;
      case REPLACED:
        EXPECT_TRUE(acc == src);
        break;
    }
    // The record shared with `original` was never written.
    EXPECT_EQ(original->rev.revLast, 10u);
  }
}

// An empty accumulator takes the source by sharing it, without a copy. A null source leaves the
// accumulator as it is, whether it comes as a pointer or as an empty handle.
TEST(TavaData, AccumulationIntoAnEmptyHandleShares) {
  T src = makeRev(sync(1), 1, 1);
  T acc;
  acc += src;
  EXPECT_TRUE(acc == src);
  EXPECT_EQ(countOf(src), 1);
  acc += static_cast<T::data_t*>(nullptr);
  EXPECT_TRUE(acc == src);
  T none;
  none += T();
  EXPECT_FALSE(none);
}

// Averages and speed are weighted by the number of revolutions, here 3 to 1: (3 * 100 - 20) / 4 =
// 70 and (3 * 100 + 104) / 4 = 101. The extremes are the wider of both sides, sample counts add
// up, scale and range come from the newer record, and startSample stays that of the older one.
TEST(TavaData, RevMergeWeightsByRevolutions) {
  T acc = makeRev(sync(2), 0, 2, 100);  // 3 revolutions
  acc->rev.startSample = 500;
  T src = makeRev(sync(2), 3, 3, -20);  // 1 revolution
  src->rev.data[0] = {-20, 400, -400, 0};
  src->rev.speed = 104.0f;
  src->rev.scale = 0.5f;
  src->rev.range = 10.0f;
  acc += src;
  EXPECT_EQ(acc->rev.data[1].average, (100 * 3 - 20) / 4);  // 70
  EXPECT_EQ(acc->rev.data[1].maximum, 110);
  EXPECT_EQ(acc->rev.data[1].minimum, -30);
  EXPECT_EQ(acc->rev.data[0].maximum, 400);
  EXPECT_EQ(acc->rev.data[0].minimum, -400);
  EXPECT_FLOAT_EQ(acc->rev.speed, 101.0f);
  EXPECT_EQ(acc->rev.scale, 0.5f);
  EXPECT_EQ(acc->rev.range, 10.0f);
  EXPECT_EQ(acc->rev.numSamples, 4000u);
  EXPECT_EQ(acc->rev.revFirst, 0u);
  EXPECT_EQ(acc->rev.revLast, 3u);
  EXPECT_EQ(acc->rev.startSample, 500u);

  // Truncation toward zero: (-5 * 1 + 0 * 1) / 2 = -2.
  T a = makeRev(sync(2), 0, 0, 0), b = makeRev(sync(2), 1, 1, -5);
  a += b;
  // Rounding down, as an arithmetic shift would do, gives -3 here.
  EXPECT_EQ(a->rev.data[0].average, -2);
}

// 30000 * 100000 is 3,000,000,000 and does not fit in 32 signed bits, so the weighted sum needs a
// wider type. In the last step a single revolution at -32768 against 100001 held ones moves the
// average from 30000 to just 29999.
TEST(TavaData, RevAverageOfManyRevolutionsDoesNotOverflow) {
  T acc = makeRev(sync(2), 0, 99999, 30000);  // 100000 revolutions
  acc += makeRev(sync(2), 100000, 100000, 30000);
  EXPECT_EQ(acc->rev.data[0].average, 30000);
  acc += makeRev(sync(2), 100001, 100001, -32768);
  EXPECT_EQ(acc->rev.data[0].average, int16_t((30000LL * 100001 - 32768) / 100002));
}

// The merged average is the integer quotient truncated toward zero for any
// weights, on both sides of the limit where the merge changes its number
// type (held spans of 511, 512 and 513 revolutions) and at the largest spans.
TEST(TavaData, RevAverageIsTheTruncatedIntegerQuotient) {
  // The fixed seed gives the same bins on each run, so a failing bin can be reproduced.
  std::mt19937 rng(1234);
  std::uniform_int_distribution<int> value(-32768, 32767);
  const uint64_t spans[][2] = {{1, 1},
                               {510, 1},
                               {511, 1},
                               {512, 1},
                               {300, 211},
                               {300, 212},
                               {4095, 4096},
                               {0xFFFFFFFFull, 1},
                               {0xFFFFFFFFull, 0xFFFFFFFFull},
                               {7, 0xFFFFFFF0ull}};
  for (const auto& span : spans) {
    SCOPED_TRACE(testing::Message() << span[0] << " + " << span[1]);
    T acc = makeRev(sync(2), 0, span[0] - 1), src = makeRev(sync(2), span[0], span[0] + span[1] - 1);
    // Bins 0 to 3 pair the int16_t limits in all four ways, bit 0 choosing the held value and bit
    // 1 the source's; the rest are random. With weights 1 and 1, bin 1 gives (32767 - 32768) / 2 =
    // 0, where rounding down would give -1.
    for (unsigned i = 0; i < T::REV_BLOCKSIZE; ++i) {
      acc->rev.data[i].average = int16_t(i < 4 ? (i & 1 ? 32767 : -32768) : value(rng));
      src->rev.data[i].average = int16_t(i < 4 ? (i & 2 ? 32767 : -32768) : value(rng));
    }
    // The second handle makes += write to a new record. Without it the held averages would be
    // overwritten before the loop below can compute the expected quotients from them.
    T before = acc;
    acc += src;
    ASSERT_NE(acc, before);
    const int64_t H = int64_t(span[0]), S = int64_t(span[1]);
    for (unsigned i = 0; i < T::REV_BLOCKSIZE; ++i) {
      const int64_t n = int64_t(src->rev.data[i].average) * S + int64_t(before->rev.data[i].average) * H;
      ASSERT_EQ(acc->rev.data[i].average, int16_t(n / (H + S))) << "bin " << i;
    }
  }
}

// ------------------------------------------------------------ accumulation of bps records

TEST(TavaData, SinglesMergeIntoAMultiRecord) {
  T first = makeSingle(0, 5, {1.0f, 2.0f, 0.0f}, {0.1f, 0.2f, 0.3f});
  first->bps.rms = 1.0f;
  first->bps.speed = 10.0f;
  T second = makeSingle(0, 6, {3.0f, -1.0f, 4.0f}, {0.5f, 0.6f, 0.7f});
  second->bps.rms = 3.0f;
  second->bps.speed = 20.0f;
  second->bps.scale = 0.25f;

  T acc;
  acc += first;
  acc += second;
  ASSERT_TRUE(acc.isMultiBps());
  EXPECT_TRUE(first.isSingleBps());  // the shared single is untouched
  EXPECT_EQ(first->bps.single.data[0].amplitude, 1.0f);
  EXPECT_EQ(acc->bps.multi.revFirst, 5u);
  EXPECT_EQ(acc->bps.multi.revLast, 6u);
  const T::multiblade_t* b = acc->bps.multi.data;
  EXPECT_FLOAT_EQ(b[0].amplitude, 2.0f);
  EXPECT_EQ(b[0].minAmplitude, 1.0f);
  EXPECT_EQ(b[0].maxAmplitude, 3.0f);
  // Unsynchronised: positions stay those of the first.
  EXPECT_EQ(b[0].position, 0.1f);
  EXPECT_EQ(b[0].minPosition, 0.1f);
  EXPECT_EQ(b[0].maxPosition, 0.1f);
  // A rejected source blade leaves the blade alone.
  EXPECT_EQ(b[1].amplitude, 2.0f);
  // A held blade without amplitude takes the source's.
  EXPECT_EQ(b[2].amplitude, 4.0f);
  EXPECT_EQ(b[2].minAmplitude, 4.0f);
  EXPECT_EQ(b[2].position, 0.3f);
  EXPECT_FLOAT_EQ(acc->bps.rms, 2.0f);
  EXPECT_FLOAT_EQ(acc->bps.speed, 15.0f);
  EXPECT_EQ(acc->bps.scale, 0.25f);
  EXPECT_EQ(acc->bps.multi.minRms, 1.0f);
  EXPECT_EQ(acc->bps.multi.maxRms, 3.0f);

  // A third single weighs the held values by 2 and the new one by 1.
  acc += makeSingle(0, 7, {8.0f, 1.0f, 4.0f});
  EXPECT_FLOAT_EQ(acc->bps.multi.data[0].amplitude, (2 * 2.0f + 8.0f) / 3);
  EXPECT_EQ(acc->bps.multi.data[0].maxAmplitude, 8.0f);
  EXPECT_EQ(acc->bps.multi.revLast, 7u);
}

// With a matching sync count, positions are averaged and get extremes as amplitudes do: (0.2 +
// 0.4) / 2 = 0.3. The two records name different sync sources, which does not keep them apart.
TEST(TavaData, SynchronisedSinglesWeighPositions) {
  T acc = makeSingle(sync(3), 1, {1.0f, -2.0f}, {0.2f, 0.5f});
  acc += makeSingle(sync(3, 4), 2, {1.0f, 3.0f}, {0.4f, 0.9f});
  ASSERT_TRUE(acc.isMultiBps());
  const T::multiblade_t* b = acc->bps.multi.data;
  EXPECT_FLOAT_EQ(b[0].position, 0.3f);
  EXPECT_EQ(b[0].minPosition, 0.2f);
  EXPECT_EQ(b[0].maxPosition, 0.4f);
  // Held blade rejected: all three positions from the source.
  EXPECT_EQ(b[1].amplitude, 3.0f);
  EXPECT_EQ(b[1].position, 0.9f);
  EXPECT_EQ(b[1].minPosition, 0.9f);
}

// A multi source weighs by its own span. Blade 0 of revolutions 3 to 6 averages (5 + 5 + 5 + 9) /
// 4 = 6, and joined to two revolutions at 2 it gives (2 * 2 + 4 * 6) / 6, about 4.67.
TEST(TavaData, MultiIntoMulti) {
  T acc = makeSingle(sync(1), 1, {2.0f, 0.0f});
  acc += makeSingle(sync(1), 2, {2.0f, 0.0f});  // revs 1..2
  T other = makeSingle(sync(1), 3, {5.0f, 6.0f}, {0.0f, 0.7f});
  other += makeSingle(sync(1), 4, {5.0f, 6.0f}, {0.0f, 0.7f});
  other += makeSingle(sync(1), 5, {5.0f, 6.0f}, {0.0f, 0.7f});
  other += makeSingle(sync(1), 6, {9.0f, 6.0f}, {0.0f, 0.7f});  // revs 3..6, blade 0 avg 6
  // Set by hand to a value below the others, so the result shows that the merge takes the source's
  // minRms into account and not merely its mean rms.
  other->bps.multi.minRms = -1.0f;
  acc += other;
  EXPECT_EQ(acc->bps.multi.revFirst, 1u);
  EXPECT_EQ(acc->bps.multi.revLast, 6u);
  EXPECT_FLOAT_EQ(acc->bps.multi.data[0].amplitude, (2 * 2.0f + 4 * 6.0f) / 6);
  EXPECT_EQ(acc->bps.multi.data[0].maxAmplitude, 9.0f);
  EXPECT_EQ(acc->bps.multi.data[0].minAmplitude, 2.0f);
  EXPECT_EQ(acc->bps.multi.data[1].amplitude, 6.0f);  // copied: held had none
  EXPECT_EQ(acc->bps.multi.data[1].position, 0.7f);
  EXPECT_EQ(acc->bps.multi.minRms, -1.0f);
}

// One single of three blades, on channel 0 and host 0, is held; each row changes at most one
// property that has to match. Blades are merged by index, so a different blade count means
// replacement even within the same period.
struct bpsMergeCase_t {
  const char* name;
  uint32_t srcSync;
  unsigned srcBlades, srcChannel, srcHost;
  bool merged;
};

const bpsMergeCase_t bpsMergeCases[] = {
    {"same stream", sync(2, 1), 3, 0, 0, true},     {"new period", sync(3), 3, 0, 0, false},
    {"other blade count", sync(2), 4, 0, 0, false}, {"fewer blades", sync(2), 2, 0, 0, false},
    {"other channel", sync(2), 3, 1, 0, false},     {"other host", sync(2), 3, 0, 1, false},
};

TEST(TavaData, BpsAccumulationTable) {
  for (const bpsMergeCase_t& c : bpsMergeCases) {
    SCOPED_TRACE(c.name);
    T held = makeSingle(sync(2), 1, {1.0f, 1.0f, 1.0f});
    T src = makeSingle(c.srcSync, 2, std::vector<float>(c.srcBlades, 2.0f), {}, c.srcChannel, c.srcHost);
    T acc = held;
    acc += src;
    EXPECT_EQ(acc.isMultiBps(), c.merged);
    EXPECT_EQ(acc == src, !c.merged);
    EXPECT_TRUE(held.isSingleBps());
    // Rev after bps: another kind replaces.
    T rev = makeRev(sync(2), 3, 3);
    acc += rev;
    EXPECT_TRUE(acc == rev);
  }
}

// While another handle shares the multi record, the merge works on a copy and the other handle
// keeps revolutions 1 to 2. The accumulator lets go of the old record, which takes its count back
// to 0. The new mean is (2 * 1 + 4) / 3 = 2.
TEST(TavaData, MergeOfASharedMultiCopiesFirst) {
  T acc = makeSingle(sync(1), 1, {1.0f});
  acc += makeSingle(sync(1), 2, {1.0f});
  T reader = acc;  // e.g. a client's pending data
  acc += makeSingle(sync(1), 3, {4.0f});
  EXPECT_TRUE(acc != reader);
  EXPECT_EQ(reader->bps.multi.revLast, 2u);
  EXPECT_EQ(reader->bps.multi.data[0].amplitude, 1.0f);
  EXPECT_FLOAT_EQ(acc->bps.multi.data[0].amplitude, 2.0f);
  EXPECT_EQ(countOf(reader), 0);

  // Not shared: merged in place.
  T::data_t* before = &*acc;
  acc += makeSingle(sync(1), 4, {4.0f});
  EXPECT_EQ(&*acc, before);
}

TEST(TavaData, AccumulatingARecordIntoItself) {
  T single = makeSingle(0, 1, {1.0f, 2.0f});
  single += single;  // the single is converted away while it is the source
  ASSERT_TRUE(single.isMultiBps());
  EXPECT_EQ(single->bps.multi.data[1].amplitude, 2.0f);
  T rev = makeRev(sync(1), 1, 1, 50);
  rev += rev;
  EXPECT_EQ(rev->rev.data[0].average, 50);
}

// ------------------------------------------------------------ channel state and statistics

TEST(TavaData, InfoMerge) {
  T::info_t held{1, 2, 1, 0, 3, 4, 1, 1};
  held += T::info_t{0, 1, 0, 2, 2, 5, 1, 1};
  EXPECT_EQ(held.osc, 0);
  EXPECT_EQ(held.filter, 2);
  EXPECT_EQ(held.range, 5);
  EXPECT_EQ(held.valid, 1);
  EXPECT_EQ(held.stable, 1);
  held += T::info_t{0, 1, 0, 2, 2, 5, 0, 1};
  EXPECT_EQ(held.stable, 0);
  EXPECT_EQ(held.valid, 1);
  held += T::info_t{0, 1, 0, 2, 2, 5, 1, 0};
  EXPECT_EQ(held.valid, 0);
}

// The list is positional. Reordering the members of stat_t would still compile but would put these
// values into other fields.
T::stat_t stats(int16_t avg, int16_t lo, int16_t hi, uint16_t blocks) {
  return {avg, lo, hi, lo, hi, avg, lo, hi, lo, hi, avg, lo, hi, blocks};
}

// Averages are weighted by block count, (10 * 3 + 30) / 4 = 15, and extremes take the wider side.
// A source with no blocks changes nothing at all, extremes included.
TEST(TavaData, StatMerge) {
  T::stat_t held = stats(10, -5, 5, 3);
  T::stat_t before = held;
  held += stats(99, -99, 99, 0);
  EXPECT_EQ(std::memcmp(&held, &before, sizeof held), 0);

  held += stats(30, -7, 4, 1);
  EXPECT_EQ(held.avg, (10 * 3 + 30) / 4);
  EXPECT_EQ(held.avgSlow, 15);
  EXPECT_EQ(held.minRaw, -7);
  EXPECT_EQ(held.maxSmoothSlow, 5);
  EXPECT_EQ(held.numBlocks, 4);

  // Extremes are taken also into an empty record.
  T::stat_t empty = stats(0, 0, 0, 0);
  // The rule is not symmetric: an accumulator with no blocks still brings in its own extremes, so
  // minRaw stays 0 although the source has 3. The average comes from the source alone, as the held
  // weight is 0.
  empty += stats(20, 3, 9, 2);
  EXPECT_EQ(empty.avg, 20);
  EXPECT_EQ(empty.minRaw, 0);
  EXPECT_EQ(empty.maxRaw, 9);

  // Large counts: 64-bit averages, and the count saturates.
  T::stat_t big = stats(32767, 0, 0, 65535);
  // The weighted sum is 2 * 32767 * 65535, about 4.29e9 and too large for a signed 32-bit value.
  // The block count would be 131070 and would wrap to 65534 in 16 bits, so it stops at 65535.
  big += stats(32767, 0, 0, 65535);
  EXPECT_EQ(big.avg, 32767);
  EXPECT_EQ(big.numBlocks, 65535);
}

// Merging bps records also merges the channel state and the statistics they carry, by the same
// rules as for the two structures on their own: (10 + 20) / 2 = 15 over 2 blocks, with the gain of
// the newer record.
TEST(TavaData, BpsMergeCombinesInfoAndStats) {
  T acc = makeSingle(sync(1), 1, {1.0f});
  acc->bps.stats = stats(10, -1, 1, 1);
  T src = makeSingle(sync(1), 2, {1.0f});
  src->bps.stats = stats(20, -2, 2, 1);
  src->bps.info.gain = 3;
  acc += src;
  EXPECT_EQ(acc->bps.stats.avg, 15);
  EXPECT_EQ(acc->bps.stats.numBlocks, 2);
  EXPECT_EQ(acc->bps.info.gain, 3);
  EXPECT_EQ(acc->bps.info.stable, 1);
  EXPECT_EQ(acc->bps.info.valid, 1);

  // Two placeholders, one not stable and one not valid: neither flag is
  // left.
  T settling = makeSingle(sync(1), 1, {1.0f});
  settling->bps.info.stable = 0;
  T off = makeSingle(sync(1), 2, {1.0f});
  off->bps.info.valid = 0;
  settling += off;
  ASSERT_TRUE(settling.isMultiBps());
  EXPECT_EQ(settling->bps.info.stable, 0);
  EXPECT_EQ(settling->bps.info.valid, 0);
}

// ------------------------------------------------------------ settling placeholders

// A record whose channel is not valid or not stable holds placeholders
// (every clearance the middle of the warning band): it never averages
// into a measurement.
T placeholder(uint64_t rev, float value = 2.15f, uint8_t valid = 0, uint8_t stable = 1) {
  T b = makeSingle(sync(1), rev, {value, value});
  b->bps.rms = value;
  b->bps.info.valid = valid;
  b->bps.info.stable = stable;
  return b;
}

T measured(uint64_t rev, float value) {
  T b = makeSingle(sync(1), rev, {value, value});
  b->bps.rms = value;
  return b;
}

// Accumulates in the order given. A list of two or more matching records gives a multi record; a
// list of one would just share that single.
T multiOf(std::vector<T> singles) {
  T acc;
  for (const T& s : singles)
    acc += s;
  return acc;
}

// A placeholder arriving at a held measurement is dropped, a measurement arriving at held
// placeholders replaces them, and two of the same sort are merged. The span shows which happened:
// with placeholders in 1 and 2 and measurements in 3 and 4 the result covers 3 to 4 and averages
// (1.5 + 2.5) / 2 = 2.
TEST(TavaData, PlaceholdersNeverAverageIntoMeasurements) {
  const struct {
    const char* name;
    std::vector<T> sources;
    float amplitude, rms;  // of the accumulated record
    uint64_t first, last;
    bool measured;
  } cases[] = {
      {"measurement held, placeholder arrives", {measured(1, 1.0f), placeholder(2)}, 1.0f, 1.0f, 1, 1, true},
      {"not stable counts as placeholder", {measured(1, 1.0f), placeholder(2, 2.15f, 1, 0)}, 1.0f, 1.0f, 1, 1, true},
      {"placeholders held, measurement replaces",
       {placeholder(1), placeholder(2), measured(3, 1.5f), measured(4, 2.5f)},
       2.0f,
       2.0f,
       3,
       4,
       true},
      {"placeholders only merge as before", {placeholder(1, 2.0f), placeholder(2, 3.0f)}, 2.5f, 2.5f, 1, 2, false},
      {"multi placeholder into a measurement",
       {measured(1, 1.0f), multiOf({placeholder(2), placeholder(3)}), measured(4, 3.0f)},
       2.0f,
       2.0f,
       1,
       4,
       true},
      {"multi measurement replaces placeholders",
       {placeholder(1), multiOf({measured(2, 1.0f), measured(3, 3.0f)})},
       2.0f,
       2.0f,
       2,
       3,
       true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    T acc;
    for (const T& s : c.sources)
      acc += s;
    ASSERT_TRUE(acc.isBps());
    // The result is a single when just one record survived. Blades are laid out differently in the
    // two forms, 8 bytes each in a single and 24 in a multi, so the form has to be asked for
    // before a blade is read.
    const bool multi = acc.isMultiBps();
    EXPECT_FLOAT_EQ(multi ? acc->bps.multi.data[1].amplitude : acc->bps.single.data[1].amplitude, c.amplitude);
    EXPECT_FLOAT_EQ(acc->bps.rms, c.rms);
    EXPECT_EQ(acc.revNum(), c.first);
    EXPECT_EQ(multi ? acc->bps.multi.revLast : acc->bps.single.revNum, c.last);
    EXPECT_EQ(acc->bps.info.valid && acc->bps.info.stable, c.measured);
  }
}

TEST(TavaData, PlaceholderHeldAgainstAMeasurementIsNotCopied) {
  // The measurement kept is the shared record itself, the one taken over
  // is the source shared.
  T first = measured(1, 1.0f);
  T acc = first;
  acc += placeholder(2);
  EXPECT_TRUE(acc == first);
  T later = measured(3, 4.0f);
  T settling = placeholder(1);
  settling += later;
  EXPECT_TRUE(settling == later);
}

TEST(TavaData, PlaceholdersSkippedBetweenMeasurementsStayInTheSpan) {
  // Revolutions 1 and 2 read 2, 3 is settling, 4 reads 8 and 5 reads 4:
  // the merge after the gap weighs the two held revolutions against the
  // new one; from then on the span 1..4 weighs the held mean, so the
  // skipped revolution counts as that mean.
  T acc;
  for (const T& s : {measured(1, 2.0f), measured(2, 2.0f), placeholder(3)})
    acc += s;
  EXPECT_EQ(acc->bps.multi.revLast, 2u);
  acc += measured(4, 8.0f);
  EXPECT_FLOAT_EQ(acc->bps.multi.data[0].amplitude, (2 * 2.0f + 8.0f) / 3);
  EXPECT_EQ(acc->bps.multi.revLast, 4u);
  // The mean after revolution 4 is (2 * 2 + 8) / 3 = 4 and the span is now four revolutions long,
  // which gives (4 * 4 + 4) / 5 = 4.
  acc += measured(5, 4.0f);
  EXPECT_FLOAT_EQ(acc->bps.multi.data[0].amplitude, (4 * 4.0f + 4.0f) / 5);
  EXPECT_EQ(acc->bps.multi.minRms, 2.0f);
  EXPECT_EQ(acc->bps.multi.maxRms, 8.0f);
}

// ------------------------------------------------------------ blade validation

struct validateCase_t {
  std::vector<float> amps;
  std::vector<float> expected;
  uint8_t expectedValid;
};

// A blade 20 % nearer the probe than its neighbours, one healthy blade
// 0.12 mm off them: the first run rejects the marker; without it in the
// spread the healthy blade would fall outside.
const std::vector<float> kMarkerRecord = {1.5f, 1.52f, 1.48f, 1.5f, 1.51f, 1.49f, 1.5f, 1.62f, 1.5f, 1.5f, 1.5f, 1.2f};
// The marker record has mean 1.485 and sigma of about 0.093, so the limit is about 0.185: 1.2 is
// off by 0.285 and is negated, 1.62 is off by 0.135 and stays. Counted by its magnitude, the
// rejected 1.2 gives a second run the same limit. Left out, it would leave 1.62 about 0.109 from a
// mean of 1.511 with two sigma near 0.072.
const std::vector<float> kMarkerRejected = {1.5f, 1.52f, 1.48f, 1.5f, 1.51f, 1.49f,
                                            1.5f, 1.62f, 1.5f,  1.5f, 1.5f,  -1.2f};

constexpr float kInf = std::numeric_limits<float>::infinity(), kNaN = std::numeric_limits<float>::quiet_NaN();

// Sigma divides by the number of blades, and a deviation has to exceed the limit, not just reach
// it: in the first row 9 is 4 from the mean 5 and two sigma is 4. In the second, 20 is 17.1 from
// 2.9 with a limit of 11.4. The rows with 1.92 and 1.9 lie on either side of the noise floor,
// being 0.072 and 0.09 off their means, both beyond two sigma.
const validateCase_t validateCases[] = {
    // mean 5, sigma 2: 9 deviates by exactly 2 sigma and stays
    {{2, 4, 4, 4, 5, 5, 7, 9}, {2, 4, 4, 4, 5, 5, 7, 9}, 1},
    // mean 2.9, sigma 5.7: 20 is an outlier
    {{1, 1, 1, 1, 1, 1, 1, 1, 1, 20}, {1, 1, 1, 1, 1, 1, 1, 1, 1, -20}, 1},
    {kMarkerRecord, kMarkerRejected, 1},
    // a verdict made before stands: rejected blades count by their
    // magnitude (50 widens the spread, so 20 stays)
    {kMarkerRejected, kMarkerRejected, 1},
    {{1, 1, 1, 1, 1, 1, 1, 1, 1, 20, -50}, {1, 1, 1, 1, 1, 1, 1, 1, 1, 20, -50}, 1},
    // empty blades take no part (counted, the 0 would hold 1.9 in)
    {{2, 2, 2, 2, 2, 2, 2, 2, 2, 1.9f, 0}, {2, 2, 2, 2, 2, 2, 2, 2, 2, -1.9f, 0}, 1},
    // sigma 0: nothing negated
    {{3, 3, 3}, {3, 3, 3}, 1},
    // far beyond 2 sigma, but within the noise floor: kept
    {{2, 2, 2, 2, 2, 2, 2, 2, 2, 2.0001f}, {2, 2, 2, 2, 2, 2, 2, 2, 2, 2.0001f}, 1},
    {{2, 2, 2, 2, 2, 2, 2, 2, 2, 1.92f}, {2, 2, 2, 2, 2, 2, 2, 2, 2, 1.92f}, 1},
    // beyond 2 sigma and beyond the floor (deviation 0.09 mm): rejected
    {{2, 2, 2, 2, 2, 2, 2, 2, 2, 1.9f}, {2, 2, 2, 2, 2, 2, 2, 2, 2, -1.9f}, 1},
    // one positive amplitude: the record becomes invalid, amplitudes stay
    {{3, -1, 0}, {3, -1, 0}, 0},
    {{-3, -1}, {-3, -1}, 0},
    // one positive amplitude left once the outlier is rejected: invalid too
    {{-1, -1, -1, -1, -1, -1, -1, -1, 1, 100}, {-1, -1, -1, -1, -1, -1, -1, -1, 1, -100}, 0},
    // a corrupt (non-finite) amplitude takes no part and makes no finite
    // blade an outlier; a +inf lies beyond any limit and is rejected
    {{1, 1.02f, 0.98f, 1.01f, -kInf}, {1, 1.02f, 0.98f, 1.01f, -kInf}, 1},
    {{1, 1.02f, 0.98f, 1.01f, kInf}, {1, 1.02f, 0.98f, 1.01f, -kInf}, 1},
    {{kNaN, 1, 1.02f, 0.98f, 1.01f}, {kNaN, 1, 1.02f, 0.98f, 1.01f}, 1},
    {{1, 1, 1, 1, 1, 1, 1, 1, 1, 20, -kInf, kNaN, kInf}, {1, 1, 1, 1, 1, 1, 1, 1, 1, -20, -kInf, kNaN, -kInf}, 1},
    // nor does it count as a kept blade
    {{2, kInf, -kInf, kNaN}, {2, kInf, -kInf, kNaN}, 0},
};

// Equal, NaN to NaN included.
bool sameFloat(float a, float b) { return std::bit_cast<uint32_t>(a) == std::bit_cast<uint32_t>(b); }

// Every case validated once, and then again as a later reader of the
// record does: the second run changes nothing.
TEST(TavaData, ValidateSingleBpsTable) {
  for (const validateCase_t& c : validateCases) {
    SCOPED_TRACE(testing::PrintToString(c.amps));
    T b = makeSingle(0, 1, c.amps);
    // The second run has to change nothing. It works because a negated blade still counts by its
    // magnitude, so the mean and the limit come out the same.
    for (const char* run : {"once", "twice"}) {
      b.validateSingleBps();
      for (size_t i = 0; i < c.amps.size(); i++)
        EXPECT_PRED2(sameFloat, b->bps.single.data[i].amplitude, c.expected[i]) << run << ", blade " << i;
      EXPECT_EQ(b->bps.info.valid, c.expectedValid) << run;
      // Validation touches amplitudes and the valid flag; blade 0 keeps the position 0.0 that
      // makeSingle gave it.
      EXPECT_EQ(b->bps.single.data[0].position, 0.0f);
    }
  }
}

// The outlier test as plain loops, every sum added one by one in blade
// order over the finite amplitudes: the validation must give the very same
// verdict on every record.
void plainValidate(std::vector<float>& a, uint8_t& valid) {
  // Rejected, empty and infinite blades fail this test, and so does NaN, since comparisons with it
  // are false. With fewer than two usable blades there is nothing to compare, and the amplitudes
  // stay as they are. Passing it also means that the count divided by below is at least 2.
  auto positives = [&a] { return std::count_if(a.begin(), a.end(), [](float x) { return x > 0 && x < kInf; }); };
  if (positives() < 2) {
    valid = 0;
    return;
  }
  double sum = 0.0;
  unsigned count = 0;
  for (float x : a)
    if (std::fabs(x) > 0 && std::fabs(x) < kInf) {
      sum += std::fabs(x);
      count++;
    }
  const double mean = sum / count;
  double sq = 0.0;
  for (float x : a)
    if (std::fabs(x) > 0 && std::fabs(x) < kInf)
      sq += (std::fabs(x) - mean) * (std::fabs(x) - mean);
  // The floor keeps a very even record from losing a blade over a tiny deviation, as two sigma
  // shrinks toward 0 when the blades agree.
  const double limit = Util::max(2.0 * std::sqrt(sq / count), T::MIN_OUTLIER_DEVIATION);
  // A blade at +inf took no part in the mean but is infinitely far from it, so it is negated here.
  // NaN and blades already negative fail x > 0 and are left alone.
  for (float& x : a)
    if (x > 0 && std::fabs(x - mean) > limit)
      x = -x;
  // Counted again because the rejections may have left fewer than two blades; {1, 100} among eight
  // blades at -1 ends with one.
  if (positives() < 2)
    valid = 0;
}

// Runs validation twice against the plain loops. Bits are compared instead of values, so NaN
// matches NaN and the sign of a zero counts. A failed ASSERT leaves this helper but not the
// calling test, which goes on to its next record.
void expectPlainVerdict(const std::vector<float>& amps) {
  std::vector<float> want = amps;
  uint8_t wantValid = 1;
  plainValidate(want, wantValid);
  T b = makeSingle(0, 1, amps);
  b.validateSingleBps();
  for (size_t i = 0; i < amps.size(); i++)
    ASSERT_EQ(std::bit_cast<uint32_t>(b->bps.single.data[i].amplitude), std::bit_cast<uint32_t>(want[i]))
        << "blade " << i << " of " << testing::PrintToString(amps);
  ASSERT_EQ(b->bps.info.valid, wantValid) << testing::PrintToString(amps);
  b.validateSingleBps();
  for (size_t i = 0; i < amps.size(); i++)
    ASSERT_EQ(std::bit_cast<uint32_t>(b->bps.single.data[i].amplitude), std::bit_cast<uint32_t>(want[i]))
        << "validated again, blade " << i << " of " << testing::PrintToString(amps);
  ASSERT_EQ(b->bps.info.valid, wantValid) << "validated again: " << testing::PrintToString(amps);
}

// Random records, and records whose last blade lies within a few units of
// the last place from where the plain loops' verdict on it turns (found
// by bisection over the floats): there the order of a sum could decide.
// Each verdict also stands when the record is validated again.
TEST(TavaData, ValidateSingleBpsGivesThePlainVerdict) {
  const float inf = kInf, nan = kNaN;
  // Infinities, NaN of both signs, subnormal values and magnitudes of 1e30, whose squares fit a
  // double but not a float.
  const std::vector<std::vector<float>> specials = {
      {1, 2, inf, 3},   {1, 2, -inf, 3},          {inf, inf, 1},  {nan, 1, 1.5f, 9},      {-nan, 1, 1.5f, 9},
      {1e30f, 1, 1, 1}, {1e-40f, 1e-41f, 3e-40f}, {1, 1e-30f, 1}, {1e30f, 1e-30f, inf, 1}};
  for (const std::vector<float>& special : specials)
    expectPlainVerdict(special);
  std::mt19937 random(45);
  // A value within scatter of the centre on either side: the remainder 0..20000 is mapped to
  // -1..1.
  auto clearance = [&random](float centre, float scatter) {
    return centre + scatter * (float(random() % 20001) / 10000.0f - 1.0f);
  };
  for (int r = 0; r < 3000; ++r) {
    // Records of 2 to 61 blades. About one blade in 30 starts out rejected, each third record gets
    // a blade between 1.5 and 3.5 that may be an outlier, and each fifth an infinite one, whose
    // sign follows the parity of r.
    std::vector<float> amps(2 + random() % 60);
    const float scatter = r % 2 ? 0.02f : 0.3f;
    for (float& a : amps)
      a = random() % 30 ? clearance(1.5f, scatter) : -clearance(1.5f, scatter);
    if (r % 3 == 0)
      amps[random() % amps.size()] = clearance(2.5f, 1.0f);
    if (r % 5 == 0)
      amps[random() % amps.size()] = r % 2 ? inf : -inf;
    expectPlainVerdict(amps);

    // The last blade's turning point, between the others' mean and far off.
    auto rejected = [&amps](uint32_t bits) {
      std::vector<float> trial = amps;
      trial.back() = std::bit_cast<float>(bits);
      uint8_t valid = 1;
      plainValidate(trial, valid);
      return trial.back() < 0;
    };
    // Positive floats sort in the same order as their bit patterns, so halving the integer range
    // walks over the floats down to two neighbours.
    uint32_t low = std::bit_cast<uint32_t>(1.5f), high = std::bit_cast<uint32_t>(1e4f);
    // The search needs a kept value at the low end and a rejected one at the high end. Small
    // records have no turning point: among five or fewer measured blades no deviation can exceed
    // two sigma.
    if (rejected(low) || !rejected(high))
      continue;
    // low stays a kept value and high a rejected one throughout, so the loop ends with high as the
    // first rejected float after the kept low.
    while (high - low > 1) {
      const uint32_t mid = low + (high - low) / 2;
      (rejected(mid) ? high : low) = mid;
    }
    // Seven neighbouring floats, three on either side of the first rejected one, where a
    // difference in the last bits of a sum would turn the verdict.
    for (uint32_t bits = high - 3; bits <= high + 3; ++bits) {
      amps.back() = std::bit_cast<float>(bits);
      expectPlainVerdict(amps);
    }
  }
}

// Each record here would change if its guard were missing. The lone blade at -4 would make its
// record invalid, the 20 in the record already invalid would be negated, and the multi record has
// just one positive blade. An empty handle has to be accepted without being dereferenced.
TEST(TavaData, ValidateSingleBpsOnlyActsOnValidSinglesWithTwoBlades) {
  T one = makeSingle(0, 1, {-4.0f});
  one.validateSingleBps();
  EXPECT_EQ(one->bps.info.valid, 1);

  T invalid = makeSingle(0, 1, {1, 1, 1, 1, 1, 1, 1, 1, 1, 20});
  invalid->bps.info.valid = 0;
  invalid.validateSingleBps();
  EXPECT_EQ(invalid->bps.single.data[9].amplitude, 20.0f);

  T multi = makeSingle(0, 1, {1, 2});
  multi += makeSingle(0, 2, {1, 2});
  multi->bps.multi.data[0].amplitude = -1;
  multi.validateSingleBps();
  EXPECT_EQ(multi->bps.info.valid, 1);

  T empty;
  empty.validateSingleBps();
}

// ------------------------------------------------------------ outside input

struct checkCase_t {
  const char* name;
  T (*make)();
  size_t bytesDelta;  // bytes received minus the record's size
  bool accepted;
};

T revWithShift(int16_t shift) {
  T r = makeRev(sync(1), 1, 1);
  r->rev.shift = shift;
  return r;
}

// Keeps the compressed size and alters just the shift. Shifts 0 to 8 are accepted; 8 already
// brings the largest 16-bit distance, 65535, down to 255, so no proper record needs 9.
T compressedWithShift(int16_t shift) {
  T z = makeRev(sync(1), 1, 1).compressRev();
  z->rev.shift = shift;
  return z;
}

// A record is accepted when its size is exactly the one its own fields call for: the shift selects
// between the two rev sizes, and isMulti and numBlades give the bps size. Raw and peak records are
// refused even when well formed, and channel 3 passes while 4 does not.
const checkCase_t checkCases[] = {
    {"uncompressed rev", [] { return revWithShift(-1); }, 0, true},
    {"uncompressed rev with shift", [] { return revWithShift(0); }, 0, false},
    {"uncompressed rev, shift -2", [] { return revWithShift(-2); }, 0, false},
    {"compressed rev shift 0", [] { return compressedWithShift(0); }, 0, true},
    {"compressed rev shift 8", [] { return compressedWithShift(8); }, 0, true},
    {"compressed rev shift 9", [] { return compressedWithShift(9); }, 0, false},
    {"compressed rev shift -1", [] { return compressedWithShift(-1); }, 0, false},
    {"rev channel 4",
     [] {
       T r = revWithShift(-1);
       r->rev.channel = 4;
       return r;
     },
     0, false},
    {"rev of another size",
     [] {
       // Lies between the compressed size 16464 and the uncompressed 32848, so no shift could make
       // it fit.
       T r = T::allocate(20000);
       r->type = T::TYPE_REV;
       r->rev.shift = 0;
       return r;
     },
     0, false},
    {"size field beyond the bytes received", [] { return revWithShift(-1); }, size_t(-1), false},
    {"single bps",
     [] {
       return makeSingle(0, 1, {1, 2, 3}, {}, 3);
     },
     0, true},
    {"single bps, no blades", [] { return makeSingle(0, 1, {}); }, 0, true},
    {"multi bps", [] { return T::allocateMultiBps(0, 7); }, 0, true},
    {"bps channel 200", [] { return makeSingle(0, 1, {1}, {}, 200); }, 0, false},
    {"single claiming more blades",
     [] {
       T b = makeSingle(0, 1, {1, 2});
       // Raised after allocation: three blades call for 96 + 24 = 120 bytes, but the record has
       // 112. Accepting it would let a reader of blade 2 run past the end.
       b->bps.numBlades = 3;
       return b;
     },
     0, false},
    {"single posing as multi",
     [] {
       // Has 96 + 48 = 144 bytes, while six blades in multi form need 112 + 144 = 256.
       T b = T::allocateSingleBps(0, 6);
       b->bps.isMulti = 1;
       return b;
     },
     0, false},
    {"bps of unknown form",
     [] {
       T b = T::allocateSingleBps(0, 0);
       b->bps.isMulti = 2;
       return b;
     },
     0, false},
    {"bps header cut short",
     [] {
       // 90 bytes end before the 96 of a single's fixed part, so the size has to be tested before
       // the bps fields are relied on.
       T b = T::allocate(90);
       b->type = T::TYPE_BPS;
       return b;
     },
     0, false},
    {"raw", [] { return T::allocateRaw(0); }, 0, false},
    {"peak", [] { return T::allocatePeak(0, 1); }, 0, false},
    {"unknown type",
     [] {
       T b = T::allocateSingleBps(0, 0);
       b->type = 9;
       return b;
     },
     0, false},
};

TEST(TavaData, CheckRecordTable) {
  for (const checkCase_t& c : checkCases) {
    SCOPED_TRACE(c.name);
    T r = c.make();
    // Returns null for an accepted record and otherwise a text with the reason, which is printed
    // if the verdict is not the expected one.
    const char* why = T::checkRecord(&*r, r->size + c.bytesDelta);
    EXPECT_EQ(why == nullptr, c.accepted) << (why ? why : "accepted");
  }
  EXPECT_NE(T::checkRecord(nullptr, 0), nullptr);
  T header = T::allocate(T::HEADER_SIZE);
  // With fewer bytes than a header nothing in the record may be read, not even its size. A
  // complete header with no payload is refused as well, being of type 0, which is raw.
  EXPECT_NE(T::checkRecord(&*header, T::HEADER_SIZE - 1), nullptr);
  EXPECT_NE(T::checkRecord(&*header, T::HEADER_SIZE), nullptr);
  // The largest blade count a 16-bit field can hold gives 112 + 24 * 65535 = 1572952 bytes, and
  // MAX_RECORD_SIZE has to leave room for it.
  EXPECT_LE(size_t(T::allocateMultiBps(0, 65535)->size), size_t(T::MAX_RECORD_SIZE));
}

}  // namespace
