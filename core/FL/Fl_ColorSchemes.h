#pragma once

#include "Fl_ColorStyle.h"

// The preset colour scheme tables, made from FLTK's colour map as it is
// when the program starts (later changes of the map do not reach them).
// Each holds 17 entries and the null key.
namespace Fl_ColorSchemes {

constexpr int entries = 17;
const StyleEntry<Fl_LineStyle*>* table(Fl_ColorStyle::PresetSchemes scheme);

}  // namespace Fl_ColorSchemes
