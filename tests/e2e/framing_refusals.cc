/*
 * Builds raw HTTP/1.1 requests as strings and trades one of them with the host over a fresh
 * loopback socket, reading the reply by its own framing rather than through an HTTP library. Send
 * writes the whole request, reads until the head's Content-Length says the reply is complete, and
 * can then watch for the host's close. Get, Post, Repeat, PadLines and Target8k compose the
 * request texts. FramingRefusals builds from them the malformed requests and the status each must
 * draw.
 */
#include "tests/e2e/framing_refusals.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <strings.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <thread>

#include "tests/support/e2e.h"

namespace twtest {

namespace {

using Clock = std::chrono::steady_clock;

// Whole milliseconds on the monotonic clock, so wall-clock changes cannot bend the bounds.
int64_t MsSince(Clock::time_point start) {
  return std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - start).count();
}

}  // namespace

// On a failed socket or connect the Exchange is returned untouched: status 0, ms -1, not closed.
Exchange Send(uint16_t port, const std::string& request, bool awaitClose, int boundMs) {
  Exchange out;
  const int fd = ::socket(AF_INET, SOCK_STREAM, 0);
  sockaddr_in to{};
  to.sin_family = AF_INET;
  to.sin_port = htons(port);
  inet_pton(AF_INET, "127.0.0.1", &to.sin_addr);
  if (fd < 0 || ::connect(fd, reinterpret_cast<sockaddr*>(&to), sizeof to) != 0) {
    if (fd >= 0) ::close(fd);
    return out;
  }
  // A host that answers before the request's end may close while it is still being sent.
  size_t sent = 0;
  while (sent < request.size()) {
    // MSG_NOSIGNAL turns a write to a connection the host already closed into an error return
    // instead of a SIGPIPE that would end the test process.
    const ssize_t n = ::send(fd, request.data() + sent, request.size() - sent, MSG_NOSIGNAL);
    if (n <= 0) break;
    sent += static_cast<size_t>(n);
  }
  // Timing starts after the last byte is sent, so `ms` measures only the host's answer.
  const auto start = Clock::now();
  std::string got;
  size_t whole = std::string::npos;  // the reply's length once its head is in
  bool eof = false;
  while ((whole == std::string::npos || got.size() < whole) && !eof && MsSince(start) < boundMs) {
    pollfd p{fd, POLLIN, 0};
    // A 50 ms poll keeps the loop returning to check `boundMs` even when nothing arrives.
    if (::poll(&p, 1, 50) <= 0) continue;
    char buf[4096];
    const ssize_t n = ::recv(fd, buf, sizeof buf, 0);
    if (n <= 0) {
      eof = true;
      break;
    }
    got.append(buf, static_cast<size_t>(n));
    const size_t headEnd = got.find("\r\n\r\n");
    if (whole == std::string::npos && headEnd != std::string::npos) {
      size_t length = 0;
      // Starts after the status line and steps from line start to line start; strtoull skips the
      // blank after the colon. Without a Content-Length line, length stays 0 and the reply is its
      // head alone.
      for (size_t line = got.find("\r\n") + 2; line < headEnd; line = got.find("\r\n", line) + 2) {
        if (strncasecmp(got.c_str() + line, "Content-Length:", 15) == 0) {
          length = std::strtoull(got.c_str() + line + 15, nullptr, 10);
        }
      }
      // For example, a head ending at offset 100 with Content-Length 19 gives whole = 100 + 4 + 19
      // = 123 bytes.
      whole = headEnd + 4 + length;
    }
  }
  // An incomplete reply (EOF or timeout first) leaves status 0 and an empty body.
  if (whole != std::string::npos && got.size() >= whole) {
    out.ms = MsSince(start);
    std::sscanf(got.c_str(), "HTTP/1.1 %d", &out.status);
    out.body = got.substr(got.find("\r\n\r\n") + 4);
    if (awaitClose) {
      out.closed = eof || WaitUntil(
                              [&] {
                                char c;
                                const ssize_t n = ::recv(fd, &c, 1, MSG_DONTWAIT);
                                // A read of 0 is an orderly close and a hard error such as a reset
                                // also counts; EAGAIN means still open, and a byte of data yields
                                // false for this check.
                                return n == 0 || (n < 0 && errno != EAGAIN && errno != EWOULDBLOCK);
                              },
                              boundMs);
    }
  }
  ::close(fd);
  return out;
}

std::string Get(const std::string& target, const std::string& headers) {
  return "GET " + target + " HTTP/1.1\r\nHost: 127.0.0.1\r\n" + headers + "\r\n";
}

// Any Content-Length line in `headers` therefore comes second, after the one matching the body.
std::string Post(const std::string& target, const std::string& body, const std::string& headers) {
  return "POST " + target + " HTTP/1.1\r\nHost: 127.0.0.1\r\nContent-Type: application/json\r\nContent-Length: " +
         std::to_string(body.size()) + "\r\n" + headers + "\r\n" + body;
}

// A count of zero or less gives an empty string.
std::string Repeat(const std::string& piece, int times) {
  std::string out;
  for (int i = 0; i < times; ++i) out += piece;
  return out;
}

std::string PadLines(int count, size_t each) {
  std::string out;
  for (int i = 0; i < count; ++i) out += "X-Pad-" + std::to_string(i) + ": " + std::string(each, 'v') + "\r\n";
  return out;
}

std::string Target8k() {
  const std::string door = kDoor;
  // The 9 is the length of "?DoApp&z="; with the 21-byte door this adds 8162 zeros, for 8192 in
  // all.
  return door + "?DoApp&z=" + std::string(8192 - door.size() - 9, '0');
}

std::vector<FramingRefusal> FramingRefusals() {
  const std::string door = kDoor;
  // The chunk size 13 is hex for 19, kJson's length, followed by the last chunk and an empty
  // trailer.
  const std::string chunkedJson = "13\r\n" + std::string(kJson) + "\r\n0\r\n\r\n";
  // The literal Content-Length 19 lines equal kJson's size, so only the transfer coding or the
  // duplicated length is at fault.
  return {
      {"Transfer-Encoding identity with a length and the whole body",
       "POST " + door + "?Do HTTP/1.1\r\nHost: 127.0.0.1\r\nTransfer-Encoding: identity\r\nContent-Length: 19\r\n\r\n" +
           kJson,
       501},
      {"Transfer-Encoding gzip with a length and the whole body",
       "POST " + door + "?Do HTTP/1.1\r\nHost: 127.0.0.1\r\nTransfer-Encoding: gzip\r\nContent-Length: 19\r\n\r\n" +
           kJson,
       501},
      {"Transfer-Encoding gzip, chunked",
       "POST " + door + "?Do HTTP/1.1\r\nHost: 127.0.0.1\r\nTransfer-Encoding: gzip, chunked\r\n\r\n" + chunkedJson,
       501},
      {"two Transfer-Encoding lines, gzip then chunked",
       "POST " + door + "?Do HTTP/1.1\r\nHost: 127.0.0.1\r\nTransfer-Encoding: gzip\r\nTransfer-Encoding: chunked\r\n\r\n" +
           chunkedJson,
       501},
      // libmicrohttpd takes only the bare word for chunked and would read this body till the close.
      {"Transfer-Encoding chunked with a blank after it",
       "POST " + door + "?Do HTTP/1.1\r\nHost: 127.0.0.1\r\nTransfer-Encoding: chunked \r\n\r\n" + chunkedJson, 501},
      {"two lengths, the body's first", Post(door + "?Do", kJson, "Content-Length: 5\r\n"), 400},
      {"two lengths, the body's last",
       "POST " + door + "?Do HTTP/1.1\r\nHost: 127.0.0.1\r\nContent-Length: 5\r\nContent-Length: 19\r\n\r\n" + kJson,
       400},
      // A peer in front that reads the length would take the chunks for the start of another request.
      {"Transfer-Encoding chunked beside a length that matches the chunks",
       "POST " + door + "?Do HTTP/1.1\r\nHost: 127.0.0.1\r\nTransfer-Encoding: chunked\r\nContent-Length: " +
           std::to_string(chunkedJson.size()) + "\r\n\r\n" + chunkedJson,
       400},
      {"a request target one byte over 8 KB", Get(Target8k() + "0"), 414},
      {"a query of 129 parameters", Get(door + "?DoApp" + std::string(128, '&')), 414},
      // More than a connection's memory holds: libmicrohttpd alone would close without a word.
      {"a query of 300 parameters", Get(door + "?DoBarCode&ccode=12345" + Repeat("&x=1", 298)), 414, true},
      {"a query of 30000 empty parameters", Get(door + "?DoApp" + std::string(30000, '&')), 414, true},
      {"a POST whose query has 30000 empty parameters", Post(door + "?DoApp" + std::string(30000, '&'), kJson), 414,
       true},
      {"header lines of more than 8 KB", Get(door + "?DoApp", PadLines(2, 4100)), 431},
      {"65 header lines", Get(door + "?DoApp", Repeat("a: b\r\n", 64)), 431},
      // More than a connection's memory holds: libmicrohttpd's own 431.
      {"header lines of more than 32 KB", Get(door + "?DoApp", PadLines(8, 4100)), 431},
      {"8000 short header lines", Get(door + "?DoApp", Repeat("a: b\r\n", 8000)), 431},
  };
}

}  // namespace twtest
