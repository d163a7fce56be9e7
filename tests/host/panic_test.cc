// A panic of libmicrohttpd is never silent: its file, line and reason go on standard error and into
// the day's host log before the process aborts. The panic here is a real one: a connection resumed
// on a daemon that does not allow suspending.

#include "host/panic.h"

#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <microhttpd.h>
#include <netinet/in.h>
#include <stdlib.h>
#include <sys/socket.h>
#include <time.h>
#include <unistd.h>

#include <cstdio>
#include <fstream>
#include <sstream>
#include <string>

namespace {

MHD_Result ResumeWithoutSuspending(void*, MHD_Connection* connection, const char*, const char*, const char*,
                                   const char*, size_t*, void**) {
  MHD_resume_connection(connection);  // libmicrohttpd panics: the daemon does not allow it
  return MHD_NO;
}

// Starts a daemon whose every request makes libmicrohttpd panic, and sends it one request.
void PanicInLibmicrohttpd() {
  MHD_Daemon* daemon = MHD_start_daemon(MHD_USE_INTERNAL_POLLING_THREAD, 0, nullptr, nullptr,
                                        &ResumeWithoutSuspending, nullptr, MHD_OPTION_END);
  if (daemon == nullptr) return;
  const MHD_DaemonInfo* info = MHD_get_daemon_info(daemon, MHD_DAEMON_INFO_BIND_PORT);
  const int fd = socket(AF_INET, SOCK_STREAM, 0);
  sockaddr_in to{};
  to.sin_family = AF_INET;
  to.sin_port = htons(info != nullptr ? info->port : 0);
  inet_pton(AF_INET, "127.0.0.1", &to.sin_addr);
  if (connect(fd, reinterpret_cast<sockaddr*>(&to), sizeof to) == 0) {
    const char request[] = "GET / HTTP/1.1\r\nHost: x\r\n\r\n";
    if (send(fd, request, sizeof request - 1, 0) > 0) {
      char c;
      recv(fd, &c, 1, 0);  // the process aborts meanwhile
    }
  }
  close(fd);
  MHD_stop_daemon(daemon);
}

std::string ReadFile(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::stringstream text;
  text << in.rdbuf();
  return text.str();
}

TEST(HostPanicDeathTest, APanicIsWrittenOnStandardErrorAndInTheHostLogThenAborts) {
  // The child forks from here (the default style) and shares `folder`; no thread runs yet.
  char folder[] = "/tmp/tarnwick-panic.XXXXXX";
  ASSERT_NE(mkdtemp(folder), nullptr);
  // The log folder is made by the report itself when it is missing.
  const std::string logFolder = std::string(folder) + "/log/";
  EXPECT_DEATH(
      {
        InstallPanicReport(logFolder);
        PanicInLibmicrohttpd();
      },
      "tarnwick-host: libmicrohttpd panic at [a-z_]+\\.c:[0-9]+: Cannot resume connections without enabling "
      "MHD_ALLOW_SUSPEND_RESUME!\n");
  const time_t now = time(nullptr);
  tm local{};
  localtime_r(&now, &local);
  char day[16];
  strftime(day, sizeof day, "%Y_%m_%d", &local);
  const std::string log = ReadFile(logFolder + "LOG_HOST_" + day + ".txt");
  EXPECT_EQ(log.rfind("\r\n[", 0), 0u) << log;
  EXPECT_NE(log.find("]libmicrohttpd panic at "), std::string::npos) << log;
  EXPECT_NE(log.find(": Cannot resume connections without enabling MHD_ALLOW_SUSPEND_RESUME!\r\n"), std::string::npos)
      << log;
  std::system(("rm -rf " + std::string(folder)).c_str());
}

void SetOrUnset(const char* name, const char* value) {
  if (value != nullptr) {
    setenv(name, value, 1);
  } else {
    unsetenv(name);
  }
}

TEST(HostPanic, TheLogFolderIsTheLibrarysOwn) {
  const struct {
    const char* logDir;     // TARNWICK_LOG_DIR (null: unset)
    const char* moduleDir;  // TARNWICK_MODULE_DIR (null: unset)
    const char* extension;
    const char* folder;
  } cases[] = {
      {"/var/tw/log", "/srv/module", "/opt/tw/build/Tarnwick.so", "/var/tw/log/"},
      {"/var/tw/log/", nullptr, "/opt/tw/build/Tarnwick.so", "/var/tw/log/"},
      {nullptr, "/srv/tw/module", "/opt/tw/build/Tarnwick.so", "/srv/tw/Tarnwick_LOG/"},
      {nullptr, "/srv/tw/module/", "/opt/tw/build/Tarnwick.so", "/srv/tw/Tarnwick_LOG/"},
      // Beside the library's own folder (a folder that is not there is taken as written).
      {nullptr, nullptr, "/opt/tw-missing/build/Tarnwick.so", "/opt/tw-missing/Tarnwick_LOG/"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.folder);
    SetOrUnset("TARNWICK_LOG_DIR", c.logDir);
    SetOrUnset("TARNWICK_MODULE_DIR", c.moduleDir);
    EXPECT_EQ(HostLogFolder(c.extension), c.folder);
  }
  unsetenv("TARNWICK_LOG_DIR");
  unsetenv("TARNWICK_MODULE_DIR");
}

}  // namespace
