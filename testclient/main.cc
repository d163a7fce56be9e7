// tarnwick-testclient: the test client's dialog when started without arguments, else its command
// line (see testclient/cli.h).
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "testclient/cli.h"

namespace tw {
// The dialog program (testclient/dialog.cc).
int RunTestClientDialog(int argc, char** argv);
}  // namespace tw

namespace {

// True when Qt has somewhere to show the dialog: an X or Wayland display, or a platform chosen by
// hand (QT_QPA_PLATFORM=offscreen for scripts). Without one, Qt would abort the program.
bool HasDisplay() {
  for (const char* name : {"DISPLAY", "WAYLAND_DISPLAY", "QT_QPA_PLATFORM"}) {
    const char* value = std::getenv(name);
    if (value != nullptr && value[0] != '\0') {
      return true;
    }
  }
  return false;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 2) {
    if (!HasDisplay()) {
      std::fputs("tarnwick-testclient: no display for the dialog (DISPLAY and WAYLAND_DISPLAY are unset): run a "
                 "subcommand (build, send, codes, quillon-url, save) or set QT_QPA_PLATFORM=offscreen\n",
                 stderr);
      return 2;
    }
    return tw::RunTestClientDialog(argc, argv);
  }
  std::vector<std::string> args(argv + 1, argv + argc);
  return tw::RunTestClientCommand(args, [](const std::string& text, bool error) {
    FILE* f = error ? stderr : stdout;
    std::fwrite(text.data(), 1, text.size(), f);
    std::fflush(f);
  });
}
