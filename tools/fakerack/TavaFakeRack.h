#pragma once

#include <functional>
#include <string>
#include <vector>

#include "IpcLinkText.h"
#include "TavaOscillator.h"
#include "TavaRackProtocol.h"
#include "UtilTime64.h"

// A stand-in rack controller on the leader end of a pseudo-terminal: twelve
// amplifiers (oscillator mode, gain, AC coupling, filter, lock status that
// follows the oscillator after a settling time, a 512-byte image each) and
// twelve relays that follow the server's commands, with its "->" prompts,
// reset and power-on reports, and faults on demand (silence, short images,
// garbage, raw text).
//
// Everything it receives and sends is told to the transcript function, one
// line each (the format the tool prints):
//   < WORD                       a word received ("<" alone: the empty word)
//   > TEXT                       a report line sent (without its line end)
//   > ->                         the prompt
//   > [512 bytes of channel N]   an oscillator image
//   > [B of 512 bytes of channel N, then silence]   a short image
//   > [B bytes]                  raw text or garbage sent on demand
//   ! early: ...                 a word that came before the prompt of the
//                                word before it
//
// Threads: the thread of its event loop only. The loop owns it (a link).
class TavaFakeRack : public IpcLinkText, public TavaRackProtocol {
 public:
  using transcript_t = std::function<void(const std::string& line)>;

  // fd: the leader end (the rack keeps it and closes it). Amplifiers start
  // present with generated images, oscillators on, gain and AC normal,
  // filter 400 kHz; relays open; no settling time.
  TavaFakeRack(int fd, IpcManager* loop, transcript_t transcript);
  ~TavaFakeRack() override;

  // A valid image (CRC sound) with the slot in its serial numbers and a few
  // calibration points.
  static TavaOscillator makeImage(unsigned slot);

  void setPresent(unsigned slot, bool present) { _amps[slot].present = present; }
  void setImage(unsigned slot, const TavaOscillator& image) { _amps[slot].image = image; }
  // The next "data" for slot sends only the first bytes of the image and
  // then nothing, not even the prompt.
  void setShortImage(unsigned slot, int bytes) { _amps[slot].shortImage = bytes; }
  // Seconds from an oscillator switch until its amplifier reports "locked".
  void setSettleTime(double seconds) { _settleSeconds = seconds; }
  // A silent rack hears (and transcribes) words but answers nothing.
  void setSilent(bool silent) { _silent = silent; }
  // The report of a rack that has just restarted: every amplifier's
  // "responds" or "not present" line. now: at once, with a prompt (a rack
  // that restarted on its own); otherwise in front of the next answer (a
  // rack that restarted while a word was under way).
  void powerOn(bool now);
  // A prompt with nothing before it.
  void prompt();
  // Bytes exactly as given.
  void sendRaw(const std::string& bytes);
  // n bytes of noise that hold no prompt.
  void sendGarbage(unsigned n);

  // The model, for tests.
  struct amp_t {
    bool present = true;
    int osc = 1, gain = 1, ac = 1, filter = 2;
    UtilTime64 switched;  // last oscillator switch, on the loop's clock
    TavaOscillator image;
    int shortImage = -1;
  };
  const amp_t& amp(unsigned slot) const { return _amps[slot]; }
  int relay(unsigned i) const { return _relays[i]; }
  int selected() const { return _selected; }  // -1: all
  int period() const { return _period; }
  // Every word received, in order, and how many came before their prompt.
  const std::vector<std::string>& received() const { return _received; }
  unsigned earlyWords() const { return _earlyWords; }
  // The lock status amplifier slot reports now.
  int status(unsigned slot) const;

  int _read(void* buffer, int nbytes) override;
  int _write(const void* buffer, int nbytes) override;
  void _onInput() override;
  void _onInput(const UtilToken& token) override;

 private:
  void _command(const std::string& word);
  void _argument(const std::string& command, const std::string& word);
  void _setting(const std::string& command, const std::string& word);
  void _data();
  void _report(const std::string& line);
  void _resetReport();
  void _answer();
  std::string _settingLine(unsigned slot, parse_t kind, int value) const;
  std::vector<unsigned> _selection() const;

  transcript_t _transcript;
  amp_t _amps[RACK_AMPS];
  int _relays[RACK_RELAYS] = {};
  int _selected = -1;
  int _period = 0;
  double _settleSeconds = 0;
  bool _silent = false;
  bool _powerOnNext = false;
  std::string _pending;  // the command whose argument comes next
  std::string _answerText;
  bool _prompted = true;     // the prompt for the last word has gone out
  bool _firstInRead = true;  // the next word is the first of this read
  std::vector<std::string> _received;
  unsigned _earlyWords = 0;
};
