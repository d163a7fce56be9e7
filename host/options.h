#pragma once
// tarnwick-host's command line: every option with its default, the parser that checks each value, and
// the listening address the --listen option names.
//
// The parser is a table over HostOptions (options.cc): each option has one row with its name, the
// field it sets, the range a number must lie in and its line of the usage. A refusal is a text that
// names the option and the value, so that an operator sees which of several options is wrong.
// Nothing here is shared between threads: main() parses once, before any thread starts.

#include <netinet/in.h>

#include <cstddef>
#include <cstdint>
#include <string>

inline constexpr uint64_t kDefaultMaxBodyBytes = 16u << 20;
inline constexpr uint64_t kDefaultBodyBudgetBytes = 256u << 20;
inline constexpr unsigned kDefaultConnectionLimit = 16384;
inline constexpr unsigned kDefaultPerAddressLimit = 256;
// Pool mode's request workers: one for each slot of the extension's database pool (a worker more
// would only wait for a slot).
inline constexpr unsigned kDefaultWorkers = 50;
inline constexpr unsigned kDefaultIdleTimeoutSeconds = 120;
// The extension is told a body's length in 32 bits, and 0xFFFFFFFF there means "unknown".
inline constexpr uint64_t kMostBodyBytes = 0xFFFFFFFEu;

// What one request may hold, fixed: past these the host answers 414 (the target) or 431 (the header
// lines) at once and closes the connection. Together they fit a connection's 32 KB of memory with
// room for the reply's header block: 8 KB of request line and 8 KB of header lines as text, and
// 64 bytes more for each query parameter and each header line.
inline constexpr size_t kMostRequestTargetBytes = 8192;
inline constexpr size_t kMostQueryParameters = 128;
inline constexpr size_t kMostHeaderBytes = 8192;  // names and values, with ": " and the line ends
inline constexpr size_t kMostHeaderLines = 64;

struct HostOptions {
  std::string listen = "127.0.0.1:8080";  // HOST:PORT as given (HOST an IPv4 address or a name)
  sockaddr_in listenAddress{};             // what `listen` resolved to
  std::string extension;                   // the library's path; a relative one made absolute
  unsigned threads = 0;                    // 0: a thread per connection
  unsigned workers = kDefaultWorkers;      // request workers of pool mode
  unsigned perAddressLimit = kDefaultPerAddressLimit;  // 0: no limit
  unsigned idleTimeoutSeconds = kDefaultIdleTimeoutSeconds;  // 0: never
  unsigned connectionLimit = kDefaultConnectionLimit;
  uint64_t maxBodyBytes = kDefaultMaxBodyBytes;
  uint64_t bodyBudgetBytes = kDefaultBodyBudgetBytes;
};

enum class ParseOutcome { kRun, kHelp, kRefused };

// ParseHostOptions: reads argv[1..argc) into `options` (which holds the defaults on entry). Returns
// kHelp for --help or -h, kRefused with `error` set to one line (without "tarnwick-host: " and
// without a newline) naming the option and the value that is wrong, missing or unknown, kRun
// otherwise, with `listenAddress` resolved and `extension` absolute. A repeated option takes its
// last value.
[[nodiscard]] ParseOutcome ParseHostOptions(int argc, const char* const* argv, HostOptions* options,
                                            std::string* error);

// HostUsage: the usage text, every option with its default, for standard output.
std::string HostUsage();

// ResolveListen: the IPv4 address of "HOST:PORT" (HOST a dotted address or a name that resolves, PORT
// 1 to 65535). False with `error` saying what is wrong otherwise.
[[nodiscard]] bool ResolveListen(const std::string& text, sockaddr_in* address, std::string* error);

// WhyCannotListen: the system's reason why a socket cannot listen on `address` now (for example
// "Address already in use"), found by trying; "" when it can.
std::string WhyCannotListen(const sockaddr_in& address);
