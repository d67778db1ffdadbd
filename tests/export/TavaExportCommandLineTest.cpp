// The command line: every message and exit status, the usage text, values
// that look like options, and later options overriding earlier ones.
#include "TavaExportCommandLine.h"

#include <deque>

#include "TavaExportTestSupport.h"

namespace {

using namespace exporttest;

// One refused command line. The words follow the program name, which run() is not given; the
// message leaves out the "TQexport: " prefix and the closing hint, as the test adds both.
struct errorcase_t {
  std::vector<std::string> words;
  const char* message;
};

class CommandLineErrors : public ExportTest, public ::testing::WithParamInterface<errorcase_t> {};

// The output is compared whole, so a second message, a lost newline or text on the wrong stream
// fails the case too.
TEST_P(CommandLineErrors, PrintTheMessageAndEndWithStatusOne) {
  const result_t r = run(GetParam().words);
  EXPECT_EQ(r.status, 1);
  EXPECT_EQ(r.out, "");
  EXPECT_EQ(r.err, std::string("TQexport: ") + GetParam().message + "\nEnter 'TQexport -h' for usage summary\n");
}

// Where a word stands decides the message. In {"-i", "2"} the 2 is taken as the interval, so no
// input file is left; an option as the last word lacks its value, while an empty word after it
// counts as a value, but a bad one. Numbers must fill their whole word ("1x" fails) and be finite,
// and format names are matched by case.
INSTANTIATE_TEST_SUITE_P(
    Table, CommandLineErrors,
    ::testing::Values(errorcase_t{{}, "Missing argument(s)"}, errorcase_t{{"-i", "2"}, "Missing argument(s)"},
                      errorcase_t{{"-x", "a.qrx"}, "Invalid argument (-x)"},
                      errorcase_t{{"a.qrx", ""}, "Invalid argument ()"},
                      errorcase_t{{"-out", "a.qrx"}, "Invalid argument (-out)"},
                      errorcase_t{{"a.qrx", "-o"}, "Missing output file name after '-o'"},
                      errorcase_t{{"a.qrx", "-f"}, "Missing output format after '-f'"},
                      errorcase_t{{"a.qrx", "-i"}, "Missing reporting interval after '-i'"},
                      errorcase_t{{"a.qrx", "-r"}, "Missing sigma threshold after '-r'"},
                      errorcase_t{{"a.qrx", "-d"}, "Missing reporting interval after '-d'"},
                      errorcase_t{{"-f", "xml", "a.qrx"}, "Invalid output format after '-f'"},
                      errorcase_t{{"-f", "CSV", "a.qrx"}, "Invalid output format after '-f'"},
                      errorcase_t{{"-i", "abc", "a.qrx"}, "Invalid reporting interval after '-i'"},
                      errorcase_t{{"-i", "1x", "a.qrx"}, "Invalid reporting interval after '-i'"},
                      errorcase_t{{"-i", "nan", "a.qrx"}, "Invalid reporting interval after '-i'"},
                      errorcase_t{{"-i", "inf", "a.qrx"}, "Invalid reporting interval after '-i'"},
                      errorcase_t{{"-d", "NaN", "a.qrx"}, "Invalid reporting interval after '-d'"},
                      errorcase_t{{"-d", "-inf", "a.qrx"}, "Invalid reporting interval after '-d'"},
                      errorcase_t{{"-d", "", "a.qrx"}, "Invalid reporting interval after '-d'"},
                      errorcase_t{{"-r", "0", "a.qrx"}, "Invalid sigma threshold after '-r'"},
                      errorcase_t{{"-r", "-2", "a.qrx"}, "Invalid sigma threshold after '-r'"},
                      errorcase_t{{"-r", "x", "a.qrx"}, "Invalid sigma threshold after '-r'"},
                      errorcase_t{{"-r", "", "a.qrx"}, "Invalid sigma threshold after '-r'"},
                      errorcase_t{{"-r", "2x", "a.qrx"}, "Invalid sigma threshold after '-r'"},
                      errorcase_t{{"-r", "2:0.05x", "a.qrx"}, "Invalid sigma threshold after '-r'"},
                      errorcase_t{{"-r", "2:abc", "a.qrx"}, "Invalid sigma threshold after '-r'"},
                      errorcase_t{{"-r", "inf", "a.qrx"}, "Invalid sigma threshold after '-r'"},
                      errorcase_t{{"-m", "a.qrx"}, "Merge (-m) option requires an output file"},
                      // An error before "-h" ends the program first.
                      errorcase_t{{"-f", "bad", "-h"}, "Invalid output format after '-f'"},
                      errorcase_t{{"-x", "-?"}, "Invalid argument (-x)"}));

TEST_F(ExportTest, UsageTextHasItsFortySixLines) {
  for (const char* option : {"-h", "-?"}) {
    const result_t r = run({option});
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(r.err, "");
    std::vector<std::string> lines;
    // Only text ended by a newline is counted, so an unfinished last line would make the count
    // fall short.
    for (size_t from = 0, end; (end = r.out.find('\n', from)) != std::string::npos; from = end + 1)
      lines.push_back(r.out.substr(from, end - from));
    // Stops the test here on a wrong count, because the fixed indexes below would read past the
    // end of a shorter list.
    ASSERT_EQ(lines.size(), 46u);
    EXPECT_EQ(lines[0], "TQxport -- Vantrel data format converter and export utility.");
    EXPECT_EQ(lines[3], "int the Vantrel native binary data format (*.qrx).");
    EXPECT_EQ(lines[9], "Usage:");
    EXPECT_EQ(lines[11], "  TQexport [options] inputfile1 [inputfile2 ... inputfileN]");
    EXPECT_EQ(lines[13], "Option arguments:");
    // Indexes count from 0, and each text must equal its whole line, including the blank after
    // "-m".
    const std::vector<std::pair<size_t, std::string>> options = {
        {15, "  -o file"}, {17, "  -f {csv|qrx}"}, {20, "  -i seconds"},      {22, "  -d seconds"},
        {25, "  -m "},     {30, "  -r limit"},     {31, "  -r limit:filter"}, {44, "  -h or -?"}};
    for (const auto& [at, text] : options)
      EXPECT_EQ(lines[at], text);
    EXPECT_EQ(lines[45], "        This message.");
    // The separating lines hold one blank each; a truly empty line would fail.
    for (size_t i : {1, 4, 8, 10, 12, 14})
      EXPECT_EQ(lines[i], " ") << i;
    // Explanation lines are indented by eight blanks.
    for (size_t i = 15; i < 46; ++i)
      EXPECT_TRUE(lines[i].rfind("  -", 0) == 0 || lines[i].rfind("        ", 0) == 0) << i;
  }
}

// Words are taken from left to right, so a bad format after "-h" is never looked at, while the
// table above shows that one before it wins. With "missing.qrx" first, the empty error text shows
// that no input is opened before parsing is over.
TEST_F(ExportTest, HelpActsWhenMetAndIgnoresTheWordsAfterIt) {
  for (const std::vector<std::string>& words :
       std::vector<std::vector<std::string>>{{"-h", "-f", "bad"}, {"missing.qrx", "-h"}, {"-f", "qrx", "-?", "-x"}}) {
    const result_t r = run(words);
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(r.err, "");
    EXPECT_EQ(r.out.substr(0, 8), "TQxport ");
  }
}

TEST_F(ExportTest, OptionValueMayBeginWithADash) {
  // "-x" is the output name here, not an invalid argument.
  const result_t r = run({"-o", "-x", "missing.qrx"});
  EXPECT_EQ(r.status, 1);
  // Reaching the failed open proves that "-x" was used up as the value of "-o"; otherwise the
  // invalid argument message would stand here.
  EXPECT_EQ(r.err,
            "TQexport: Can not open input file 'missing.qrx'\nTQexport: missing.qrx: No such file or directory\n");
}

// Parses the words after the program name. The words stay for the whole
// test program: the settings point into them.
TavaExportCommandLine::result_t parse(const std::vector<std::string>& words, TavaExportSettings& s) {
  // Adding to the end of a deque leaves its elements where they are, so pointers taken in earlier
  // calls stay good.
  static std::deque<std::vector<std::string>> kept;
  // The copy is needed because callers pass a temporary list that is gone once their statement
  // ends.
  kept.push_back(words);
  std::vector<char*> argv{const_cast<char*>("TQexport")};
  // Points into the kept copy, not into the parameter.
  for (std::string& w : kept.back())
    argv.push_back(w.data());
  // The count includes the program name. Unlike the argv of main, this list has no null pointer at
  // its end, so parsing must stop by the count.
  return TavaExportCommandLine().parse(int(argv.size()), argv.data(), s);
}

// A filter part that is absent, empty, zero or negative gives 0.01 and is no error, whereas text
// such as "2:abc" is refused in the error table. A leading blank before the limit is accepted.
TEST(CommandLineSettings, SigmaThresholdAndFilterCoefficient) {
  const struct {
    const char* value;
    double limit, filter;
  } cases[] = {{"2", 2, 0.01},    {"2:0.05", 2, 0.05}, {"2:0", 2, 0.01},    {"2:", 2, 0.01},
               {"2:-1", 2, 0.01}, {" 1.5", 1.5, 0.01}, {"3:1e-3", 3, 0.001}};
  for (const auto& c : cases) {
    // Fresh settings for each case, so that a filter value from the case before can't hide a
    // missing default.
    TavaExportSettings s;
    ASSERT_EQ(parse({"-r", c.value, "a.qrx"}, s), TavaExportCommandLine::RUN) << c.value;
    EXPECT_EQ(s.limit, c.limit) << c.value;
    EXPECT_EQ(s.filter, c.filter) << c.value;
  }
}

// Three parses: repeated options with an output name, a format without an output name, and a
// merge.
TEST(CommandLineSettings, LaterOptionsOverrideAndFormatsFollowOutputAndMerge) {
  TavaExportSettings s;
  ASSERT_EQ(
      parse({"-i", "5", "-i", "0.25", "-d", "1", "-o", "a", "-o", "b", "-f", "csv", "-f", "qrx", "x.qrx", "x.qrx"}, s),
      TavaExportCommandLine::RUN);
  EXPECT_EQ(s.bpsrate, 0.25);
  // "-d" has a field of its own, which the two "-i" options leave alone.
  EXPECT_EQ(s.revrate, 1);
  EXPECT_STREQ(s.output, "b");
  EXPECT_EQ(s.oformat, TavaExportSettings::FORMAT_QRX);
  EXPECT_EQ(s.inputs.size(), 2u);  // a name given twice is processed twice
  EXPECT_FALSE(s.merge);

  TavaExportSettings noOutput;
  ASSERT_EQ(parse({"-f", "qrx", "x.qrx"}, noOutput), TavaExportCommandLine::RUN);
  // Without "-o" the requested qrx gives way to CSV.
  EXPECT_EQ(noOutput.oformat, TavaExportSettings::FORMAT_CSV);

  TavaExportSettings merge;
  ASSERT_EQ(parse({"-m", "-f", "csv", "-o", "m.qrx", "x.qrx"}, merge), TavaExportCommandLine::RUN);
  EXPECT_TRUE(merge.merge);
  // Merging sets the native format even though "-f csv" was given.
  EXPECT_EQ(merge.oformat, TavaExportSettings::FORMAT_QRX);
}

}  // namespace
