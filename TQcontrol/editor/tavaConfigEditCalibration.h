#pragma once

#include "Fl_IconUtilities.h"
#include "Fl_PlotCurveDataXY.h"
#include "Fl_PlotXY.h"
#include "TavaConfig.h"
#include "TavaPageChannelBrowser.h"

#include <FL/Fl_Group.H>

class TavaConfigEditCalibration;

// The calibration page of the configuration editor: the calibration table
// of the probe chosen in the probe channel browser on its left, taken from
// the probe's oscillator or entered by hand, plotted, edited point by
// point, imported from and exported to a calibration CSV file.
//
// The configuration is the caller's (the window's working system) and must
// outlive the page's use of it. Every action writes it through its setters
// at once. The page's own clearance unit (mm, mils, in) is not stored in
// the configuration. User-interface thread only.
class tavaConfigEditCalibration : public Fl_Group, public Fl_IconUtilities {
 public:
  // The browser on the left: shows its selected probe in this page.
  using channelbrowser_t = TavaPageChannelBrowser<tavaConfigEditCalibration>;

  // The two response curves of a probe against its clearance.
  class calplot_t : public Fl_PlotXY {
   public:
    calplot_t(int x, int y, int w, int h, const char* label = nullptr);
    // Plots the probe's points (none for null) with the x axis in the unit.
    void show(const TavaConfig::probe_t* probe, int xScale);
    using Fl_PlotXY::show;

    int xScale = 0;
    const TavaConfig::probe_t* probe = nullptr;
    Fl_PlotCurveDataXY* dns;  // owned by the plot
    Fl_PlotCurveDataXY* rms;  // owned by the plot
  };

  // Binds the page (and its browser) to the configuration; nothing else.
  void show(TavaConfig* config);
  // Refreshes the browser (which shows its selected probe here) and shows
  // the page.
  void show() override;
  // Fills the page from the probe; null empties and closes it.
  void _show(const TavaConfig::probe_t* probe);
  // Rewrites line i + 1 of the point list.
  void _show(index_t i);

  // A point's list line: clearance in the unit, RMS and DNS volts.
  static UtilString pointText(const TavaConfig::probe_t::calpoint_t& point, unsigned unit);

 protected:
  tavaConfigEditCalibration(int x, int y, int w, int h, const char* label);

  double _clearanceUnitScale();

  void _doCalMode();
  void _doCalSettings();
  void _doCalPointSelect();
  void _doCalPointEdit();
  void _doCalPointAdd();
  void _doCalPointDelete();
  void _doCalImport();
  void _doCalExport();
  void _doClearanceUnit(int unit);

  TavaConfig* _cfg = nullptr;
  const TavaConfig::probe_t* _probe = nullptr;
  UtilString _lastFile;
  int _pointIndex = -1;

 private:
  TavaConfigEditCalibration* _ui();
  TavaConfig::probe_t::calpoint_t _editedPoint();
};
