/*
 * Plays the rack's side of a word-and-prompt dialogue. Each received word is logged, checked for
 * coming too early, and then taken as a command or, when _pending names one, as that command's
 * argument. Handlers append report lines to _answerText, and _answer() sends them together with
 * the prompt; _data() adds the image bytes. The control calls such as powerOn() and sendRaw()
 * write without waiting for a word.
 */
#include "TavaFakeRack.h"

#include <algorithm>
#include <cctype>
#include <cstdlib>
#include <cstring>

#include "IpcManager.h"

namespace {

// Each word here needs a branch in _argument() or a row in the table of _setting(), which uses the
// row it finds without testing for none.
constexpr const char* kWithArgument[] = {"period", "channel", "osc", "gain", "ac", "filter", "status", "close", "open"};

// A whole decimal number within lo..hi.
bool number(const std::string& word, int lo, int hi, int& value) {
  // strtol turns an empty word into 0 without an error, so it is refused here.
  if (word.empty())
    return false;
  char* end = nullptr;
  long v = std::strtol(word.c_str(), &end, 10);
  // *end catches trailing characters, as in "12a"; a value too large for long comes back as
  // LONG_MAX and fails the range test.
  if (*end || v < lo || v > hi)
    return false;
  value = int(v);
  return true;
}

std::string upper(std::string text) {
  for (char& c : text)
    c = char(std::toupper(static_cast<unsigned char>(c)));
  return text;
}

// Writes no terminator: longer text is cut, and the bytes after a shorter one keep their value.
void putText(uint8_t* field, size_t size, const std::string& text) {
  std::memcpy(field, text.data(), std::min(size, text.size()));
}

}  // namespace

TavaFakeRack::TavaFakeRack(int fd, IpcManager* loop, transcript_t transcript)
    : IpcLinkText(fd, loop, SCAN_STRING, "\n"), _transcript(std::move(transcript)) {
  for (unsigned k = 0; k < unsigned(RACK_AMPS); ++k)
    _amps[k].image = makeImage(k);
}

TavaFakeRack::~TavaFakeRack() = default;

TavaOscillator TavaFakeRack::makeImage(unsigned slot) {
  TavaOscillator image;
  std::string n = std::to_string(slot);
  image._freqCode = uint8_t(36 + slot);
  image._version = 1;
  putText(image._probeSerialNo, sizeof image._probeSerialNo, "PRB-" + n);
  putText(image._oscSerialNo, sizeof image._oscSerialNo, "OSC-" + n);
  putText(image._extSerialNo, sizeof image._extSerialNo, "EXT-" + n);
  putText(image._calDiscSerialNo, sizeof image._calDiscSerialNo, "DISC-" + n);
  putText(image._calDate, sizeof image._calDate, "261217");
  putText(image._comments, sizeof image._comments, "stand-in amplifier " + n);
  image._clearanceScale = 4;
  image._rmsScale = 8;
  image._dnsScale = 8;
  image._gain = 1;
  image._numCalPoints = 3;
  // Slot 2, first point: clearance 0x4000 and volts 0x2002, stored high byte first. The low byte
  // of volts is the slot, so volts + 1 cannot carry into the high byte for slots 0 to 11.
  for (unsigned p = 0; p < 3; ++p) {
    unsigned clearance = (p + 1) * 0x4000, volts = (p + 1) * 0x2000 + slot;
    image._calPoints[p] = {{uint8_t(clearance >> 8), uint8_t(clearance)},
                           {uint8_t(volts >> 8), uint8_t(volts)},
                           {uint8_t(volts >> 8), uint8_t(volts + 1)}};
  }
  // Must come after the last field is set, or the checksum would not match the bytes.
  uint16_t crc = TavaOscillator::crc16(image._data + TavaOscillator::CRC_START,
                                       TavaOscillator::IMAGE_SIZE - TavaOscillator::CRC_START);
  image._crc = {uint8_t(crc >> 8), uint8_t(crc)};
  return image;
}

int TavaFakeRack::_read(void* buffer, int nbytes) { return Ipc::read(fd(), buffer, nbytes); }

int TavaFakeRack::_write(const void* buffer, int nbytes) { return Ipc::write(fd(), buffer, nbytes); }

int TavaFakeRack::status(unsigned slot) const {
  const amp_t& a = _amps[slot];
  if (a.osc == 0)
    return TavaDemodulator::STATUS_NO_CARRIER;
  // The clock counts microseconds. With a settling time of 0 the amplifier locks at once.
  double since = double(IpcManager::clock() - a.switched) * 1e-6;
  return since >= _settleSeconds ? TavaDemodulator::STATUS_LOCKED : TavaDemodulator::STATUS_NOT_LOCKED;
}

// Words written before the rack's prompt for the previous word arrive in
// the same read as that word, or while no prompt went out.
void TavaFakeRack::_onInput() {
  _firstInRead = true;
  IpcLinkText::_onInput();
}

void TavaFakeRack::_onInput(const UtilToken& token) {
  std::string word(token.str(), token.len());
  while (!word.empty() && (word.back() == '\n' || word.back() == '\r'))
    word.pop_back();
  _transcript(word.empty() ? "<" : "< " + word);
  _received.push_back(word);
  // A later word of the same read was sent before its sender could see an answer to the previous
  // one, so it is early whatever _prompted says. With "channel\n3\n" in one read, "3" is early
  // although "channel" has been answered by then.
  bool early = _firstInRead ? !_prompted : true;
  _firstInRead = false;
  _prompted = false;
  if (early) {
    ++_earlyWords;
    _transcript("! early: '" + word + "' came before the prompt of the word before it");
  }
  // Leaves _pending and _powerOnNext untouched, so they apply to the first word after the silence
  // ends.
  if (_silent)
    return;
  // Drops what a short image left here; _data() does not clear it in that case.
  _answerText.clear();
  if (_powerOnNext) {
    _powerOnNext = false;
    _resetReport();
  }
  if (!_pending.empty()) {
    std::string command;
    // Emptied before the argument is looked at, so a bad value also ends the command.
    command.swap(_pending);
    _argument(command, word);
  } else {
    _command(word);
    // _command() has reported only the error cases of "data". _data() decides itself whether a
    // prompt follows the image, so the _answer() below is skipped.
    if (word == "data" && _selected >= 0 && _amps[_selected].present) {
      _data();
      return;
    }
  }
  _answer();
}

void TavaFakeRack::_command(const std::string& word) {
  for (const char* c : kWithArgument)
    if (word == c) {
      // The caller still sends a prompt, after which the argument is due.
      _pending = word;
      return;
    }
  if (word.empty() || word == "refresh" || word == "data") {
    if (word == "data" && _selected < 0)
      _report("Error : select one channel");
    else if (word == "data" && !_amps[_selected].present)
      _report("Error : module " + std::to_string(_selected) + " does not respond");
  } else if (word == "reset") {
    _selected = -1;
    _resetReport();
  } else if (word == "set" || word == "clear") {
    std::fill(std::begin(_relays), std::end(_relays), word == "set" ? 1 : 0);
    _report(word == "set" ? "All relays closed" : "All relays opened");
  } else {
    _report("Unknown command: " + word);
  }
}

void TavaFakeRack::_argument(const std::string& command, const std::string& word) {
  int v = 0;
  if (command == "period") {
    if (number(word, 0, 100000, v))
      _period = v;
    else
      _report("Error : bad period " + word);
  } else if (command == "channel") {
    if (word == "all") {
      _selected = -1;
    } else if (number(word, 0, RACK_AMPS - 1, v)) {
      _selected = v;  // an absent amplifier shows only when asked for its image
    } else {
      _report("Error : bad channel " + word);
    }
  } else if (command == "close" || command == "open") {
    if (number(word, 0, RACK_RELAYS - 1, v)) {
      _relays[v] = command == "close" ? 1 : 0;
      _report("Relay " + word + (command == "close" ? " closed" : " opened"));
    } else {
      _report("Error : bad relay " + word);
    }
  } else {
    _setting(command, word);
  }
}

// "osc", "gain", "ac", "filter" with a value or "?", "status" with "?":
// one report line per selected amplifier that is present.
void TavaFakeRack::_setting(const std::string& command, const std::string& word) {
  struct field_t {
    const char* name;
    parse_t kind;
    int amp_t::*member;
    int highest;
  };
  // The null member and the highest of -1 go together: no number fits 0..-1, so "status" takes
  // only "?" and the write below never goes through the null pointer.
  static const field_t fields[] = {{"osc", PARSE_OSC, &amp_t::osc, 2},
                                   {"gain", PARSE_GAIN, &amp_t::gain, 3},
                                   {"ac", PARSE_AC, &amp_t::ac, 1},
                                   {"filter", PARSE_FILTER, &amp_t::filter, 2},
                                   {"status", PARSE_STATUS, nullptr, -1}};
  const field_t* f =
      std::find_if(std::begin(fields), std::end(fields), [&](const field_t& x) { return command == x.name; });
  int v = 0;
  bool ask = word == "?";
  if (!ask && !number(word, 0, f->highest, v)) {
    _report("Error : bad value " + word);
    return;
  }
  for (unsigned k : _selection()) {
    amp_t& a = _amps[k];
    // Only a change restarts the settling time; osc 1 sent to an amplifier already at 1 does not
    // unlock it.
    if (!ask && a.*(f->member) != v) {
      a.*(f->member) = v;
      if (f->kind == PARSE_OSC)
        a.switched = IpcManager::clock();
    }
    _report(_settingLine(k, f->kind, f->member ? a.*(f->member) : status(k)));
  }
}

// Empty when the selected amplifier is absent; a setting is then answered with the prompt alone.
std::vector<unsigned> TavaFakeRack::_selection() const {
  std::vector<unsigned> out;
  for (unsigned k = 0; k < unsigned(RACK_AMPS); ++k)
    if (_amps[k].present && (_selected < 0 || int(k) == _selected))
      out.push_back(k);
  return out;
}

std::string TavaFakeRack::_settingLine(unsigned slot, parse_t kind, int value) const {
  return "Channel " + std::to_string(slot) + " set " + std::to_string(value) + " : " + upper(phrase(kind, value));
}

void TavaFakeRack::_data() {
  amp_t& a = _amps[_selected];
  std::string n = std::to_string(_selected);
  int bytes = a.shortImage >= 0 ? std::min(a.shortImage, int(OSC_DATA_SIZE)) : int(OSC_DATA_SIZE);
  _answerText.append(reinterpret_cast<const char*>(a.image._data), size_t(bytes));
  if (a.shortImage < 0) {
    _transcript("> [512 bytes of channel " + n + "]");
    _answer();
    return;
  }
  // The fault is used up by one image. Writing directly skips _answer(), so _prompted stays false
  // and the next word counts as early unless a prompt is sent on demand first.
  a.shortImage = -1;
  _transcript("> [" + std::to_string(bytes) + " of 512 bytes of channel " + n + ", then silence]");
  write(_answerText.data(), int(_answerText.size()));
}

void TavaFakeRack::_report(const std::string& line) {
  _answerText += line + "\r\n";
  _transcript("> " + line);
}

void TavaFakeRack::_resetReport() {
  for (unsigned k = 0; k < unsigned(RACK_AMPS); ++k)
    _report("Channel " + std::to_string(k) + (_amps[k].present ? " responds" : " not present"));
}

void TavaFakeRack::_answer() {
  _answerText += PROMPT;
  _transcript(std::string("> ") + PROMPT);
  write(_answerText.data(), int(_answerText.size()));
  _answerText.clear();
  _prompted = true;
}

void TavaFakeRack::powerOn(bool now) {
  if (!now) {
    _powerOnNext = true;
    return;
  }
  _selected = -1;
  _answerText.clear();
  _resetReport();
  _answer();
}

void TavaFakeRack::prompt() {
  _answerText.clear();
  _answer();
}

// Leaves _prompted as it is, so a "->" among these bytes does not count as the prompt.
void TavaFakeRack::sendRaw(const std::string& bytes) {
  _transcript("> [" + std::to_string(bytes.size()) + " bytes]");
  write(bytes.data(), int(bytes.size()));
}

void TavaFakeRack::sendGarbage(unsigned n) {
  std::string noise(n, '\0');
  uint32_t x = 0x9E3779B9u;
  for (char& c : noise) {
    // Neither character of the prompt is let through, so no "->" can appear. The fixed start value
    // gives the same bytes for the same n.
    do {
      x = x * 1664525u + 1013904223u;
      c = char(x >> 24);
    } while (c == '-' || c == '>');
  }
  _transcript("> [" + std::to_string(n) + " bytes of garbage]");
  write(noise.data(), int(noise.size()));
}
