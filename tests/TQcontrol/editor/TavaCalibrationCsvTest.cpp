/*
 * Pins down the calibration CSV format both ways: the exact text written for a probe, and what the
 * reader takes from good, odd and broken text. All but the last test work in memory: textOf writes
 * a probe to a string, and readText feeds a string to the stream reader, which fills an import_t
 * with points, date and disc number. The last test goes through real files to reach the errors of
 * opening, creating and writing. Points are clearance, DNS, RMS in the file but clearance, RMS,
 * DNS in calpoint_t, so order matters wherever they are built or compared.
 */
#include "TavaCalibrationCsv.h"

#include "TavaProbeRig.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

namespace {

using calpoint_t = TavaConfig::probe_t::calpoint_t;
using Csv = TavaCalibrationCsv;

std::string textOf(const TavaConfig::probe_t& probe) { return Csv::text(probe).text(); }

Csv::result_t readText(const std::string& text, Csv::import_t& result) {
  std::istringstream in(text);
  return Csv::read(in, result);
}

// Gives the points in the file's field order, as plain vectors that gtest can compare and print.
std::vector<std::vector<double>> pointsOf(const Csv::import_t& file) {
  std::vector<std::vector<double>> v;
  for (const calpoint_t& p : file.points)
    v.push_back({p.clearance, p.dns, p.rms});
  return v;
}

// A second copy written out by hand, so that a change to Csv::fixedBlock fails the test below
// instead of passing along with it.
constexpr const char* fixedBlock =
    "Customer:,N/A\nCustomer PO:,N/A\nOrvo SO:,N/A\nDisplacement,DNS,RMS\n/ mm,/ V,/ V\n";

TEST(CalibrationCsvWrite, ExactHeaderFixedBlockAndPointsInMillimetres) {
  TavaConfig c = probeRig::config();
  // Only 1.25 and 2.5 show up in the text, as position and setback; the 30 is in none of its
  // lines.
  c.probePosition(0, 1.25, 30, 2.5);
  c.probeCalGain(0, TavaDemodulator::GAIN_LOW);
  // Numbers are written with six significant digits: 1234567 becomes 1.23457e+06, which would read
  // back as 1234570, and dns 0.000012 becomes 1.2e-05, ahead of rms 3.
  const TavaConfig::probe_t::calpoint_t big{1234567, 3, 0.000012};  // clearance, rms, dns
  c.probeCalPointAdd(0, 3, big);
  EXPECT_EQ(textOf(c.probe(0)),
            "Date,2024-01-15\n"
            "Probe SN,PRB-100\n"
            "Oscillator SN,OSC-77\n"
            "Extension SN,EXT-5\n"
            "Cal disc,DISC-9\n"
            "Probe type,N/A\n"
            "Frequency (Hz),350000\n"
            "DNS noise (V),N/A\n"
            "RMS noise (V),N/A\n"
            "Demod.Gain,3\n"
            "Probe Setback,2.5\n"
            "Probe Position,1.25\n" +
                std::string(fixedBlock) +
                "0.5,1,1.5\n"
                "1,2,2.5\n"
                "2,3.5,4\n"
                "1.23457e+06,1.2e-05,3\n");
  EXPECT_EQ(std::string(Csv::fixedBlock), fixedBlock);
  EXPECT_EQ(std::string(Csv::fixedBlock).size(), 78u);
}

TEST(CalibrationCsvWrite, AnInvalidImageGivesNAButItsFrequency) {
  TavaConfig c = probeRig::config();
  TavaOscillator blank;
  blank._freqCode = 255;  // an invalid image still has a frequency: 6.475 MHz
  c.probeOscillator(2, blank);
  c.probeCalMode(2, TavaConfig::probe_t::CALMODE_USER);
  const std::string text = textOf(c.probe(2));
  EXPECT_NE(text.find("Probe SN,N/A\nOscillator SN,N/A\nExtension SN,N/A\n"), std::string::npos) << text;
  // 6475000 has seven digits before the point, more than the six that are kept, so it takes
  // exponent form, while 350000 in the test above stays plain.
  EXPECT_NE(text.find("Frequency (Hz),6.475e+06\n"), std::string::npos) << text;
  EXPECT_NE(text.find("Date,N/A\n"), std::string::npos) << text;
}

TEST(CalibrationCsvRoundTrip, PointsDateAndDiscReadBackAndOtherLinesAreIgnored) {
  TavaConfig c = probeRig::config();
  // The line is then "Date," with nothing after it; hasDate tells such an empty date from a file
  // without a date line.
  c.probeCalDate(0, "");
  Csv::import_t file;
  ASSERT_EQ(readText(textOf(c.probe(0)), file), Csv::READ_OK);
  EXPECT_EQ(pointsOf(file), (std::vector<std::vector<double>>{{0.5, 1, 1.5}, {1, 2, 2.5}, {2, 3.5, 4}}));
  EXPECT_TRUE(file.hasDate);
  EXPECT_EQ(std::string(file.date.text()), "");  // "Date," reads back as an empty date
  EXPECT_TRUE(file.hasDiscSerialNo);
  EXPECT_EQ(std::string(file.discSerialNo.text()), "DISC-9");
}

TEST(CalibrationCsvRoundTrip, TextFieldsWithCommasQuotesAndLineEndsReadBackTheSame) {
  // Each text but the last needs quoting in the file: bare commas and line ends would split it, a
  // bare quote would open a quoted field, and outer spaces would be trimmed on reading.
  const std::vector<std::string> texts = {"lab 3, bench \"B\"", "line one\nline two\r\nthree", " padded ",
                                          "\"", ",", "plain text"};
  for (const std::string& text : texts) {
    TavaConfig c = probeRig::config();
    c.probeCalDate(0, text.c_str());
    c.probeCalDiscSerialNo(0, (text + "-disc").c_str());
    const std::string written = textOf(c.probe(0));
    Csv::import_t file;
    ASSERT_EQ(readText(written, file), Csv::READ_OK) << written;
    EXPECT_EQ(std::string(file.date.text()), text) << written;
    EXPECT_EQ(std::string(file.discSerialNo.text()), text + "-disc") << written;
    // The date line comes first, so a quote left open there would swallow the points below it.
    EXPECT_EQ(file.points.size(), 3u) << written;
  }
}

struct readcase_t {
  const char* name;
  std::string text;
  Csv::result_t result;
  std::vector<std::vector<double>> points;  // clearance, dns, rms
  const char* date;                         // null: no date line read
  const char* disc;                         // null: no disc line read
};

TEST(CalibrationCsvRead, TableOfFiles) {
  std::string tooMany, justEnough;
  for (int i = 0; i < TavaConfig::MAX_COUNT; ++i)
    justEnough += std::to_string(i) + ",1,2\n";
  // justEnough has exactly MAX_COUNT points, so this single extra line must turn READ_OK into
  // READ_TOO_MANY.
  tooMany = justEnough + "9999,1,2\n";
  // A line is a point when its first three fields all look like numbers; further fields are
  // dropped, and a line with a word among the three is passed over. Nan, infinity, hexadecimal and
  // overflow still look like numbers, so "nan,0.8,0.9" ends the read with READ_BAD_NUMBER while
  // "nan,x,1" is skipped. Points before the bad one stay in the result: "1,2,3" is kept when
  // "4,5,nan" follows, and "6,7,8" after it is not taken.
  const std::vector<readcase_t> cases = {
      {"point fields are clearance, DNS, RMS", "1.5,0.8,0.9\n", Csv::READ_OK, {{1.5, 0.8, 0.9}}, nullptr, nullptr},
      {"points out of order stay in file order", "3,1,1\n1,2,2\n2,3,3\n", Csv::READ_OK,
       {{3, 1, 1}, {1, 2, 2}, {2, 3, 3}}, nullptr, nullptr},
      {"exponents", "1e-3,2.5E+00,-4e1\n", Csv::READ_OK, {{0.001, 2.5, -40}}, nullptr, nullptr},
      {"plain forms", ".5,5.,+1\n", Csv::READ_OK, {{0.5, 5, 1}}, nullptr, nullptr},
      {"an exponent below a double's range is zero", "1e-999,1,2\n", Csv::READ_OK, {{0, 1, 2}}, nullptr, nullptr},
      {"nan", "nan,0.8,0.9\n1,2,3\n", Csv::READ_BAD_NUMBER, {}, nullptr, nullptr},
      {"infinities", "1,inf,2\n", Csv::READ_BAD_NUMBER, {}, nullptr, nullptr},
      {"infinity in capitals", "1,2,-INFINITY\n", Csv::READ_BAD_NUMBER, {}, nullptr, nullptr},
      {"hexadecimal", "0x10,1,2\n", Csv::READ_BAD_NUMBER, {}, nullptr, nullptr},
      {"beyond a double's range", "1e999,1,2\n", Csv::READ_BAD_NUMBER, {}, nullptr, nullptr},
      {"far beyond a double's range", "1,3.5e3975,2\n", Csv::READ_BAD_NUMBER, {}, nullptr, nullptr},
      {"a bad point after good ones", "1,2,3\n4,5,nan\n6,7,8\n", Csv::READ_BAD_NUMBER, {{1, 2, 3}}, nullptr, nullptr},
      {"a word beside a non-number is no point", "nan,x,1\n1,2,3\n", Csv::READ_OK, {{1, 2, 3}}, nullptr, nullptr},
      {"white space, tabs and CRLF", " 1 ,\t2\t, 3 \r\nDate , 2024 \r\n", Csv::READ_OK, {{1, 2, 3}}, "2024", nullptr},
      {"more than three fields", "1,2,3,4,5,6,7,8,9,10,11,12\n", Csv::READ_OK, {{1, 2, 3}}, nullptr, nullptr},
      {"two numbers are no point", "1,2\n4,5,6\n", Csv::READ_OK, {{4, 5, 6}}, nullptr, nullptr},
      {"a word first is no point", "x,1,2\nDisplacement,DNS,RMS\n/ mm,/ V,/ V\n7,8,9\n", Csv::READ_OK,
       {{7, 8, 9}}, nullptr, nullptr},
      {"case-sensitive names", "date,x\nCAL DISC,y\n1,2,3\n", Csv::READ_OK, {{1, 2, 3}}, nullptr, nullptr},
      {"the last date counts", "Date,a\n1,2,3\nDate,b\nCal disc,d1\nCal disc,d2\n", Csv::READ_OK, {{1, 2, 3}}, "b",
       "d2"},
      {"quoted fields across lines", "Date,\"a,\nb\"\"c\"\n\"1\",2,3\n", Csv::READ_OK, {{1, 2, 3}}, "a,\nb\"c",
       nullptr},
      {"no final line end", "Date,x\n1,2,3", Csv::READ_OK, {{1, 2, 3}}, "x", nullptr},
      {"no points", "Date,2024\nCal disc,D\nDisplacement,DNS,RMS\n", Csv::READ_NO_POINTS, {}, "2024", "D"},
      {"empty file", "", Csv::READ_NO_POINTS, {}, nullptr, nullptr},
      {"an unterminated quote swallows the rest", "Date,\"open\n1,2,3\n", Csv::READ_NO_POINTS, {}, "open\n1,2,3\n",
       nullptr},
      {"as many points as a configuration holds", justEnough, Csv::READ_OK, {}, nullptr, nullptr},
      {"one point too many", tooMany, Csv::READ_TOO_MANY, {}, nullptr, nullptr},
  };
  for (const readcase_t& c : cases) {
    SCOPED_TRACE(c.name);
    Csv::import_t file;
    EXPECT_EQ(readText(c.text, file), c.result);
    // These two have empty point lists in the table, so only their result is checked here; the
    // count for justEnough is checked after the loop.
    if (c.text == justEnough || c.text == tooMany)
      continue;
    EXPECT_EQ(pointsOf(file), c.points);
    EXPECT_EQ(file.hasDate, c.date != nullptr);
    EXPECT_EQ(std::string(file.date.text()), c.date ? c.date : "");
    EXPECT_EQ(file.hasDiscSerialNo, c.disc != nullptr);
    EXPECT_EQ(std::string(file.discSerialNo.text()), c.disc ? c.disc : "");
  }
  Csv::import_t file;
  EXPECT_EQ(readText(justEnough, file), Csv::READ_OK);
  EXPECT_EQ(file.points.size(), size_t(TavaConfig::MAX_COUNT));
}

TEST(CalibrationCsvFiles, WriteAndReadThroughTheFileSystem) {
  // The process id keeps test processes running at the same time out of each other's files.
  const std::filesystem::path dir = std::filesystem::temp_directory_path() / ("tqcsv-" + std::to_string(getpid()));
  std::filesystem::create_directories(dir);
  const TavaConfig c = probeRig::config();
  const std::string path = (dir / "probe.csv").string();
  ASSERT_EQ(Csv::write(path.c_str(), c.probe(0)), Csv::WRITE_OK);
  std::ifstream in(path, std::ios::binary);
  const std::string onDisk((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  EXPECT_EQ(onDisk, textOf(c.probe(0)));
  Csv::import_t file;
  EXPECT_EQ(Csv::read(path.c_str(), file), Csv::READ_OK);
  EXPECT_EQ(file.points.size(), 3u);

  EXPECT_EQ(Csv::write((dir / "missing" / "x.csv").string().c_str(), c.probe(0)), Csv::WRITE_NOT_CREATED);
  EXPECT_EQ(Csv::read((dir / "missing.csv").string().c_str(), file), Csv::READ_NOT_OPENED);
  // The device /dev/full opens for writing but fails writes as a full disk would, which separates
  // WRITE_FAILED from WRITE_NOT_CREATED; where it does not exist, the step is left out.
  if (std::filesystem::exists("/dev/full")) {
    EXPECT_EQ(Csv::write("/dev/full", c.probe(0)), Csv::WRITE_FAILED);
  }
  std::filesystem::remove_all(dir);
}

}  // namespace
