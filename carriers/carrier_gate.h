#pragma once
// The gate every call to one carrier account passes (orders and label fetches alike), so that a
// carrier that stalls or cannot be reached can never hold more than a few pool slots and request
// threads:
//
// - a limit on the calls in flight at once, to all the account's servers together (the settings
//   file's "并发数=", default 8): a call over the limit waits up to 200 ms for a free place and is then
//   refused as busy (kCarrierBusy), without reaching the carrier; when the limit has been reached for
//   a second without any call ending (the carrier stalls), it is refused at once, since its request
//   holds a pool slot while it waits;
// - a breaker for each server the account calls, by host and port (the EUB order and label servers;
//   the Australia Post and SF Express order and print server and the label servers their replies
//   name): 3 consecutive calls to the server that got no whole reply (no connection, the host not
//   resolved, the request not sent, no whole status line and header in time, a body cut short), or
//   one such call that waited out its whole receive or connect time-out (a server that accepts and
//   then stalls: three of those in a row would hold a batch for 90 s), open it for 5 s, during which
//   every call to that server is refused at once as not tried (kCarrierNotTried). After that, one
//   trial call goes through: when it is answered the breaker closes, when it is not it opens for
//   another 5 s. A whole reply of any status and with any body is an answer: the server is up, and
//   the count starts again. Every opening and closing is written on standard error and in the day's
//   "CARRIER" log, naming the account and the server as the about page does ("carrier EUB 1
//   10.0.0.5:80: breaker open for 5000 ms after 3 failed calls (iRet:-123)").
//
// Refused calls answer as failed calls of that carrier, with these codes where the HTTP client's
// result would stand ("邮政服务器断线!iRet:-130,..."). A call cut by the stop flag neither counts as a
// failure nor as an answer.
//
// Thread-safety: every member may be called from any thread; a gate outlives every call through it
// (it is a member of its carrier client, which lives from start-up to unload).

#include <condition_variable>
#include <cstdint>
#include <map>
#include <mutex>
#include <string>
#include <vector>

struct HttpRequest;

inline constexpr int kCarrierBusy = -130;      // too many calls of the account in flight
inline constexpr int kCarrierNotTried = -131;  // the server's breaker is open

// IsCarrierNotAsked: whether a result is the gate's refusal (busy or breaker open): the carrier was
// not asked, so the same call may be made again later.
[[nodiscard]] inline bool IsCarrierNotAsked(int result) {
  return result == kCarrierBusy || result == kCarrierNotTried;
}

inline constexpr int32_t kCarrierCallLimit = 8;         // calls in flight per account, by default
inline constexpr int32_t kCarrierBusyWaitMs = 200;       // the wait for a free place
inline constexpr uint32_t kCarrierStuckMs = 1000;        // full this long with no place given back: no wait
inline constexpr int32_t kCarrierBreakerFailures = 3;   // consecutive calls without an answer that open it
inline constexpr int32_t kCarrierBreakerOpenMs = 5000;  // how long it stays open before a trial
// The servers of one account with a breaker kept (calls unanswered in a row, or open): a further one
// takes the place of a closed one; while all are open, its calls are not counted.
inline constexpr size_t kCarrierServersKept = 16;

class CCarrierGate {
 public:
  CCarrierGate() = default;
  CCarrierGate(const CCarrierGate&) = delete;
  CCarrierGate& operator=(const CCarrierGate&) = delete;

  // Configure: the account's name in the log ("EUB 1"), its limit (below 1: the default) and how
  // long a breaker stays open. REQUIRES: no call through the gate yet.
  void Configure(const std::string& name, int32_t limit, int32_t openMs = kCarrierBreakerOpenMs);

  // Execute: HttpExecute(request) through the gate: its result, or kCarrierBusy / kCarrierNotTried
  // when the call was not made.
  [[nodiscard]] int Execute(HttpRequest& request);

  // Open: whether the breaker of the server host:port refuses calls now (open and not yet due for
  // its trial, or its trial running).
  [[nodiscard]] bool Open(const char* host, int32_t port) const;
  // OpenServers: the servers ("host:port") whose breaker refuses calls now, in order of their names.
  [[nodiscard]] std::vector<std::string> OpenServers() const;
  [[nodiscard]] const std::string& Name() const { return name_; }
  [[nodiscard]] int32_t Limit() const { return limit_; }
  [[nodiscard]] int32_t InFlight() const;

 private:
  enum class EState { kClosed, kOpen, kTrial };
  struct Breaker {
    EState state = EState::kClosed;
    int32_t failures = 0;   // calls in a row without an answer
    uint32_t openedAt = 0;  // tick of the last opening
  };
  // All with mutex_ held.
  [[nodiscard]] bool Refuses(const Breaker& breaker) const;
  Breaker* Keep(const std::string& server);
  void Record(const std::string& server, int result, bool bOutage, bool bTrial, bool bWaitedOut);

  std::string name_ = "carrier";
  int32_t limit_ = kCarrierCallLimit;
  int32_t openMs_ = kCarrierBreakerOpenMs;
  mutable std::mutex mutex_;
  std::condition_variable freed_;
  int32_t inFlight_ = 0;
  uint32_t changedAt_ = 0;  // tick when the calls in flight last reached the limit or one ended
  // By "host:port": the servers with calls unanswered in a row, or open; a server answered with its
  // breaker closed has none.
  std::map<std::string, Breaker> breakers_;
};

// IsCarrierOutage: whether a call that ended with `result` got no whole reply from its server (the
// calls that count towards opening a breaker): no connection, the host not resolved, the request not
// sent, no whole header in time or a body cut short.
[[nodiscard]] bool IsCarrierOutage(int result, const HttpRequest& request);
