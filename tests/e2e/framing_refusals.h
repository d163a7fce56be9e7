#pragma once
// The requests whose framing the host does not serve, each with the status it answers them with,
// and a raw exchange on a connection of its own: shared by the framing tests (each refusal comes at
// once and closes the connection) and the stop tests (the host stops cleanly right after each).

#include <cstdint>
#include <string>
#include <vector>

namespace twtest {

inline constexpr char kDoor[] = "/cgi-bin/Tarnwick.dll";
inline constexpr char kJson[] = "{\"RequestName\":\"X\"}";  // 19 bytes

struct Exchange {
  int status = 0;       // 0: no status line came
  std::string body;
  int64_t ms = -1;      // from the request's last byte to the whole reply
  bool closed = false;  // the host closed the connection after the reply (looked for only when asked)
};

// Send: sends `request` on a connection of its own and reads one reply (its body by Content-Length),
// then, with `awaitClose`, whether the host closes the connection within `boundMs`. The connection
// is closed on return.
Exchange Send(uint16_t port, const std::string& request, bool awaitClose, int boundMs = 10000);

std::string Get(const std::string& target, const std::string& headers = "");
// A POST of `body` as JSON, its Content-Length line first and `headers` after it.
std::string Post(const std::string& target, const std::string& body, const std::string& headers = "");
std::string Repeat(const std::string& piece, int times);
// Header lines X-Pad-0, X-Pad-1 ... of `each` bytes of value, `count` of them.
std::string PadLines(int count, size_t each);

// The longest request target the host serves, 8 KB: the door, "?DoApp&z=" and zeros.
std::string Target8k();

struct FramingRefusal {
  const char* what;
  std::string request;
  int status;
  // A query past what a connection holds: unless the host cuts it off, libmicrohttpd goes on parsing
  // it after the host's answer and then tries to answer the request itself.
  bool outlivesTheAnswer = false;
};

// FramingRefusals: every request framing the host answers with a status of its own and a close,
// with that status.
std::vector<FramingRefusal> FramingRefusals();

}  // namespace twtest
