// The host's pool mode (--threads) under requests that wait: an account whose order server stalls
// holds the calls of its limit, while the other connections' requests that need no carrier (reads,
// local entries, the about page) are each answered within 2 s, with a pool of threads as with a thread
// per connection; the stalled records are refused as before once the breaker opens. With every
// worker busy and the queue full a request is answered 503 and stores nothing (the about page and the
// barcode door, which wait on nothing, are answered all the same), and at a stop the requests still
// queued are answered 503 while the stalled ones are cut.
//
// Rows of this test: client 973401, kinds P9EUB (the EUB account's) and P9LOC (numbered locally),
// number sequences 97341 (transfer numbers "PL...") and 97342 (internal numbers "PN..."), records
// with numbers "PW...".

#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cstdio>
#include <mutex>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "tests/carriers/carrier_fixtures.h"
#include "tests/support/e2e.h"
#include "tests/support/fake_carrier.h"
#include "tests/support/http_client.h"
#include "tests/support/load.h"

namespace {

using twtest::FakeCarrierServer;
using twtest::FakeReply;
using twtest::HostConfig;
using twtest::HttpClient;
using twtest::HttpReply;
using twtest::NowMs;
using twtest::ReplyInts;
using twtest::ReplyTexts;
using twtest::TestDb;
using twtest::TestHost;

constexpr char kDo[] = "/cgi-bin/Tarnwick.dll?Do";
constexpr char kEubOrderPath[] = "/partner/api/public/p/order/";
constexpr char kBusy[] = "<html><body><h1>503 Service Unavailable</h1>The server is busy.</body></html>\r\n";
constexpr char kStopping[] =
    "<html><body><h1>503 Service Unavailable</h1>The server is stopping.</body></html>\r\n";

std::string Utf8(const std::string& gbk) { return twtest::GbkToUtf8Text(gbk); }

// The EUB refusal of a failed call with the given iRet and HTTP status, as the reply carries it.
std::string Down(int iRet, int status = 400) {
  return Utf8("邮政服务器断线!iRet:" + std::to_string(iRet) + ",sState:" + std::to_string(status));
}

std::string Number(int n) {
  char text[16];
  std::snprintf(text, sizeof text, "PW%07d", n);
  return text;
}

// A "PreInputSet" of one record of `kind` numbered `n`.
std::string Entry(int n, const std::string& kind) {
  return "{\"RequestName\":\"PreInputSet\",\"icID\":973401,\"RecList\":[{\"iID\":0,\"cNum\":\"" + Number(n) +
         "\",\"cEmsKind\":\"" + kind + "\",\"cDes\":\"" + Utf8("美国") +
         "\",\"cReceiver\":\"Ann Lee\",\"cRAddr\":\"1 Main St\",\"cRCity\":\"Austin\",\"cRProvince\":\"TX\","
         "\"cRCountry\":\"" + Utf8("美国") + "\",\"cRPostcode\":\"73301\",\"fWeight\":1.2,\"cGoods\":\"" +
         Utf8("衣服衣服") + "\",\"cGoodsA\":\"shirt\",\"iQuantity\":1,\"fPrice\":2,\"fAmount\":1}]}";
}

// A reply that never comes: the order call waits out its 30 s receive time-out.
FakeReply Stall() {
  FakeReply stall = FakeReply::Ok("<?xml version=\"1.0\" encoding=\"UTF-8\"?><response><mailnum>PL0000001CN"
                                  "</mailnum></response>");
  stall.delayMs = 120000;
  return stall;
}

// Joins the client threads at the end of a scope, on every path (an assertion that returns early
// too). Declared after the host they talk to.
class JoinAtEnd {
 public:
  explicit JoinAtEnd(std::vector<std::thread>& threads) : threads_(threads) {}
  ~JoinAtEnd() {
    for (std::thread& t : threads_) {
      if (t.joinable()) t.join();
    }
  }

 private:
  std::vector<std::thread>& threads_;
};

// `count` entries of the carrier kind, each on a connection of its own, numbered from `first`; their
// replies' bodies land in `replies`.
std::vector<std::thread> SendStalled(uint16_t port, int first, int count, std::vector<std::string>* replies) {
  replies->assign(static_cast<size_t>(count), "");
  std::vector<std::thread> clients;
  for (int i = 0; i < count; ++i) {
    clients.emplace_back([port, first, i, replies] {
      (*replies)[static_cast<size_t>(i)] = twtest::PostAndWait(port, kDo, Entry(first + i, "P9EUB"), 60000);
    });
  }
  return clients;
}

// Posts `body` on a connection of its own and waits up to `ms` for the reply's status line. Returns
// the status (0 when none came) and closes the connection, whether or not a reply came.
int PostAndLeave(uint16_t port, const std::string& body, int ms) {
  const int fd = ::socket(AF_INET, SOCK_STREAM, 0);
  if (fd < 0) return 0;
  sockaddr_in addr{};
  addr.sin_family = AF_INET;
  addr.sin_port = htons(port);
  addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  int status = 0;
  const std::string text = std::string("POST ") + kDo + " HTTP/1.1\r\nHost: 127.0.0.1\r\nContent-Type: "
                           "application/json\r\nContent-Length: " + std::to_string(body.size()) + "\r\n\r\n" + body;
  if (::connect(fd, reinterpret_cast<const sockaddr*>(&addr), sizeof addr) == 0 &&
      ::send(fd, text.data(), text.size(), MSG_NOSIGNAL) == static_cast<ssize_t>(text.size())) {
    pollfd p{fd, POLLIN, 0};
    char head[64] = {0};
    if (::poll(&p, 1, ms) > 0 && ::recv(fd, head, sizeof head - 1, 0) > 0) std::sscanf(head, "HTTP/1.1 %d", &status);
  }
  ::close(fd);
  return status;
}

class PoolWorkersTest : public ::testing::Test {
 protected:
  void SetUp() override {
    if (!twtest::DatabaseConfigured()) GTEST_SKIP() << "no test database (run ./test.sh)";
    RemoveRows();
    for (const char* sql : {
             "INSERT INTO dbo.client_arc (icid, capikey, nstate, caccount) VALUES (973401, 'PWKey973401', 0, "
             "'PWACC1')",
             "INSERT INTO dbo.ems_kind (cemskind, b1price) VALUES ('P9EUB', 1), ('P9LOC', 1)",
             "INSERT INTO dbo.sys_genno (iid, cprefix, csuffix, iwidth, nchecktype, inext, ilast) VALUES "
             "(97341, 'PL', '', 8, 0, 1, NULL), (97342, 'PN', '', 8, 0, 1, NULL)",
         }) {
      ASSERT_TRUE(db.Exec(sql)) << db.error() << "\n" << sql;
    }
  }
  void TearDown() override {
    if (twtest::DatabaseConfigured()) RemoveRows();
  }

  void RemoveRows() {
    std::vector<std::string> statements = twcarrier::ClientRowDeletes(973401, "PWPDA1");
    statements.push_back("DELETE FROM dbo.ems_kind WHERE cemskind IN ('P9EUB', 'P9LOC')");
    statements.push_back("DELETE FROM dbo.sys_genno WHERE iid IN (97341, 97342)");
    for (const std::string& sql : statements) EXPECT_TRUE(db.Exec(sql)) << db.error() << "\n" << sql;
  }

  // The host with the EUB account at the fake order server serving P9EUB, further host arguments
  // `args`.
  HostConfig Config(const std::vector<std::string>& args) const {
    HostConfig config;
    config.iniText = twtest::DefaultIni() +
                     "启用Ostrum容器=1\r\n内单号生成ID=97342\r\n<转单号生成定义开始>\r\nP9EUB=97341=\r\n"
                     "P9LOC=97341=\r\n<转单号生成定义结束>\r\n";
    std::string settings = twcarrier::EubSettings(eub.port(), eub.port(), "EubKey-09");
    settings.replace(settings.find("E8EUB=0"), 7, "P9EUB=0");
    config.moduleFiles["EPostApi_set_1.txt"] = settings;
    config.extraArgs = args;
    return config;
  }

  // Starts `host` with one request worker (and further arguments `args`) and holds that worker with
  // one entry stalled on the order server; its reply lands in (*replies)[0]. The caller joins the
  // stalled client, *stalled.
  void HoldTheOnlyWorker(TestHost& host, const std::vector<std::string>& args, std::vector<std::string>* replies,
                         std::vector<std::thread>* stalled) {
    ASSERT_TRUE(eub.Start());
    eub.Script("POST", kEubOrderPath, {Stall()});
    std::vector<std::string> hostArgs = {"--threads", "2", "--workers", "1"};
    hostArgs.insert(hostArgs.end(), args.begin(), args.end());
    ASSERT_TRUE(host.Start(Config(hostArgs))) << host.error();
    *stalled = SendStalled(host.port(), 1, 1, replies);
    ASSERT_TRUE(eub.WaitForRequests(1, 10000));
  }

  // The numbers of the stored records of client 973401, in order.
  std::vector<std::string> StoredNumbers() {
    std::vector<std::string> numbers;
    for (const auto& row : db.Query("SELECT cnum FROM dbo.rec_pre_input WHERE icid=973401 ORDER BY cnum")) {
      numbers.push_back(row[0]);
    }
    return numbers;
  }

  FakeCarrierServer eub;
  TestDb db;
};

// Eight entries stall at the account's limit (8) while 8 other connections read a record, enter
// records of a local kind and fetch the about page for 5 s: each of those is answered, within 2 s.
// With --threads 4 the stalled calls outnumber the threads that wait on the sockets.
TEST_F(PoolWorkersTest, AStalledCarrierHoldsNoRequestThatNeedsNone) {
  const struct {
    const char* mode;
    std::vector<std::string> args;
  } modes[] = {{"a pool of threads", {"--threads", "4"}}, {"a thread per connection", {}}};
  int first = 1;
  for (const auto& m : modes) {
    SCOPED_TRACE(m.mode);
    ASSERT_TRUE(eub.Start());
    eub.Script("POST", kEubOrderPath, {Stall()});
    TestHost host;
    ASSERT_TRUE(host.Start(Config(m.args))) << host.error();
    // The record the readers read.
    HttpClient http(host.port());
    const HttpReply stored = http.Post(kDo, Entry(first, "P9LOC"));
    const std::vector<long long> ids = ReplyInts(stored.body, "iID");
    ASSERT_EQ(ids.size(), 1u) << stored.body;
    const std::string read =
        "{\"RequestName\":\"PreInputData\",\"icID\":973401,\"iID\":" + std::to_string(ids[0]) + "}";

    std::vector<std::string> stalledReplies;
    std::vector<std::thread> stalled = SendStalled(host.port(), first + 100, 8, &stalledReplies);
    JoinAtEnd joinStalled(stalled);
    ASSERT_TRUE(eub.WaitForRequests(8, 10000));
    const int64_t stallAt = NowMs();

    // Each reply is checked as it comes (the about page is answered many thousand times); a wrong
    // one is kept.
    struct Sent {
      int kind = 0;  // 0 read, 1 local entry, 2 about page
      int64_t tookMs = 0;
      bool right = false;
      std::string wrong;  // the status and body of a wrong reply
    };
    std::atomic<int> next{first + 200};
    const std::vector<Sent> sent = twtest::SendFor(host.port(), 8, 5, [&](HttpClient& client, int t) {
      Sent s;
      s.kind = t % 3;
      const int64_t t0 = NowMs();
      HttpReply r;
      if (s.kind == 0) {
        r = client.Post(kDo, read);
        s.right = ReplyTexts(r.body, "cNum") == std::vector<std::string>{Number(first)};
      } else if (s.kind == 1) {
        r = client.Post(kDo, Entry(next++, "P9LOC"));
        s.right = ReplyInts(r.body, "OK") == std::vector<long long>{1};
      } else {
        r = client.Get("/cgi-bin/Tarnwick.dll");
        s.right = r.body.find("DBC") != std::string::npos;
      }
      s.tookMs = NowMs() - t0;
      s.right = s.right && r.status == 200;
      if (!s.right) s.wrong = std::to_string(r.status) + " " + r.body;
      return s;
    });
    // The load ran while every stalled call still waited.
    EXPECT_LT(NowMs() - stallAt, 25000);
    int counts[3] = {0, 0, 0};
    int64_t slowest = 0;
    int wrong = 0;
    for (const Sent& s : sent) {
      ++counts[s.kind];
      slowest = std::max(slowest, s.tookMs);
      if (!s.right && ++wrong <= 5) ADD_FAILURE() << "request kind " << s.kind << ": " << s.wrong;
    }
    EXPECT_EQ(wrong, 0);
    EXPECT_GT(counts[0], 0);
    EXPECT_GT(counts[1], 0);
    EXPECT_GT(counts[2], 0);
    EXPECT_LT(slowest, 2000);
    std::printf("%s: %zu requests answered during the stall, slowest %lld ms\n", m.mode, sent.size(),
                static_cast<long long>(slowest));

    // The stalled calls wait out their time-out; the breaker is then open and a new record of the
    // account is refused at once without a call.
    for (std::thread& t : stalled) t.join();
    for (const std::string& r : stalledReplies) {
      EXPECT_EQ(ReplyTexts(r, "cMess"), std::vector<std::string>{Down(-102)}) << r;
    }
    const int64_t t0 = NowMs();
    const std::string refused = http.Post(kDo, Entry(first + 99, "P9EUB")).body;
    EXPECT_LT(NowMs() - t0, 2000);
    EXPECT_EQ(ReplyTexts(refused, "cMess"), std::vector<std::string>{Down(-131)}) << refused;
    EXPECT_EQ(eub.RequestCount(), 8u);
    EXPECT_EQ(db.Scalar("SELECT count(*) FROM dbo.rec_pre_input WHERE icid=973401 AND cemskind='P9EUB'"), "0");
    EXPECT_EQ(host.Stop(), 0);
    eub.Stop();
    eub.Clear();
    first += 500000;
  }
}

// One worker, so a queue of 16: one entry stalls on the worker, 16 local entries wait in the queue,
// and 4 more are answered 503 at once and store nothing. When the carrier goes away the queued ones
// run and are stored.
TEST_F(PoolWorkersTest, WithTheQueueFullARequestIsAnswered503AndStoresNothing) {
  TestHost host;
  std::vector<std::string> stalledReplies;
  std::vector<std::thread> stalled;
  JoinAtEnd joinStalled(stalled);
  ASSERT_NO_FATAL_FAILURE(HoldTheOnlyWorker(host, {}, &stalledReplies, &stalled));

  constexpr int kQueued = 16, kOver = 4;
  std::vector<HttpReply> replies(kQueued + kOver);
  std::atomic<int> refused{0};
  std::vector<std::thread> clients;
  JoinAtEnd joinClients(clients);
  for (int i = 0; i < kQueued + kOver; ++i) {
    clients.emplace_back([&, i] {
      HttpClient http(host.port());
      HttpReply& r = replies[static_cast<size_t>(i)];
      r = http.Post(kDo, Entry(10 + i, "P9LOC"));
      if (r.status == 503) ++refused;
    });
  }
  EXPECT_TRUE(twtest::WaitUntil([&] { return refused.load() >= kOver; }, 20000));
  // The about page and the barcode door wait on nothing: they take no worker, and are answered at
  // once while the queue is full.
  HttpClient probe(host.port());
  const int64_t probeAt = NowMs();
  EXPECT_EQ(probe.Get("/cgi-bin/Tarnwick.dll").status, 200);
  const HttpReply barcode = probe.Get("/cgi-bin/Tarnwick.dll?DoBarCode&ccode=12345");
  EXPECT_EQ(barcode.status, 200);
  EXPECT_EQ(barcode.body.rfind("BM", 0), 0u);
  EXPECT_LT(NowMs() - probeAt, 2000);
  eub.Stop();  // the stalled call ends, and the worker takes the queue
  for (std::thread& t : clients) t.join();
  for (std::thread& t : stalled) t.join();

  std::vector<std::string> answeredStored;
  int busy = 0;
  for (size_t i = 0; i < replies.size(); ++i) {
    if (replies[i].status == 503) {
      EXPECT_EQ(replies[i].body, kBusy);
      ++busy;
      continue;
    }
    ASSERT_EQ(replies[i].status, 200) << i;
    EXPECT_EQ(ReplyInts(replies[i].body, "OK"), std::vector<long long>{1}) << replies[i].body;
    answeredStored.push_back(Number(10 + static_cast<int>(i)));
  }
  EXPECT_EQ(busy, kOver);
  std::sort(answeredStored.begin(), answeredStored.end());
  EXPECT_EQ(StoredNumbers(), answeredStored);  // the refused ones are not there
  EXPECT_EQ(ReplyInts(stalledReplies[0], "OK"), std::vector<long long>{0}) << stalledReplies[0];
  EXPECT_EQ(host.Stop(), 0);
}

// Clients that leave while their requests wait in the queue: once the worker is free the requests
// run (each stored whole, once), their replies find no one, and the host gives back what they held:
// a body of nearly the whole budget is taken afterwards, and a stop finds nothing in flight.
TEST_F(PoolWorkersTest, ClientsThatLeaveWhileQueuedLeaveNothingHeld) {
  constexpr int kBudget = 30000;
  TestHost host;
  std::vector<std::string> stalledReplies;
  std::vector<std::thread> stalled;
  JoinAtEnd joinStalled(stalled);
  ASSERT_NO_FATAL_FAILURE(
      HoldTheOnlyWorker(host, {"--body-budget-bytes", std::to_string(kBudget)}, &stalledReplies, &stalled));

  // Entries whose clients leave after 300 ms without a reply, until one is answered 503: by then the
  // queue (16) is full of requests whose clients are gone.
  std::set<std::string> left;
  int status = 0;
  for (int n = 10; n < 60 && status != 503; ++n) {
    status = PostAndLeave(host.port(), Entry(n, "P9LOC"), 300);
    if (status == 0) left.insert(Number(n));
  }
  ASSERT_EQ(status, 503);
  EXPECT_GE(left.size(), 16u);
  eub.Stop();  // the stalled call ends, and the worker takes the queue

  // The queued entries run: at least the 16 that filled the queue are stored, each once.
  EXPECT_TRUE(twtest::WaitUntil([&] { return StoredNumbers().size() >= 16; }, 20000));
  const std::vector<std::string> stored = StoredNumbers();
  for (size_t i = 0; i < stored.size(); ++i) {
    EXPECT_EQ(left.count(stored[i]), 1u) << stored[i];
    if (i > 0) {
      EXPECT_NE(stored[i], stored[i - 1]);
    }
  }
  // Every body is given back: one that declares all but 100 bytes of the budget is served. (A body
  // is given back when the host has finished with its connection, a moment after the reply.)
  std::string body = "{\"RequestName\":\"PreInputData\",\"icID\":973401,\"iID\":999999999}";
  body += std::string(kBudget - 100 - body.size(), ' ');
  HttpReply whole;
  EXPECT_TRUE(twtest::WaitUntil(
      [&] {
        HttpClient http(host.port());
        whole = http.Post(kDo, body);
        return whole.status == 200;
      },
      10000, 50))
      << whole.status << " " << whole.body;
  // Nothing is in flight: the stop does not wait out its drain.
  const int64_t stopAt = NowMs();
  EXPECT_EQ(host.Stop(15000), 0);
  EXPECT_LT(NowMs() - stopAt, 5000);
}

// SIGTERM with one entry stalled on the only worker and three waiting for it: after the drain the
// waiting ones are answered 503 (stored nothing), the stalled call is cut, and the host exits in time.
TEST_F(PoolWorkersTest, AStopAnswersTheQueuedRequestsAndCutsTheStalledOne) {
  TestHost host;
  std::vector<std::string> stalledReplies;
  std::vector<std::thread> stalled;
  JoinAtEnd joinStalled(stalled);
  ASSERT_NO_FATAL_FAILURE(HoldTheOnlyWorker(host, {}, &stalledReplies, &stalled));
  const int sockets = twtest::SocketsOf(host.pid());
  std::vector<HttpReply> replies(3);
  std::vector<std::thread> clients;
  JoinAtEnd joinClients(clients);
  for (int i = 0; i < 3; ++i) {
    clients.emplace_back([&, i] {
      HttpClient http(host.port());
      replies[static_cast<size_t>(i)] = http.Post(kDo, Entry(10 + i, "P9LOC"));
    });
  }
  // The host has taken their connections. Nothing tells when their requests are queued; a request
  // that begins after the stop began is answered 503 as well, so the assertions hold either way.
  ASSERT_TRUE(twtest::WaitUntil([&] { return twtest::SocketsOf(host.pid()) >= sockets + 3; }, 10000));
  const int64_t stopAt = NowMs();
  EXPECT_EQ(host.Stop(15000), 0);
  EXPECT_LT(NowMs() - stopAt, 10000);
  for (std::thread& t : clients) t.join();
  for (std::thread& t : stalled) t.join();
  for (const HttpReply& r : replies) {
    EXPECT_EQ(r.status, 503) << r.body;
    EXPECT_EQ(r.body, kStopping);
  }
  EXPECT_EQ(ReplyTexts(stalledReplies[0], "cMess"), std::vector<std::string>{Down(-125)}) << stalledReplies[0];
  EXPECT_EQ(StoredNumbers(), std::vector<std::string>{});
}

}  // namespace
