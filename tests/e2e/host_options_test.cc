// tarnwick-host's command line as an operator meets it: --help prints every option with its default
// and exits 0, a wrong option is named with its value on standard error (exit 2) before anything
// starts, a port that is taken is refused with the system's reason, and the host serves with a
// relative --extension and a --listen host name.

#include <arpa/inet.h>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <climits>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "tests/support/e2e.h"
#include "tests/support/http_client.h"

namespace {

using twtest::HostConfig;
using twtest::HttpClient;
using twtest::TestHost;

std::string ReadFile(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::stringstream ss;
  ss << in.rdbuf();
  return ss.str();
}

struct HostRun {
  int exitCode = -1;  // -1: it did not end within the bound (and was killed)
  std::string out;
  std::string err;
};

// Runs tarnwick-host with `args` and no registry (a library it loads starts without a database) in a
// folder of its own, and waits for it to end.
HostRun RunHost(const std::vector<std::string>& args) {
  char tmpl[] = "/tmp/tarnwick-hostopt.XXXXXX";
  const std::string dir = mkdtemp(tmpl);
  const std::string host = twtest::BuildDir() + "/tarnwick-host";
  const pid_t pid = ::fork();
  if (pid == 0) {
    ::dup2(::open((dir + "/out").c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644), 1);
    ::dup2(::open((dir + "/err").c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644), 2);
    setenv("TARNWICK_REGISTRY", (dir + "/no-registry").c_str(), 1);
    setenv("TARNWICK_MODULE_DIR", (dir + "/").c_str(), 1);
    setenv("TARNWICK_LOG_DIR", (dir + "/").c_str(), 1);
    std::vector<const char*> argv = {host.c_str()};
    for (const std::string& a : args) argv.push_back(a.c_str());
    argv.push_back(nullptr);
    ::execv(host.c_str(), const_cast<char* const*>(argv.data()));
    _exit(127);
  }
  HostRun run;
  int status = 0;
  if (twtest::WaitUntil([&] { return ::waitpid(pid, &status, WNOHANG) == pid; }, 30000)) {
    run.exitCode = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
  } else {
    ::kill(pid, SIGKILL);
    ::waitpid(pid, &status, 0);
  }
  run.out = ReadFile(dir + "/out");
  run.err = ReadFile(dir + "/err");
  const std::string cmd = "rm -rf '" + dir + "'";
  if (std::system(cmd.c_str()) != 0) {
  }
  return run;
}

// A listening socket on a port of loopback chosen by the system; its port in `port`.
int ListenOnSomePort(uint16_t* port) {
  const int fd = ::socket(AF_INET, SOCK_STREAM, 0);
  sockaddr_in a{};
  a.sin_family = AF_INET;
  a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  socklen_t len = sizeof a;
  if (fd < 0 || ::bind(fd, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0 || ::listen(fd, 1) != 0 ||
      ::getsockname(fd, reinterpret_cast<sockaddr*>(&a), &len) != 0) {
    if (fd >= 0) ::close(fd);
    return -1;
  }
  *port = ntohs(a.sin_port);
  return fd;
}

TEST(HostOptions, HelpPrintsEveryOptionWithItsDefaultAndExitsZero) {
  for (const char* spelling : {"--help", "-h"}) {
    const HostRun run = RunHost({spelling});
    EXPECT_EQ(run.exitCode, 0) << spelling;
    EXPECT_EQ(run.err, "") << spelling;
    for (const char* shown : {"--listen HOST:PORT", "default: 127.0.0.1:8080", "--threads N", "--workers N",
                              "--idle-timeout SECONDS", "default: 120", "--max-body-bytes N", "default: 16777216"}) {
      EXPECT_NE(run.out.find(shown), std::string::npos) << spelling << " shows " << shown << ":\n" << run.out;
    }
  }
}

TEST(HostOptions, AWrongOptionIsNamedWithItsValueBeforeAnythingStarts) {
  const struct {
    std::vector<std::string> args;
    const char* named;
  } cases[] = {
      {{"--extension", "Tarnwick.so", "--threads", "abc"}, "--threads \"abc\""},
      {{"--extension", "Tarnwick.so", "--idle-timeout", "-1"}, "--idle-timeout \"-1\""},
      {{"--extension", "Tarnwick.so", "--max-body-bytes", "1k"}, "--max-body-bytes \"1k\""},
      {{"--extension", "Tarnwick.so", "--listen", "127.0.0.1"}, "--listen \"127.0.0.1\""},
      {{"--extension", "Tarnwick.so", "--workers"}, "--workers wants a value"},
      {{"--extension", "Tarnwick.so", "--thread", "4"}, "unknown option \"--thread\""},
      {{"--threads", "4"}, "--extension"},
      // A library that cannot be served: a file that is not there, one without the entry points.
      {{"--extension", "/nonexistent/Tarnwick.so"}, "cannot load /nonexistent/Tarnwick.so"},
      {{"--extension", twtest::BuildDir() + "/tests/support/libtw_slow_epoll_del.so"},
       "libtw_slow_epoll_del.so lacks the extension entry points"},
  };
  for (const auto& c : cases) {
    const HostRun run = RunHost(c.args);
    EXPECT_EQ(run.exitCode, 2) << c.named;
    EXPECT_NE(run.err.find(c.named), std::string::npos) << run.err;
    EXPECT_EQ(run.out, "") << c.named << ": nothing started";
  }
}

TEST(HostOptions, APortThatIsTakenIsRefusedWithTheSystemsReason) {
  uint16_t port = 0;
  const int taken = ListenOnSomePort(&port);
  ASSERT_GE(taken, 0);
  const std::string listen = "127.0.0.1:" + std::to_string(port);
  const HostRun run = RunHost({"--extension", twtest::BuildDir() + "/Tarnwick.so", "--listen", listen});
  ::close(taken);
  EXPECT_EQ(run.exitCode, 1);
  EXPECT_NE(run.err.find("tarnwick-host: cannot listen on " + listen + ": Address already in use\n"), std::string::npos)
      << run.err;
}

TEST(HostOptions, TheHostServesWithARelativeExtensionAndAHostName) {
  if (!twtest::DatabaseConfigured()) GTEST_SKIP() << "no test database (run ./test.sh)";
  // The library's bare name from its own folder: without a slash the loader would search its library
  // path instead and not find it.
  char cwd[PATH_MAX];
  ASSERT_NE(getcwd(cwd, sizeof cwd), nullptr);
  ASSERT_EQ(chdir(twtest::BuildDir().c_str()), 0);
  uint16_t port = 0;
  const int probe = ListenOnSomePort(&port);
  ASSERT_GE(probe, 0);
  ::close(probe);
  HostConfig config;
  config.extraArgs = {"--extension", "Tarnwick.so", "--listen", "localhost:" + std::to_string(port)};
  TestHost host;
  const bool started = host.Start(config);
  ASSERT_EQ(chdir(cwd), 0);
  ASSERT_TRUE(started) << host.error();
  HttpClient http(port);
  const twtest::HttpReply reply = http.Get("/cgi-bin/Tarnwick.dll?DoApp");
  EXPECT_EQ(reply.status, 200);
  EXPECT_EQ(reply.body, "{\"ReturnValue\":-5}");
  EXPECT_EQ(host.StderrText().find("cannot load"), std::string::npos) << host.StderrText();
  EXPECT_EQ(host.Stop(), 0);
}

}  // namespace
