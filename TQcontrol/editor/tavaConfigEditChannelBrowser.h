#pragma once

#include "Fl_Utilities.h"
#include "TavaConfig.h"

#include <FL/Fl_Group.H>

class TavaConfigEditChannelBrowser;

// The probe channel browser: the list of the active probes of the
// configuration being edited (one line each: rack slot, A/D input, name),
// one of them selected, and the identity read from the selected probe's
// oscillator. The channels and calibration pages each derive a small class
// from the layout class TavaConfigEditChannelBrowser whose _onProbeSelect()
// shows the selected probe in the page.
//
// Reads the configuration only. The configuration is the caller's and must
// outlive the browser's use of it; probe() points into its arrays and is
// taken again by every show(). User-interface thread only.
class tavaConfigEditChannelBrowser : public Fl_Group, public Fl_Utilities {
 public:
  // The configuration whose active probes are listed; nothing else.
  void show(TavaConfig* config) { _cfg = config; }
  // Refills the list, keeps the selected line (the first when none or
  // when the list got shorter), tells the page and shows the browser.
  void show() override;
  // Rewrites the probe's line, selects it and shows its oscillator
  // identity, without telling the page (null: "N/A" everywhere).
  void show(const TavaConfig::probe_t* probe);
  const TavaConfig::probe_t* probe() const { return _probe; }

  // The list line of an active probe: "rack:slot<TAB>board:input<TAB>name",
  // rack and board counted from 1, slot two digits.
  static UtilString lineText(const TavaConfig::probe_t& probe);

 protected:
  tavaConfigEditChannelBrowser(int x, int y, int w, int h, const char* label);

  // Makes active probe i the selected probe and rewrites its line.
  void _show(index_t i);
  void _doProbeSelect();
  // Called last by _doProbeSelect() with probe() selected (null for none).
  virtual void _onProbeSelect() {}

  TavaConfig* _cfg = nullptr;
  const TavaConfig::probe_t* _probe = nullptr;

 private:
  TavaConfigEditChannelBrowser* _ui();
};
