// TavaRackControlHost: the calls the rack controller makes into the server
// application, which derives from this class (tests derive small hosts of
// their own, so the controller runs without the rest of the server).
//
// Every hook runs on the event loop's thread, after the controller has
// stored the new state, so the host may read it back from the controller
// (present(), ready(), demodulator(), oscillator(), relay()) and may call
// its request functions from inside a hook.
#pragma once

class TavaRackControlHost {
 public:
  TavaRackControlHost() = default;
  virtual ~TavaRackControlHost() = default;
  TavaRackControlHost(const TavaRackControlHost&) = delete;
  TavaRackControlHost& operator=(const TavaRackControlHost&) = delete;

  // The rack answers again, or fell silent.
  virtual void onPresent() = 0;
  // Amplifier i's presence changed (also on every reset report of it).
  virtual void onPresent(unsigned i) = 0;
  // The controller's readiness changed (also when a set-up starts).
  virtual void onReady() = 0;
  // Amplifier i's reported settings or lock status changed.
  virtual void onDemodulator(unsigned i) = 0;
  // Amplifier i's oscillator image has been read.
  virtual void onOscillator(unsigned i) = 0;
  // Relay i's reported state changed.
  virtual void onRelay(unsigned i) = 0;
  // The serial line failed (read or write error, or the device went away)
  // and the controller has closed: the event loop deletes it after the
  // current pass, so the host drops its pointer here.
  virtual void onRackClosed() = 0;
};
