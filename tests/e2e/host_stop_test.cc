// tarnwick-host stops cleanly whatever it is doing when SIGTERM comes: it exits 0 with
// "tarnwick-host: stopped" as the last line of its standard output. Two moments are tried, in both
// of the host's modes:
// - right after each refusal of its own (the framing it does not serve, a declared body over
//   --max-body-bytes or past --body-budget-bytes), once the client has read the answer. After a 414
//   for a query past what a connection holds, libmicrohttpd would go on parsing that query and then
//   answer the request itself, which may happen while the daemon stops;
// - under a load of mixed requests on 32 connections, among them requests libmicrohttpd answers
//   itself (an error answer of its own that meets a stopping daemon crashes it), with the host's main
//   thread slowed at each removal of a socket from an epoll set (libtw_slow_epoll_del.so preloaded),
//   which widens the window in which a stop races pool mode's polling threads.
// A stop that goes wrong crashes (SIGSEGV, SIGABRT) or hangs, and only now and then: each case runs
// as often as it took to show such a fault reliably (the counts are in kModes).
//
// The refusals need no database: their hosts are started without one (Item1 left out), which makes
// a start take milliseconds instead of half a second. The load's signed request names client 956001,
// which has no row (the suite makes sure); nothing is stored.

#include <gtest/gtest.h>

#include <atomic>
#include <cstring>
#include <ctime>
#include <fstream>
#include <ostream>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "tests/e2e/framing_refusals.h"
#include "tests/support/e2e.h"
#include "tests/support/http_client.h"

namespace {

using twtest::Exchange;
using twtest::HostConfig;
using twtest::HttpClient;
using twtest::kDoor;
using twtest::Send;
using twtest::TestDb;
using twtest::TestHost;

using Clock = std::chrono::steady_clock;

int64_t MsSince(Clock::time_point start) {
  return std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - start).count();
}

constexpr int kNoRowClient = 956001;
constexpr char kStoppedLine[] = "tarnwick-host: stopped\n";

// A mode of the host and how often its stop cases run. The counts were measured against a host
// whose stop crashes, so that each case fails in more than 95 % of the test's runs.
struct Mode {
  const char* name;
  std::vector<std::string> args;
  // Further arguments of the refusals' hosts. Pool mode: one request worker, as a refusal uses none;
  // the stop waits for every worker to end, so with one it reaches the daemon sooner, while
  // libmicrohttpd may still be busy with the refused request (with the default 50 workers a stop
  // after such a refusal crashed in about 1 run of 45, with one in about 4 of 9).
  std::vector<std::string> refusalArgs;
  // A refusal that libmicrohttpd outlives (FramingRefusal::outlivesTheAnswer), then a stop: with a
  // thread per connection such a stop crashed (SIGSEGV) in 9 runs of 10 or more.
  int outlivingRefusalRuns;
  // The load, then a stop: with a thread per connection it crashed in about 4 runs of 9, in pool mode
  // in 29 of 30 (SIGABRT, the listening socket removed twice from an epoll set); in pool mode, with the
  // daemon stopped while connections were open, in about 1 run of 2 (SIGSEGV, an error answer of
  // libmicrohttpd's own after the stop had begun).
  int loadRuns;
};

void PrintTo(const Mode& mode, std::ostream* out) { *out << mode.name; }

const Mode kModes[] = {
    {"ThreadPerConnection", {}, {}, 3, 8},
    {"Pool", {"--threads", "4"}, {"--workers", "1"}, 10, 4},
};

// The exit status as TestHost::Stop gives it, in words.
std::string StatusWords(int status) {
  if (status == -1) return "still running after the bound (killed)";
  if (status > 128) return "killed by signal " + std::to_string(status - 128) + " (" + strsignal(status - 128) + ")";
  return "exit status " + std::to_string(status);
}

// What a stop must end with: exit status 0 and the stopped line last on standard output.
void ExpectStoppedCleanly(const TestHost& host, int status, const std::string& what) {
  EXPECT_EQ(status, 0) << what << ": " << StatusWords(status) << "; standard error:\n" << host.StderrText();
  const std::string out = host.StdoutText();
  const size_t line = sizeof kStoppedLine - 1;
  EXPECT_TRUE(out.size() >= line && out.compare(out.size() - line, line, kStoppedLine) == 0)
      << what << ": standard output was:\n" << out;
}

std::string ReadAll(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::stringstream text;
  text << in.rdbuf();
  return text.str();
}

// A POST head declaring a body of `length` bytes, and the first bytes of that body.
std::string PostDeclaring(uint64_t length) {
  return std::string("POST ") + kDoor + "?Do HTTP/1.1\r\nHost: 127.0.0.1\r\nContent-Type: application/json\r\n" +
         "Content-Length: " + std::to_string(length) + "\r\n\r\n{\"RequestName\":";
}

// A signed DoApp request of a client that has no row: the door looks for the client's key, finds
// none and answers -711.
std::string SignedNoRowRequest() {
  const long long stamp = static_cast<long long>(std::time(nullptr)) * 1000;
  return "{\"RequestName\":\"Nope\",\"icID\":" + std::to_string(kNoRowClient) + ",\"TimeStamp\":" +
         std::to_string(stamp) + ",\"MD5\":\"" + twtest::RequestSignature(kNoRowClient, stamp, "NoKey0000") + "\"}";
}

class HostStopTest : public ::testing::TestWithParam<Mode> {
 protected:
  static void SetUpTestSuite() {
    if (!twtest::DatabaseConfigured()) return;
    TestDb db;
    ASSERT_TRUE(db.Exec("DELETE FROM dbo.client_arc WHERE icid = " + std::to_string(kNoRowClient))) << db.error();
  }
};

TEST_P(HostStopTest, AStopRightAfterARefusalEndsCleanly) {
  const Mode& mode = GetParam();
  struct Refusal {
    std::string what;
    std::string request;
    int status;
    std::vector<std::string> args;  // further host arguments
    int runs;
  };
  std::vector<Refusal> refusals;
  for (const auto& f : twtest::FramingRefusals()) {
    refusals.push_back({f.what, f.request, f.status, {}, f.outlivesTheAnswer ? mode.outlivingRefusalRuns : 1});
  }
  refusals.push_back(
      {"a declared body over --max-body-bytes", PostDeclaring(100001), 413, {"--max-body-bytes", "100000"}, 1});
  refusals.push_back(
      {"a declared body past --body-budget-bytes", PostDeclaring(2000), 503, {"--body-budget-bytes", "1000"}, 1});

  for (const Refusal& r : refusals) {
    HostConfig config;
    config.registry["Item1"] = twtest::kMissingValue;  // no database
    config.extraArgs = mode.args;
    config.extraArgs.insert(config.extraArgs.end(), mode.refusalArgs.begin(), mode.refusalArgs.end());
    config.extraArgs.insert(config.extraArgs.end(), r.args.begin(), r.args.end());
    for (int run = 1; run <= r.runs; ++run) {
      const std::string what = r.what + " (run " + std::to_string(run) + " of " + std::to_string(r.runs) + ")";
      TestHost host;
      ASSERT_TRUE(host.Start(config)) << host.error();
      const Exchange e = Send(host.port(), r.request, false);
      EXPECT_EQ(e.status, r.status) << what;
      if (r.status == 503) {
        EXPECT_NE(e.body.find("Too many request bodies at once."), std::string::npos) << what << ": " << e.body;
      }
      const int status = host.Stop();
      ExpectStoppedCleanly(host, status, what);
      if (status != 0) break;  // the case has shown its fault
    }
  }
}

TEST_P(HostStopTest, AStopUnderLoadEndsCleanlyAndInTime) {
  if (!twtest::DatabaseConfigured()) GTEST_SKIP() << "no test database (run ./test.sh)";
  const Mode& mode = GetParam();
  // Each connection takes the kinds of request in turn, from a starting point of its own: the about
  // page, an unsigned and a signed DoApp request (kept alive), a body whose framing the host refuses,
  // the query of 30000 parameters, as GET and as POST, and a request libmicrohttpd answers itself
  // (each of the last three on a connection of its own).
  const std::string door = kDoor;
  std::vector<std::string> refusedBodies;
  for (const auto& f : twtest::FramingRefusals()) {
    if (f.request.rfind("POST ", 0) == 0 && !f.outlivesTheAnswer) refusedBodies.push_back(f.request);
  }
  const std::string longQuery = door + "?DoApp" + std::string(30000, '&');
  const std::string longQueries[] = {twtest::Get(longQuery), twtest::Post(longQuery, twtest::kJson)};
  constexpr int kConnections = 32;
  constexpr int kKinds = 6;
  // Requests libmicrohttpd answers itself: a header line without a colon (400) and header lines past a
  // connection's memory (431).
  const std::string ownAnswers[] = {
      "GET " + door + " HTTP/1.1\r\nHost: 127.0.0.1\r\nno colon here\r\n\r\n",
      twtest::Get(door + "?DoApp", twtest::PadLines(8, 4100)),
  };
  const std::string preload = twtest::BuildDir() + "/tests/support/libtw_slow_epoll_del.so";

  for (int run = 1; run <= mode.loadRuns; ++run) {
    const std::string what = "run " + std::to_string(run) + " of " + std::to_string(mode.loadRuns);
    TestHost host;
    HostConfig config;
    config.extraArgs = mode.args;
    config.environment["LD_PRELOAD"] = preload;
    ASSERT_TRUE(host.Start(config)) << host.error();
    ASSERT_NE(ReadAll("/proc/" + std::to_string(host.pid()) + "/maps").find(preload), std::string::npos)
        << what << ": the host runs without " << preload;

    std::atomic<bool> stop{false};
    std::atomic<int> answered{0};
    std::vector<std::thread> clients;
    for (int t = 0; t < kConnections; ++t) {
      clients.emplace_back([&, t] {
        HttpClient http(host.port());
        // Bounded in count as well as by the stop; once the host is gone a request fails at once.
        for (int i = 0; i < 100000 && !stop.load(); ++i) {
          int status = 0;
          switch ((t + i) % kKinds) {
            case 0:
              status = http.Get(door).status;
              break;
            case 1:
              status = http.Post(door + "?DoApp", "{\"RequestName\":\"TimeStamp\"}").status;
              break;
            case 2:
              status = http.Post(door + "?DoApp", SignedNoRowRequest()).status;
              break;
            case 3:
              status = Send(host.port(), refusedBodies[static_cast<size_t>(t + i) % refusedBodies.size()], false).status;
              break;
            case 4:
              status = Send(host.port(), longQueries[static_cast<size_t>(i / kKinds) % 2], false).status;
              break;
            default:
              status = Send(host.port(), ownAnswers[static_cast<size_t>(i / kKinds) % 2], false).status;
              break;
          }
          if (status != 0) ++answered;
        }
      });
    }
    // A moment of load: four answers for each connection, then the stop while the requests go on.
    EXPECT_TRUE(twtest::WaitUntil([&] { return answered.load() >= 4 * kConnections; }, 10000, 5)) << what;
    const auto stopAt = Clock::now();
    const int status = host.Stop(15000);
    const int64_t stopMs = MsSince(stopAt);
    stop.store(true);
    for (std::thread& c : clients) c.join();
    ExpectStoppedCleanly(host, status, what);
    EXPECT_LT(stopMs, 9000) << what << ": the stop is bounded";
    if (status != 0) break;  // the case has shown its fault
  }
}

INSTANTIATE_TEST_SUITE_P(BothModes, HostStopTest, ::testing::ValuesIn(kModes),
                         [](const ::testing::TestParamInfo<Mode>& info) { return std::string(info.param.name); });

}  // namespace
