// A stop ends within its bound whatever the database does, in both of the host's modes:
// - statements waiting on a lock another session holds are cancelled once the drain is over: each
//   request answers as for a failed statement, the host stops cleanly, and the record whose statement
//   was cancelled is not stored, not even once the lock is gone;
// - a database that answers nothing (every backend of the host's pool stopped with SIGSTOP): the host
//   gives up on the requests still running a second after the cut, says how many, and exits with
//   status 3, without unloading the library under them;
// - a stop held where nothing else bounds it (the library's unload never returns, a preloaded
//   library sees to it): the host gives up 12 s after the signal, with status 3.
// The hosts of a test run at once, each on its own, so that the test takes one stop's time.
//
// The rows of this test use ids no other test uses: client 957001, numbers S7....

#include <gtest/gtest.h>
#include <signal.h>
#include <unistd.h>

#include <cstdlib>
#include <memory>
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
using twtest::TestDb;
using twtest::TestHost;

using Clock = std::chrono::steady_clock;

constexpr int kClient = 957001;
constexpr char kStoppedLine[] = "tarnwick-host: stopped\n";
// From the signal: the stop's bound (12 s), and room for a loaded machine to end the process.
constexpr int64_t kStopBoundMs = 13500;
constexpr int kGaveUpStatus = 3;

struct Mode {
  const char* name;
  std::vector<std::string> args;
  char tag;  // the numbers' letter of this mode
};

const Mode kModes[] = {{"ThreadPerConnection", {}, 'T'}, {"Pool", {"--threads", "4"}, 'P'}};

int64_t MsSince(Clock::time_point start) {
  return std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - start).count();
}

std::string AppName(const TestHost& host) { return "tarnwick:" + std::to_string(host.pid()); }

// A read that reaches the table the tests lock: a shipment the client does not have.
std::string ReadBody() {
  return "{\"RequestName\":\"PreInputData\",\"icID\":" + std::to_string(kClient) + ",\"iID\":999999999}";
}

std::string StoreBody(const std::string& number) {
  return "{\"RequestName\":\"PreInputSet\",\"icID\":" + std::to_string(kClient) + ",\"RecList\":[{\"iID\":0,"
         "\"cNum\":\"" + number + "\",\"cEmsKind\":\"S7K\",\"cDes\":\"US\"}]}";
}

// One host of a mode with its two clients, each posting one request on a connection and a thread of
// its own and waiting for one reply (a client that sent it again would be answered 503 by the
// stopping host).
struct HostRun {
  const Mode* mode = nullptr;
  TestHost host;
  std::string number;  // the record the store request sends
  Exchange read, store;  // the replies (two reads where a test sends no store)
  std::vector<std::thread> clients;
  int status = 0;
  int64_t stopMs = 0;

  ~HostRun() { Join(); }

  void Post(const std::string& body, Exchange* reply) {
    const std::string request = twtest::Post(std::string(twtest::kDoor) + "?Do", body);
    const uint16_t port = host.port();
    clients.emplace_back([port, request, reply] { *reply = twtest::Send(port, request, false, 40000); });
  }
  void Join() {
    for (std::thread& t : clients) t.join();
    clients.clear();
  }
};

// SIGTERM to every host at once; each one's exit status and how long it took.
void StopAll(std::vector<std::unique_ptr<HostRun>>& runs) {
  std::vector<std::thread> stops;
  for (auto& r : runs) {
    stops.emplace_back([&r] {
      const auto at = Clock::now();
      r->status = r->host.Stop(30000);
      r->stopMs = MsSince(at);
    });
  }
  for (std::thread& t : stops) t.join();
}

class HostStopDatabaseTest : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    if (!twtest::DatabaseConfigured()) return;
    TestDb db;
    RemoveRows(db);
    ASSERT_TRUE(db.Exec("INSERT INTO dbo.client_arc (icid, capikey) VALUES (957001, 'S7Key957001')")) << db.error();
  }
  static void TearDownTestSuite() {
    if (!twtest::DatabaseConfigured()) return;
    TestDb db;
    RemoveRows(db);
  }
  static void RemoveRows(TestDb& db) {
    db.Exec("DELETE FROM dbo.rec_pre_input_goods WHERE iid IN (SELECT iid FROM dbo.rec_pre_input WHERE icid = "
            "957001)");
    db.Exec("DELETE FROM dbo.rec_pre_input WHERE icid = 957001");
    db.Exec("DELETE FROM dbo.client_arc WHERE icid = 957001");
  }
  void SetUp() override {
    if (!twtest::DatabaseConfigured()) GTEST_SKIP() << "no test database (run ./test.sh)";
  }

  std::vector<std::unique_ptr<HostRun>> StartHosts() {
    std::vector<std::unique_ptr<HostRun>> runs;
    for (const Mode& m : kModes) {
      auto r = std::make_unique<HostRun>();
      r->mode = &m;
      HostConfig config;
      config.extraArgs = m.args;
      EXPECT_TRUE(r->host.Start(config)) << m.name << ": " << r->host.error();
      if (r->host.pid() <= 0) return {};
      runs.push_back(std::move(r));
    }
    return runs;
  }
};

TEST_F(HostStopDatabaseTest, StatementsWaitingOnALockAreCancelledAndStoreNothing) {
  std::vector<std::unique_ptr<HostRun>> runs = StartHosts();
  ASSERT_EQ(runs.size(), 2u);
  TestDb locker, db;
  ASSERT_TRUE(locker.Exec("BEGIN")) << locker.error();
  ASSERT_TRUE(locker.Exec("LOCK TABLE dbo.rec_pre_input IN ACCESS EXCLUSIVE MODE")) << locker.error();
  for (auto& r : runs) {
    r->number = std::string("S7") + r->mode->tag + "0000001";
    r->Post(StoreBody(r->number), &r->store);
    r->Post(ReadBody(), &r->read);
  }
  // Both requests of each host wait on the lock before the signal.
  for (auto& r : runs) {
    const std::string waiting = "SELECT count(*) FROM pg_stat_activity WHERE application_name = '" + AppName(r->host) +
                                "' AND wait_event_type = 'Lock'";
    EXPECT_TRUE(twtest::WaitUntil([&] { return db.Scalar(waiting) == "2"; }, 10000)) << r->mode->name;
  }
  StopAll(runs);
  std::vector<std::string> apps;
  for (auto& r : runs) {
    SCOPED_TRACE(r->mode->name);
    EXPECT_EQ(r->status, 0) << "standard error:\n" << r->host.StderrText();
    EXPECT_LT(r->stopMs, kStopBoundMs);
    const std::string out = r->host.StdoutText();
    EXPECT_TRUE(out.size() >= sizeof kStoppedLine - 1 &&
                out.compare(out.size() - (sizeof kStoppedLine - 1), std::string::npos, kStoppedLine) == 0)
        << "standard output:\n" << out;
    r->Join();
    // Each request answered as for a failed statement: the read with its code, the batch with its
    // record not stored.
    EXPECT_EQ(r->read.status, 200);
    EXPECT_EQ(r->read.body, "{\"ReturnValue\":-9}");
    EXPECT_EQ(r->store.status, 200);
    EXPECT_EQ(twtest::ReplyInts(r->store.body, "OK"), std::vector<long long>{0}) << r->store.body;
    EXPECT_EQ(twtest::ReplyTexts(r->store.body, "cMess"), std::vector<std::string>{twtest::GbkToUtf8Text("系统未执行")})
        << r->store.body;
    apps.push_back(AppName(r->host));
  }
  ASSERT_TRUE(locker.Exec("ROLLBACK")) << locker.error();
  // Once the lock is gone and the hosts' sessions have ended, nothing they were sending is stored.
  for (const std::string& app : apps) {
    EXPECT_TRUE(twtest::WaitUntil(
        [&] { return db.Scalar("SELECT count(*) FROM pg_stat_activity WHERE application_name = '" + app + "'") == "0"; },
        10000))
        << app;
  }
  for (auto& r : runs) {
    EXPECT_EQ(db.Scalar("SELECT count(*) FROM dbo.rec_pre_input WHERE cnum = '" + r->number + "'"), "0")
        << r->mode->name << ": the record of a cancelled statement was stored";
  }
}

// Sends SIGSTOP to every session of the hosts, and SIGCONT to them again when it goes.
class StoppedSessions {
 public:
  explicit StoppedSessions(TestDb& db) : db_(db) {}
  ~StoppedSessions() {
    for (int pid : pids_) ::kill(pid, SIGCONT);
  }
  // The sessions of one host; false when it has none or one cannot be stopped.
  bool Stop(const TestHost& host) {
    const auto rows =
        db_.Query("SELECT pid FROM pg_stat_activity WHERE application_name = '" + AppName(host) + "'");
    for (const auto& row : rows) {
      const int pid = std::atoi(row[0].c_str());
      if (::kill(pid, SIGSTOP) != 0) return false;
      pids_.push_back(pid);
    }
    return !rows.empty();
  }

 private:
  TestDb& db_;
  std::vector<int> pids_;
};

// The about page's count of the pool's slots in use ("<td>DBC</td><td>taken</td>...").
int TakenSlots(uint16_t port) {
  const std::string page = HttpClient(port).Get("/cgi-bin/Tarnwick.dll").body;
  const std::string mark = "<td>DBC</td><td>";
  const size_t at = page.find(mark);
  return at == std::string::npos ? -1 : std::atoi(page.c_str() + at + mark.size());
}

TEST_F(HostStopDatabaseTest, WhatTheStopCannotEndIsGivenUpOnWithinTheBound) {
  if (::geteuid() != 0) GTEST_SKIP() << "stopping the database's processes needs root";
  // A database that answers nothing, in both modes: two requests wait on it.
  std::vector<std::unique_ptr<HostRun>> runs = StartHosts();
  ASSERT_EQ(runs.size(), 2u);
  TestDb db;
  StoppedSessions stopped(db);
  for (auto& r : runs) {
    ASSERT_TRUE(stopped.Stop(r->host)) << r->mode->name;
    r->Post(ReadBody(), &r->read);
    r->Post(ReadBody(), &r->store);
  }
  // Both requests of each host hold a pool slot, waiting on their statements.
  for (auto& r : runs) {
    EXPECT_TRUE(twtest::WaitUntil([&] { return TakenSlots(r->host.port()) == 2; }, 10000)) << r->mode->name;
  }
  // And a host whose library never ends unloading (no database, no request): only the stop's bound
  // ends it.
  static const Mode kStuckUnload = {"StuckUnload", {}, 'U'};
  auto stuck = std::make_unique<HostRun>();
  stuck->mode = &kStuckUnload;
  HostConfig config;
  config.registry["Item1"] = twtest::kMissingValue;
  config.environment["LD_PRELOAD"] = twtest::BuildDir() + "/tests/support/libtw_stuck_unload.so";
  ASSERT_TRUE(stuck->host.Start(config)) << stuck->host.error();
  runs.push_back(std::move(stuck));

  StopAll(runs);
  for (auto& r : runs) {
    SCOPED_TRACE(r->mode->name);
    const std::string err = r->host.StderrText();
    EXPECT_EQ(r->status, kGaveUpStatus) << "standard error:\n" << err;
    EXPECT_LT(r->stopMs, kStopBoundMs);
    const std::string said = r->mode == &kStuckUnload
                                 ? "tarnwick-host: the stop has not ended 12000 ms after the signal; giving up on 0 "
                                   "requests still running and exiting (status 3)\n"
                                 : "tarnwick-host: giving up on 2 requests still running 1000 ms after they were cut; "
                                   "exiting (status 3) without unloading the extension\n";
    EXPECT_NE(err.find(said), std::string::npos) << err;
    EXPECT_EQ(r->host.StdoutText().find(kStoppedLine), std::string::npos) << r->host.StdoutText();
    r->Join();
    // The host could not tell its clients what became of their requests: no answer.
    EXPECT_EQ(r->read.status, 0) << r->read.body;
    EXPECT_EQ(r->store.status, 0) << r->store.body;
  }
}

}  // namespace
