// tarnwick-host's command line: the defaults, every value that is taken, every value that is refused
// (the refusal names the option and the value), --help, and the reason a port cannot be listened on.

#include "host/options.h"

#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <sys/socket.h>
#include <unistd.h>

#include <climits>
#include <string>
#include <vector>

namespace {

struct Parsed {
  ParseOutcome outcome;
  HostOptions options;
  std::string error;
};

// Parse puts the program name in front as argv[0], as a real command line has, then points argv at
// the strings of `args`. `args` is a by-value parameter that lives until Parse returns, so every
// c_str pointer stays valid while ParseHostOptions reads them.
Parsed Parse(std::vector<std::string> args) {
  args.insert(args.begin(), "tarnwick-host");
  std::vector<const char*> argv;
  for (const std::string& a : args) argv.push_back(a.c_str());
  Parsed p;
  // The parser fills `error`; the tests stream it into their assert messages so that a run that
  // should have started shows why it was refused.
  p.outcome = ParseHostOptions(static_cast<int>(argv.size()), argv.data(), &p.options, &p.error);
  return p;
}

// Address writes an IPv4 socket address as "a.b.c.d:port", with the port turned from network order
// by ntohs. The tests can then compare a parsed listen address as one string.
std::string Address(const sockaddr_in& a) {
  char text[INET_ADDRSTRLEN] = {0};
  inet_ntop(AF_INET, &a.sin_addr, text, sizeof text);
  return std::string(text) + ":" + std::to_string(ntohs(a.sin_port));
}

// Cwd gives an empty string when getcwd fails, for instance on a path longer than PATH_MAX. The
// relative-extension checks then fail instead of reading an unset buffer.
std::string Cwd() {
  char cwd[PATH_MAX];
  return getcwd(cwd, sizeof cwd) != nullptr ? cwd : "";
}

// --extension is the only option given, so every other field must come out at its default value.
TEST(HostOptions, TheExtensionAloneRunsWithTheDefaults) {
  const Parsed p = Parse({"--extension", "/opt/tw/Tarnwick.so"});
  ASSERT_EQ(p.outcome, ParseOutcome::kRun) << p.error;
  EXPECT_EQ(p.options.extension, "/opt/tw/Tarnwick.so");
  EXPECT_EQ(Address(p.options.listenAddress), "127.0.0.1:8080");
  EXPECT_EQ(p.options.threads, 0u);
  EXPECT_EQ(p.options.workers, 50u);
  EXPECT_EQ(p.options.perAddressLimit, 256u);
  EXPECT_EQ(p.options.idleTimeoutSeconds, 120u);
  EXPECT_EQ(p.options.connectionLimit, 16384u);
  EXPECT_EQ(p.options.maxBodyBytes, 16777216u);
  EXPECT_EQ(p.options.bodyBudgetBytes, 268435456u);
}

// Each value sits at the edge of its accepted range. Per-address limit 0, connection limit 1, 4096
// workers (4097 is refused below), UINT_MAX seconds, one below UINT_MAX body bytes (UINT_MAX
// itself is refused below), and UINT64_MAX for the budget.
TEST(HostOptions, EveryOptionTakesItsValue) {
  const Parsed p = Parse({"--extension", "/x/Tarnwick.so", "--listen", "127.0.0.2:18950", "--threads", "8",
                          "--workers", "4096", "--per-address-limit", "0", "--idle-timeout", "4294967295",
                          "--connection-limit", "1", "--max-body-bytes", "4294967294", "--body-budget-bytes",
                          "18446744073709551615"});
  ASSERT_EQ(p.outcome, ParseOutcome::kRun) << p.error;
  EXPECT_EQ(Address(p.options.listenAddress), "127.0.0.2:18950");
  // listen keeps the text as given, while listenAddress holds the parsed address.
  EXPECT_EQ(p.options.listen, "127.0.0.2:18950");
  EXPECT_EQ(p.options.threads, 8u);
  EXPECT_EQ(p.options.workers, 4096u);
  EXPECT_EQ(p.options.perAddressLimit, 0u);
  EXPECT_EQ(p.options.idleTimeoutSeconds, UINT_MAX);
  EXPECT_EQ(p.options.connectionLimit, 1u);
  EXPECT_EQ(p.options.maxBodyBytes, 0xFFFFFFFEu);
  EXPECT_EQ(p.options.bodyBudgetBytes, UINT64_MAX);
}

TEST(HostOptions, ARepeatedOptionTakesItsLastValue) {
  // The first --threads comes before the required --extension and is still simply overwritten by
  // the later one.
  const Parsed p = Parse({"--threads", "2", "--extension", "/x/Tarnwick.so", "--threads", "6"});
  ASSERT_EQ(p.outcome, ParseOutcome::kRun) << p.error;
  EXPECT_EQ(p.options.threads, 6u);
}

TEST(HostOptions, ListenTakesAHostNameThatResolves) {
  const Parsed p = Parse({"--extension", "/x/Tarnwick.so", "--listen", "localhost:18950"});
  ASSERT_EQ(p.outcome, ParseOutcome::kRun) << p.error;
  EXPECT_EQ(Address(p.options.listenAddress), "127.0.0.1:18950");
  EXPECT_EQ(p.options.listen, "localhost:18950");  // the ready line says what the operator typed
}

TEST(HostOptions, ARelativeExtensionIsAPathOfTheCurrentFolder) {
  // A name without a slash would be a search name for the loader (its library path), never this
  // folder's file.
  const struct {
    const char* given;
    const char* underCwd;
  } cases[] = {
      {"Tarnwick.so", "/Tarnwick.so"},
      {"build/Tarnwick.so", "/build/Tarnwick.so"},
      {"./Tarnwick.so", "/./Tarnwick.so"},
  };
  // Each relative name is joined to the current folder with a single slash and is not otherwise
  // tidied, so "./Tarnwick.so" keeps its "./".
  for (const auto& c : cases) {
    const Parsed p = Parse({"--extension", c.given});
    ASSERT_EQ(p.outcome, ParseOutcome::kRun) << c.given << ": " << p.error;
    EXPECT_EQ(p.options.extension, Cwd() + c.underCwd) << c.given;
  }
}

TEST(HostOptions, HelpIsAskedForWithEitherSpelling) {
  // Neither call gives --extension, so help is answered before the missing extension would be
  // refused, and "-h" works after other options too.
  EXPECT_EQ(Parse({"--help"}).outcome, ParseOutcome::kHelp);
  EXPECT_EQ(Parse({"--threads", "4", "-h"}).outcome, ParseOutcome::kHelp);
}

// For cases with an empty `value`, std::string::find("") always returns 0, so those cases in
// effect check only the option name and the outcome.
TEST(HostOptions, EachRefusalNamesTheOptionAndTheValue) {
  const struct {
    std::vector<std::string> args;
    const char* option;
    const char* value;  // quoted in the refusal ("" when there is none to name)
  } cases[] = {
      // Numbers: digits only, within the option's range.
      {{"--idle-timeout", "-1"}, "--idle-timeout", "\"-1\""},
      {{"--max-body-bytes", "1k"}, "--max-body-bytes", "\"1k\""},
      {{"--threads", "abc"}, "--threads", "\"abc\""},
      {{"--threads", ""}, "--threads", "\"\""},
      {{"--threads", "+8"}, "--threads", "\"+8\""},
      {{"--threads", " 8"}, "--threads", "\" 8\""},
      {{"--threads", "8 "}, "--threads", "\"8 \""},
      {{"--threads", "1025"}, "--threads", "\"1025\""},
      {{"--workers", "4097"}, "--workers", "\"4097\""},
      {{"--workers", "0"}, "--workers", "\"0\""},  // a pool without workers would serve nobody
      {{"--connection-limit", "0"}, "--connection-limit", "\"0\""},
      {{"--per-address-limit", "4294967296"}, "--per-address-limit", "\"4294967296\""},  // past 32 bits
      // 0xFFFFFFFF tells the extension "length unknown".
      {{"--max-body-bytes", "4294967295"}, "--max-body-bytes", "\"4294967295\""},
      {{"--body-budget-bytes", "18446744073709551616"}, "--body-budget-bytes", "\"18446744073709551616\""},
      // The listening address.
      {{"--listen", "localhost"}, "--listen", "\"localhost\""},
      {{"--listen", "127.0.0.1:0"}, "--listen", "\"127.0.0.1:0\""},
      {{"--listen", "127.0.0.1:65536"}, "--listen", "\"127.0.0.1:65536\""},
      {{"--listen", "127.0.0.1:abc"}, "--listen", "\"127.0.0.1:abc\""},
      {{"--listen", ":8080"}, "--listen", "\":8080\""},
      // Missing, empty and unknown.
      {{"--extension", ""}, "--extension", "\"\""},
      {{"--threads"}, "--threads", ""},
      {{"--frobnicate", "1"}, "\"--frobnicate\"", ""},
      {{"Tarnwick.so"}, "\"Tarnwick.so\"", ""},
  };
  // Each case comes after a valid --extension, so only the case's own arguments can cause the
  // refusal; c.args[0] labels a failing case.
  for (const auto& c : cases) {
    std::vector<std::string> args = {"--extension", "/x/Tarnwick.so"};
    args.insert(args.end(), c.args.begin(), c.args.end());
    const Parsed p = Parse(args);
    EXPECT_EQ(p.outcome, ParseOutcome::kRefused) << c.args[0];
    EXPECT_NE(p.error.find(c.option), std::string::npos) << p.error;
    EXPECT_NE(p.error.find(c.value), std::string::npos) << p.error;
  }
  // Without any --extension, the refusal names that option even though the others parse.
  const Parsed none = Parse({"--threads", "4"});
  EXPECT_EQ(none.outcome, ParseOutcome::kRefused);
  EXPECT_NE(none.error.find("--extension"), std::string::npos) << none.error;
}

TEST(HostOptions, TheUsageShowsEveryOptionWithItsDefault) {
  const std::string usage = HostUsage();
  const char* expected[] = {
      "--listen HOST:PORT",   "default: 127.0.0.1:8080", "--extension PATH",   "--threads N",
      "--workers N",          "--per-address-limit N",   "default: 256",       "--idle-timeout SECONDS",
      "default: 120",         "--connection-limit N",    "default: 16384",     "--max-body-bytes N",
      "default: 16777216",    "--body-budget-bytes N",   "default: 268435456", "-h, --help",
      // The fixed limits of a request, beside the options.
      "a request target of 8192 bytes with 128 query parameters (past them 414)",
      "header lines of 8192 bytes in 64 lines (past them 431)",
  };
  // Each fragment only has to appear somewhere in the usage text; their order is not checked.
  for (const char* e : expected) EXPECT_NE(usage.find(e), std::string::npos) << e << " in\n" << usage;
}

// Binding to port 0 lets the system choose a free loopback port, and getsockname writes that port
// back into `a`. WhyCannotListen is thus asked about exactly the address this socket listens on,
// and again after close, when the test expects an empty reason.
TEST(HostOptions, TheSystemsReasonWhenAnAddressIsTaken) {
  const int fd = socket(AF_INET, SOCK_STREAM, 0);
  ASSERT_GE(fd, 0);
  sockaddr_in a{};
  a.sin_family = AF_INET;
  a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  ASSERT_EQ(bind(fd, reinterpret_cast<sockaddr*>(&a), sizeof a), 0);
  ASSERT_EQ(listen(fd, 1), 0);
  socklen_t len = sizeof a;
  ASSERT_EQ(getsockname(fd, reinterpret_cast<sockaddr*>(&a), &len), 0);
  EXPECT_EQ(WhyCannotListen(a), "Address already in use");
  close(fd);
  EXPECT_EQ(WhyCannotListen(a), "");
}

}  // namespace
