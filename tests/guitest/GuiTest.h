// What every GUI test of the project uses: an X display (the tests run
// under xvfb-run), widgets drawn into an image to check pixels, mouse
// clicks sent through FLTK's event handling, PNG screenshots of whole
// windows for a person to look at, and scripted answers for the modal
// dialogs and file choosers, so that no test waits on a window.
// Include it first: X11's macros (None, Bool) break GoogleTest's headers
// when they come before them.
#pragma once

#include <gtest/gtest.h>

#include "Fl_Dialogs.h"

#include <FL/Enumerations.H>
#include <FL/Fl_Widget.H>
#include <FL/Fl_Window.H>
#include <deque>
#include <optional>
#include <string>
#include <vector>

namespace GuiTest {

// Opens the display once; false when there is none (no DISPLAY).
bool haveDisplay();
// In a test body: skips the test when there is no display.
#define GUI_TEST_NEEDS_DISPLAY()                                           \
  do {                                                                     \
    if (!GuiTest::haveDisplay())                                           \
      GTEST_SKIP() << "no X display: run the GUI tests under xvfb-run -a"; \
  } while (0)

// Turns FLTK's loop until X has mapped and exposed the shown window (at
// most `seconds`), raising it over other tests' windows, then draws it:
// until then FLTK draws nothing of it, and what its drawing sets up
// (widgets placed when drawn) is not there yet. Returns whether it was
// exposed in time.
bool waitUntilExposed(Fl_Window* window, double seconds = 30);
// Whether X has shown the window and FLTK may draw it.
bool exposed(Fl_Window* window);

// Red, green and blue bytes of a drawn widget, row by row.
struct image_t {
  int w = 0, h = 0;
  std::vector<unsigned char> rgb;
  // The colour at (x, y) as FLTK's RGB colour value (r << 24 | g << 16 | b << 8).
  Fl_Color at(int x, int y) const;
};

// Draws the widget (a window with all its children) off screen at its own
// size and reads the pixels back. Only what is shown is drawn: show the
// window first.
image_t render(Fl_Widget* widget);
// The RGB colour value FLTK draws for colour c.
Fl_Color rgbOf(Fl_Color c);

// Saves render(window) as a PNG under <build>/screenshots, named after the
// running test ("Suite.Test" plus "-suffix" when one is given, '/' of
// parameterised names as '_'). Returns the file's path.
std::string screenshot(Fl_Window* window, const char* suffix = nullptr);

// A left click (press and release) at (x, y) in the window's coordinates,
// handed to the window by FLTK's dispatch as a real click would be.
void click(Fl_Window* window, int x, int y);
// One event of a mouse button (FL_PUSH, FL_DRAG or FL_RELEASE; the left
// one unless told) at (x, y) in the window's coordinates, dispatched like a
// real one: a drag or a release goes to the widget that took the press.
void mouse(Fl_Window* window, int event, int x, int y, int button = FL_LEFT_MOUSE);

// Answers the dialogs in place of a person while it lives and records what
// they showed. Each dialog takes the next answer of its kind; a dialog
// without one fails the test and is cancelled (choice 0, no text, no file).
class ScriptedDialogs {
 public:
  ScriptedDialogs();
  ~ScriptedDialogs();
  ScriptedDialogs(const ScriptedDialogs&) = delete;
  ScriptedDialogs& operator=(const ScriptedDialogs&) = delete;

  // An answer of kEnter or kEscape shows the toolkit's own dialog and
  // presses that key in it: the answer is what the key gives.
  static constexpr int kEnter = -1, kEscape = -2;
  std::deque<int> choices;
  std::deque<const char*> inputs;  // null: cancelled
  std::deque<std::vector<std::string>> files;
  std::vector<std::string> shown;  // "alert: text", "choice: text", "input: text", "password: text", "choose: title"
  std::vector<std::string> buttons;  // of each choice, "b0|b1|b2" (a missing one empty)
  std::vector<std::optional<std::string>> presets;  // of each file chooser, nullopt when none
  std::vector<Fl_Native_File_Chooser::Type> types;  // of each file chooser

 private:
  Fl_Dialogs::hooks_t _previous;
};

}  // namespace GuiTest
