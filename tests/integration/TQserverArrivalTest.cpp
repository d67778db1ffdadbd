// Blade arrival times as TQserver records them: tqsynth captures whose blade
// passes lie at known fractions of a sample, replayed in file mode; every
// stored arrival is the sample nearest the true pass.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <filesystem>
#include <fstream>
#include <memory>
#include <sstream>

#include "FakeServerSupport.h"
#include "TQserverSupport.h"
#include "TavaFile.h"

namespace fs = std::filesystem;

namespace {

constexpr const char* kFlag = "TQ_SERVER_ARRIVAL_TEST";
// 21600 samples a revolution at 1 MHz: a whole number of samples per blade
// pitch for both demo stages (24 and 36 blades), so every pass of a channel
// lies at the same fraction of a sample.
constexpr double kRevSamples = 21600;

TEST(TQserverArrival, StoredArrivalsAreTheNearestSample) { fakeserver::runInSandbox(kFlag, 1); }

class Inside : public ::testing::Test {
 protected:
  void SetUp() override {
    if (!fakeserver::inside(kFlag))
      GTEST_SKIP() << "runs inside the sandbox of TQserverArrival.StoredArrivalsAreTheNearestSample";
  }
};

// The true pass scans of each channel, from tqsynth's event list.
std::vector<std::vector<double>> passes(const std::string& events) {
  std::vector<std::vector<double>> out(TavaData::NUM_CHANNELS);
  std::ifstream in(events);
  for (std::string line; std::getline(in, line);) {
    unsigned channel, rev, blade;
    double scan;
    if (std::sscanf(line.c_str(), "blade,%u,%u,%u,%lf", &channel, &rev, &blade, &scan) == 4)
      out.at(channel).push_back(scan);
  }
  for (auto& c : out)
    std::sort(c.begin(), c.end());
  return out;
}

double nearest(const std::vector<double>& sorted, double x) {
  auto at = std::lower_bound(sorted.begin(), sorted.end(), x);
  if (at == sorted.end())
    return sorted.back();
  if (at != sorted.begin() && x - at[-1] < *at - x)
    return at[-1];
  return *at;
}

// Each channel's passes a fixed fraction of a sample off a whole sample,
// from -0.9 to +0.9, four channels to a capture.
TEST_F(Inside, EveryArrivalIsWithinHalfASampleOfItsPass) {
  const std::vector<double> offsets{-0.9, -0.8, -0.7, -0.6, -0.5, -0.4, -0.3, -0.2, -0.1, 0,
                                    0.1,  0.2,  0.3,  0.4,  0.5,  0.6,  0.7,  0.8,  0.9};
  double total = 0;  // of the channels' mean errors
  unsigned means = 0;
  for (size_t first = 0; first < offsets.size(); first += TavaData::NUM_CHANNELS) {
    tqserver::freshFolder("");
    const std::string cfg = tqserver::kRoot + "/rig.cfg", capture = tqserver::kRoot + "/rotor.raw",
                      events = tqserver::kRoot + "/events.csv";
    std::ofstream(cfg) << tqserver::demoConfig();
    std::ostringstream synth;
    synth.precision(17);
    synth << TQ_BINARY_DIR << "/tools/tqsynth --blocks 6 --speed " << 60e6 / kRevSamples
          << " --blades 0:24 --blades 1:24 --blades 2:36 --blades 3:36 --height 3000 --events '" << events << "'";
    std::vector<double> offset(TavaData::NUM_CHANNELS);
    for (unsigned c = 0; c < TavaData::NUM_CHANNELS; ++c) {
      offset[c] = offsets[std::min(first + c, offsets.size() - 1)];
      synth << " --offset " << c << ":" << (100 + offset[c]) / kRevSamples;
    }
    synth << " '" << capture << "'";
    ASSERT_EQ(std::system(synth.str().c_str()), 0) << synth.str();
    const auto truth = passes(events);

    tqserver::Server server;
    ASSERT_TRUE(server.start({"-v", "-f", cfg, "0", capture}));
    ASSERT_EQ(server.stop(0), 0) << server.log();
    std::vector<fs::path> files;
    for (const auto& e : fs::directory_iterator(tqserver::kRoot + "/fullrate"))
      if (e.path().extension() == ".qrx")
        files.push_back(e.path());
    ASSERT_EQ(files.size(), 1u) << server.log();
    UtilString error;
    std::unique_ptr<TavaFile> file(TavaFile::open(UtilString(files[0].c_str()), &error));
    ASSERT_TRUE(file) << error.text();

    // An arrival is stored as a fraction of its revolution. The recording
    // keeps a revolution record only now and then, but at a constant speed
    // every revolution of a channel starts a whole number of revolutions
    // after the one recorded: (revolution number, start sample).
    std::vector<std::pair<uint64_t, uint64_t>> known(TavaData::NUM_CHANNELS);
    std::vector<double> sum(TavaData::NUM_CHANNELS);
    std::vector<unsigned> count(TavaData::NUM_CHANNELS);
    for (TavaData d = file->read(); d; d = file->read()) {
      if (d.isRev() && d->rev.revFirst != 0 && d->rev.numSamples == uint64_t(kRevSamples))
        known.at(d->rev.channel) = {d->rev.revFirst, d->rev.startSample};
      if (!d.isSingleBps() || d->bps.single.revNum == 0)
        continue;
      const unsigned c = d->bps.channel, nb = d->bps.numBlades;
      const TavaData::singleblade_t* blade = d->bps.single.data;
      // A revolution without its blades' peaks has them evenly spaced.
      bool placeholder = true;
      for (unsigned b = 0; b < nb; ++b)
        placeholder &= blade[b].position == float((b + 0.5) / nb);
      if (placeholder || known[c].first == 0)
        continue;
      const double start = double(known[c].second) + (double(d->bps.single.revNum) - double(known[c].first)) * kRevSamples;
      for (unsigned b = 0; b < nb; ++b) {
        const double stored = start + double(blade[b].position) * kRevSamples;
        const double error = stored - nearest(truth[c], stored);
        // Within float precision of a fraction of 21600 samples.
        ASSERT_LE(std::fabs(error), 0.5 + 2e-3) << "offset " << offset[c] << " channel " << c << " blade " << b;
        sum[c] += error;
        ++count[c];
      }
    }
    for (unsigned c = 0; c < TavaData::NUM_CHANNELS; ++c) {
      ASSERT_GT(count[c], 24u * 50) << "offset " << offset[c] << ": about 70 revolutions\n" << server.log();
      // Every pass of the channel lies at the same fraction: the rounding
      // error is that fraction's distance to the nearest sample (either
      // way for a pass halfway between two samples).
      const double frac = offset[c] - std::round(offset[c]), mean = sum[c] / count[c];
      if (std::fabs(frac) < 0.45) {
        EXPECT_NEAR(mean, -frac, 0.05) << "offset " << offset[c] << " channel " << c;
      }
      total += mean;
      ++means;
    }
  }
  EXPECT_NEAR(total / means, 0, 0.06) << "no bias over the table";
}

}  // namespace
