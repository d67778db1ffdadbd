// Conversions of whole recordings: reporting intervals (checked against
// merges computed by hand), the rejection filter, validation marks on the
// scope records and recordings of several hosts.
#include "TavaExportFilter.h"

#include <algorithm>
#include <sstream>
#include <tuple>

#include "TavaExportTestSupport.h"

namespace {

using namespace exporttest;

class Convert : public ExportTest {
 protected:
  TavaConfig config = makeConfig();
};

TEST_F(Convert, ClearanceIntervalReportsTheFirstSetThenOneRowPerInterval) {
  // 26 revolutions one second apart: the first set at once, then the
  // accumulated revolutions 1..10 and 11..20; 21..25 never come due and
  // are written when the input ends.
  std::vector<T> records;
  for (unsigned r = 0; r <= 25; ++r) {
    records.push_back(bps(at(r), 0, r, {1, 2, 4}));
    records.push_back(bps(at(r), 1, r, {0.5f, 1.5f, 2.5f}));
  }
  writeRecording(path("rec.qrx"), records, config);
  const result_t r = run({"-i", "10", "rec.qrx"});
  EXPECT_EQ(r.status, 0);
  EXPECT_EQ(r.out, "TQexport: procesing 'rec.qrx' -- Done\n");
  EXPECT_EQ(r.err, "");
  EXPECT_EQ(readText(path("rec.csv")), fixture("interval10.csv"));
}

// A channel whose state is not valid or not stable holds placeholder
// clearances (2.15, the middle of the warning band), not measurements.
T settling(UtilTime64 time, unsigned channel, uint64_t rev, uint8_t valid, uint8_t stable) {
  T b = bps(time, channel, rev, {2.15f, 2.15f, 2.15f});
  b->bps.rms = 2.15f;
  b->bps.info.valid = valid;
  b->bps.info.stable = stable;
  return b;
}

TEST_F(Convert, PlaceholdersStayOutOfIntervalAveragesAndAreWrittenEmpty) {
  // Twelve revolutions one second apart. P1 settles during revolutions
  // 0..3 and then reads r at revolution r; P2 never settles. At -i 5 the
  // rows hold revolution 0, then 1..5 (measured: 4 and 5), 6..10, and
  // the unfinished 11; each P1 value is the mean of its measured
  // revolutions, and every placeholder is written as empty fields.
  std::vector<T> records;
  for (unsigned r = 0; r < 12; ++r) {
    T p1 = r < 4 ? settling(at(r), 0, r, 0, 1) : bps(at(r), 0, r, {float(r), float(r), float(r)});
    p1->bps.rms = r < 4 ? 2.15f : float(r);
    records.push_back(p1);
    records.push_back(settling(at(r), 1, r, 1, 0));
  }
  writeRecording(path("rec.qrx"), records, config);
  ASSERT_EQ(run({"-i", "5", "rec.qrx"}).status, 0);
  EXPECT_EQ(readText(path("rec.csv")),
            "Time,Speed,Sync,Start Rev,End Rev,P1 RMS,P1 DNS,P1 Blade1 DNS,P1 Blade2 DNS,P1 Blade3 DNS,"
            "P2 RMS,P2 DNS,P2 Blade1 DNS,P2 Blade2 DNS,P2 Blade3 DNS\n"
            "2024-01-02 03:04:05.00,100,Yes,0,0,,,,,,,,,,\n"
            "2024-01-02 03:04:09.00,100,Yes,4,5,4.5,4.5,4.5,4.5,4.5,,,,,\n"
            "2024-01-02 03:04:11.00,100,Yes,6,10,8,8,8,8,8,,,,,\n"
            "2024-01-02 03:04:16.00,100,Yes,11,11,11,11,11,11,11,,,,,\n");
}

TEST_F(Convert, IntervalZeroOrLessReportsEverySetAndRepeatedSlotsEndSets) {
  // Same sync word throughout: the second record of channel 0 ends the
  // first set all the same, and both are reported on their own.
  writeRecording(path("rec.qrx"),
                 {bps(at(0), 0, 7, {1, 1, 1}), bps(at(0.01), 0, 8, {2, 2, 2}), bps(at(0.02), 1, 8, {3, 3, 3}),
                  bps(at(0.03), 0, 9, {4, 4, 4})},
                 config);
  for (const std::vector<std::string>& interval :
       std::vector<std::vector<std::string>>{{}, {"-i", "0"}, {"-i", "-1"}, {"-i", "-0.5", "-d", "-2"}}) {
    std::vector<std::string> words = interval;
    words.push_back("rec.qrx");
    ASSERT_EQ(run(words).status, 0) << words[0];
    EXPECT_EQ(readText(path("rec.csv")), fixture("interval0.csv"));
  }
}

TEST_F(Convert, ScopeRecordsEndSetsOfTheCsvToo) {
  // The second scope record of channel 0 ends the first set, which holds
  // channel 1's record only: the scan begins with it (revolution 7).
  // Counted without the scope records, one set would give channel 0's
  // record first (revolution 8).
  writeRecording(path("rec.qrx"),
                 {bps(at(0), 1, 7, {1, 1, 1}), rev(at(0), 0, 7, 1, 1, 1), rev(at(0.01), 0, 8, 1, 1, 1),
                  bps(at(0.01), 0, 8, {2, 2, 2})},
                 config);
  ASSERT_EQ(run({"rec.qrx"}).status, 0);
  const std::string csv = readText(path("rec.csv"));
  ASSERT_EQ(std::count(csv.begin(), csv.end(), '\n'), 2) << csv;
  EXPECT_NE(csv.find(",7,7,"), std::string::npos) << csv;
}

TEST_F(Convert, RejectionFilterFlagsOutliersAgainstTheRunningMean) {
  // Limit 2, weight 0.5, from mean 5 and variance 25: 30 and then 20 lie
  // too far from their blade's mean and are written negative.
  writeRecording(path("rec.qrx"),
                 {bps(at(0), 0, 1, {5, 5, 30}), bps(at(1), 0, 2, {7, 5, 20}), bps(at(2), 0, 3, {6, 5, 5})}, config);
  ASSERT_EQ(run({"-r", "2:0.5", "rec.qrx"}).status, 0);
  EXPECT_EQ(readText(path("rec.csv")), fixture("filter.csv"));
}

TEST(RejectionFilter, UpdatesMeanAndVarianceAndGrowsTheVarianceOfRejectedBlades) {
  TavaExportFilter filter(2, 0.5);
  TavaData::set_t set;
  for (const auto& amps : {std::vector<float>{5, 5, 30}, std::vector<float>{7, 5, 20}}) {
    set.bpsData[0] = bps(at(0), 0, 1, amps);
    filter.apply(set);
  }
  // Blade 0: 5 then 7 accepted: mean 5 -> 5 -> 6, variance 25 -> 12.5 -> 6.75.
  EXPECT_DOUBLE_EQ(filter.mean(0, 0), 6);
  EXPECT_DOUBLE_EQ(filter.variance(0, 0), 6.75);
  // Blade 2 (index 8): both rejected; the mean stays, the variance grows
  // by 1 + f each time.
  EXPECT_DOUBLE_EQ(filter.mean(0, 8), 5);
  EXPECT_DOUBLE_EQ(filter.variance(0, 8), 25 * 1.5 * 1.5);
  EXPECT_EQ(set.bpsData[0]->bps.single.data[2].amplitude, -20);
  // Another host's sensors keep their own state.
  EXPECT_DOUBLE_EQ(filter.variance(1, 8), 25);
}

TEST(RejectionFilter, BladesBeyondItsEntriesPassUnfiltered) {
  TavaExportFilter filter(1, 0.01);
  TavaData::set_t set;
  set.bpsData[3] = bps(at(0), 3, 1, std::vector<float>(1001, 100));
  filter.apply(set);
  const auto& data = set.bpsData[3]->bps.single.data;
  EXPECT_EQ(data[999].amplitude, -100);  // index 3 + 4 x 999 = 3999, the last entry
  EXPECT_EQ(data[1000].amplitude, 100);
}

TEST_F(Convert, NativeOutputReportsAccumulatedRecordsAtTheirIntervals) {
  // One blade amplitude and one scope bin value per second; -i 2 and -d 2
  // report seconds 0, then 1..2, then 3..4, merged with weights 1 and 1.
  const float amps[] = {4, 1, 3, 2, 8};
  const int16_t avgs[] = {10, 20, 30, 41, 50};
  std::vector<T> records;
  for (unsigned s = 0; s < 5; ++s) {
    records.push_back(rev(at(s), 0, s, avgs[s], int16_t(avgs[s] + 5), int16_t(avgs[s] - 5)));
    records.push_back(bps(at(s), 0, s, {amps[s], amps[s], amps[s]}));
  }
  writeRecording(path("rec.qrx"), records, config);
  ASSERT_EQ(run({"-i", "2", "-d", "2", "-f", "qrx", "-o", "out.qrx", "rec.qrx"}).status, 0);

  const std::vector<T> out = readRecording(path("out.qrx"));
  ASSERT_EQ(out.size(), 6u);
  const struct {
    double time;
    uint64_t first, last;
    float amplitude;
    int16_t avg, max, min;
  } expected[] = {{0, 0, 0, 4, 10, 15, 5}, {1, 1, 2, 2, 25, 35, 15}, {3, 3, 4, 5, 45, 55, 36}};
  for (unsigned k = 0; k < 3; ++k) {
    const T& b = out[2 * k];
    const T& s = out[2 * k + 1];
    ASSERT_TRUE(b.isBps()) << k;
    EXPECT_EQ(b->time, at(expected[k].time)) << k;
    EXPECT_EQ(b.revNum(), expected[k].first) << k;
    EXPECT_EQ(k == 0 ? b->bps.single.revNum : b->bps.multi.revLast, expected[k].last) << k;
    EXPECT_EQ(k == 0 ? b->bps.single.data[1].amplitude : b->bps.multi.data[1].amplitude, expected[k].amplitude);
    ASSERT_TRUE(s.isCompressedRev()) << k;
    EXPECT_EQ(s->time, at(expected[k].time)) << k;
    EXPECT_EQ(s->rev.revLast, expected[k].last) << k;
    const T bins = s.uncompressRev();
    EXPECT_EQ(bins->rev.data[100].average, expected[k].avg) << k;
    EXPECT_EQ(bins->rev.data[100].maximum, expected[k].max) << k;
    EXPECT_EQ(bins->rev.data[100].minimum, expected[k].min) << k;
  }
}

TEST_F(Convert, NativeOutputEndsWithThePendingRecordsOfEachHost) {
  // Seconds 0..3 on both hosts at -i 2 -d 4: second 0 is reported at
  // once, bps 1..2 when due; bps 3 and the scope records 1..3 are still
  // pending when the input ends and follow, bps before scope, host by
  // host.
  std::vector<T> records;
  for (unsigned s = 0; s < 4; ++s)
    for (unsigned host = 0; host < 2; ++host) {
      records.push_back(rev(at(s), 0, s, int16_t(10 * s), int16_t(10 * s), int16_t(10 * s), host));
      records.push_back(bps(at(s), 0, s, {float(s), float(s), float(s)}, host));
    }
  writeRecording(path("rec.qrx"), records, config);
  ASSERT_EQ(run({"-i", "2", "-d", "4", "-f", "qrx", "-o", "out.qrx", "rec.qrx"}).status, 0);

  const std::vector<T> out = readRecording(path("out.qrx"));
  const struct {
    bool bps;
    unsigned host;
    uint64_t first, last;
  } expected[] = {{true, 0, 0, 0}, {false, 0, 0, 0}, {true, 1, 0, 0}, {false, 1, 0, 0}, {true, 0, 1, 2},
                  {true, 1, 1, 2}, {true, 0, 3, 3},  {false, 0, 1, 3}, {true, 1, 3, 3}, {false, 1, 1, 3}};
  ASSERT_EQ(out.size(), std::size(expected));
  for (size_t k = 0; k < out.size(); ++k) {
    SCOPED_TRACE(k);
    const T& d = out[k];
    ASSERT_EQ(d.isBps(), expected[k].bps);
    EXPECT_EQ(d->host, expected[k].host);
    EXPECT_EQ(d.revNum(), expected[k].first);
    if (d.isCompressedRev())
      EXPECT_EQ(d->rev.revLast, expected[k].last);
    else
      EXPECT_EQ(d.isMultiBps() ? d->bps.multi.revLast : d->bps.single.revNum, expected[k].last);
  }
}

TEST_F(Convert, ScopeRecordIsMarkedInvalidOnlyWhenValidationRejectsABlade) {
  // Set 1: the 20 lies beyond two deviations and is rejected. Set 2: the
  // same values but a channel state that is not stable: not validated.
  std::vector<float> amps(9, 1);
  amps.push_back(20);
  T unstable = bps(at(1), 0, 1, amps);
  unstable->bps.info.stable = 0;
  writeRecording(path("rec.qrx"),
                 {rev(at(0), 0, 0, 1, 1, 1), bps(at(0), 0, 0, amps), rev(at(1), 0, 1, 1, 1, 1), unstable}, config);
  ASSERT_EQ(run({"-f", "qrx", "-o", "out.qrx", "rec.qrx"}).status, 0);
  const std::vector<T> out = readRecording(path("out.qrx"));
  ASSERT_EQ(out.size(), 4u);
  EXPECT_EQ(out[0]->bps.single.data[9].amplitude, -20);
  EXPECT_EQ(out[1]->rev.valid, 0);
  EXPECT_EQ(out[2]->bps.single.data[9].amplitude, 20);
  EXPECT_EQ(out[3]->rev.valid, 1);
}

// P1's blade clearances of each CSV row.
std::vector<std::vector<double>> bladeColumns(const std::string& csv, unsigned blades) {
  std::vector<std::vector<double>> rows;
  std::istringstream lines(csv);
  std::string line;
  std::getline(lines, line);  // the header
  while (std::getline(lines, line)) {
    std::vector<std::string> fields;
    std::istringstream words(line);
    for (std::string field; std::getline(words, field, ',');)
      fields.push_back(field);
    rows.emplace_back();
    for (unsigned b = 0; b < blades && 7 + b < fields.size(); ++b)
      rows.back().push_back(std::stod(fields[7 + b]));
  }
  return rows;
}

TEST_F(Convert, CsvHoldsTheRecordedVerdictsAndTheFiltersOwn) {
  // The server rejected a marker blade in each revolution; one healthy
  // blade lies 0.12 mm off the others, which it kept: a test that left
  // the marker out of the spread would reject that blade now.
  const std::vector<float> validated = {1.5f, 1.52f, 1.48f, 1.5f, 1.51f, 1.49f, 1.5f, 1.62f, 1.5f, 1.5f, 1.5f, -1.2f};
  std::vector<T> records;
  for (unsigned r = 0; r < 3; ++r) {
    std::vector<float> amps = validated;
    std::rotate(amps.begin(), amps.begin() + 4 * r, amps.end());
    records.push_back(bps(at(r), 0, r, amps));
  }
  writeRecording(path("rec.qrx"), records, makeConfig(12));
  // Without the filter, and with one that rejects blades of its own (the
  // ones below 1.51 mm at first): its rejections add to the recorded ones.
  for (const auto& [words, limit, weight] : {std::tuple{std::vector<std::string>{}, 0.0, 0.0},
                                             std::tuple{std::vector<std::string>{"-r", "0.698:0.5"}, 0.698, 0.5}}) {
    SCOPED_TRACE(testing::PrintToString(words));
    TavaExportFilter filter(limit, weight);
    std::vector<std::vector<double>> want;
    for (const T& recorded : records) {
      TavaData::set_t set;
      set.bpsData[0] = recorded;
      set.bpsData[0]._makeUnique();
      filter.apply(set);
      want.emplace_back();
      for (unsigned b = 0; b < 12; ++b)
        want.back().push_back(set.bpsData[0]->bps.single.data[b].amplitude);
    }
    std::vector<std::string> args = words;
    args.push_back("rec.qrx");
    ASSERT_EQ(run(args).status, 0);
    const std::vector<std::vector<double>> written = bladeColumns(readText(path("rec.csv")), 12);
    ASSERT_EQ(written.size(), want.size());
    for (size_t r = 0; r < want.size(); ++r)
      for (size_t b = 0; b < 12; ++b)
        EXPECT_NEAR(written[r][b], want[r][b], 1e-6) << "revolution " << r << ", blade " << b + 1;
  }
}

TEST_F(Convert, MergedRecordingGivesEachHostsRowsUnderItsOwnColumns) {
  // Host Daq2 writes P3 on its channel 0; converting the merged file must
  // give the same rows as converting each host's file.
  std::vector<T> host1, host2;
  for (unsigned r = 0; r < 4; ++r) {
    host1.push_back(bps(at(r), 0, r, {1, 2, 3}));
    host1.push_back(bps(at(r), 1, r, {2, 3, 4}));
    host2.push_back(bps(at(r + 0.5), 0, r, {3, 4, float(r + 5)}, 1));
  }
  writeRecording(path("h1.qrx"), host1, config);
  writeRecording(path("h2.qrx"), host2, config);
  ASSERT_EQ(run({"-m", "-o", "m.qrx", "h1.qrx", "h2.qrx"}).status, 0);
  const result_t r = run({"m.qrx", "h1.qrx", "h2.qrx"});
  ASSERT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(readText(path("m.csv")), readText(path("h1.csv")));
  EXPECT_EQ(readText(path("m.Daq2.csv")), readText(path("h2.csv")));
  EXPECT_EQ(readText(path("h2.csv")), fixture("host2.csv"));
}

TEST_F(Convert, CombinedCsvSkipsInputsWhoseColumnsDiffer) {
  writeRecording(path("a.qrx"), {bps(at(0), 0, 0, {1, 1, 1}), bps(at(1), 0, 1, {2, 2, 2})}, config);
  writeRecording(path("b.qrx"), {bps(at(2), 0, 0, {3, 3, 3, 3}), bps(at(3), 0, 1, {4, 4, 4, 4})}, makeConfig(4));
  writeRecording(path("c.qrx"), {bps(at(4), 0, 2, {5, 5, 5}), bps(at(5), 0, 3, {6, 6, 6})}, config);
  const result_t r = run({"-o", "all.csv", "a.qrx", "b.qrx", "c.qrx"});
  EXPECT_EQ(r.status, 1);
  EXPECT_EQ(r.out,
            "TQexport: procesing 'a.qrx' -- Done\nTQexport: procesing 'b.qrx'\nTQexport: procesing 'c.qrx' -- Done\n");
  EXPECT_EQ(r.err, " -- configuration differs from the first input's (boards, channels or blade counts)");
  const std::string csv = readText(path("all.csv"));
  EXPECT_EQ(std::count(csv.begin(), csv.end(), '\n'), 5);  // header and revolutions 0, 1, 2, 3
  EXPECT_EQ(csv.find(",3,3,3"), std::string::npos);
}

}  // namespace
