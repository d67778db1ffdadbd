#pragma once

#include "Fl_Utilities.h"

#include <FL/Fl_Image.H>
#include <memory>

// Icons derived from images and kept in a cache that this object owns:
// images made translucent or flattened onto a background colour, menu-item
// labels of an image followed by a text (with a faded variant shown while
// the item is inactive), and the window-manager icon of windows from XPM
// data.
//
// Ownership: every derived image and label belongs to this object and is
// freed with it; widgets and menu items only point at them, so the object
// must outlive the widgets and items it gave icons to (pages and windows
// derive from it). Source images and XPM data are the caller's and must
// stay while their icons are in use. User-interface thread only.
//
// Only single-array RGB images of depth 2 (grey and alpha) or 4 (RGBA) are
// derived; any other image, an opacity that rounds to 0 or lies above 1,
// and null come back unchanged. Asking twice for the same image and
// opacity gives the same derived image.
class Fl_IconUtilities : public Fl_Utilities {
 public:
  Fl_IconUtilities();
  Fl_IconUtilities(const Fl_IconUtilities&) = delete;
  Fl_IconUtilities& operator=(const Fl_IconUtilities&) = delete;
  ~Fl_IconUtilities();

  // The image with its alpha scaled by alpha (depth kept), or flattened
  // onto bg at that opacity (depth 3).
  Fl_Image* icon(Fl_Image* img, double alpha);
  Fl_Image* icon(Fl_Image* img, Fl_Color bg, double alpha);

  // The widget's image becomes img (or its current image) flattened onto bg;
  // with alpha its inactive image becomes the same at that opacity.
  void icon(Fl_Widget* w, Fl_Image* img, Fl_Color bg);
  void icon(Fl_Widget* w, Fl_Color bg);
  void icon(Fl_Widget* w, Fl_Image* img, Fl_Color bg, double alpha);
  void icon(Fl_Widget* w, Fl_Color bg, double alpha);
  // The widget's image becomes img (or stays) and its inactive image the
  // image with its alpha scaled by alpha.
  void icon(Fl_Widget* w, Fl_Image* img, double alpha);
  void icon(Fl_Widget* w, double alpha);

  // The item's label becomes img flattened onto the background colour
  // followed by text; with alpha, the image drawn at that opacity while
  // the item is inactive. The forms without img take the image the item
  // shows as its label; they do nothing when it shows none, as the forms
  // with img do for a null img. text is copied.
  void icon(Fl_Menu_Item* m, Fl_Image* img, const char* text, double alpha);
  void icon(Fl_Menu_Item* m, Fl_Image* img, const char* text);
  void icon(Fl_Menu_Item* m, const char* text);
  void icon(Fl_Menu_Item* m, const char* text, double alpha);
  // Fl_Utilities::setActive, and for an item labelled by this object the
  // switch between the normal and the faded label.
  using Fl_Utilities::setActive;
  void setActive(Fl_Menu_Item* m, bool on);

  // Registers XPM data as the window's icon; showIcon() sets it once the
  // window is shown (pixmaps are made again only for other data).
  void icon(Fl_Window* w, const char* const* xpm);
  // A resource icon: only the Windows build has them; nothing here.
  void icon(Fl_Window* w, int id);
  void showIcon(Fl_Window* w);

 private:
  struct cache_t;
  Fl_Image* _getIcon(Fl_Image* img, bool blended, Fl_Color bg, double alpha);
  void _label(Fl_Menu_Item* m, Fl_Image* img, const char* text, double alpha);
  std::unique_ptr<cache_t> _iconData;
};
