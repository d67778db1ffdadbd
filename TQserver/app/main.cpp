// TQserver: the acquisition server program (see TavaServerOptions.h for its
// command line and TavaServerApp.h for what it does).
#include <grp.h>
#include <sys/fsuid.h>
#include <sys/stat.h>

#include <csignal>
#include <memory>

#include "TavaServerApp.h"
#include "TavaServerOptions.h"

namespace {

const char* const kName = "TQserver";
const char* const kStartupConfig = "/var/lib/qhx/config/vantrel2.cfg";

TavaServerApp* g_app = nullptr;

// SIGTERM and SIGINT end the server cleanly: the main loop stops the
// pipeline and finishes every recording before the process exits.
void onSignal(int) {
  if (g_app)
    g_app->requestTerminate();
}

void handleSignals() {
  struct sigaction sa = {};
  sa.sa_handler = onSignal;
  sigemptyset(&sa.sa_mask);
  sigaction(SIGTERM, &sa, nullptr);
  sigaction(SIGINT, &sa, nullptr);
}

}  // namespace

int main(int argc, char** argv) {
  TavaServerOptions opts;
  if (!opts.parse(argc, argv))
    return 1;
  std::unique_ptr<TavaServerApp> app;
  if (opts.fileMode()) {
    app = std::make_unique<TavaServerApp>(kName, opts.configFile.text(), opts.role, opts.dataFile.text(), opts.verbose);
  } else {
    if (const group* g = getgrnam("qhx")) {
      setfsgid(g->gr_gid);
      umask(002);
    }
    app = std::make_unique<TavaServerApp>(kName, kStartupConfig, int(TavaServerApp::LISTEN_PORT), opts.rack,
                                          opts.simulated, opts.verbose);
    app->message("accepting connections on TCP port %d\n", int(TavaServerApp::LISTEN_PORT));
    app->message("listening for broadcast on UDP port %d\n", int(TavaServerApp::LISTEN_PORT));
    app->message("loading start-up configuration from '%s'\n", kStartupConfig);
  }
  g_app = app.get();
  handleSignals();
  app->run();
  g_app = nullptr;
  app.reset();
  return 0;
}
