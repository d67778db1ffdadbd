// Real X input for the flows of the operator program that go through
// menus, grabs and keyboard focus: each step's shell command (mostly
// xdotool's) runs from a timer of FLTK's loop once its condition holds, so
// that the steps go on inside the loop a menu turns while it is up.
// Include it after TQcontrolTestSupport.h.
#pragma once

#include <FL/Fl.H>

#include <chrono>
#include <cstdlib>
#include <functional>
#include <string>
#include <utility>
#include <vector>

class XInputSteps {
 public:
  using command_t = std::function<std::string()>;
  // One thing the operator does: once `ready` holds (the program has
  // served what came before; none: at once), the shell command made by
  // `command` runs.
  struct step_t {
    std::function<bool()> ready;
    command_t command;
  };
  // Turns the program's loop until its argument holds or the seconds pass.
  using wait_t = std::function<bool(const std::function<bool()>&, double)>;

  // Runs the steps, turning the loop with waitFor. False when a step's
  // condition did not come about within a generous bound; a menu left up
  // then gets Escape, so that its own loop lets the test go on.
  bool drive(std::vector<step_t> steps, const wait_t& waitFor) {
    _steps = std::move(steps);
    _next = 0;
    _stuck = false;
    _since = std::chrono::steady_clock::now();
    Fl::add_timeout(0.01, _poll, this);
    const bool done = waitFor([this] { return _next == _steps.size() || _stuck; }, 120) && !_stuck;
    Fl::remove_timeout(_poll, this);
    if (!done)
      ADD_FAILURE() << "stuck before step " << _next;
    return done;
  }

 private:
  static void _poll(void* data) {
    XInputSteps* me = static_cast<XInputSteps*>(data);
    if (me->_next < me->_steps.size() && !me->_stuck) {
      step_t& step = me->_steps[me->_next];
      if (!step.ready || step.ready()) {
        const std::string command = step.command();
        EXPECT_EQ(std::system(command.c_str()), 0) << command;
        ++me->_next;
        me->_since = std::chrono::steady_clock::now();
      } else if (std::chrono::steady_clock::now() - me->_since > std::chrono::seconds(60)) {
        me->_stuck = true;
        if (Fl::grab()) {
          EXPECT_EQ(std::system("xdotool key Escape"), 0);
        }
      }
    }
    Fl::repeat_timeout(0.01, _poll, data);
  }

  std::vector<step_t> _steps;
  size_t _next = 0;
  bool _stuck = false;
  std::chrono::steady_clock::time_point _since;
};
