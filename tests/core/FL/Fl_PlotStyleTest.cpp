/*
 * Checks the colours, dashes, line widths and fonts of plot styles and the manager that holds
 * them. The scheme table is the reference: expectScheme compares a filled Fl_ColorStyle with one
 * row, part by part through expectLine, whether the style came from a manager preset, a scheme
 * number or a key text. Other tests cover style tables, curve styles beyond the stored count, font
 * numbers, and saving styles to text and loading them back. Messages that a test expects are
 * captured around the call that prints them.
 */
#include "GuiTest.h"

#include "Fl_StyleManager.h"

#include <FL/Fl.H>
#include <FL/fl_draw.H>
#include <string>

namespace {

using testing::internal::CaptureStderr;
using testing::internal::GetCapturedStderr;

// All bits set means an unbroken line. In saved text the same value appears as -1.
constexpr unsigned long solid = ~0ul;

// A part's expected colour and dash as the scheme tables give them.
struct want_t {
  Fl_Color color;  // an FLTK colour number or an RGB value
  unsigned long dash = solid;
};
// The first colour weighs 0.67, so averaging twice with white, as the Light Colors alarm
// background does, leaves about 0.45 of colour 88 (0.67 * 0.67).
Fl_Color avg(Fl_Color a, Fl_Color b) { return fl_color_average(a, b, 0.67f); }
Fl_Color rgb(uchar v) { return fl_rgb_color(v, v, v); }

// The order of parts must match the pointer and name arrays in expectScheme, because they are
// paired by index alone.
struct scheme_case_t {
  const char* preset;  // manager preset name, or null for a scheme no preset uses
  Fl_ColorStyle::PresetSchemes scheme;
  // pagebackground, plotbackground, alarmbackground, plotframe, plotgrid, plotoverlay
  want_t parts[6];
  want_t data[4];
  want_t limit[4];
};

// Row 0 must stay the DEFAULT scheme, since the CUSTOM check compares against it. An entry without
// a second value gets the solid dash from want_t.
const scheme_case_t schemes[] = {
    {"Default [Desktop]",
     Fl_ColorStyle::DEFAULT,
     {{49}, {7}, {88}, {0}, {49}, {72}},
     {{60}, {140}, {136}, {152}},
     {{60}, {140}, {76}, {72}}},
    {"Classic",
     Fl_ColorStyle::CLASSIC,
     {{FL_BLACK}, {FL_BLACK}, {72}, {255}, {136}, {88}},
     {{63}, {223}, {95}, {248}},
     {{63}, {223}, {95}, {88}}},
    {"Light Colors",
     Fl_ColorStyle::PRINT_COLOR,
     {{255}, {255}, {avg(avg(88, 255), 255)}, {FL_BLACK}, {223}, {72}},
     {{60}, {136}, {140}, {152}},
     {{60}, {140}, {76}, {72}}},
    {"Black & White",
     Fl_ColorStyle::PRINT_GRAY,
     {{255}, {255}, {48}, {FL_BLACK}, {rgb(35)}, {rgb(185)}},
     {{FL_BLACK}, {rgb(185)}, {rgb(128)}, {rgb(85)}},
     {{FL_BLACK}, {rgb(185)}, {rgb(128)}, {rgb(85)}}},
    {nullptr,
     Fl_ColorStyle::PRINT_BW,
     {{255}, {255}, {255}, {FL_BLACK}, {FL_BLACK, 0x70707070}, {FL_BLACK}},
     {{FL_BLACK}, {FL_BLACK, 0xff00ff00}, {FL_BLACK, 0xfe38fe38}, {FL_BLACK, 0xfe6cfe6c}},
     {{FL_BLACK}, {FL_BLACK, 0xff00ff00}, {FL_BLACK, 0xfe38fe38}, {FL_BLACK, 0xfe6cfe6c}}},
};

// Fl::get_color turns both colour numbers and RGB values into bytes, so the table can mix the two
// forms. For example, 255 and FL_WHITE both expect 255, 255, 255. Width is fixed at 1 because no
// scheme in the table uses another.
void expectLine(const Fl_LineStyle& line, const want_t& want, const std::string& what) {
  uchar r, g, b;
  Fl::get_color(want.color, r, g, b);
  EXPECT_EQ(line.m_red, r) << what;
  EXPECT_EQ(line.m_green, g) << what;
  EXPECT_EQ(line.m_blue, b) << what;
  EXPECT_EQ(line.m_width, 1) << what;
  EXPECT_EQ(line.m_dash, want.dash) << what;
}

void expectScheme(const Fl_ColorStyle& style, const scheme_case_t& c) {
  const Fl_LineStyle* parts[] = {&style.m_pagebackground, &style.m_plotbackground, &style.m_alarmbackground,
                                 &style.m_plotframe,      &style.m_plotgrid,       &style.m_plotoverlay};
  const char* names[] = {"pagebackground", "plotbackground", "alarmbackground", "plotframe", "plotgrid", "plotoverlay"};
  for (int i = 0; i < 6; ++i)
    expectLine(*parts[i], c.parts[i], std::string(names[i]) + " of scheme " + std::to_string(c.scheme));
  // A failed ASSERT leaves only this helper, before the loop can index past the stored curve
  // styles; the calling test carries on.
  ASSERT_EQ(style.plotdataSize(), 4u);
  ASSERT_EQ(style.plotlimitSize(), 4u);
  for (unsigned i = 0; i < 4; ++i) {
    expectLine(style.m_plotdata[i], c.data[i], "plotdata " + std::to_string(i) + " of " + std::to_string(c.scheme));
    expectLine(style.m_plotlimit[i], c.limit[i], "plotlimit " + std::to_string(i) + " of " + std::to_string(c.scheme));
  }
}

TEST(PlotStyles, PresetsHaveTheirSchemesColoursAndDefaultFonts) {
  Fl_StyleManager manager;
  ASSERT_EQ(manager.count(), 4);
  EXPECT_EQ(manager.selectedIndex, 0);
  for (const scheme_case_t& c : schemes) {
    // PRINT_BW has no preset, so only the test by number and key covers it.
    if (!c.preset)
      continue;
    int at = manager.indexOf(c.preset);
    // indexOf gives -1 for an unknown name and plotStyle(-1) is null, so the test has to stop here
    // before style is dereferenced.
    ASSERT_GE(at, 0) << c.preset;
    const Fl_PlotStyle* style = manager.plotStyle(at);
    EXPECT_TRUE(style->m_readonly);
    expectScheme(style->m_colorStyle, c);
    for (const Fl_PlotStyleFont* font :
         {&style->m_fontStyle.m_title, &style->m_fontStyle.m_axis, &style->m_fontStyle.m_legend}) {
      EXPECT_EQ(font->m_font, FL_HELVETICA);
      EXPECT_EQ(font->m_size, FL_NORMAL_SIZE);
      EXPECT_EQ(font->fontID(), FL_HELVETICA);
    }
  }
  EXPECT_EQ(manager.indexOf("Default [Desktop]"), 0);
  EXPECT_EQ(manager.indexOf("Black & White"), 3);
}

TEST(PlotStyles, EverySchemeByNumberAndByKeyText) {
  // Indexed by the scheme's number, so the texts must stand in the order of the enum values.
  const char* keys[] = {"Fl_ColorStyle::DEFAULT", "Fl_ColorStyle::CLASSIC", "Fl_ColorStyle::PRINT_COLOR",
                        "Fl_ColorStyle::PRINT_GRAY", "Fl_ColorStyle::PRINT_BW"};
  for (const scheme_case_t& c : schemes) {
    Fl_ColorStyle byNumber, byKey;
    byNumber.initialize(c.scheme);
    expectScheme(byNumber, c);
    byKey.initialize(keys[c.scheme]);
    expectScheme(byKey, c);
  }
  Fl_ColorStyle custom;
  // CUSTOM has no colours of its own in the table: it is expected to give the DEFAULT ones.
  custom.initialize(Fl_ColorStyle::CUSTOM);
  expectScheme(custom, schemes[0]);
}

TEST(PlotStyles, UnknownSchemesAreReportedAndChangeNothing) {
  Fl_ColorStyle style;
  style.initialize(Fl_ColorStyle::CLASSIC);
  // Copied before the failing calls, so that the comparison at the end sees the state from before
  // them.
  const std::string before = style.toString().text();
  CaptureStderr();
  style.initialize(7);
  style.initialize("Fl_ColorStyle::NONE");
  const std::string err = GetCapturedStderr();
  EXPECT_NE(err.find("Error: Unknown scheme id (7)"), std::string::npos) << err;
  EXPECT_NE(err.find("Error: Unknown scheme id (Fl_ColorStyle::NONE)"), std::string::npos) << err;
  EXPECT_EQ(style.toString().text(), before);
}

TEST(PlotStyles, TableKeysIndicesAndSkippedEntries) {
  Fl_LineStyle red, green;
  red.initialize(FL_RED, 2, 0xf0f0);
  green.initialize(FL_GREEN, 3, solid);
  // The null pair ends the table. The other entries try an index with blanks around it, a curve
  // key without an index, a key that yields no message checked here, and an index followed by
  // other characters.
  const StyleEntry<Fl_LineStyle*> table[] = {{"plotgrid", &red},      {"plotlimit[ 2 ]", &green},
                                             {"plotdata", &green},    {"pageselection", &green},
                                             {"plotdata[1x9]", &red}, {nullptr, nullptr}};
  Fl_ColorStyle style;
  style.initialize(Fl_ColorStyle::DEFAULT);
  CaptureStderr();
  style.initialize("test", table);
  const std::string err = GetCapturedStderr();
  EXPECT_NE(err.find("Unable to extract index from plotdata\n"), std::string::npos) << err;
  EXPECT_EQ(style.m_plotgrid.color(), GuiTest::rgbOf(FL_RED));
  EXPECT_EQ(style.m_plotgrid.m_width, 2);
  EXPECT_EQ(style.m_plotgrid.m_dash, 0xf0f0u);
  ASSERT_EQ(style.plotlimitSize(), 3u);  // emptied first, then grown to hold entry 2
  // Entries created only to fill the gap are zero, not the DEFAULT scheme's lines of width 1.
  EXPECT_EQ(style.m_plotlimit[0].m_width, 0);
  EXPECT_EQ(style.m_plotlimit[2].color(), GuiTest::rgbOf(FL_GREEN));
  ASSERT_EQ(style.plotdataSize(), 2u);  // "[1x9]" reads as 1
  EXPECT_EQ(style.m_plotdata[1].m_width, 2);
}

TEST(PlotStyles, LineStyleColours) {
  Fl_LineStyle line;
  EXPECT_EQ(line.color(), FL_BLACK);  // all zero: black, not colour 0
  line.color(FL_RED);
  // The colour is kept as red, green and blue bytes, so the number FL_RED comes back as its RGB
  // value.
  EXPECT_EQ(line.color(), fl_rgb_color(255, 0, 0));
  line.color(fl_rgb_color(1, 2, 3));
  EXPECT_EQ(line.m_red + line.m_green + line.m_blue, 6);
}

TEST(PlotStyles, CurveStylesWrapOrGrow) {
  Fl_ColorStyle style;
  style.initialize(Fl_ColorStyle::DEFAULT);
  // Without growing, the index wraps: 5 modulo 4 is 1. Comparing addresses shows that the stored
  // entry itself is returned, not a copy.
  EXPECT_EQ(&style.plotdata(5, false), &style.m_plotdata[1]);
  EXPECT_EQ(style.plotdataSize(), 4u);
  // Growing makes room for index 5, so the size becomes 6 and the skipped entry 4 stays zero.
  style.plotdata(5, true).m_width = 9;
  EXPECT_EQ(style.plotdataSize(), 6u);
  EXPECT_EQ(style.m_plotdata[5].m_width, 9);
  EXPECT_EQ(style.m_plotdata[4].m_width, 0);

  Fl_ColorStyle empty;
  EXPECT_EQ(empty.plotlimit(3, false).m_width, 0);  // nothing to wrap around: one zero style
  EXPECT_EQ(empty.plotlimitSize(), 1u);
}

TEST(PlotStyles, FontNumbersCombineFaceWeightAndSlant) {
  // FLTK adds 1 for bold and 2 for italic to the face's number. Times bold is 9, its face 8, and
  // both styles give 11. Style bits already in the given number do not survive: Courier italic, 6,
  // with both off becomes 4.
  EXPECT_EQ(Fl_PlotStyleFont::createFont(FL_TIMES_BOLD, 1, 1), FL_TIMES_BOLD_ITALIC);
  EXPECT_EQ(Fl_PlotStyleFont::createFont(FL_COURIER_ITALIC, 0, 0), FL_COURIER);
  EXPECT_EQ(Fl_PlotStyleFont::extractFontID(FL_HELVETICA_BOLD_ITALIC), FL_HELVETICA);
  Fl_PlotStyleFont font;
  font.m_font = FL_TIMES;
  font.m_weight = 1;
  EXPECT_EQ(font.fontID(), FL_TIMES_BOLD);
}

TEST(StyleManager, PresetsCannotBeRemovedUserStylesCan) {
  Fl_StyleManager manager;
  EXPECT_EQ(Fl_StyleManager::instance(), &manager);
  auto* mine = new Fl_PlotStyle;
  mine->m_name = "Mine";
  manager.m_plotStyles.append(mine);
  EXPECT_EQ(manager.count(), 5);
  // Removing a preset by name has no effect, so Classic keeps index 1.
  manager.remove("Classic");
  EXPECT_EQ(manager.indexOf("Classic"), 1);
  manager.remove("Mine");
  EXPECT_EQ(manager.count(), 4);
  // Index 4 held the removed style and is now one past the end.
  EXPECT_EQ(manager.plotStyle(4), nullptr);
  EXPECT_EQ(manager.plotStyle(-1), nullptr);
  EXPECT_EQ(manager.plotStyle(5), nullptr);
  EXPECT_EQ(manager.indexOf("Mine"), -1);
}

TEST(StyleManager, UserStylesSaveAndLoadBack) {
  Fl_StyleManager manager;
  auto* mine = new Fl_PlotStyle;
  mine->m_name = "Night";
  mine->m_colorStyle.initialize(Fl_ColorStyle::PRINT_BW);
  mine->m_colorStyle.m_alarmbackground.initialize(fl_rgb_color(1, 2, 3), 4, 5);
  // Six entries instead of the scheme's four, so the round trip also has to carry a changed count.
  mine->m_colorStyle.plotdataSize(6);
  mine->m_fontStyle.m_axis.m_font = FL_COURIER;
  mine->m_fontStyle.m_legend.m_italics = 1;
  manager.m_plotStyles.append(mine);
  UtilString text;
  manager.save(text);
  // rfind with position 0 matches only at the start, so the text begins with the user style and no
  // preset comes before it. The numbers are red, green, blue, width and dash.
  EXPECT_EQ(std::string(text.text()).rfind("plotstyle,Night,colorstyle,pagebackground,line,255,255,255,1,-1,", 0), 0u)
      << text.text();

  Fl_StyleManager other;
  // Loading replaces the user styles already there, so this one must be gone afterwards.
  auto* stale = new Fl_PlotStyle;
  stale->m_name = "Stale";
  other.m_plotStyles.append(stale);
  // A line that is not a plot style must not keep the styles after it from loading.
  UtilString input("garbage line\n");
  input += text;
  UtilScanner in(input);
  testing::internal::CaptureStdout();
  other.load(in);
  const std::string out = testing::internal::GetCapturedStdout();
  EXPECT_NE(out.find("Add plot style: Fl_PlotStyle { name=Night"), std::string::npos) << out;
  EXPECT_EQ(other.indexOf("Stale"), -1);
  int at = other.indexOf("Night");
  ASSERT_GE(at, 0);
  EXPECT_FALSE(other.plotStyle(at)->m_readonly);
  // The text form covers the whole style at once, including the changed fonts and the two added
  // curve entries.
  EXPECT_STREQ(other.plotStyle(at)->toString().text(), mine->toString().text());
}

TEST(StyleManager, UnexpectedWordsAreReported) {
  Fl_PlotStyle style;
  // The text starts at the style's name, without the leading plotstyle word that save writes. Both
  // bad words must be reported from one load, so reading has to continue after bogus and reach the
  // font entry, where x stands in place of a number.
  UtilString text("Odd,colorstyle,plotgrid,line,1,2,3,4,5,bogus,fontstyle,title,font,1,2,x,3");
  UtilScanner in(text);
  CaptureStderr();
  style.load(in);
  const std::string err = GetCapturedStderr();
  EXPECT_NE(err.find("Unknown key (bogus) passed to Fl_PlotStyle::load()"), std::string::npos) << err;
  EXPECT_NE(err.find("Unknown key (x) passed to Fl_PlotStyle::load()"), std::string::npos) << err;
  EXPECT_EQ(style.m_name, "Odd");
  EXPECT_EQ(style.m_colorStyle.m_plotgrid.m_width, 4);
  EXPECT_EQ(style.m_fontStyle.m_title.m_font, FL_HELVETICA);  // the broken entry is left as it was
}

}  // namespace
