/*
 * Checks icons derived from RGBA or grey-alpha images, either flattened onto a colour or made
 * fainter through their alpha, and how widgets, menu items and windows use them. The derived
 * images are compared byte by byte, then looked up again as the expected pictures in the menu
 * tests. Tests that render or ask the X server need a display; the others work on memory alone.
 */
#include "GuiTest.h"

#include "Fl_IconUtilities.h"
#include "Fl_IconWindow.h"

#include <FL/Fl.H>
#include <FL/Fl_Box.H>
#include <FL/Fl_Double_Window.H>
#include <FL/Fl_Multi_Label.H>
#include <FL/Fl_Pixmap.H>
#include <FL/x.H>
#include <vector>

namespace {

using GuiTest::rgbOf;

// A 2 x 2 RGBA image whose lines carry 3 bytes of padding (FLTK's ld() is
// the whole line length), so a reader that ignores it sees the wrong pixels.
struct PaddedImage {
  // Two pixels of 4 bytes plus 3 of padding make 11 bytes a line.
  static constexpr int ld = 2 * 4 + 3;
  std::vector<uchar> bytes = {200, 100, 50, 255, 10,  20,  30,  0,  9, 9, 9,  // line 0 + padding
                              0,   0,   0,  128, 255, 255, 255, 51, 9, 9, 9};
  // The image refers to the vector's memory without copying it, so bytes must be declared first
  // and live as long as the image.
  Fl_RGB_Image image{bytes.data(), 2, 2, 4, ld};
};

const uchar* pixels(Fl_Image* img) { return reinterpret_cast<const uchar*>(img->data()[0]); }

TEST(DerivedIcons, FlattenedOntoAColourAtAnOpacity) {
  PaddedImage source;
  Fl_IconUtilities icons;
  Fl_Image* flat = icons.icon(&source.image, FL_WHITE, 0.5);
  ASSERT_NE(flat, &source.image);
  ASSERT_EQ(flat->d(), 3);
  // Each component: (white x (25500 - a x 50) + c x a x 50) / 25500, truncated.
  const std::vector<uchar> expected = {227, 177, 152, 255, 255, 255,   // opaque half-way to white; transparent: white
                                       191, 191, 191, 255, 255, 255};  // black at a 128; white at a 51
  // For the first byte, a is 255 and a x 50 is 12750, so (255 x 12750 + 200 x 12750) / 25500 =
  // 227.5, cut to 227. The result has no line padding, so its 4 pixels fill exactly 12 bytes.
  EXPECT_EQ(std::vector<uchar>(pixels(flat), pixels(flat) + 12), expected);

  // At full opacity an opaque pixel keeps its colour, whatever the background.
  Fl_Image* full = icons.icon(&source.image, FL_BLACK, 1.0);
  EXPECT_EQ(std::vector<uchar>(pixels(full), pixels(full) + 3), (std::vector<uchar>{200, 100, 50}));
}

TEST(DerivedIcons, TranslucentKeepsColoursAndScalesAlpha) {
  PaddedImage source;
  Fl_IconUtilities icons;
  Fl_Image* faded = icons.icon(&source.image, 0.33);
  ASSERT_EQ(faded->d(), 4);
  // Alpha is scaled and truncated: 255 x 0.33 = 84.15 gives 84, 128 gives 42 and 51 gives 16. The
  // colour bytes stay, even under zero alpha.
  EXPECT_EQ(std::vector<uchar>(pixels(faded), pixels(faded) + 16),
            (std::vector<uchar>{200, 100, 50, 84, 10, 20, 30, 0, 0, 0, 0, 42, 255, 255, 255, 16}));
}

TEST(DerivedIcons, GreyWithAlphaFlattensToGrey) {
  std::vector<uchar> bytes = {100, 255, 0, 0};
  Fl_RGB_Image grey(bytes.data(), 2, 1, 2);
  Fl_IconUtilities icons;
  // The second pixel is black but fully transparent, so only the white background shows.
  Fl_Image* flat = icons.icon(&grey, FL_WHITE, 1.0);
  EXPECT_EQ(std::vector<uchar>(pixels(flat), pixels(flat) + 6), (std::vector<uchar>{100, 100, 100, 255, 255, 255}));
}

TEST(DerivedIcons, CachedPerImageOpacityAndColour) {
  PaddedImage source;
  Fl_IconUtilities icons;
  Fl_Image* a = icons.icon(&source.image, FL_WHITE, 0.5);
  // Equal pointers mean that the cached image was reused. The opacity, the colour and whether a
  // colour was given at all each lead to a separate image.
  EXPECT_EQ(icons.icon(&source.image, FL_WHITE, 0.5), a);
  EXPECT_NE(icons.icon(&source.image, FL_RED, 0.5), a);
  EXPECT_NE(icons.icon(&source.image, FL_WHITE, 0.6), a);
  EXPECT_NE(icons.icon(&source.image, 0.5), a);
  EXPECT_EQ(icons.icon(&source.image, 0.5), icons.icon(&source.image, 0.5));
}

TEST(DerivedIcons, ImagesThatCannotBeDerivedComeBackUnchanged) {
  PaddedImage source;
  std::vector<uchar> rgb(12, 7);
  Fl_RGB_Image threeBytes(rgb.data(), 2, 2, 3);
  static const char* const xpm[] = {"2 1 1 1", ". c #ff0000", ".."};
  Fl_Pixmap pixmap(xpm);
  Fl_IconUtilities icons;
  // Opacity is taken in whole percent, so 0.004 becomes 0. Callers may get their own image back
  // and cannot assume that the result is a new one.
  EXPECT_EQ(icons.icon(&source.image, 0.004), &source.image);  // opacity 0
  EXPECT_EQ(icons.icon(&source.image, 1.5), &source.image);    // opacity 150
  EXPECT_EQ(icons.icon(&threeBytes, FL_WHITE, 0.5), &threeBytes);
  EXPECT_EQ(icons.icon(&pixmap, FL_WHITE, 0.5), &pixmap);
  EXPECT_EQ(icons.icon(static_cast<Fl_Image*>(nullptr), 0.5), nullptr);
}

// A solid 20 x 20 RGBA image drawn by a box, active and inactive.
TEST(WidgetIcons, ActiveAndInactiveImagesByPixel) {
  GUI_TEST_NEEDS_DISPLAY();
  std::vector<uchar> bytes;
  for (int i = 0; i < 20 * 20; ++i)
    bytes.insert(bytes.end(), {200, 100, 50, 255});
  Fl_RGB_Image solid(bytes.data(), 20, 20, 4);
  Fl_Window window(40, 40);
  // The window is still the current group, so it adopts the box and deletes it later. The box
  // covers 10 to 29 both ways, which puts the sampled point (20, 20) well inside.
  Fl_Box* box = new Fl_Box(10, 10, 20, 20);
  box->image(&solid);
  window.end();
  Fl_IconUtilities icons;
  // The box's own image is the source here. The inactive colour expected below is the same
  // half-way blend with white as in the flattening test.
  icons.icon(box, FL_WHITE, 0.5);
  window.show();
  EXPECT_EQ(GuiTest::render(&window).at(20, 20), fl_rgb_color(200, 100, 50));
  box->deactivate();
  EXPECT_EQ(GuiTest::render(&window).at(20, 20), fl_rgb_color(227, 177, 152));

  icons.icon(box, &solid, 0.5);  // source image, translucent when inactive
  EXPECT_EQ(box->image(), &solid);
  EXPECT_EQ(box->deimage()->d(), 4);
}

TEST(MenuItemIcons, ImageAndTextLabelSwitchesToTheFadedImage) {
  PaddedImage source;
  Fl_IconUtilities icons;
  Fl_Menu_Item item{nullptr, 0, nullptr, nullptr, 0, 0, 0, 0, 0};
  source.image.label(&item);  // what a layout does: the item shows its image
  icons.icon(&item, " Open", 0.33);
  ASSERT_EQ(item.labeltype(), _FL_MULTI_LABEL);
  // With this label type, FLTK stores a pointer to an Fl_Multi_Label where the text pointer
  // normally goes, hence the casts.
  auto shown = [&] { return reinterpret_cast<const Fl_Multi_Label*>(item.label()); };
  const Fl_Multi_Label* normal = shown();
  EXPECT_EQ(reinterpret_cast<const Fl_Image*>(normal->labela), icons.icon(&source.image, FL_BACKGROUND_COLOR, 1.0));
  EXPECT_STREQ(normal->labelb, " Open");

  icons.setActive(&item, false);
  EXPECT_TRUE(item.flags & FL_MENU_INACTIVE);
  EXPECT_EQ(reinterpret_cast<const Fl_Image*>(shown()->labela), icons.icon(&source.image, FL_BACKGROUND_COLOR, 0.33));
  // Switching back must restore the very same label object, not an equal copy.
  icons.setActive(&item, true);
  EXPECT_EQ(shown(), normal);

  Fl_Menu_Item other{nullptr, 0, nullptr, nullptr, FL_MENU_INACTIVE, 0, 0, 0, 0};
  icons.icon(&other, &source.image, " Open", 0.33);  // the same label, inactive from the start
  EXPECT_NE(reinterpret_cast<const Fl_Multi_Label*>(other.label()), normal);
  // The same image, text and opacity share one pair of labels, so activating this item shows the
  // label that the first item uses.
  icons.setActive(&other, true);
  EXPECT_EQ(reinterpret_cast<const Fl_Multi_Label*>(other.label()), normal);
}

TEST(MenuItemIcons, ItemsWithoutAnImageAreLeftAlone) {
  Fl_IconUtilities icons;
  Fl_Menu_Item text{"Open", 0, nullptr, nullptr, 0, 0, 0, 0, 0};
  icons.icon(&text, " Open", 0.33);
  EXPECT_STREQ(text.label(), "Open");
  // The type promises an image but the pointer is null, so icon() must check the pointer as well
  // as the type.
  Fl_Menu_Item empty{nullptr, 0, nullptr, nullptr, 0, _FL_IMAGE_LABEL, 0, 0, 0};
  icons.icon(&empty, " Open");
  icons.icon(&empty, " Open", 0.33);
  EXPECT_EQ(empty.label(), nullptr);
  // A null image given outright: the item keeps its text label.
  icons.icon(&text, nullptr, " Open", 0.33);
  icons.icon(&text, nullptr, " Open");
  EXPECT_STREQ(text.label(), "Open");
  EXPECT_EQ(text.labeltype(), FL_NORMAL_LABEL);
}

// A 4 x 4 two-colour icon.
const char* const testIcon[] = {"4 4 2 1", ". c #2040a0", "# c None", "..##", "..##", "##..", "##.."};
const char* const otherIcon[] = {"4 4 1 1", ". c #a04020", "....", "....", "....", "...."};

// Returns the pixmap set in the window's X hints, or 0 if there are no hints or no icon. XFree
// releases only the client's copy of the hints; the pixmap is a server-side id and stays usable.
Pixmap iconPixmap(Fl_Window& w) {
  XWMHints* hints = XGetWMHints(fl_display, fl_xid(&w));
  if (!hints)
    return 0;
  // icon_pixmap has a meaning only when its flag bit is set.
  Pixmap pixmap = (hints->flags & IconPixmapHint) ? hints->icon_pixmap : 0;
  XFree(hints);
  return pixmap;
}

TEST(WindowIcons, SetWhenShownAndMadeOncePerData) {
  GUI_TEST_NEEDS_DISPLAY();
  Fl_IconWindow<Fl_Double_Window> window(60, 40, "icon");
  window.end();
  window.icon(testIcon);
  window.show();
  Pixmap first = iconPixmap(window);
  EXPECT_NE(first, 0u);
  // Showing the window again with the same data must keep the pixmap instead of making another.
  window.show();
  EXPECT_EQ(iconPixmap(window), first);
  window.icon(otherIcon);
  // The window is already on screen, so the new data is applied through an explicit showIcon().
  window.showIcon();
  EXPECT_NE(iconPixmap(window), 0u);
  EXPECT_NE(iconPixmap(window), first);
  window.hide();
}

}  // namespace
