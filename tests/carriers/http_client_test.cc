// The outgoing HTTP client against the fake carrier server on 127.0.0.1: the request bytes it sends,
// every body framing and coding it reads, the statuses it refuses, keep-alive, expect-continue and
// the bounds on time and space that keep a bad peer from holding or overrunning a request.

#include "carriers/http_client.h"

#include <gtest/gtest.h>

#include <string>
#include <thread>
#include <vector>

#include "core/pool.h"
#include "tests/support/fake_carrier.h"

namespace {

using twtest::FakeCarrierServer;
using twtest::FakeReply;
using twtest::NowMs;

// A work buffer with the header area 30000 bytes in, as the carrier clients lay it out.
struct Call {
  // The buffer is filled with 'x' rather than zeros. The check that a '\0' follows the body
  // therefore proves the client wrote the terminator itself.
  std::vector<char> work = std::vector<char>(65536, 'x');
  HttpRequest r;
  // Two-second time-outs keep a failing case from holding the run; the default path "/x" is the
  // one most tests script.
  explicit Call(uint16_t port, const char* path = "/x") {
    r.host = "127.0.0.1";
    r.port = port;
    r.path = path;
    r.work = work.data();
    r.workSize = static_cast<int32_t>(work.size());
    r.headerBuffer = work.data() + 30000;
    r.headerRoom = 30000;
    r.connectTimeoutS = 2;
    r.recvTimeoutMs = 2000;
    r.sendTimeoutMs = 2000;
  }
  // n is HttpExecute's result, and negative values are error codes. Those give an empty string, so
  // the compare fails with a readable message instead of building a string of negative size.
  std::string Body(int n) const { return n >= 0 ? std::string(r.bodyStart, static_cast<size_t>(n)) : ""; }
};

// Deterministic letters stepping by 7 modulo 26: index 0 gives 'A', 1 gives 'H', 4 gives 'C' (28
// mod 26 = 2). A dropped or misplaced chunk therefore shows in the comparison.
std::string Pattern(size_t n) {
  std::string s(n, '\0');
  for (size_t i = 0; i < n; ++i) s[i] = static_cast<char>('A' + (i * 7) % 26);
  return s;
}

class HttpClientTest : public ::testing::Test {
 protected:
  // Every test gets a freshly started fake; an ASSERT failing in SetUp stops the test before its
  // body runs.
  void SetUp() override { ASSERT_TRUE(server.Start()); }
  FakeCarrierServer server;
};

// The first row sends eight interim 100 blocks and is accepted, while nine are refused in
// RefusesBadRepliesAndCutBodies, so the limit lies between them. The 500 row shows a server error
// status is handed back as a body, unlike 404 and 400.
TEST_F(HttpClientTest, ReadsEveryBodyFraming) {
  const std::string pdf = "%PDF-1.4\n" + Pattern(5000);
  struct Case {
    const char* what;
    FakeReply reply;
    std::string body;
  };
  FakeReply untilClose =
      FakeReply::Raw("HTTP/1.1 200 OK\r\nContent-Type: application/pdf\r\n\r\n" + pdf);
  FakeReply lfOnly = FakeReply::Raw("HTTP/1.0 200 OK\nContent-Length: 5\n\nhello");
  std::string eight;
  for (int i = 0; i < 8; ++i) eight += "HTTP/1.1 100 Continue\r\n\r\n";
  const Case cases[] = {
      {"eight interim blocks, then the reply", FakeReply::Raw(eight + "HTTP/1.1 200 OK\r\nContent-Length: 2\r\n\r\nok"),
       "ok"},
      {"Content-Length", FakeReply::Ok(pdf, "application/pdf"), pdf},
      {"chunked, several chunks", FakeReply::Chunked(pdf, {1, 100, 4000}), pdf},
      {"chunked, size line with extension", FakeReply::Chunked("hello", {5}, ";name=ab"), "hello"},
      {"until the peer closes", untilClose, pdf},
      {"gzip", FakeReply::Gzip(pdf), pdf},
      {"gzip with a file name in its header", FakeReply::Gzip(pdf, "label.pdf"), pdf},
      {"deflate, zlib-wrapped", FakeReply::Deflate(pdf, true), pdf},
      {"deflate, raw", FakeReply::Deflate(pdf, false), pdf},
      {"LF-only line ends", lfOnly, "hello"},
      {"a 500 is read like a success", FakeReply::Ok("<fault/>", "text/xml", 500), "<fault/>"},
      {"a 100 block, then the reply", FakeReply::Raw("HTTP/1.1 100 Continue\r\n\r\nHTTP/1.1 200 OK\r\n"
                                                     "Content-Length: 2\r\n\r\nok"),
       "ok"},
  };
  for (const Case& c : cases) {
    server.Script("GET", "/x", {c.reply});
    Call call(server.port());
    call.r.bAcceptEncoding = 1;
    int n = HttpExecute(call.r);
    EXPECT_EQ(n, static_cast<int>(c.body.size())) << c.what;
    EXPECT_EQ(call.Body(n), c.body) << c.what;
    EXPECT_EQ(call.r.bAnswered, 1) << c.what;
    // For every success, a '\0' is written right after the body, and contentLength holds the
    // decoded length. This also holds for chunked, compressed and until-close bodies, whose wire
    // length differs from n or was never sent.
    if (n >= 0) {
      EXPECT_EQ(call.r.bodyStart[n], '\0') << c.what;
      EXPECT_EQ(call.r.contentLength, n) << c.what;
    }
  }
}

// An empty body gives 0, which is kept apart from the negative error codes; status still records
// the 200.
TEST_F(HttpClientTest, ContentLengthZeroAnswersNoText) {
  server.Script("GET", "/x", {FakeReply::Ok("")});
  Call call(server.port());
  EXPECT_EQ(HttpExecute(call.r), 0);
  EXPECT_EQ(call.r.status, 200);
}

// Every refusal tells whether the peer's whole reply came (an answer, whatever its form) or not (cut
// short or never whole), since only the latter says the peer is down.
TEST_F(HttpClientTest, RefusesBadRepliesAndCutBodies) {
  // big is 40000 bytes: one copy fits the 65536-byte work buffer but two do not. As a header value
  // it also exceeds the 30000-byte header area.
  const std::string big = Pattern(40000);
  // The chunk declares hex 100, that is 256 bytes, but only five arrive before the fake closes.
  std::string cutChunk = "HTTP/1.1 200 OK\r\nTransfer-Encoding: chunked\r\n\r\n100\r\nshort";
  struct Case {
    const char* what;
    std::string raw;
    int expected;
    bool answered;
  };
  // Worked case: "9c40" is hex for 40000, so the two chunks total 80000 bytes, past the 65536-byte
  // buffer. A Content-Length equal to the whole buffer is already too large. A chunk with wrong
  // closing bytes is cut yet counted as answered, while a non-hex size is refused.
  const Case cases[] = {
      {"404 is refused", "HTTP/1.1 404 Not Found\r\nContent-Length: 3\r\n\r\nno!", kHttpRefused, true},
      {"400 with an error text", "HTTP/1.1 400 Bad Request\r\nContent-Length: 11\r\n\r\nbad address", kHttpRefused,
       true},
      {"status 99", "HTTP/1.1 99 Odd\r\nContent-Length: 0\r\n\r\n", kHttpRefused, true},
      {"status 1000", "HTTP/1.1 1000 Odd\r\nContent-Length: 0\r\n\r\n", kHttpRefused, true},
      {"no status line", "hello there\r\n\r\n", kHttpRefused, true},
      {"status line cut short by a close", "HTTP/1.1 20", kHttpRefused, false},
      {"header cut short by a close", "HTTP/1.1 200 OK\r\nContent-Le", kHttpRefused, false},
      {"Content-Length cut short by a close", "HTTP/1.1 200 OK\r\nContent-Length: 100\r\n\r\nonly this", kHttpCut,
       false},
      {"chunk cut short by a close", cutChunk, kHttpCut, false},
      {"no final chunk", "HTTP/1.1 200 OK\r\nTransfer-Encoding: chunked\r\n\r\n3\r\nabc\r\n", kHttpCut, false},
      {"chunk without its CR LF", "HTTP/1.1 200 OK\r\nTransfer-Encoding: chunked\r\n\r\n3\r\nabcX\r\n0\r\n\r\n",
       kHttpCut, true},
      {"chunk size not hex", "HTTP/1.1 200 OK\r\nTransfer-Encoding: chunked\r\n\r\nzz\r\nabc\r\n0\r\n\r\n",
       kHttpRefused, true},
      {"negative Content-Length", "HTTP/1.1 200 OK\r\nContent-Length: -5\r\n\r\nabc", kHttpRefused, true},
      {"Content-Length beyond int", "HTTP/1.1 200 OK\r\nContent-Length: 99999999999\r\n\r\nabc", kHttpRefused, true},
      {"Content-Length not a number", "HTTP/1.1 200 OK\r\nContent-Length: ten\r\n\r\nabc", kHttpRefused, true},
      {"Content-Length equal to the room", "HTTP/1.1 200 OK\r\nContent-Length: 65536\r\n\r\n" + big,
       kHttpTooLarge, true},
      {"chunks beyond the room",
       "HTTP/1.1 200 OK\r\nTransfer-Encoding: chunked\r\n\r\n9c40\r\n" + big + "\r\n9c40\r\n" + big + "\r\n0\r\n\r\n",
       kHttpTooLarge, true},
      {"a body without length beyond the room", "HTTP/1.1 200 OK\r\n\r\n" + big + big, kHttpTooLarge, true},
      {"header block over the header area", "HTTP/1.1 200 OK\r\nX-Pad: " + big + "\r\n\r\n", kHttpRefused, true},
      {"nine interim blocks", [] {
         // One more interim block than the eight that ReadsEveryBodyFraming accepts, so this case
         // is refused.
         std::string raw;
         for (int i = 0; i < 9; ++i) raw += "HTTP/1.1 100 Continue\r\n\r\n";
         return raw + "HTTP/1.1 200 OK\r\nContent-Length: 2\r\n\r\nok";
       }(),
       kHttpRefused, true},
      {"gzip that is not gzip", "HTTP/1.1 200 OK\r\nContent-Encoding: gzip\r\nContent-Length: 9\r\n\r\nnot gzip!",
       kHttpInflate, true},
  };
  for (const Case& c : cases) {
    server.Script("GET", "/x", {FakeReply::Raw(c.raw)});
    Call call(server.port());
    // Every failing case leaves socket at -1, so no half-read connection survives to be reused by
    // a later call.
    EXPECT_EQ(HttpExecute(call.r), c.expected) << c.what;
    EXPECT_EQ(call.r.bAnswered, c.answered ? 1 : 0) << c.what;
    EXPECT_EQ(call.r.socket, -1) << c.what;
  }
}

TEST_F(HttpClientTest, HeaderNamesMatchOnlyAtTheLineStart) {
  // Names that hold another header's name must not be taken for it.
  server.Script("GET", "/x",
                {FakeReply::Raw("HTTP/1.1 200 OK\r\nX-Content-Type-Options: nosniff\r\nProxy-Connection: close\r\n"
                                "X-Original-Content-Length: 2\r\nA:\r\ncontent-type: application/pdf\r\n"
                                "Content-Length: 11\r\n\r\nhello world")});
  Call call(server.port());
  // Keep-alive is asked for so that bServerKeeps starts set, and a line wrongly taken for
  // "Connection: close" would clear it.
  call.r.SetKeepAlive(60000);
  ASSERT_EQ(HttpExecute(call.r), 11);
  // The lower-case "content-type" line is the one taken, so names match regardless of case, while
  // "X-Content-Type-Options" before it was passed over.
  EXPECT_STREQ(call.r.contentType, "application/pdf");
  EXPECT_EQ(call.Body(11), "hello world");
  // "Proxy-Connection: close" is not "Connection: close", but the fake closes anyway; what counts is
  // that the flag was not cleared by the wrong line.
  EXPECT_EQ(call.r.bServerKeeps, 1);
  // The kept socket must be closed by hand, since the request asked to keep it.
  call.r.CloseConnection();
}

TEST_F(HttpClientTest, SendsTheBuiltHeaderAndBody) {
  server.Script("POST", "/ay/service.asmx/ayorder", {FakeReply::Ok("<r/>")});
  Call call(server.port(), "/ay/service.asmx/ayorder");
  call.r.bAcceptEncoding = 1;
  call.r.body = "order=%3Cx%3E";
  call.r.extraLines = "Authorization: key-1\r\n";
  // The jar ends in "; ", but the Cookie line sent is "sid=1", without the trailing separator.
  // cookieCapacity bounds any merge of the reply's cookies into this array.
  char cookies[256] = "sid=1; ";
  call.r.cookies = cookies;
  call.r.cookieCapacity = sizeof cookies;
  ASSERT_EQ(HttpExecute(call.r), 4);
  ASSERT_EQ(server.RequestCount(), 1u);
  // These bytes fix the exact order of the request's header lines. Content-Length 13 is the length
  // of "order=%3Cx%3E". The form content type appears although none was set on the request.
  // "Connection: Close" is sent because keep-alive was not asked for.
  const std::string expected =
      "POST /ay/service.asmx/ayorder HTTP/1.1\r\n" + std::string(GetDefaultAcceptHeader()) +
      "Accept-Language: zh-cn\r\nAccept-Encoding: gzip, deflate\r\nHost: 127.0.0.1:" + std::to_string(server.port()) +
      "\r\nAuthorization: key-1\r\n" + GetUserAgentHeader(0) +
      "Content-Length: 13\r\nContent-Type: application/x-www-form-urlencoded\r\nCache-Control: no-cache\r\n"
      "Connection: Close\r\nCookie: sid=1\r\n\r\norder=%3Cx%3E";
  EXPECT_EQ(server.Requests()[0].Raw(), expected);
}

// BuildHeader is checked without any connection. bEnglish gives en-us, and ajax adds the
// x-requested-with line ahead of Accept. Ports 80 and 0 both leave the port out of Host; only 8080
// shows it.
TEST(HttpHeaderTest, HostOmitsOnlyPort80) {
  char out[4096];
  HttpRequest r;
  r.host = "labels.example";
  r.path = "/a.pdf";
  r.userAgent = 1;
  r.bEnglish = 1;
  r.ajax = 1;
  r.acceptLine = "Accept: */*\r\n";
  for (int port : {80, 0, 8080}) {
    r.port = port;
    const std::string host = port == 8080 ? "Host: labels.example:8080\r\n" : "Host: labels.example\r\n";
    EXPECT_EQ(std::string(r.BuildHeader(out, sizeof out)),
              "GET /a.pdf HTTP/1.1\r\nx-requested-with: XMLHttpRequest\r\nAccept: */*\r\nAccept-Language: en-us\r\n" +
                  host + GetUserAgentHeader(1) + "Connection: Close\r\n\r\n")
        << port;
  }
  // A header that does not fit the work buffer is not sent half-built.
  std::string longPath(5000, 'p');
  // A 5000-byte path cannot fit the 4096-byte output, so BuildHeader returns nullptr instead of a
  // truncated header.
  r.path = longPath.c_str();
  EXPECT_EQ(r.BuildHeader(out, sizeof out), nullptr);
}

// Worked merge: the jar holds "sid=old;keep=1" and the reply sets "sid=new; Path=/" and "lang=zh".
// The result is "sid=new;lang=zh;keep=1": the Path attribute is dropped, the reply's cookies come
// first in reply order, and the old cookies it did not replace follow.
TEST_F(HttpClientTest, MergesCookiesOfTheReply) {
  server.Script("GET", "/x", {FakeReply::Ok("ok", "text/plain", 200,
                                            "Set-Cookie: sid=new; Path=/\r\nSet-Cookie: lang=zh\r\n")});
  Call call(server.port());
  char cookies[256] = "sid=old;keep=1";
  call.r.cookies = cookies;
  call.r.cookieCapacity = sizeof cookies;
  ASSERT_EQ(HttpExecute(call.r), 2);
  EXPECT_STREQ(cookies, "sid=new;lang=zh;keep=1");
}

TEST_F(HttpClientTest, KeepAliveReusesTheSocketWithinTheIdleLimit) {
  // keepOpen leaves the fake's side open, so the second call can go over the same connection: one
  // connection, two requests.
  FakeReply keep = FakeReply::Ok("one", "text/plain");
  keep.keepOpen = true;
  server.Script("GET", "/x", {keep});
  Call call(server.port());
  call.r.SetKeepAlive(60000);
  ASSERT_EQ(HttpExecute(call.r), 3);
  EXPECT_GE(call.r.socket, 0);
  ASSERT_EQ(HttpExecute(call.r), 3);
  EXPECT_EQ(server.Connections(), 1u);
  EXPECT_EQ(server.RequestCount(), 2u);
  // Past the idle limit the kept socket is closed and a new one opened.
  call.r.idleLimitMs = 0;
  call.r.lastUse -= 1000;
  ASSERT_EQ(HttpExecute(call.r), 3);
  EXPECT_EQ(server.Connections(), 2u);
  call.r.CloseConnection();
  EXPECT_EQ(call.r.socket, -1);
}

// With bExpectContinue, only the headers go first and the body is held. On a 100 Continue it goes
// at once. With no interim reply it goes after a wait of about two seconds, which is why that
// window is 1800 to 4000 ms. A final reply before the body means the body is never sent, and the
// result is the 5 bytes of "<ok/>".
TEST_F(HttpClientTest, ExpectContinue) {
  struct Case {
    const char* what;
    bool sendContinue;
    bool replyBeforeBody;
    bool bodyArrives;
    int64_t minMs, maxMs;
  };
  const Case cases[] = {
      {"interim reply: the body goes at once", true, false, true, 0, 1500},
      {"no interim reply: the body goes after the wait", false, false, true, 1800, 4000},
      {"a final reply instead: the body is not sent", false, true, false, 0, 1500},
  };
  for (const Case& c : cases) {
    server.Clear();
    FakeReply reply = FakeReply::Ok("<ok/>");
    reply.sendContinue = c.sendContinue;
    reply.replyBeforeBody = c.replyBeforeBody;
    server.Script("POST", "/ws", {reply});
    Call call(server.port(), "/ws");
    call.r.body = "<soap/>";
    call.r.bExpectContinue = 1;
    const int64_t t0 = NowMs();
    EXPECT_EQ(HttpExecute(call.r), 5) << c.what;
    const int64_t took = NowMs() - t0;
    EXPECT_GE(took, c.minMs) << c.what;
    EXPECT_LT(took, c.maxMs) << c.what;
    ASSERT_EQ(server.RequestCount(), 1u) << c.what;
    EXPECT_EQ(server.Requests()[0].Header("Expect"), "100-continue") << c.what;
    // In the final-reply case the fake never receives the body, so only the Expect header is
    // checked.
    if (c.bodyArrives) {
      EXPECT_EQ(server.Requests()[0].body, "<soap/>") << c.what;
    }
  }
}

// Peers that stall: one that sends nothing for delayMs, one that sends its reply a byte every dripMs.
struct StallCase {
  const char* what;
  FakeReply reply;
};
// The drip reply is 2000 bytes, so at 20 ms a byte it would take about 40 seconds to arrive whole.
std::vector<StallCase> StallingPeers(int delayMs, int dripMs) {
  FakeReply stall = FakeReply::Ok("late");
  stall.delayMs = delayMs;
  FakeReply drip = FakeReply::Ok(Pattern(2000));
  drip.dripMs = dripMs;
  return {{"no reply", stall}, {"a byte at a time", drip}};
}

// Each drip byte comes well within the 300 ms receive time-out, yet the call must fail within 2400
// ms. Those 2400 ms are 1000 for connect plus 600 for two receive time-outs, with slack. A full
// 2000-byte drip would take 40 s, so the call is bounded as a whole, not byte by byte. bAnswered
// stays 0 because no reply came whole.
TEST_F(HttpClientTest, StallingPeersAreBoundedByTheTimeOuts) {
  // each byte well within the receive time-out
  for (const StallCase& c : StallingPeers(3000, 20)) {
    server.Script("GET", "/x", {c.reply});
    Call call(server.port());
    call.r.connectTimeoutS = 1;
    call.r.recvTimeoutMs = 300;
    const int64_t t0 = NowMs();
    EXPECT_LT(HttpExecute(call.r), 0) << c.what;
    // connect time-out + 2 x receive time-out, with some slack for the machine
    EXPECT_LT(NowMs() - t0, 2400) << c.what;
    EXPECT_EQ(call.r.bAnswered, 0) << c.what;
  }
}

// The stop flag cuts a call that waits on a stalled peer within a slice of its waits, whatever its
// time-outs; a call begun while stopping is not made.
TEST_F(HttpClientTest, StopCutsTheCallsInFlight) {
  // each byte within the receive time-out, the whole far beyond the test
  for (const StallCase& c : StallingPeers(60000, 500)) {
    server.Script("GET", "/x", {c.reply});
    Call call(server.port());
    call.r.connectTimeoutS = 20;
    call.r.recvTimeoutMs = 30000;
    // The flag is raised 300 ms in, long before the 20 s connect and 30 s receive time-outs would
    // end the call.
    std::thread stopper([] {
      std::this_thread::sleep_for(std::chrono::milliseconds(300));
      g_bStopping.store(1);
    });
    const int64_t t0 = NowMs();
    EXPECT_EQ(HttpExecute(call.r), kHttpStopped) << c.what;
    EXPECT_LT(NowMs() - t0, 5000) << c.what;
    stopper.join();
    // With the flag still set, a fresh call must return kHttpStopped without a request reaching
    // the fake.
    const size_t before = server.RequestCount();
    Call late(server.port());
    EXPECT_EQ(HttpExecute(late.r), kHttpStopped) << c.what;
    EXPECT_EQ(server.RequestCount(), before) << c.what;
    // The flag is global and must be cleared, or the next row and every later test would be
    // stopped too.
    g_bStopping.store(0);
  }
}

// Nothing listens on the port taken from a stopped fake, so the connect is refused. bAnswered is
// preset to 1 to show each failing call resets it. A 4095-byte work buffer is refused as too
// small, and a nonzero state is refused before anything is sent.
TEST(HttpConnectTest, RefusedAndUnresolved) {
  FakeCarrierServer closed;
  ASSERT_TRUE(closed.Start());
  const uint16_t port = closed.port();
  closed.Stop();  // nothing listens there now
  std::vector<char> work(8192);
  HttpRequest r;
  r.host = "127.0.0.1";
  r.port = port;
  r.path = "/";
  r.work = r.headerBuffer = work.data();
  r.workSize = static_cast<int32_t>(work.size());
  r.connectTimeoutS = 2;
  r.bAnswered = 1;  // left from an earlier call
  EXPECT_EQ(HttpExecute(r), kHttpNotConnected);
  EXPECT_EQ(r.bAnswered, 0);
  r.host = "no-such-host.invalid";
  EXPECT_EQ(HttpExecute(r), kHttpNoHost);
  EXPECT_EQ(r.bAnswered, 0);
  r.workSize = 4095;
  EXPECT_EQ(HttpExecute(r), kHttpWorkTooSmall);
  r.workSize = 8192;
  r.path = nullptr;
  EXPECT_EQ(HttpExecute(r), kHttpNoPath);
  r.path = "/";
  r.state = 1;
  EXPECT_EQ(HttpExecute(r), kHttpStateSet);
  r.state = 0;
  r.host = nullptr;
  EXPECT_EQ(HttpExecute(r), kHttpNoBuffer);
}

// When the header buffer is the work buffer itself, the status line stays at its start and the
// body is placed after the header.
TEST_F(HttpClientTest, HeaderInTheWorkBufferPutsTheBodyAfterIt) {
  server.Script("GET", "/x", {FakeReply::Ok("body text", "text/plain")});
  std::vector<char> work(8192);
  HttpRequest r;
  r.host = "127.0.0.1";
  r.port = server.port();
  r.path = "/x";
  r.work = r.headerBuffer = work.data();
  r.workSize = static_cast<int32_t>(work.size());
  ASSERT_EQ(HttpExecute(r), 9);
  EXPECT_EQ(std::string(work.data(), 15), "HTTP/1.1 200 OK");
  EXPECT_EQ(std::string(r.bodyStart), "body text");
  EXPECT_GT(r.bodyStart, work.data());
}

// Hex digits are read from the start of the line, in either case, up to a ';' extension or
// trailing white space. An empty line, or junk before or after the digits, gives -1. "80000000" is
// 2^31 and is refused, so a size must fit a signed 32-bit value.
TEST(ChunkSizeTest, ParsesFromTheStart) {
  const struct {
    const char* line;
    long size;
  } cases[] = {{"5", 5}, {"5;x=ab", 5}, {"1a2B", 0x1a2b}, {"0", 0}, {"ff \r", 255},
               {"", -1}, {"x5", -1}, {"5x", -1}, {"80000000", -1}};
  for (const auto& c : cases) EXPECT_EQ(ParseChunkSize(c.line), c.size) << c.line;
}

}  // namespace
