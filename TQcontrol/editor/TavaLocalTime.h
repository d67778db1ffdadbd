#pragma once

#include "UtilString.h"
#include "UtilTime64.h"

// A time stamp as the operator reads it: the local time of the moment it
// names, with the zone offset in force then (a summer time stays a summer
// time when shown in winter), in the form 2012-Mar-05 14:03:07.
struct TavaLocalTime {
  static UtilString text(UtilTime64 t, unsigned decimals = 0) {
    return t.format(-UtilTime64::systemTimeZone(t), decimals);
  }
};
