/*
 * Derives translucent and flattened icons on demand and keeps them, because widgets and menu items
 * hold bare pointers to them. A request searches the cache by source image and opacity; a miss
 * computes the pixels, wraps them in an FLTK image and appends a heap node, whose address stays
 * put when the list grows. Menu labels are built on the flattened images and are found again later
 * by their address. Window icons take two steps: the XPM data is registered first, and pixmaps are
 * made once the window is shown.
 */
#include "Fl_IconUtilities.h"

#include <FL/Fl.H>
#include <FL/Fl_Multi_Label.H>
#include <FL/x.H>
#include <X11/xpm.h>
#include <cstdint>
#include <string>
#include <vector>

namespace {

// alpha 1 gives 100, 0.33 gives 33; the low 8 bits, so 2.6 wraps to 4.
uint8_t opacityOf(double alpha) { return static_cast<uint8_t>(static_cast<int>(alpha * 100.001)); }

// One derived image with its key: source pointer, opacity and, when blended, the background. The
// key holds no pixels, so a source changed in place still yields the image derived first.
struct imagedata_t {
  uint8_t opacity;
  bool blended;
  Fl_Color blend;
  Fl_Image* image;  // the source, not owned
  std::vector<uchar> data;
  std::unique_ptr<Fl_RGB_Image> icon;  // over data; destroyed first
};

// A menu item's label pointer is the address of label[0] or label[1], and labelb points into text,
// so a node must not move once handed out; the cache holds it by unique_ptr for that.
struct labeldata_t {
  uint8_t opacity;  // 0: no faded label
  Fl_Image* image;  // not owned
  std::string text;
  Fl_Multi_Label label[2];
};

struct windowdata_t {
  Fl_Window* window;
  const char* const* xpmdata[2];  // registered, and the one the pixmaps were made from
  Pixmap icon, mask;
};

// Whether the pixels can be derived: one RGB array with grey-and-alpha or
// RGBA pixels.
bool derivable(const Fl_Image* img, uint8_t opacity) {
  // Depths 1 and 3 carry no alpha, so there is nothing to scale or blend. The upper bound of 100
  // matters to derivePixels(): beyond it an opaque pixel would weigh more than 25500 and the
  // background's weight would turn negative.
  return img && img->count() == 1 && img->data() && img->data()[0] && opacity > 0 && opacity <= 100 && img->w() > 0 &&
         img->h() > 0 && (img->d() == 2 || img->d() == 4);
}

// Pixels of img with alpha scaled by opacity percent, or flattened onto bg.
std::vector<uchar> derivePixels(const Fl_Image* img, bool blended, Fl_Color bg, int opacity) {
  const int d = img->d(), w = img->w(), h = img->h();
  // FLTK's ld() is the whole length of a source line when not 0.
  const int stride = img->ld() ? img->ld() : w * d;
  const uchar* src = reinterpret_cast<const uchar*>(img->data()[0]);
  uchar bgc[3];
  Fl::get_color(bg, bgc[0], bgc[1], bgc[2]);
  std::vector<uchar> out(static_cast<size_t>(w) * h * (blended ? 3 : d));
  uchar* o = out.data();
  for (int y = 0; y < h; ++y) {
    const uchar* p = src + static_cast<size_t>(y) * stride;
    for (int x = 0; x < w; ++x, p += d) {
      const int a = p[d - 1];
      if (!blended) {
        for (int c = 0; c < d - 1; ++c)
          *o++ = p[c];
        *o++ = static_cast<uchar>(a * opacity / 100);
        continue;
      }
      // Weights of the pixel and of the background, 25500 (255 * 100) in sum; shifting by 2 and
      // dividing by 6375 divides by that sum. An opaque value of 100 at 50 percent over 200: e = f
      // = 12750, the weighted sum is 3825000 and the result 150.
      const int e = a * opacity, f = 25500 - e;
      for (int c = 0; c < 3; ++c) {
        const int value = d == 2 ? p[0] : p[c];
        *o++ = static_cast<uchar>(((bgc[c] * f + value * e) >> 2) / 6375);
      }
    }
  }
  return out;
}

}  // namespace

struct Fl_IconUtilities::cache_t {
  // Newest last; look-ups search from the back.
  std::vector<std::unique_ptr<imagedata_t>> images;
  std::vector<std::unique_ptr<labeldata_t>> labels;
  std::vector<windowdata_t> windows;

  windowdata_t* window(const Fl_Window* w) {
    for (windowdata_t& node : windows)
      if (node.window == w)
        return &node;
    return nullptr;
  }
};

Fl_IconUtilities::Fl_IconUtilities() : _iconData(std::make_unique<cache_t>()) {}

Fl_IconUtilities::~Fl_IconUtilities() {
  // Pixmaps live in the X server and have no owning type here; the images and labels go with
  // _iconData afterwards.
  for (windowdata_t& node : _iconData->windows) {
    if (node.icon)
      XFreePixmap(fl_display, node.icon);
    if (node.mask)
      XFreePixmap(fl_display, node.mask);
  }
}

Fl_Image* Fl_IconUtilities::_getIcon(Fl_Image* img, bool blended, Fl_Color bg, double alpha) {
  const uint8_t opacity = opacityOf(alpha);
  for (auto it = _iconData->images.rbegin(); it != _iconData->images.rend(); ++it) {
    imagedata_t& node = **it;
    if (node.image == img && node.opacity == opacity && node.blended == blended && (!blended || node.blend == bg))
      return node.icon.get();
  }
  if (!derivable(img, opacity))
    return img;
  auto node = std::make_unique<imagedata_t>(imagedata_t{opacity, blended, bg, img, {}, nullptr});
  node->data = derivePixels(img, blended, bg, opacity);
  // Fl_RGB_Image keeps the pointer and copies nothing, so data must be complete here and must not
  // be resized from now on.
  node->icon = std::make_unique<Fl_RGB_Image>(node->data.data(), img->w(), img->h(), blended ? 3 : img->d());
  _iconData->images.push_back(std::move(node));
  return _iconData->images.back()->icon.get();
}

Fl_Image* Fl_IconUtilities::icon(Fl_Image* img, double alpha) { return _getIcon(img, false, 0, alpha); }

Fl_Image* Fl_IconUtilities::icon(Fl_Image* img, Fl_Color bg, double alpha) { return _getIcon(img, true, bg, alpha); }

void Fl_IconUtilities::icon(Fl_Widget* w, Fl_Image* img, Fl_Color bg) { w->image(icon(img, bg, 1.0)); }

void Fl_IconUtilities::icon(Fl_Widget* w, Fl_Color bg) { icon(w, w->image(), bg); }

void Fl_IconUtilities::icon(Fl_Widget* w, Fl_Image* img, Fl_Color bg, double alpha) {
  w->image(icon(img, bg, 1.0));
  w->deimage(icon(img, bg, alpha));
}

void Fl_IconUtilities::icon(Fl_Widget* w, Fl_Color bg, double alpha) { icon(w, w->image(), bg, alpha); }

void Fl_IconUtilities::icon(Fl_Widget* w, Fl_Image* img, double alpha) {
  w->image(img);
  w->deimage(icon(img, alpha));
}

void Fl_IconUtilities::icon(Fl_Widget* w, double alpha) { icon(w, w->image(), alpha); }

// Without an image the item keeps its label: an image label needs one.
void Fl_IconUtilities::_label(Fl_Menu_Item* m, Fl_Image* img, const char* text, double alpha) {
  if (!img)
    return;
  const uint8_t opacity = alpha == 0 ? 0 : opacityOf(alpha);
  const std::string content = text ? text : "";
  labeldata_t* found = nullptr;
  for (auto it = _iconData->labels.rbegin(); it != _iconData->labels.rend() && !found; ++it) {
    labeldata_t& node = **it;
    // Opacity 0 accepts any node of this image and text, also one that has a faded label.
    if (node.image == img && node.text == content && (opacity == 0 || node.opacity == opacity))
      found = &node;
  }
  if (!found) {
    auto node = std::make_unique<labeldata_t>();
    node->opacity = opacity;
    node->image = img;
    node->text = content;
    for (int i = 0; i < (opacity ? 2 : 1); ++i) {
      Fl_Multi_Label& label = node->label[i];
      label.labela = reinterpret_cast<const char*>(icon(img, FL_BACKGROUND_COLOR, i ? alpha : 1.0));
      label.labelb = node->text.c_str();
      label.typea = _FL_IMAGE_LABEL;
      label.typeb = FL_NORMAL_LABEL;
    }
    _iconData->labels.push_back(std::move(node));
    found = _iconData->labels.back().get();
  }
  const bool faded = found->opacity && (m->flags & FL_MENU_INACTIVE);
  // Sets the item's label pointer to this Fl_Multi_Label, the address setActive() looks for.
  found->label[faded ? 1 : 0].label(m);
}

void Fl_IconUtilities::icon(Fl_Menu_Item* m, Fl_Image* img, const char* text, double alpha) {
  _label(m, img, text, alpha);
}

void Fl_IconUtilities::icon(Fl_Menu_Item* m, Fl_Image* img, const char* text) { _label(m, img, text, 0.0); }

// An image label keeps its image in the label pointer. Without one there
// is nothing to draw: a null image label would crash FLTK's drawing.
void Fl_IconUtilities::icon(Fl_Menu_Item* m, const char* text) { icon(m, text, 0.0); }

void Fl_IconUtilities::icon(Fl_Menu_Item* m, const char* text, double alpha) {
  // An item already labelled by _label() has the multi-label type, so it is left alone here.
  if (m->labeltype() != _FL_IMAGE_LABEL || !m->label())
    return;
  _label(m, reinterpret_cast<Fl_Image*>(const_cast<char*>(m->label())), text, alpha);
}

void Fl_IconUtilities::setActive(Fl_Menu_Item* m, bool on) {
  Fl_Utilities::setActive(m, on);
  for (const auto& node : _iconData->labels) {
    const char* current = m->label();
    if (current != reinterpret_cast<const char*>(&node->label[0]) &&
        current != reinterpret_cast<const char*>(&node->label[1]))
      continue;
    // label[1] is filled only when opacity is not 0. Items may share a node: the switch changes
    // this item's pointer, not the label.
    node->label[node->opacity && !on ? 1 : 0].label(m);
    return;
  }
}

void Fl_IconUtilities::icon(Fl_Window* w, const char* const* xpm) {
  windowdata_t* node = _iconData->window(w);
  if (!node) {
    _iconData->windows.push_back(windowdata_t{w, {nullptr, nullptr}, 0, 0});
    node = &_iconData->windows.back();
  }
  node->xpmdata[0] = xpm;
}

void Fl_IconUtilities::icon(Fl_Window*, int) {}

void Fl_IconUtilities::showIcon(Fl_Window* w) {
  windowdata_t* node = _iconData->window(w);
  if (!node || !w->shown() || !node->xpmdata[0] || node->xpmdata[0] == node->xpmdata[1])
    return;
  // Makes fl_window this window's X id, which the hint calls below use.
  w->make_current();
  if (node->icon)
    XFreePixmap(fl_display, node->icon);
  if (node->mask)
    XFreePixmap(fl_display, node->mask);
  // Cleared so that the old ids are not freed a second time if no new pixmap is made.
  node->icon = node->mask = 0;
  // Marked as done before the attempt, so data that fails is not parsed again at each show.
  node->xpmdata[1] = node->xpmdata[0];
  XpmCreatePixmapFromData(fl_display, RootWindow(fl_display, fl_screen), const_cast<char**>(node->xpmdata[0]),
                          &node->icon, &node->mask, nullptr);
  XWMHints* hints = XGetWMHints(fl_display, fl_window);
  if (!hints)
    return;
  // Changed within the hints already set, so that the others survive XSetWMHints(), which replaces
  // them all.
  hints->icon_pixmap = node->icon;
  hints->icon_mask = node->mask;
  hints->flags |= IconPixmapHint | IconMaskHint;
  XSetWMHints(fl_display, fl_window, hints);
  XFree(hints);
}
