// TavaPlotVibe: every blade's time of arrival in degrees (tip timing) of
// one probe against time, one line per blade through every sample, valid
// or not (broken where the set has a gap in time), with the rotor speed on
// the right axis. Units do not apply.
#pragma once

#include "TavaPlotTime.h"

class TavaPlotVibe : public TavaPlotTime {
 public:
  explicit TavaPlotVibe(const TavaMonitorData* data);

 protected:
  void _append(index_t i, const TavaMonitorData& probe, const TavaPlotTimeline& line) override;
};
