/*
 * Sets up end-to-end runs of tarnwick-host. Each host gets a temporary folder of its own, holding
 * its module files, a scrambled registry file and a log folder. The host is forked and exec'd on a
 * loopback port, and the test waits until its standard output file shows the ready line.
 * ServiceDir writes one libpq service file per process and names it in this process's environment
 * and in each child's, so TestDb and the host reach the same database. TestDb passes SQL through
 * the library's own text translation, so rows read as the library sees them. Small helpers scan
 * JSON replies, sign requests with MD5 and convert between UTF-8 and GBK with iconv.
 */
#include "tests/support/e2e.h"

#include <dirent.h>
#include <fcntl.h>
#include <iconv.h>
#include <libpq-fe.h>
#include <netinet/in.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <fstream>
#include <random>
#include <sstream>
#include <thread>
#include <utility>

#include "core/db_text.h"
#include "tools/registry_scramble.h"
#include "util/md5.h"

namespace twtest {

namespace {

// An unset variable yields `def`, but a variable set to the empty string yields "" rather than
// `def`; DatabaseConfigured counts that as not configured.
std::string Env(const char* name, const char* def = "") {
  const char* v = std::getenv(name);
  return v != nullptr ? v : def;
}

// Any earlier content is truncated; the result is only the stream state after flushing, so a file
// that cannot be opened gives false.
bool WriteFile(const std::string& path, const std::string& bytes) {
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out << bytes;
  return static_cast<bool>(out.flush());
}

// A missing or unreadable file gives "" rather than an error; LogFile and the standard output and
// error readers rely on this.
std::string ReadFile(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::stringstream ss;
  ss << in.rdbuf();
  return ss.str();
}

// Binding port 0 on loopback lets the kernel pick an unused port, which getsockname reads back
// before the socket is closed. The port is free only at that moment, which is why Start retries
// Launch.
uint16_t FreePort() {
  int fd = ::socket(AF_INET, SOCK_STREAM, 0);
  sockaddr_in addr{};
  addr.sin_family = AF_INET;
  addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  ::bind(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr);
  socklen_t len = sizeof addr;
  ::getsockname(fd, reinterpret_cast<sockaddr*>(&addr), &len);
  ::close(fd);
  return ntohs(addr.sin_port);
}

// Two lower-case digits per byte, high nibble first: the bytes {0x0a, 0xff} give "0aff".
std::string Hex(const std::vector<uint8_t>& bytes) {
  static const char kDigits[] = "0123456789abcdef";
  std::string out;
  for (uint8_t b : bytes) {
    out.push_back(kDigits[b >> 4]);
    out.push_back(kDigits[b & 15]);
  }
  return out;
}

// One iconv call writes into a buffer of four times the input plus 16 bytes, which is then trimmed
// to the bytes written. A pair of encodings iconv cannot open gives "". A conversion that stops
// partway returns only the text converted before the stop.
std::string Convert(const std::string& text, const char* to, const char* from) {
  iconv_t cd = iconv_open(to, from);
  if (cd == reinterpret_cast<iconv_t>(-1)) return std::string();
  std::string out(text.size() * 4 + 16, '\0');
  char* in = const_cast<char*>(text.data());
  size_t inLeft = text.size();
  char* o = out.data();
  size_t outLeft = out.size();
  iconv(cd, &in, &inLeft, &o, &outLeft);
  iconv_close(cd);
  out.resize(out.size() - outLeft);
  return out;
}

}  // namespace

// PGPORT and PGPASSWORD must both be set and non-empty; the other connection values fall back to
// defaults in this file.
bool DatabaseConfigured() { return !Env("PGPORT").empty() && !Env("PGPASSWORD").empty(); }

std::string BuildDir() { return Env("TARNWICK_BUILD_DIR", "build"); }
std::string SourceDir() { return Env("TARNWICK_SOURCE_DIR", "."); }

// Lines end in CR LF, and the values are plain ASCII, so this text is the same in GBK.
std::string DefaultIni() {
  return "IP=127.0.0.1\r\nKEY=PartnerKey01\r\nTEST_PASS=TestPass01\r\nURL_ENCODE=0\r\n";
}

// `done` is checked before any sleep, so a condition that already holds returns at once. With
// boundMs 0 it is checked exactly once. Otherwise it is checked again after each step until
// boundMs has passed.
bool WaitUntil(const std::function<bool()>& done, int64_t boundMs, int stepMs) {
  const auto start = std::chrono::steady_clock::now();
  for (;;) {
    if (done()) return true;
    const auto waited = std::chrono::steady_clock::now() - start;
    if (std::chrono::duration_cast<std::chrono::milliseconds>(waited).count() >= boundMs) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(stepMs));
  }
}

// Local time, not UTC: a zero-padded year, month and day joined by underscores, the form LogFile
// puts into the file name.
std::string TodayForLog() {
  std::time_t now = std::time(nullptr);
  std::tm local{};
  localtime_r(&now, &local);
  char day[16];
  std::strftime(day, sizeof day, "%Y_%m_%d", &local);
  return day;
}

// Counts the entries of /proc/<pid>/fd whose link target starts with "socket:". The "." and ".."
// entries are not links, so readlink fails on them and they are not counted. A target longer than
// 63 bytes is cut, which leaves the prefix test unaffected.
int SocketsOf(pid_t pid) {
  const std::string folder = "/proc/" + std::to_string(pid) + "/fd";
  DIR* dir = ::opendir(folder.c_str());
  if (dir == nullptr) return -1;
  int count = 0;
  while (const dirent* entry = ::readdir(dir)) {
    char target[64];
    const std::string link = folder + "/" + entry->d_name;
    const ssize_t n = ::readlink(link.c_str(), target, sizeof target - 1);
    if (n > 0 && std::string(target, static_cast<size_t>(n)).rfind("socket:", 0) == 0) ++count;
  }
  ::closedir(dir);
  return count;
}

std::string ServiceDir() {
  static const std::string dir = [] {
    char tmpl[] = "/tmp/tarnwick-pgservice.XXXXXX";
    std::string d = mkdtemp(tmpl);
    WriteFile(d + "/pg_service.conf", "[dorvane]\nhost=" + Env("PGHOST", "127.0.0.1") + "\nport=" +
                                          Env("PGPORT", "5432") + "\ndbname=dorvane\n");
    setenv("PGSERVICEFILE", (d + "/pg_service.conf").c_str(), 1);
    return d;
  }();
  return dir;
}

std::string OdbcDir() { return ServiceDir(); }

namespace {

// The values of every "key": in `body`: `value` reads one where a value starts and says how long it is
// (0: no value of its kind there). A plain scan, not a regular expression: the tests call it from many
// threads, and the standard library's regular expressions share a table they fill as they go.
template <typename Value>
std::vector<Value> ReplyValues(const std::string& body, const std::string& key,
                               size_t (*value)(const std::string& body, size_t at, Value* out)) {
  std::vector<Value> out;
  const std::string head = "\"" + key + "\":";
  // Each search resumes one character past the last match, or past the value when one was taken,
  // so a key text inside a string value that was already read is not matched again.
  for (size_t at = body.find(head); at != std::string::npos; at = body.find(head, at + 1)) {
    Value v{};
    if (const size_t length = value(body, at + head.size(), &v); length > 0) {
      out.push_back(std::move(v));
      // Moves `at` to the value's last character so the loop's +1 resumes just after it. For
      // "a":12 the head is 4 characters and the length is 2, so `at` advances by 5 and the next
      // search starts 6 past the match.
      at += head.size() + length - 1;
    }
  }
  return out;
}

// Takes an optional '-' followed by at least one digit and returns the characters taken, sign
// included. A lone '-' or a non-digit gives 0. For -42, it stores -42 and returns 3. A run of
// digits too large for long long makes std::stoll throw std::out_of_range.
size_t IntAt(const std::string& body, size_t at, long long* out) {
  size_t end = at + (at < body.size() && body[at] == '-' ? 1 : 0);
  const size_t digits = end;
  while (end < body.size() && body[end] >= '0' && body[end] <= '9') ++end;
  if (end == digits) return 0;
  *out = std::stoll(body.substr(at, end - at));
  return end - at;
}

// Takes the text up to the next double quote without handling escapes, so a value ends at the
// first quote, even an escaped one. The returned length counts both quotes: "ab" stores ab and
// returns 4.
size_t TextAt(const std::string& body, size_t at, std::string* out) {
  if (at >= body.size() || body[at] != '"') return 0;
  const size_t close = body.find('"', at + 1);
  if (close == std::string::npos) return 0;
  *out = body.substr(at + 1, close - at - 1);
  return close + 1 - at;
}

}  // namespace

std::vector<long long> ReplyInts(const std::string& body, const std::string& key) {
  return ReplyValues<long long>(body, key, &IntAt);
}

std::vector<std::string> ReplyTexts(const std::string& body, const std::string& key) {
  return ReplyValues<std::string>(body, key, &TextAt);
}

// Joins id, the decimal stamp and key with no separators, then hashes the result. Id "1001", stamp
// 1700000000000 and key K hash the text "10011700000000000K". `out` is read back as a
// NUL-terminated string.
std::string RequestSignature(const std::string& id, long long stamp, const std::string& key) {
  std::string text = id + std::to_string(stamp) + key;
  char out[tw::kMd5HexSize];
  tw::MD5Hex(text.data(), text.size(), out);
  return out;
}

std::string Utf8ToGbkText(const std::string& utf8) { return Convert(utf8, "GBK", "UTF-8"); }
std::string GbkToUtf8Text(const std::string& gbk) { return Convert(gbk, "UTF-8", "GBK"); }

// ---------------------------------------------------------------------------------------------------
// TestHost

TestHost::~TestHost() {
  // A host that is still running is stopped first (SIGTERM, then SIGKILL after the default bound),
  // so the folder is removed only once the process no longer writes into it. The result of rm is
  // deliberately ignored.
  if (pid_ > 0) Stop();
  if (!dir_.empty()) {
    std::string cmd = "rm -rf '" + dir_ + "'";
    if (std::system(cmd.c_str()) != 0) {
    }
  }
}

std::string TestHost::StdoutText() const { return ReadFile(dir_ + "/stdout.txt"); }
std::string TestHost::StderrText() const { return ReadFile(dir_ + "/stderr.txt"); }

// The file name is LOG_<category>_<date>.txt for today's date, so a run that crosses midnight
// looks for the new day's file.
std::string TestHost::LogFile(const std::string& category) const {
  return ReadFile(logDir() + "LOG_" + category + "_" + TodayForLog() + ".txt");
}

// Prepares the folder once, before any launch: module/ with tarnwick.ini (unless writeIni is false
// or iniText is empty) and the extra module files, log/, and the registry file. All of these stay
// in place across the launch retries.
bool TestHost::Start(const HostConfig& config) {
  char tmpl[] = "/tmp/tarnwick-host.XXXXXX";
  if (mkdtemp(tmpl) == nullptr) {
    error_ = "mkdtemp";
    return false;
  }
  dir_ = tmpl;
  ::mkdir((dir_ + "/module").c_str(), 0755);
  ::mkdir((dir_ + "/log").c_str(), 0755);
  if (config.writeIni && !config.iniText.empty()) WriteFile(moduleDir() + "tarnwick.ini", config.iniText);
  for (const auto& [name, bytes] : config.moduleFiles) WriteFile(moduleDir() + name, bytes);

  // config.registry is merged over the defaults. A test value for Item1, Item2 or Item5 replaces
  // the default, and kMissingValue drops that key from the file. std::map writes the keys in
  // sorted order.
  std::map<std::string, std::string> values = {
      {"Item1", "dorvane"}, {"Item2", Env("PGPASSWORD")}, {"Item5", Env("PGUSER", "tarnwick")}};
  for (const auto& [k, v] : config.registry) values[k] = v;
  std::string registry = "[HKEY_LOCAL_MACHINE\\SOFTWARE\\Halvern]\n";
  // The fixed seed makes the scrambled bytes identical on every run for the same values.
  std::mt19937 rng(12345);
  for (const auto& [k, v] : values) {
    if (v == kMissingValue) continue;
    registry += k + "=hex:" + Hex(ScrambleRegistryValue(v, kRegistryValueBytes, rng)) + "\n";
  }
  WriteFile(dir_ + "/registry", registry);

  std::string library = BuildDir() + "/Tarnwick.so";
  // For any other name, the built library is copied under that name into the host's folder, and
  // that copy is the path passed to the host.
  if (config.libraryName != "Tarnwick.so") {
    std::string copy = dir_ + "/" + config.libraryName;
    WriteFile(copy, ReadFile(library));
    library = copy;
  }
  std::string services = ServiceDir();
  // The port is free when chosen but may be taken before the host listens on it: then another.
  for (int attempt = 1;; ++attempt) {
    const int started = Launch(config, library, services);
    // Only Launch's -1 (the port was taken) leads to another attempt with a new port, for at most
    // three launches; 0 or 1 ends at once. A -1 on the third attempt also returns false.
    if (started >= 0 || attempt == 3) return started == 1;
  }
}

int TestHost::Launch(const HostConfig& config, const std::string& library, const std::string& services) {
  // port_ and pid_ are set on each call, so a retried Launch replaces both.
  port_ = FreePort();
  std::string listen = "127.0.0.1:" + std::to_string(port_);
  std::string host = BuildDir() + "/tarnwick-host";

  // Standard output goes to a file of the host's folder, as standard error does, so that what the
  // host prints after its ready line (at its stop) can be read too.
  const std::string outPath = dir_ + "/stdout.txt";
  // O_CLOEXEC keeps this descriptor out of other programs. In the child, dup2 gives descriptor 1 a
  // copy without that flag, so the copy survives execv.
  const int out = ::open(outPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
  if (out < 0) {
    error_ = "cannot create " + outPath;
    return 0;
  }
  // Only the child runs the block below: it redirects output, sets the environment and execs. The
  // setenv calls come after fork, so the test process's environment is unchanged.
  // config.environment is applied last and can override the four variables set before it.
  pid_ = ::fork();
  if (pid_ == 0) {
    ::dup2(out, 1);
    int err = ::open((dir_ + "/stderr.txt").c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    ::dup2(err, 2);
    setenv("PGSERVICEFILE", (services + "/pg_service.conf").c_str(), 1);
    setenv("TARNWICK_REGISTRY", (dir_ + "/registry").c_str(), 1);
    setenv("TARNWICK_MODULE_DIR", moduleDir().c_str(), 1);
    setenv("TARNWICK_LOG_DIR", logDir().c_str(), 1);
    for (const auto& [name, value] : config.environment) setenv(name.c_str(), value.c_str(), 1);
    std::vector<const char*> argv = {host.c_str(), "--listen", listen.c_str(), "--extension", library.c_str()};
    for (const std::string& a : config.extraArgs) argv.push_back(a.c_str());
    argv.push_back(nullptr);
    ::execv(host.c_str(), const_cast<char* const*>(argv.data()));
    // Reached only when execv fails. _exit skips the forked copy's atexit handlers and stdio
    // flushes.
    _exit(127);
  }
  ::close(out);
  // The ready line, within 60 s.
  const auto deadline = std::time(nullptr) + 60;
  // Polls the stdout file every 20 ms for "serving". A child that has already exited is reaped
  // here, and its standard error becomes the reason.
  while (StdoutText().find("serving") == std::string::npos) {
    int status = 0;
    if (::waitpid(pid_, &status, WNOHANG) == pid_) {
      pid_ = -1;
      error_ = "the host ended: " + StderrText();
      // Only a standard error that mentions "cannot listen" counts as the port race (-1) that
      // Start retries. Any other early exit gives 0.
      return error_.find("cannot listen") != std::string::npos ? -1 : 0;
    }
    // On timeout the child keeps running with pid_ still set, so Stop or the destructor ends it
    // later.
    if (std::time(nullptr) > deadline) {
      error_ = "the host did not get ready: " + StderrText();
      return 0;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
  return 1;
}

// Returns -1 at once when no host is running. The wait goes in 20 ms steps, so the bound is
// rounded up to a multiple of 20 ms. A host ended by a signal reports 128 plus the signal number,
// as a shell does: an unhandled SIGTERM gives 143.
int TestHost::Stop(int timeoutMs) {
  if (pid_ <= 0) return -1;
  ::kill(pid_, SIGTERM);
  int status = 0;
  for (int waited = 0; waited < timeoutMs; waited += 20) {
    if (::waitpid(pid_, &status, WNOHANG) == pid_) {
      pid_ = -1;
      return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
  ::kill(pid_, SIGKILL);
  ::waitpid(pid_, &status, 0);
  pid_ = -1;
  return -1;
}

// ---------------------------------------------------------------------------------------------------
// TestDb

TestDb::TestDb() {
  // Called first so that PGSERVICEFILE is set in this process before libpq resolves the service
  // name.
  ServiceDir();
  const std::string user = Env("PGUSER", "tarnwick"), password = Env("PGPASSWORD");
  const char* keys[] = {"service", "user", "password", "client_encoding", nullptr};
  // The client encoding is the library's own constant, so server text arrives in the encoding
  // DbTextFromServer expects.
  const char* values[] = {"dorvane", user.c_str(), password.c_str(), kDbClientEncoding, nullptr};
  PGconn* conn = PQconnectdbParams(keys, values, 0);
  conn_ = conn;
  // conn_ is kept even when the connection failed, so that the destructor frees it. error_ then
  // holds libpq's message, and every later Exec or Query returns false or no rows without
  // contacting the server.
  ok_ = conn != nullptr && PQstatus(conn) == CONNECTION_OK;
  if (!ok_ && conn != nullptr) error_ = PQerrorMessage(conn);
}

TestDb::~TestDb() {
  if (conn_ != nullptr) PQfinish(static_cast<PGconn*>(conn_));
}

namespace {
// Builds the SQLSTATE, a space, then the message. Without a result object, the connection's
// message is used and the state is empty, which leaves a leading space.
std::string ResultError(const PGresult* r, PGconn* conn) {
  const char* state = r != nullptr ? PQresultErrorField(r, PG_DIAG_SQLSTATE) : nullptr;
  return std::string(state != nullptr ? state : "") + " " +
         (r != nullptr ? PQresultErrorMessage(r) : PQerrorMessage(conn));
}

// The statement as the connection sends it (the library's translation; `storage` holds it when it is
// not sql's own text); null, with the reason in *error, when the server would refuse it.
const char* ServerText(const std::string& sql, std::string* storage, std::string* error) {
  char state[6] = "";
  std::string message;
  const char* sent = DbSqlToServer(sql.c_str(), storage, state, &message);
  // Shapes the refusal like a server diagnostic, "<state> ERROR:  <message>", so callers read both
  // kinds of error the same way.
  if (sent == nullptr) *error = std::string(state) + " ERROR:  " + message + "\n";
  return sent;
}
}  // namespace

// Success also covers a query that returns rows and an empty statement (PGRES_EMPTY_QUERY).
bool TestDb::Exec(const std::string& sql) {
  if (!ok_) return false;
  PGconn* conn = static_cast<PGconn*>(conn_);
  std::string storage;
  const char* sent = ServerText(sql, &storage, &error_);
  if (sent == nullptr) return false;
  PGresult* r = PQexec(conn, sent);
  // A null result counts as a fatal error; PQclear accepts null.
  const ExecStatusType st = r != nullptr ? PQresultStatus(r) : PGRES_FATAL_ERROR;
  const bool good = st == PGRES_COMMAND_OK || st == PGRES_TUPLES_OK || st == PGRES_EMPTY_QUERY;
  if (!good) error_ = ResultError(r, conn);
  PQclear(r);
  return good;
}

// The type oid of boolean columns.
constexpr Oid kBoolOid = 16;

// Any status other than PGRES_TUPLES_OK, including a command that returns no rows, yields an empty
// vector and sets error_.
std::vector<std::vector<std::string>> TestDb::Query(const std::string& sql) {
  std::vector<std::vector<std::string>> rows;
  if (!ok_) return rows;
  PGconn* conn = static_cast<PGconn*>(conn_);
  std::string storage;
  const char* sent = ServerText(sql, &storage, &error_);
  if (sent == nullptr) return rows;
  PGresult* r = PQexec(conn, sent);
  if (r != nullptr && PQresultStatus(r) == PGRES_TUPLES_OK) {
    for (int i = 0; i < PQntuples(r); ++i) {
      std::vector<std::string> row;
      for (int c = 0; c < PQnfields(r); ++c) {
        const char* v = PQgetvalue(r, i, c);
        if (PQftype(r, c) == kBoolOid && !PQgetisnull(r, i, c)) {
          row.emplace_back(v[0] == 't' ? "1" : "0");  // booleans read as the library's columns do
        } else if (std::string text; DbTextFromServer(std::string_view(v, PQgetlength(r, i, c)), &text)) {
          row.push_back(std::move(text));
        } else {
          row.emplace_back(v, static_cast<size_t>(PQgetlength(r, i, c)));
        }
      }
      rows.push_back(std::move(row));
    }
  } else {
    error_ = ResultError(r, conn);
  }
  PQclear(r);
  return rows;
}

// Updates first and inserts only when no row '77' exists, so an existing row changes in place
// rather than being removed and added again. The && skips the insert once the update has failed.
bool UsePdaKey(TestDb& db) {
  const std::string key = kPdaKey;
  return db.Exec("UPDATE dbo.sys_dict SET dcvalue = '" + key + "' WHERE dcname = '77'") &&
         db.Exec("INSERT INTO dbo.sys_dict (dcname, dcvalue) SELECT '77', '" + key +
                 "' WHERE NOT EXISTS (SELECT 1 FROM dbo.sys_dict WHERE dcname = '77')");
}

// A failed query also gives "", the same as an empty result.
std::string TestDb::Scalar(const std::string& sql) {
  auto rows = Query(sql);
  return rows.empty() || rows[0].empty() ? std::string() : rows[0][0];
}

}  // namespace twtest
