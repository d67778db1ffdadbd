#pragma once

#include "Fl_IconUtilities.h"
#include "Fl_PlotCurveDataXY.h"
#include "Fl_PlotXY.h"
#include "TavaConfig.h"

#include <FL/Fl_Group.H>

// The model side of the stages page: the configuration it edits (not
// owned; it must outlive the page), the selected stage, and the preview
// plot that draws every stage to scale and marks where the wired probes
// of the selected stage sit. User-interface thread only.
class tavaConfigEditStages : public Fl_Group, public Fl_IconUtilities {
 public:
  // Millimetres per unit of the clearance menus ("mm", "mils", "in") and
  // of the diameter menu ("mm", "in").
  static constexpr double CLEARANCE_SCALE[3] = {1.0, 0.0254, 25.4};
  static constexpr double DIAMETER_SCALE[2] = {1.0, 25.4};
  static constexpr const char* DIAMETER_NAME[2] = {"mm", "in"};
  static constexpr double PI = 3.141592653589793;

  class stageplot_t : public Fl_PlotXY {
   public:
    // One stage drawn as a circle; the selected one with its probes.
    class curve_t : public Fl_PlotCurveDataXY {
     public:
      const TavaConfig::stage_t* stage = nullptr;  // null: not in use
      bool selected = false;
      void draw() override;
    };

    stageplot_t(int x, int y, int w, int h, const char* label = nullptr);
    // Draws every stage of cfg (kept until the next call), selected last;
    // dscale is millimetres per diameter unit, dunit its name.
    void show(const TavaConfig& cfg, const TavaConfig::stage_t& selected, double dscale, const char* dunit);

    double maxDiameter = 0;    // mm
    double diameterScale = 1;  // diameter units per millimetre
    const TavaConfig* config = nullptr;
  };

  // Where a probe's name goes beside its tick: the baseline point for a
  // text of w × h pixels with descent d, for a tick from the outer end
  // (x1, y1) to the inner end (x2, y2).
  static void labelPosition(int x1, int y1, int x2, int y2, int w, int h, int d, int& x, int& y);

  tavaConfigEditStages(int x, int y, int w, int h, const char* label = nullptr) : Fl_Group(x, y, w, h, label) {}

 protected:
  TavaConfig* _cfg = nullptr;
  const TavaConfig::stage_t* _stage = nullptr;  // re-taken at every refresh
};
