/*
 * Lays out a frame and a title around whatever widgets the caller adds. The constructor makes the
 * two fixed children and leaves the group open; end(), label() and outside size changes then all
 * go through resize(), which measures the caller's widgets and places frame and title from the
 * margins left over.
 */
#include "Fl_FrameGroup.h"

#include <FL/Fl_Box.H>
#include <FL/Fl_Check_Button.H>
#include <FL/fl_draw.H>
#include <algorithm>
#include <cstdlib>

Fl_FrameGroup::Fl_FrameGroup(int x, int y, int w, int h, const char* label) : Fl_Group(x, y, std::abs(w), std::abs(h)) {
  const int fw = std::abs(w), fh = std::abs(h);
  // Creation order fixes the child indices: resize() and _title() rely on the frame being 0 and
  // the title's group 1.
  new Fl_Box(x, y, fw, fh);
  Fl_Group* titleGroup = new Fl_Group(x, y, fw, fh);
  if (w < 0 || h < 0)
    new Fl_Check_Button(x, y, fw, fh, label);
  else
    new Fl_Box(x, y, fw, fh, label);
  titleGroup->end();
  begin();  // the caller's widgets follow
}

Fl_Widget* Fl_FrameGroup::_title() const { return static_cast<const Fl_Group*>(child(1))->child(0); }

void Fl_FrameGroup::end() {
  Fl_Group::end();
  resize(x(), y(), w(), h());
}

void Fl_FrameGroup::label(const char* text) {
  _title()->label(text);
  resize(x(), y(), w(), h());
}

void Fl_FrameGroup::resize(int x, int y, int w, int h) {
  Fl_Group::resize(x, y, w, h);
  int cx = x + 10, cy = y + 25, cw = w - 20, ch = h - 35;
  if (children() > 2)
    boundingBox(children() - 2, array() + 2, cx, cy, cw, ch);
  // Sets the font that fl_width() measures the title with below.
  fl_font(labelfont(), labelsize());
  const int top = std::max(cy - y, static_cast<int>(labelsize()));
  // Half the widest side or bottom margin. An empty 200 by 100 group at 0,0 has margins of 10, so
  // u is 5 and the frame spans 4 to 196 across.
  const int u = std::max({std::max(0, cx - x), (x + w) - (cx + cw), (y + h) - (cy + ch)}) >> 1;

  Fl_Widget* frame = child(0);
  frame->resize(cx - u - 1, cy - (top >> 1), cw + 2 * u + 2, ch + u + (top >> 1) + 1);
  frame->box(FL_ENGRAVED_FRAME);

  Fl_Group* titleGroup = static_cast<Fl_Group*>(child(1));
  titleGroup->resize(x, y, w, top);
  titleGroup->resizable(nullptr);
  titleGroup->box(FL_NO_BOX);

  Fl_Widget* title = _title();
  title->box(FL_FLAT_BOX);
  title->labelfont(labelfont());
  title->labelsize(labelsize());
  title->color(color());
  title->labelcolor(fl_inactive(labelcolor()));
  title->align(FL_ALIGN_LEFT | FL_ALIGN_INSIDE);
  // Half the widest margin above and below the title, unless that leaves
  // it less than a label's height (one wide side margin would make it
  // negative): then it is centred in the top margin.
  int pad = u;
  if (top - 2 * pad < labelsize())
    pad = std::max(0, (top - labelsize()) >> 1);
  const char* text = title->label();
  title->resize(cx, y + pad, static_cast<int>(fl_width(text && *text ? text : " ") * 1.1), top - 2 * pad);

  titleGroup->init_sizes();
  init_sizes();
}
