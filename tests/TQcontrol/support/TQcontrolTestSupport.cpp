/*
 * Gives the operator program's tests a private network, a throwaway HOME, the real window and
 * scripted servers to talk to. AppTest::SetUp isolates the process first and then builds the
 * window, whose loop advances only when a test calls pump or waitFor. Peer hands the window one
 * end of a socket pair, while LocalServer accepts real TCP connections through FLTK's descriptor
 * callbacks, so both run on the test's own thread. Environment variables and the network namespace
 * belong to the whole process, so the code that changes HOME or XAUTHORITY puts it back
 * afterwards.
 */
#include "TQcontrolTestSupport.h"

#include <FL/Fl.H>
#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <sched.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <stdexcept>
#include <utility>

#include "FakeServerSupport.h"

namespace tqcontrol {

namespace {

// The flush forces the buffered text out before the result is taken, so a write the kernel
// refuses, as it may under /proc, returns false just as a failed open does.
bool writeFile(const char* path, const std::string& text) {
  std::ofstream out(path);
  out << text;
  return bool(out.flush());
}

bool enterNamespace() {
  if (getenv("TQ_SANDBOX_INNER"))
    return true;  // the sandbox made it
  if (geteuid() == 0)
    return unshare(CLONE_NEWNET) == 0;
  // An ordinary user: a user namespace that maps the user to itself.
  const std::string uid = std::to_string(geteuid()), gid = std::to_string(getegid());
  // The ids are read before unshare because an unmapped user reads as the overflow id afterwards.
  // The kernel accepts an unprivileged gid_map only once setgroups is denied, so that write comes
  // first. User 1000 writes "1000 1000 1": one id, mapped to itself.
  return unshare(CLONE_NEWUSER | CLONE_NEWNET) == 0 && writeFile("/proc/self/setgroups", "deny") &&
         writeFile("/proc/self/uid_map", uid + " " + uid + " 1") && writeFile("/proc/self/gid_map", gid + " " + gid + " 1");
}

// The order matters: a new namespace starts with loopback down, and the route can be added only to
// a device that is up.
bool makeIsolation() { return enterNamespace() && std::system("ip link set lo up") == 0 && routeBroadcasts(true); }

// A copy of the X authority of this display that any host name may use:
// inside the sandbox the host name, which X's authority entries are keyed
// by, is the sandbox's.
std::string wildcardAuthority() {
  const char* display = getenv("DISPLAY");
  const char* authority = getenv("XAUTHORITY");
  if (!display || !*display || !authority || !*authority)
    return "";
  char path[] = "/tmp/tqcontrolxauthXXXXXX";
  const int fd = mkstemp(path);
  if (fd < 0)
    return "";
  ::close(fd);
  // nlist prints each entry in hex with the address family in the first four digits; ffff is the
  // family that matches any host.
  const std::string cmd = std::string("xauth -f '") + authority + "' nlist '" + display +
                          "' | sed -e 's/^..../ffff/' | xauth -f '" + path + "' nmerge - 2>/dev/null";
  if (std::system(cmd.c_str()) != 0) {
    unlink(path);
    return "";
  }
  // The file stays on disk, and the caller must unlink it.
  return path;
}

// Re-arms itself on each call, so it runs until remove_timeout.
void tick(void*) { Fl::repeat_timeout(0.05, tick); }

}  // namespace

bool routeBroadcasts(bool on) {
  // replace also succeeds when the route already exists, whereas del fails when there is none.
  return std::system(on ? "ip route replace 255.255.255.255/32 dev lo src 127.0.0.1"
                        : "ip route del 255.255.255.255/32 dev lo") == 0;
}

bool isolateNetwork() {
  // The static keeps the first outcome, failure included, so later calls never unshare again.
  static const bool isolated = makeIsolation();
  return isolated;
}

Home::Home() {
  char folder[] = "/tmp/tqcontrolhomeXXXXXX";
  if (mkdtemp(folder))
    _path = folder;
  if (const char* previous = getenv("HOME")) {
    _previous = previous;
    _hadPrevious = true;
  }
  setenv("HOME", _path.c_str(), 1);
}

Home::~Home() {
  if (_hadPrevious)
    setenv("HOME", _previous.c_str(), 1);
  else
    unsetenv("HOME");
  // With an error code, remove_all reports failures without throwing out of the destructor.
  std::error_code ec;
  if (!_path.empty())
    std::filesystem::remove_all(_path, ec);
}

void AppTest::SetUp() {
  GUI_TEST_NEEDS_DISPLAY();
  ASSERT_TRUE(isolateNetwork()) << "no network namespace of its own: run as root or allow user namespaces";
  open();
}

void AppTest::TearDown() { close(); }

void AppTest::open() {
  // Assigning over _app would build the new window before destroying the old one; closing first
  // lets the old exit sequence finish.
  close();
  _app = std::make_unique<Window>(0, 0, 960, 720, "TQcontrol");
  char name[] = "TQcontrol";
  char* argv[] = {name, nullptr};
  _app->start(1, argv);
  ASSERT_TRUE(GuiTest::waitUntilExposed(_app.get())) << "X did not show the window";
  pump();
}

void AppTest::close() { _app.reset(); }

void AppTest::pump() { _app->refresh(); }

bool AppTest::waitFor(const std::function<bool()>& done, double seconds) {
  // The ticks end every wait of the loop soon, so time is checked often.
  Fl::add_timeout(0.05, tick);
  // The clock counts microseconds: 30 seconds add 30000000. A condition that already holds returns
  // without turning the loop.
  const UtilTime64 end = IpcManager::clock() + int64_t(seconds * 1e6);
  bool result = done();
  while (!result && IpcManager::clock() < end) {
    _app->update();
    result = done();
  }
  Fl::remove_timeout(tick);
  return result;
}

void runInSandbox(const char* flag, int expected) {
  const std::string authority = wildcardAuthority();
  ASSERT_FALSE(authority.empty()) << "cannot copy the X authority of DISPLAY (xauth)";
  const std::string previous = getenv("XAUTHORITY") ? getenv("XAUTHORITY") : "";
  setenv("XAUTHORITY", authority.c_str(), 1);
  fakeserver::runInSandbox(flag, expected);
  setenv("XAUTHORITY", previous.c_str(), 1);
  unlink(authority.c_str());
}

Peer::Peer(TavaControlApp& app) {
  int fds[2];
  if (socketpair(AF_UNIX, SOCK_STREAM, 0, fds) != 0)
    throw std::runtime_error("socketpair");
  // Only the window's end is non-blocking; the test's end stays blocking for send.
  fcntl(fds[0], F_SETFL, O_NONBLOCK);
  _fd = fds[1];
  IpcNet::linkdata_t data;
  data.fd = fds[0];
  data.type = IpcNet::TCPSOCKET;
  link = new tavaControlApp::serverlink_t(data, &app);
}

Peer::~Peer() { hangUp(); }

void Peer::send(const std::string& text) {
  for (size_t at = 0; at < text.size();) {
    // A send may take only part of the text, so the loop resumes at the offset. MSG_NOSIGNAL turns
    // a closed window end into an error return instead of a fatal SIGPIPE.
    const ssize_t n = ::send(_fd, text.data() + at, text.size() - at, MSG_NOSIGNAL);
    if (n <= 0)
      return;
    at += size_t(n);
  }
}

void Peer::config(const TavaConfig& cfg) {
  const UtilString text = cfg.save(0);
  // The length counts the bytes after the line break; nothing terminates the body, so the next
  // command follows it directly.
  send("config " + std::to_string(text.len()) + "\r\n" + std::string(text.text(), text.len()));
}

void Peer::greet(const std::string& host, const TavaConfig* cfg, int running) {
  send("simulated 1\r\nhostname " + host + "\r\n");
  config(cfg ? *cfg : TavaConfig());
  send("running " + std::to_string(running) + "\r\n");
}

std::string Peer::received() {
  std::string out;
  char buf[65536];
  ssize_t n;
  // MSG_DONTWAIT ends the loop once the buffer is drained, giving an empty string when nothing is
  // pending.
  while ((n = ::recv(_fd, buf, sizeof buf, MSG_DONTWAIT)) > 0)
    out.append(buf, size_t(n));
  return out;
}

void Peer::hangUp() {
  if (_fd >= 0)
    ::close(_fd);
  // The -1 makes a second call harmless, as when the destructor follows an explicit hangUp.
  _fd = -1;
}

LocalServer::LocalServer(mode_t mode, std::string host, TavaConfig cfg)
    : mode(mode), host(std::move(host)), cfg(std::move(cfg)) {
  fd = socket(AF_INET, SOCK_STREAM, 0);
  int on = 1;
  // Lets a later test bind the same port while connections of an earlier server linger in
  // TIME_WAIT.
  setsockopt(fd, SOL_SOCKET, SO_REUSEADDR, &on, sizeof on);
  sockaddr_in a{};
  a.sin_family = AF_INET;
  a.sin_port = htons(10755);
  a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  if (bind(fd, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0 || listen(fd, 8) != 0)
    ADD_FAILURE() << "cannot listen on 127.0.0.1:10755";
  Fl::add_fd(fd, FL_READ, _onAccept, this);
}

LocalServer::~LocalServer() {
  // FLTK holds a raw pointer to this object, so the callback goes before the descriptor is closed.
  Fl::remove_fd(fd);
  ::close(fd);
  for (int c : clients)
    ::close(c);
}

void LocalServer::_onAccept(int, void* me) {
  auto* self = static_cast<LocalServer*>(me);
  const int c = accept(self->fd, nullptr, nullptr);
  if (c < 0)
    return;
  // Counted before the mode is looked at, so connections hung up at once are included.
  ++self->accepted;
  if (self->mode == HANG_UP) {
    ::close(c);
    return;
  }
  self->clients.push_back(c);
  if (self->mode == GREET) {
    const UtilString text = self->cfg.save(0);
    const std::string greeting = "hostname " + self->host + "\r\nconfig " + std::to_string(text.len()) + "\r\n" +
                                 text.text() + "running 0\r\n";
    if (::send(c, greeting.data(), greeting.size(), MSG_NOSIGNAL) != ssize_t(greeting.size()))
      ADD_FAILURE() << "greeting not sent";
  }
}

TavaConfig configOf(const std::string& host, unsigned racks, unsigned daqs, unsigned probes) {
  TavaConfig cfg;
  for (unsigned i = 0; i < racks; ++i)
    cfg.insertRack(i, UtilToken(host.c_str()));
  for (unsigned i = 0; i < daqs; ++i)
    cfg.insertDaq(i, UtilToken(host.c_str()));
  for (unsigned p = 0; p < probes; ++p)
    cfg.probeChannel(p, p);
  // As read from a file: without the changed mark.
  const UtilString text = cfg.save(0);
  UtilScanner scanner(text);
  TavaConfig read;
  read.load(scanner);
  return read;
}

TavaConfig withFullName(const TavaConfig& cfg, const std::string& fullName) {
  std::string text = cfg.save(0).text();
  const size_t at = text.find("fullName = \"");
  // Replaces everything from the key to the end of its line. The name goes in unescaped, so it
  // must hold no quote or line break; if the key is absent, replace throws out_of_range.
  text.replace(at, text.find('\n', at) - at, "fullName = \"" + fullName + "\"");
  UtilScanner scanner(text.data(), index_t(text.size()));
  TavaConfig read;
  read.load(scanner);
  return read;
}

bool insideSandbox(const char* flag) { return fakeserver::inside(flag); }

const char* sandboxHost() { return "tqtest"; }

}  // namespace tqcontrol
