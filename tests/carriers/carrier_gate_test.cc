// The gate of a carrier account against fake carrier servers on loopback: the limit on calls in
// flight to all the account's servers refuses the call over it as busy without reaching the carrier;
// each server's breaker opens after consecutive calls that got no whole reply (never on an answer,
// whatever its status), refuses at once while open, and lets one trial call decide.

#include "carriers/carrier_gate.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <thread>
#include <vector>

#include "carriers/http_client.h"
#include "core/pool.h"
#include "tests/support/fake_carrier.h"

namespace {

using twtest::FakeCarrierServer;
using twtest::FakeReply;
using twtest::NowMs;

struct Call {
  std::vector<char> work = std::vector<char>(16384);
  HttpRequest r;
  Call(uint16_t port, const char* path, int32_t recvTimeoutMs = 2000) {
    r.host = "127.0.0.1";
    r.port = port;
    r.path = path;
    r.work = r.headerBuffer = work.data();
    r.workSize = static_cast<int32_t>(work.size());
    r.connectTimeoutS = 2;
    r.recvTimeoutMs = recvTimeoutMs;
    r.sendTimeoutMs = 2000;
  }
};

class CarrierGateTest : public ::testing::Test {
 protected:
  void SetUp() override {
    for (FakeCarrierServer* s : {&server, &other}) {
      ASSERT_TRUE(s->Start());
      // "/no" has no script: a 404
      s->Script("GET", "/ok", {FakeReply::Ok("fine", "text/plain")});
      s->Script("GET", "/bad", {FakeReply::Ok("bad address", "text/plain", 400)});
      s->Script("GET", "/err", {FakeReply::Ok("<error>down</error>", "text/xml", 500)});
      s->Script("GET", "/cut", {FakeReply::Raw("HTTP/1.1 200 OK\r\nContent-Length: 100\r\n\r\nonly this")});
      FakeReply stall = FakeReply::Ok("late", "text/plain");
      stall.delayMs = 60000;
      s->Script("GET", "/stall", {stall});
    }
  }
  FakeCarrierServer server, other;
};

// What a call through the gate came to: 'a' the server's answer (any status), 'f' no whole reply,
// 'n' not tried (the server not reached), '?' anything else.
char Outcome(int n, const HttpRequest& r) {
  if (n == kCarrierNotTried) return 'n';
  if (IsCarrierOutage(n, r)) return 'f';
  return r.bAnswered != 0 ? 'a' : '?';
}

TEST_F(CarrierGateTest, ACallOverTheLimitIsBusyWithoutReachingTheCarrier) {
  CCarrierGate gate;
  gate.Configure("test", 2, 0);  // the stalls below open the breaker; with no pause the next call is its trial
  std::vector<std::thread> stalled;
  std::vector<int> results(2);
  for (int i = 0; i < 2; ++i) {
    stalled.emplace_back([&, i] {
      Call call(server.port(), "/stall", 1500);
      results[static_cast<size_t>(i)] = gate.Execute(call.r);
    });
  }
  ASSERT_TRUE(server.WaitForRequests(2, 5000));
  EXPECT_EQ(gate.InFlight(), 2);
  Call over(server.port(), "/ok");
  const int64_t t0 = NowMs();
  EXPECT_EQ(gate.Execute(over.r), kCarrierBusy);
  EXPECT_LT(NowMs() - t0, 1000);  // it waited briefly, not for a stalled call
  EXPECT_EQ(server.RequestCount(), 2u);
  // The limit is the account's: a call to its other server is over it too.
  Call elsewhere(other.port(), "/ok");
  EXPECT_EQ(gate.Execute(elsewhere.r), kCarrierBusy);
  EXPECT_EQ(other.RequestCount(), 0u);
  for (std::thread& t : stalled) t.join();
  for (int r : results) EXPECT_EQ(r, kHttpRefused);  // the receive time-out, as without a gate
  EXPECT_EQ(gate.InFlight(), 0);
  Call after(server.port(), "/ok");
  EXPECT_EQ(gate.Execute(after.r), 4);  // places are given back, the trial closes the breaker
  EXPECT_FALSE(gate.Open("127.0.0.1", server.port()));
}

TEST_F(CarrierGateTest, TheBreakerOpensAfterConsecutiveFailuresAndOneTrialDecides) {
  constexpr int kOpenMs = 300;
  // A step: the path called ("-" waits out the open time first) and what the call comes to (see
  // Outcome): "/cut" is a body cut short, "/stall" no reply within the time-out, the others answers.
  struct Step {
    const char* path;
    char expected;
  };
  struct Case {
    const char* what;
    std::vector<Step> steps;
  };
  const Case cases[] = {
      {"three cut replies open it, an answered trial closes it",
       {{"/cut", 'f'}, {"/cut", 'f'}, {"/cut", 'f'}, {"/ok", 'n'}, {"-/ok", 'a'}, {"/cut", 'f'}, {"/ok", 'a'}}},
      {"a trial without an answer opens it again",
       {{"/cut", 'f'}, {"/cut", 'f'}, {"/cut", 'f'}, {"-/cut", 'f'}, {"/ok", 'n'}, {"-/ok", 'a'}}},
      {"an answer between failures starts the count again",
       {{"/cut", 'f'}, {"/cut", 'f'}, {"/ok", 'a'}, {"/cut", 'f'}, {"/cut", 'f'}, {"/ok", 'a'}, {"/cut", 'f'},
        {"/cut", 'f'}, {"/cut", 'f'}, {"/ok", 'n'}}},
      {"replies of status 4xx and 5xx are answers and never open it",
       {{"/no", 'a'}, {"/bad", 'a'}, {"/err", 'a'}, {"/no", 'a'}, {"/bad", 'a'}, {"/no", 'a'}, {"/ok", 'a'}}},
      {"a refusal between failures starts the count again",
       {{"/cut", 'f'}, {"/cut", 'f'}, {"/no", 'a'}, {"/cut", 'f'}, {"/cut", 'f'}, {"/err", 'a'}, {"/cut", 'f'},
        {"/cut", 'f'}, {"/cut", 'f'}, {"/no", 'n'}}},
      {"a trial answered with a refusal closes it",
       {{"/cut", 'f'}, {"/cut", 'f'}, {"/cut", 'f'}, {"-/no", 'a'}, {"/cut", 'f'}, {"/ok", 'a'}}},
      {"one call that waits out its receive time-out opens it at once", {{"/stall", 'f'}, {"/ok", 'n'}}},
      {"after a stall, a good trial closes it", {{"/stall", 'f'}, {"-/ok", 'a'}, {"/ok", 'a'}}},
  };
  for (const Case& c : cases) {
    CCarrierGate gate;
    gate.Configure("test", 8, kOpenMs);
    int index = 0;
    for (const Step& s : c.steps) {
      ++index;
      std::string path = s.path;
      if (path[0] == '-') {
        std::this_thread::sleep_for(std::chrono::milliseconds(kOpenMs + 50));
        path.erase(0, 1);
      }
      Call call(server.port(), path.c_str(), 300);
      EXPECT_EQ(gate.Open("127.0.0.1", server.port()), s.expected == 'n') << c.what << ", before step " << index;
      const size_t before = server.RequestCount();
      const int n = gate.Execute(call.r);
      EXPECT_EQ(Outcome(n, call.r), s.expected) << c.what << ", step " << index << " (" << n << ")";
      EXPECT_EQ(server.RequestCount() > before, s.expected != 'n') << c.what << ", step " << index;
    }
  }
}

TEST_F(CarrierGateTest, EachServerHasABreakerOfItsOwn) {
  CCarrierGate gate;
  gate.Configure("EUB 1", 8, 60000);
  const std::string first = "127.0.0.1:" + std::to_string(server.port());
  const std::string second = "127.0.0.1:" + std::to_string(other.port());
  for (int i = 0; i < 3; ++i) {
    Call cut(server.port(), "/cut");
    EXPECT_EQ(gate.Execute(cut.r), kHttpCut);
  }
  EXPECT_TRUE(gate.Open("127.0.0.1", server.port()));
  EXPECT_EQ(gate.OpenServers(), std::vector<std::string>{first});
  // The other server is called as before, and its failures count on their own.
  for (const char* path : {"/ok", "/cut", "/cut", "/no", "/cut", "/cut"}) {
    Call call(other.port(), path);
    EXPECT_NE(gate.Execute(call.r), kCarrierNotTried) << path;
  }
  EXPECT_FALSE(gate.Open("127.0.0.1", other.port()));
  Call third(other.port(), "/cut");
  EXPECT_EQ(gate.Execute(third.r), kHttpCut);
  std::vector<std::string> both = {first, second};
  std::sort(both.begin(), both.end());  // in order of their names
  EXPECT_EQ(gate.OpenServers(), both);
  Call refused(server.port(), "/ok");
  EXPECT_EQ(gate.Execute(refused.r), kCarrierNotTried);
  EXPECT_EQ(server.RequestCount(), 3u);
}

TEST_F(CarrierGateTest, TheBreakersKeptAreBounded) {
  CCarrierGate gate;
  gate.Configure("test", 8, 60000);
  // Servers that refuse connections: the ports of fake servers stopped again.
  std::vector<uint16_t> down;
  for (size_t i = 0; i <= kCarrierServersKept; ++i) {
    FakeCarrierServer gone;
    ASSERT_TRUE(gone.Start());
    down.push_back(gone.port());
  }
  for (uint16_t port : down) {
    for (int i = 0; i < 3; ++i) {
      Call call(port, "/ok");
      EXPECT_EQ(gate.Execute(call.r), kHttpNotConnected) << port;
    }
  }
  // The first ones are open; the last found every place taken by an open breaker and is not counted.
  EXPECT_EQ(gate.OpenServers().size(), kCarrierServersKept);
  EXPECT_TRUE(gate.Open("127.0.0.1", down.front()));
  EXPECT_FALSE(gate.Open("127.0.0.1", down.back()));
  // A server answered is no longer kept: it takes no place.
  Call fine(server.port(), "/ok");
  EXPECT_EQ(gate.Execute(fine.r), 4);
  EXPECT_EQ(gate.OpenServers().size(), kCarrierServersKept);
}

TEST_F(CarrierGateTest, ACallCutByTheStopIsNoFailure) {
  CCarrierGate gate;
  gate.Configure("test", 8, 60000);
  for (int i = 0; i < 3; ++i) {
    std::thread stopper([] {
      std::this_thread::sleep_for(std::chrono::milliseconds(100));
      g_bStopping.store(1);
    });
    Call call(server.port(), "/stall", 30000);
    EXPECT_EQ(gate.Execute(call.r), kHttpStopped);
    stopper.join();
    g_bStopping.store(0);
  }
  EXPECT_FALSE(gate.Open("127.0.0.1", server.port()));
  Call call(server.port(), "/ok");
  EXPECT_EQ(gate.Execute(call.r), 4);
}

}  // namespace
