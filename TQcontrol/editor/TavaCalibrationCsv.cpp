#include "TavaCalibrationCsv.h"

#include <charconv>
#include <cmath>
#include <cstdio>
#include <fstream>
#include <istream>

const char TavaCalibrationCsv::fixedBlock[] =
    "Customer:,N/A\n"
    "Customer PO:,N/A\n"
    "Orvo SO:,N/A\n"
    "Displacement,DNS,RMS\n"
    "/ mm,/ V,/ V\n";
static_assert(sizeof(TavaCalibrationCsv::fixedBlock) - 1 == 78);

namespace {

// "%g" in the C locale: a decimal comma would split the field.
void appendNumber(UtilString& out, double value) {
  char buffer[32];
  const auto end = std::to_chars(buffer, buffer + sizeof buffer, value, std::chars_format::general, 6).ptr;
  out += UtilToken(buffer, index_t(end - buffer));
}

bool isBlank(char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\n' || c == '\v' || c == '\f'; }

bool needsQuotes(const UtilToken& text) {
  if (text.isEmpty())
    return false;
  if (isBlank(text[0]) || isBlank(text.last()))
    return true;
  for (index_t i = 0; i < text.len(); ++i)
    if (text[i] == ',' || text[i] == '"' || text[i] == '\r' || text[i] == '\n')
      return true;
  return false;
}

void appendText(UtilString& out, const UtilToken& text) {
  if (!needsQuotes(text)) {
    out += text;
    return;
  }
  out += '"';
  for (index_t i = 0; i < text.len(); ++i) {
    if (text[i] == '"')
      out += '"';
    out += text[i];
  }
  out += '"';
}

void appendLine(UtilString& out, const char* name, const UtilToken& text) {
  out += name;
  out += ',';
  appendText(out, text);
  out += '\n';
}

void appendLine(UtilString& out, const char* name, double value) {
  out += name;
  out += ',';
  appendNumber(out, value);
  out += '\n';
}

// One record of fields: split at commas outside quotes, ended by a line end
// outside quotes or by the end of the input. Unquoted fields lose their
// surrounding white space; a quoted field keeps its text exactly (doubled
// quotes read as one), white space around the quotes is dropped. Fields
// past the tenth are read and dropped. False at the end of the input.
constexpr size_t maxFields = 10;

bool readRecord(std::istream& in, std::vector<std::string>& fields) {
  fields.clear();
  if (in.peek() == std::char_traits<char>::eof())
    return false;
  std::string field;
  bool quoted = false;    // the field began with a quote
  bool inQuotes = false;  // between its quotes
  auto finish = [&] {
    if (!quoted) {
      const size_t first = field.find_first_not_of(" \t\r\n\v\f");
      const size_t last = field.find_last_not_of(" \t\r\n\v\f");
      field = first == std::string::npos ? std::string() : field.substr(first, last - first + 1);
    }
    if (fields.size() < maxFields)
      fields.push_back(field);
    field.clear();
    quoted = inQuotes = false;
  };
  int c;
  while ((c = in.get()) != std::char_traits<char>::eof()) {
    if (inQuotes) {
      if (c != '"')
        field += char(c);
      else if (in.peek() == '"')
        field += char(in.get());
      else
        inQuotes = false;
    } else if (c == ',' || c == '\n') {
      finish();
      if (c == '\n')
        return true;
    } else if (c == '"' && !quoted && field.find_first_not_of(" \t\r\v\f") == std::string::npos) {
      field.clear();
      quoted = inQuotes = true;
    } else if (!quoted || !isBlank(char(c))) {
      field += char(c);  // after a closing quote only stray characters are kept
    }
  }
  finish();
  return true;
}

// Plain or exponent notation: a sign, digits with at most one point (a
// digit on at least one side of it), then e or E, a sign and digits.
bool isDecimal(const std::string& field) {
  size_t i = field.find_first_not_of("+-") == 1 ? 1 : 0;
  size_t digits = 0;
  bool point = false;
  for (; i < field.size(); ++i) {
    if (field[i] >= '0' && field[i] <= '9')
      ++digits;
    else if (field[i] == '.' && !point)
      point = true;
    else
      break;
  }
  if (digits == 0)
    return false;
  if (i == field.size())
    return true;
  if (field[i] != 'e' && field[i] != 'E')
    return false;
  if (++i < field.size() && (field[i] == '+' || field[i] == '-'))
    ++i;
  return i < field.size() && field.find_first_not_of("0123456789", i) == std::string::npos;
}

enum number_t {
  NOT_A_NUMBER,  // text, such as a heading
  NUMBER,        // a finite number in plain or exponent notation
  BAD_NUMBER,    // read as a number by strtod, but not one this file may hold
};

number_t numberKind(const std::string& field, double& value) {
  const UtilToken token(field.data(), index_t(field.size()));
  if (!token.isNumeric())
    return NOT_A_NUMBER;
  value = token.numericValue(0);
  return isDecimal(field) && std::isfinite(value) ? NUMBER : BAD_NUMBER;
}

UtilString toText(const std::string& field) { return UtilString(UtilToken(field.data(), index_t(field.size()))); }

}  // namespace

UtilString TavaCalibrationCsv::text(const TavaConfig::probe_t& probe) {
  const TavaOscillator& osc = probe.oscillator;
  const bool valid = osc.validCrc();
  UtilString out;
  appendLine(out, "Date", probe.calDate);
  appendLine(out, "Probe SN", valid ? osc.probeSerialNo() : UtilString("N/A"));
  appendLine(out, "Oscillator SN", valid ? osc.oscSerialNo() : UtilString("N/A"));
  appendLine(out, "Extension SN", valid ? osc.extSerialNo() : UtilString("N/A"));
  appendLine(out, "Cal disc", probe.calDiscSerialNo);
  appendLine(out, "Probe type", "N/A");
  appendLine(out, "Frequency (Hz)", osc.frequency());
  appendLine(out, "DNS noise (V)", "N/A");
  appendLine(out, "RMS noise (V)", "N/A");
  out.sprintf("Demod.Gain,%d\n", int(probe.calGain));
  appendLine(out, "Probe Setback", probe.setBack);
  appendLine(out, "Probe Position", probe.radialPosition);
  out += fixedBlock;
  for (index_t i = 0; i < probe.calData.size(); ++i) {
    const calpoint_t& p = probe.calData[i];
    appendNumber(out, p.clearance);
    out += ',';
    appendNumber(out, p.dns);
    out += ',';
    appendNumber(out, p.rms);
    out += '\n';
  }
  return out;
}

TavaCalibrationCsv::writeresult_t TavaCalibrationCsv::write(const char* path, const TavaConfig::probe_t& probe) {
  const UtilString content = text(probe);
  std::FILE* file = std::fopen(path, "w");
  if (!file)
    return WRITE_NOT_CREATED;
  const bool written = std::fwrite(content.text(), 1, content.len(), file) == content.len();
  const bool closed = std::fclose(file) == 0;
  return written && closed ? WRITE_OK : WRITE_FAILED;
}

TavaCalibrationCsv::result_t TavaCalibrationCsv::read(std::istream& in, import_t& result) {
  result = import_t();
  std::vector<std::string> fields;
  while (readRecord(in, fields)) {
    double values[3];
    int numbers = 0, bad = 0;
    for (size_t i = 0; i < 3 && i < fields.size(); ++i) {
      const number_t kind = numberKind(fields[i], values[i]);
      numbers += kind != NOT_A_NUMBER;
      bad += kind == BAD_NUMBER;
    }
    if (numbers == 3 && bad)
      return READ_BAD_NUMBER;
    if (numbers == 3) {
      if (result.points.size() >= TavaConfig::MAX_COUNT)
        return READ_TOO_MANY;
      result.points.push_back({values[0], values[2], values[1]});
    } else if (fields.size() >= 2 && fields[0] == "Date") {
      result.hasDate = true;
      result.date = toText(fields[1]);
    } else if (fields.size() >= 2 && fields[0] == "Cal disc") {
      result.hasDiscSerialNo = true;
      result.discSerialNo = toText(fields[1]);
    }
  }
  if (in.bad())
    return READ_FAILED;
  return result.points.empty() ? READ_NO_POINTS : READ_OK;
}

TavaCalibrationCsv::result_t TavaCalibrationCsv::read(const char* path, import_t& result) {
  std::ifstream in(path, std::ios::binary);
  if (!in)
    return READ_NOT_OPENED;
  return read(in, result);
}
