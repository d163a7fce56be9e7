/*
 * Reads the host's command line into HostOptions, builds its usage text, and checks whether a
 * listen address can be bound. One table of option rows drives both parsing and usage. Each row
 * names an option, says how its value is checked, and points through a member pointer at the
 * HostOptions field it sets. ParseHostOptions takes argv in option/value pairs and checks each
 * value against its row. Only after every pair is read does it resolve --listen into listenAddress
 * and make --extension absolute, so both reflect the last value given. HostUsage reads its
 * defaults from a default-constructed HostOptions through the same member pointers.
 */
#include "host/options.h"

#include <arpa/inet.h>
#include <netdb.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <climits>
#include <cstdlib>
#include <cstring>

namespace {

// kListen and kPath both store text, but kPath refuses an empty value, and kListen is checked only
// after all options are read.
enum class Kind { kListen, kPath, kNumber };

// One option: its name, the field it sets, the range of a number, and its usage line.
struct OptionRow {
  const char* name;
  const char* value;  // what the usage calls the value
  Kind kind;
  // Each row sets exactly one of these three pointers. DefaultText relies on this and falls back
  // to bytes when the other two are null.
  std::string HostOptions::*text;
  unsigned HostOptions::*count;
  uint64_t HostOptions::*bytes;
  // The least/most range applies only to kNumber rows; the text rows leave it 0, 0.
  uint64_t least;
  uint64_t most;
  const char* what;
  const char* defaultNote;  // after the default value in the usage ("" for none)
};

constexpr uint64_t kMostThreads = 1024;
constexpr size_t kUsageColumn = 32;
constexpr uint64_t kMostWorkers = 4096;

// Row order is the order of lines in the usage text.
const OptionRow kRows[] = {
    {"--listen", "HOST:PORT", Kind::kListen, &HostOptions::listen, nullptr, nullptr, 0, 0,
     "the address to serve: an IPv4 address or a host name, and a port", ""},
    {"--extension", "PATH", Kind::kPath, &HostOptions::extension, nullptr, nullptr, 0, 0,
     "the library to serve, Tarnwick.so (required)", ""},
    {"--threads", "N", Kind::kNumber, nullptr, &HostOptions::threads, nullptr, 0, kMostThreads,
     "serve from a pool of N threads (epoll) instead of a thread per connection (poll)",
     "a thread per connection"},
    {"--workers", "N", Kind::kNumber, nullptr, &HostOptions::workers, nullptr, 1, kMostWorkers,
     "request workers of the pool of --threads", "one for each database slot"},
    {"--per-address-limit", "N", Kind::kNumber, nullptr, &HostOptions::perAddressLimit, nullptr, 0, UINT_MAX,
     "connections one client address may hold at once", "0: no limit"},
    {"--idle-timeout", "SECONDS", Kind::kNumber, nullptr, &HostOptions::idleTimeoutSeconds, nullptr, 0, UINT_MAX,
     "a connection that sends nothing for this long is closed", "0: never"},
    {"--connection-limit", "N", Kind::kNumber, nullptr, &HostOptions::connectionLimit, nullptr, 1, UINT_MAX,
     "connections in all", ""},
    {"--max-body-bytes", "N", Kind::kNumber, nullptr, nullptr, &HostOptions::maxBodyBytes, 0, kMostBodyBytes,
     "a request declaring a longer body is answered 413 before its body is read", ""},
    {"--body-budget-bytes", "N", Kind::kNumber, nullptr, nullptr, &HostOptions::bodyBudgetBytes, 0, UINT64_MAX,
     "the bodies held at once may declare this much in all; past it a new one is answered 503",
     ""},
};

std::string Quoted(const char* text) { return std::string("\"") + text + "\""; }

// A whole number of decimal digits only (no sign, no space, no suffix) within [least, most].
bool ParseNumber(const char* text, uint64_t least, uint64_t most, uint64_t* out) {
  // Without this check, strtoull on "" would return 0 with end at the terminator, and the empty
  // string would pass as zero.
  if (*text == '\0') return false;
  for (const char* p = text; *p != '\0'; ++p) {
    // Digits only, because strtoull itself accepts leading space, '+' and '-', and it wraps "-1"
    // to the largest value.
    if (*p < '0' || *p > '9') return false;
  }
  errno = 0;
  char* end = nullptr;
  const unsigned long long v = std::strtoull(text, &end, 10);
  // A 20-digit value past 2^64-1, such as 99999999999999999999, sets ERANGE and is refused here.
  if (errno != 0 || *end != '\0' || v < least || v > most) return false;
  *out = v;
  return true;
}

// A relative path made absolute against the current folder, without resolving links (the library's
// folder is its module folder, links included). The loader takes a name without a slash as a name
// to search for, never as a file of this folder.
std::string AbsolutePath(const std::string& path) {
  // The caller guarantees a non-empty path, because front() on an empty string is undefined.
  if (path.front() == '/') return path;
  char cwd[PATH_MAX];
  // Even without the current folder, the "./" prefix keeps a slash in the name, so the loader
  // still treats it as a file.
  if (getcwd(cwd, sizeof cwd) == nullptr) return "./" + path;
  std::string out = cwd;
  // The root folder "/" already ends in a slash, so "a.so" becomes "/a.so" rather than "//a.so".
  if (out.back() != '/') out += '/';
  return out + path;
}

std::string DefaultText(const OptionRow& row, const HostOptions& defaults) {
  std::string text;
  if (row.text != nullptr) {
    text = defaults.*row.text;
  } else if (row.count != nullptr) {
    text = std::to_string(defaults.*row.count);
  } else {
    text = std::to_string(defaults.*row.bytes);
  }
  // A default of 30 with the note "0: never" reads "30 (0: never)". An empty text default shows
  // the note alone.
  if (*row.defaultNote != '\0') text += text.empty() ? row.defaultNote : std::string(" (") + row.defaultNote + ")";
  return text;
}

}  // namespace

bool ResolveListen(const std::string& text, sockaddr_in* address, std::string* error) {
  // The port follows the last colon. A colon at 0 means the host is empty, as in ":8080".
  const size_t colon = text.rfind(':');
  if (colon == std::string::npos || colon == 0) {
    *error = "wants HOST:PORT, e.g. 127.0.0.1:8080 or localhost:8080";
    return false;
  }
  const std::string host = text.substr(0, colon);
  uint64_t port = 0;
  // An empty port, as in "host:", fails ParseNumber's empty check. The range 1..65535 makes the
  // uint16_t cast lossless.
  if (!ParseNumber(text.c_str() + colon + 1, 1, 65535, &port)) {
    *error = "the port must be a number from 1 to 65535";
    return false;
  }
  sockaddr_in out{};
  out.sin_family = AF_INET;
  out.sin_port = htons(static_cast<uint16_t>(port));
  // A dotted IPv4 literal is taken as is; only other text goes to a name lookup.
  if (inet_pton(AF_INET, host.c_str(), &out.sin_addr) != 1) {
    addrinfo hints{};
    hints.ai_family = AF_INET;
    hints.ai_socktype = SOCK_STREAM;
    addrinfo* found = nullptr;
    // Because hints ask for AF_INET only, each result is a sockaddr_in, so the cast below is
    // valid. The first result is used.
    const int rc = getaddrinfo(host.c_str(), nullptr, &hints, &found);
    if (rc != 0 || found == nullptr) {
      *error = "the name " + Quoted(host.c_str()) + " does not resolve to an IPv4 address (" +
               (rc == EAI_SYSTEM ? std::strerror(errno) : gai_strerror(rc)) + ")";
      if (found != nullptr) freeaddrinfo(found);
      return false;
    }
    out.sin_addr = reinterpret_cast<const sockaddr_in*>(found->ai_addr)->sin_addr;
    freeaddrinfo(found);
  }
  *address = out;
  return true;
}

ParseOutcome ParseHostOptions(int argc, const char* const* argv, HostOptions* options, std::string* error) {
  for (int i = 1; i < argc; ++i) {
    const char* arg = argv[i];
    // Help wins wherever it appears, and any later options are not checked.
    if (std::strcmp(arg, "--help") == 0 || std::strcmp(arg, "-h") == 0) return ParseOutcome::kHelp;
    const OptionRow* row = nullptr;
    for (const OptionRow& r : kRows) {
      // There is no break, so a duplicated name would match its last row.
      if (std::strcmp(arg, r.name) == 0) row = &r;
    }
    if (row == nullptr) {
      *error = "unknown option " + Quoted(arg);
      return ParseOutcome::kRefused;
    }
    // The next argument is taken as the value even if it starts with "--". For example, "--listen
    // --threads" stores "--threads" as the listen text, which then fails to resolve.
    if (i + 1 >= argc) {
      *error = std::string(row->name) + " wants a value (" + row->value + "), and none follows";
      return ParseOutcome::kRefused;
    }
    const char* value = argv[++i];
    const std::string named = std::string(row->name) + " " + Quoted(value) + ": ";
    switch (row->kind) {
      case Kind::kListen:
        // A repeated option overwrites the earlier value, so the last one counts.
        options->*row->text = value;
        break;
      case Kind::kPath:
        if (*value == '\0') {
          *error = named + "wants the path of the library";
          return ParseOutcome::kRefused;
        }
        options->*row->text = value;
        break;
      case Kind::kNumber: {
        uint64_t v = 0;
        if (!ParseNumber(value, row->least, row->most, &v)) {
          *error = named + "wants a whole number from " + std::to_string(row->least) + " to " +
                   std::to_string(row->most);
          return ParseOutcome::kRefused;
        }
        if (row->count != nullptr) {
          // The cast does not truncate, because every count row has a most of at most UINT_MAX.
          options->*row->count = static_cast<unsigned>(v);
        } else {
          options->*row->bytes = v;
        }
        break;
      }
    }
  }
  std::string why;
  // This runs even when --listen was not given, and then it resolves the default listen text.
  if (!ResolveListen(options->listen, &options->listenAddress, &why)) {
    *error = "--listen " + Quoted(options->listen.c_str()) + ": " + why;
    return ParseOutcome::kRefused;
  }
  if (options->extension.empty()) {
    *error = "--extension PATH/Tarnwick.so is required";
    return ParseOutcome::kRefused;
  }
  // This comes after the empty check, because AbsolutePath reads the path's first character.
  options->extension = AbsolutePath(options->extension);
  return ParseOutcome::kRun;
}

std::string HostUsage() {
  const HostOptions defaults;
  std::string text = "usage: tarnwick-host --extension PATH/Tarnwick.so [--listen HOST:PORT] [option VALUE]...\n";
  for (const OptionRow& row : kRows) {
    std::string head = std::string("  ") + row.name + " " + row.value;
    // A head of 32 characters or more still gets one space, which pushes its description past the
    // column.
    head.resize(std::max(head.size() + 1, kUsageColumn), ' ');
    text += head + row.what + "\n";
    const std::string def = DefaultText(row, defaults);
    if (!def.empty()) text += std::string(kUsageColumn, ' ') + "default: " + def + "\n";
  }
  std::string help = "  -h, --help";
  help.resize(kUsageColumn, ' ');
  text += help + "print this and exit\n";
  text += "limits: a request target of " + std::to_string(kMostRequestTargetBytes) + " bytes with " +
          std::to_string(kMostQueryParameters) + " query parameters (past them 414),\n        header lines of " +
          std::to_string(kMostHeaderBytes) + " bytes in " + std::to_string(kMostHeaderLines) +
          " lines (past them 431)\n";
  return text;
}

std::string WhyCannotListen(const sockaddr_in& address) {
  const int fd = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  // An empty result means the address can be bound. Any other text is the error that prevented it.
  if (fd < 0) return std::strerror(errno);
  // As the server's own socket: an address that only lingers from closed connections is free.
  const int on = 1;
  setsockopt(fd, SOL_SOCKET, SO_REUSEADDR, &on, sizeof on);
  std::string why;
  // errno comes from whichever call failed. It is read before close() can change it.
  if (bind(fd, reinterpret_cast<const sockaddr*>(&address), sizeof address) != 0 || listen(fd, 1) != 0) {
    why = std::strerror(errno);
  }
  // The probe socket is closed, which leaves the address free for the server's own bind.
  close(fd);
  return why;
}
