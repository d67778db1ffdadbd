// For Fl_X's wait_for_expose (FLTK draws a window only once X has exposed
// it), before any FLTK header.
#define FL_INTERNALS
#include "GuiTest.h"

#include <FL/Fl.H>
#include <FL/Fl_Image_Surface.H>
#include <FL/x.H>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <png.h>
#include <thread>
#include <chrono>

namespace GuiTest {

namespace {

// A loaded machine may keep a fresh X server from answering at once; FLTK
// itself would end the program on the first refusal.
Display* connect(const char* name) {
  // Up to 50 attempts with a pause of 100 ms after each give the server about five seconds before
  // null is returned.
  for (int attempt = 0; attempt < 50; ++attempt) {
    if (Display* display = XOpenDisplay(name))
      return display;
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
  }
  return nullptr;
}

// Opened before any test runs, so that widgets that reach for the display
// on their own find it open.
const bool displayOpen = [] {
  // An unset or empty DISPLAY gives false without a message; a name that cannot be reached is also
  // reported on stderr.
  const char* name = std::getenv("DISPLAY");
  Display* display = name && *name ? connect(name) : nullptr;
  // FLTK is handed the connection that already succeeded, so it does not try to open one itself.
  if (display)
    fl_open_display(display);
  else if (name && *name)
    std::fprintf(stderr, "cannot open X display %s\n", name);
  return display != nullptr;
}();

}  // namespace

bool haveDisplay() { return displayOpen; }

bool exposed(Fl_Window* window) {
  // A window has its Fl_X record only while shown, so a hidden one counts as not exposed.
  const Fl_X* x = window->shown() ? Fl_X::i(window) : nullptr;
  return x && !x->wait_for_expose;
}

bool waitUntilExposed(Fl_Window* window, double seconds) {
  const auto end = std::chrono::steady_clock::now() + std::chrono::duration<double>(seconds);
  // The tests' windows share one display and mostly its top left corner:
  // one mapped later over this one keeps it from being exposed at all
  // until raised.
  while (window->shown() && !exposed(window) && std::chrono::steady_clock::now() < end) {
    XRaiseWindow(fl_display, fl_xid(window));
    // The expose event arrives through this loop; the short wait also bounds how late a timeout or
    // a hidden window is noticed.
    Fl::wait(0.05);
  }
  Fl::flush();
  return exposed(window);
}

Fl_Color image_t::at(int x, int y) const {
  // Three bytes per pixel, rows without padding: in an image 10 wide, (2, 1) starts at byte (1 *
  // 10 + 2) * 3 = 36. The caller keeps x and y inside the image.
  const unsigned char* p = &rgb[(static_cast<size_t>(y) * w + x) * 3];
  return fl_rgb_color(p[0], p[1], p[2]);
}

// An indexed colour is looked up in FLTK's colour map, so the result can be compared directly with
// image_t::at.
Fl_Color rgbOf(Fl_Color c) {
  uchar r, g, b;
  Fl::get_color(c, r, g, b);
  return fl_rgb_color(r, g, b);
}

image_t render(Fl_Widget* widget) {
  image_t out;
  out.w = widget->w();
  out.h = widget->h();
  Fl_Image_Surface surface(out.w, out.h);
  surface.set_current();
  // A white ground gives pixels the widget leaves unpainted a known colour.
  fl_color(FL_WHITE);
  fl_rectf(0, 0, out.w, out.h);
  surface.draw(widget, 0, 0);
  std::unique_ptr<Fl_RGB_Image> image(surface.image());
  // Later drawing must go to the display again, not to the surface, which ends with this function.
  Fl_Display_Device::display_device()->set_current();
  // A line size of 0 means rows follow each other without padding, so the stride is then width
  // times depth.
  const int d = image->d(), ld = image->ld() ? image->ld() : image->w() * d;
  const auto* src = reinterpret_cast<const unsigned char*>(image->data()[0]);
  out.rgb.resize(static_cast<size_t>(out.w) * out.h * 3);
  // With a depth below 3 the first byte is repeated for red, green and blue; a fourth byte is
  // dropped.
  for (int y = 0; y < out.h; ++y)
    for (int x = 0; x < out.w; ++x)
      for (int c = 0; c < 3; ++c)
        out.rgb[(static_cast<size_t>(y) * out.w + x) * 3 + c] = src[y * ld + x * d + (d < 3 ? 0 : c)];
  return out;
}

namespace {

// Suite "A/Gui", test "Draws/0" and suffix "after" give "A_Gui.Draws_0-after.png". Outside a
// running test the base name is "screenshot".
std::string testFileName(const char* suffix) {
  const testing::TestInfo* info = testing::UnitTest::GetInstance()->current_test_info();
  std::string name = info ? std::string(info->test_suite_name()) + "." + info->name() : "screenshot";
  if (suffix && *suffix)
    name += std::string("-") + suffix;
  for (char& c : name)
    if (c == '/')
      c = '_';
  return name + ".png";
}

bool writePng(const std::string& path, const image_t& image) {
  FILE* file = std::fopen(path.c_str(), "wb");
  if (!file)
    return false;
  png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
  png_infop info = png ? png_create_info_struct(png) : nullptr;
  // libpng reports an error by jumping back to this setjmp, which then returns nonzero: ok becomes
  // false and control goes on to the cleanup below.
  bool ok = png && info && !setjmp(png_jmpbuf(png));
  if (ok) {
    png_init_io(png, file);
    png_set_IHDR(png, info, image.w, image.h, 8, PNG_COLOR_TYPE_RGB, PNG_INTERLACE_NONE, PNG_COMPRESSION_TYPE_DEFAULT,
                 PNG_FILTER_TYPE_DEFAULT);
    png_write_info(png, info);
    for (int y = 0; y < image.h; ++y)
      png_write_row(png, image.rgb.data() + static_cast<size_t>(y) * image.w * 3);
    png_write_end(png, nullptr);
  }
  png_destroy_write_struct(&png, &info);
  // The file is closed first, whatever ok says; buffered bytes that cannot be written may show
  // only here.
  return std::fclose(file) == 0 && ok;
}

}  // namespace

std::string screenshot(Fl_Window* window, const char* suffix) {
  std::filesystem::path folder = std::filesystem::path(TQ_BINARY_DIR) / "screenshots";
  std::filesystem::create_directories(folder);
  std::string path = (folder / testFileName(suffix)).string();
  EXPECT_TRUE(writePng(path, render(window))) << "cannot write " << path;
  return path;
}

void mouse(Fl_Window* window, int event, int x, int y, int button) {
  Fl::e_x = x;
  Fl::e_y = y;
  // FLTK keeps screen coordinates too: (5, 7) in a window at (100, 50) is (105, 57).
  Fl::e_x_root = window->x() + x;
  Fl::e_y_root = window->y() + y;
  Fl::e_keysym = FL_Button + button;
  Fl::e_clicks = 0;
  Fl::e_is_click = event != FL_DRAG;
  Fl::e_state = event == FL_RELEASE ? 0 : FL_BUTTON(button);
  Fl::handle(event, window);
}

void click(Fl_Window* window, int x, int y) {
  mouse(window, FL_PUSH, x, y);
  mouse(window, FL_RELEASE, x, y);
}

namespace {

// The hooks capture nothing and reach their object through this pointer, so only one
// ScriptedDialogs may live at a time.
ScriptedDialogs* active = nullptr;

// Presses the key (FL_Enter or FL_Escape) in the modal dialog once it is
// shown; gives up and closes it after about 30 s.
void pressInDialog(void* key) {
  // Each try is a separate timer call, so the count is kept between calls and reset on every way
  // out that ends the series.
  static int tries = 0;
  Fl_Window* dialog = Fl::modal();
  if (!dialog || !dialog->shown()) {
    Fl::repeat_timeout(0.01, pressInDialog, key);
    return;
  }
  // 3000 tries 0.01 s apart make the 30 s. Hiding the dialog lets its modal loop end instead of
  // blocking the test run.
  if (++tries > 3000) {
    ADD_FAILURE() << "the dialog does not take the key";
    tries = 0;
    dialog->hide();
    return;
  }
  const int keysym = int(reinterpret_cast<intptr_t>(key));
  // Fl::e_text keeps pointing at the text after this function returns, hence static storage.
  static char enter[] = "\r", escape[] = "\033";
  Fl::e_keysym = keysym;
  Fl::e_text = keysym == FL_Enter ? enter : escape;
  Fl::e_length = 1;
  Fl::e_state = 0;
  Fl::handle(FL_KEYBOARD, dialog);
  // A dialog still shown has not acted on the key, so it is sent again.
  if (dialog->shown())
    Fl::repeat_timeout(0.01, pressInDialog, key);
  else
    tries = 0;
}

int toolkitChoice(int answer, const char* text, const char* b0, const char* b1, const char* b2) {
  const intptr_t key = answer == ScriptedDialogs::kEnter ? FL_Enter : FL_Escape;
  // The timer is set before the dialog opens, because the call below returns only once the dialog
  // is answered.
  Fl::add_timeout(0.01, pressInDialog, reinterpret_cast<void*>(key));
  return Fl_Dialogs::toolkit().choice(text, b0, b1, b2);
}

template <class answer_t>
answer_t nextAnswer(std::deque<answer_t>& queue, const std::string& what, answer_t cancelled) {
  // Recorded before the queue is checked, so an unexpected dialog is listed in shown as well.
  active->shown.push_back(what);
  if (queue.empty()) {
    ADD_FAILURE() << "unexpected dialog: " << what;
    return cancelled;
  }
  answer_t answer = queue.front();
  queue.pop_front();
  return answer;
}

}  // namespace

ScriptedDialogs::ScriptedDialogs() {
  active = this;
  _previous = Fl_Dialogs::replace(Fl_Dialogs::hooks_t{
      [](const char* text) { active->shown.push_back(std::string("alert: ") + text); },
      [](const char* text, const char* b0, const char* b1, const char* b2) {
        // Missing labels become empty: "No", "Yes" and null are kept as "No|Yes|".
        active->buttons.push_back(std::string(b0 ? b0 : "") + "|" + (b1 ? b1 : "") + "|" + (b2 ? b2 : ""));
        const int answer = nextAnswer(active->choices, std::string("choice: ") + text, 0);
        // Negative answers are kEnter and kEscape; others are returned as the button number
        // without showing a dialog.
        return answer < 0 ? toolkitChoice(answer, text, b0, b1, b2) : answer;
      },
      [](const char* text, const char*, bool secret) {
        // The template argument is spelled out because nullptr alone would not deduce as const
        // char*.
        return nextAnswer<const char*>(active->inputs, std::string(secret ? "password: " : "input: ") + text, nullptr);
      },
      [](const char* title, const char*, const char* preset, Fl_Native_File_Chooser::Type type) {
        active->presets.push_back(preset ? std::optional<std::string>(preset) : std::nullopt);
        active->types.push_back(type);
        UtilStringList names;
        for (const std::string& name :
             nextAnswer(active->files, std::string("choose: ") + title, std::vector<std::string>{}))
          names.append(UtilString(name.c_str()));
        return names;
      }});
}

ScriptedDialogs::~ScriptedDialogs() {
  // The earlier hooks return before the pointer is cleared, so no scripted hook is installed while
  // it is null.
  Fl_Dialogs::replace(_previous);
  active = nullptr;
}

}  // namespace GuiTest
