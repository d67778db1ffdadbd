/*
 * Turns the words of the command line into a TavaExportSettings and keeps the usage text. parse
 * walks argv once: an option that needs a value passes its next word to _value, which checks and
 * stores it, and a word that does not begin with '-' becomes an input. Conditions that span
 * several options are checked after the walk, so the options may come in any order. The first
 * error ends the walk and leaves its text in _message; settings stored up to then stay as they
 * are.
 */
#include "TavaExportCommandLine.h"

#include <cmath>
#include <cstring>

#include "UtilToken.h"

const char* const TavaExportCommandLine::usage[] = {
    "TQxport -- Vantrel data format converter and export utility.",
    " ",
    "This program converts and optionally processes data files recorded",
    "int the Vantrel native binary data format (*.qrx).",
    " ",
    "By default each input file is processed separately into a CSV data",
    "file with the tip clearance information. The options below modify",
    "this behaviour.",
    " ",
    "Usage:",
    " ",
    "  TQexport [options] inputfile1 [inputfile2 ... inputfileN]",
    " ",
    "Option arguments:",
    " ",
    "  -o file",
    "        Generate a single output file instead of one for each input file.",
    "  -f {csv|qrx}",
    "        Format of the generated output file. Effective only together",
    "        with '-o', otherwise the output format is always CSV.",
    "  -i seconds",
    "        Clearance data reporting interval in seconds.",
    "  -d seconds",
    "        Oscilloscope display data reporting interval in seconds.",
    "        Effective only together with '-o' and '-f qrx'.",
    "  -m ",
    "        Merge qrx files from multiple acquisition units by their",
    "        time stamps. Requires an output file given with '-o' and",
    "        implies '-f qrx'.",
    "        No other processing is done in this case.",
    "  -r limit",
    "  -r limit:filter",
    "        Reject invalid DNS curve fits using an exponentially averaged",
    "        mean and sigma of the per-blade DNS values of each sensor.",
    "        A value whose distance from the running mean is within limit",
    "        times sigma is accepted; any other value is flagged as invalid",
    "        with the negative value convention.",
    "        Typical limits are in the 1..4 range.",
    "        The optional filter value is the filter coefficient, that is",
    "        the weight of a new value in the running averages; 0.01 when",
    "        omitted.",
    "        Works only in CSV export mode.",
    "        Mostly useful for excluding invalid DNS peaks from the sensor",
    "        average DNS clearances.",
    "  -h or -?",
    "        This message.",
    nullptr};

namespace {

// The value of "-i" or "-d": a finite number (0 or less reports every
// set); false otherwise.
bool interval(const char* word, double& value) {
  const UtilToken token(word);
  if (!token.isNumeric())
    return false;
  value = token.numericValue(0.0);
  // The number is stored before this test, so a false result can leave a non-finite value in the
  // caller's setting; parse then ends with ERROR.
  return std::isfinite(value);
}

// A finite number filling the whole token.
bool finiteNumber(const UtilToken& token, double& value) {
  if (!token.isNumeric())
    return false;
  value = token.numericValue(0.0);
  return std::isfinite(value);
}

// The value of "-r": "limit" or "limit:filter", nothing after the numbers.
// A missing filter coefficient, or one of 0 or less, is 0.01.
bool threshold(const char* word, double& limit, double& filter) {
  // The first colon splits the word: "3:0.05" has its colon at offset 1, so the limit text is "3"
  // and the rest "0.05". A second colon would stay in the filter text.
  const char* colon = std::strchr(word, ':');
  const UtilToken limitText = colon ? UtilToken(word, index_t(colon - word)) : UtilToken(word);
  if (!finiteNumber(limitText, limit) || limit <= 0)
    return false;
  // Set before the colon is looked at, so "3" and "3:" both end with 0.01.
  filter = 0.01;
  if (!colon || colon[1] == 0)
    return true;
  // Kept apart from filter so that a number of 0 or less leaves the default in place: "3:0"
  // succeeds with 0.01, whereas a filter text that is no number fails the whole option.
  double f;
  if (!finiteNumber(UtilToken(colon + 1), f))
    return false;
  if (f > 0)
    filter = f;
  return true;
}

}  // namespace

// Returns ERROR so that a caller can store the message and leave in one statement.
TavaExportCommandLine::result_t TavaExportCommandLine::_error(const std::string& message) {
  _message = message;
  return ERROR;
}

// Nothing is reset here: inputs are appended to those already in settings, and an option given
// twice keeps its last value.
TavaExportCommandLine::result_t TavaExportCommandLine::parse(int argc, char* const argv[],
                                                             TavaExportSettings& settings) {
  // The options that take the next word as their value, and what is said
  // when there is none.
  static const struct {
    const char* option;
    const char* missing;
  } withValue[] = {{"-o", "Missing output file name after '-o'"},
                   {"-f", "Missing output format after '-f'"},
                   {"-i", "Missing reporting interval after '-i'"},
                   {"-r", "Missing sigma threshold after '-r'"},
                   {"-d", "Missing reporting interval after '-d'"}};
  for (int i = 1; i < argc; ++i) {
    const char* word = argv[i];
    // An option is exactly two characters long, so a value joined to it, as in "-i5", is not split
    // off; such a word ends as an invalid argument.
    const bool option = std::strlen(word) == 2;
    const char* missing = nullptr;
    // A match leaves missing non-null, which also marks the word as one that takes a value.
    for (const auto& o : withValue)
      if (option && std::strcmp(word, o.option) == 0)
        missing = o.missing;
    if (missing) {
      if (i + 1 >= argc)
        return _error(missing);
      // The next word is consumed whatever it looks like: "-o -m" names the output "-m" and does
      // not turn merging on.
      if (_value(word, argv[++i], settings) == ERROR)
        return ERROR;
    } else if (option && std::strcmp(word, "-m") == 0) {
      settings.merge = true;
    } else if (option && (std::strcmp(word, "-h") == 0 || std::strcmp(word, "-?") == 0)) {
      // Leaves at once, so the words after it are not checked: "-h -f xml" shows the usage, while
      // "-f xml -h" is an error.
      return USAGE;
    } else if (word[0] == 0 || word[0] == '-') {
      // An empty word and a lone "-" are refused too, so neither can become an input name.
      return _error("Invalid argument (" + std::string(word) + ")");
    } else {
      settings.inputs.push_back(word);
    }
  }
  if (settings.inputs.empty())
    return _error("Missing argument(s)");
  // Merging overrides the format: "-m -o all -f csv" still gives FORMAT_QRX. Without an output,
  // any "-f" gives way to CSV below. With an output and no "-f", the format stays as the caller
  // set it.
  if (settings.merge) {
    if (!settings.output)
      return _error("Merge (-m) option requires an output file");
    settings.oformat = TavaExportSettings::FORMAT_QRX;
  } else if (!settings.output) {
    settings.oformat = TavaExportSettings::FORMAT_CSV;
  }
  return RUN;
}

// Relies on parse passing only options from its withValue table, which differ in their second
// character. A new option needs an entry there and a case here; without the case its value would
// be dropped and RUN returned.
TavaExportCommandLine::result_t TavaExportCommandLine::_value(const char* option, const char* word,
                                                              TavaExportSettings& settings) {
  switch (option[1]) {
    case 'o':
      settings.output = word;
      break;
    case 'f':
      // The comparison is exact, so "CSV" in capitals is refused.
      if (std::strcmp(word, "csv") == 0)
        settings.oformat = TavaExportSettings::FORMAT_CSV;
      else if (std::strcmp(word, "qrx") == 0)
        settings.oformat = TavaExportSettings::FORMAT_QRX;
      else
        return _error("Invalid output format after '-f'");
      break;
    case 'i':
      if (!interval(word, settings.bpsrate))
        return _error("Invalid reporting interval after '-i'");
      break;
    case 'd':
      if (!interval(word, settings.revrate))
        return _error("Invalid reporting interval after '-d'");
      break;
    case 'r':
      if (!threshold(word, settings.limit, settings.filter))
        return _error("Invalid sigma threshold after '-r'");
      break;
  }
  return RUN;
}
