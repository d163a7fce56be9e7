#include "carriers/carrier_gate.h"

#include <cstdio>

#include "carriers/http_client.h"
#include "core/config.h"
#include "core/reply.h"
#include "platform/event.h"

namespace {

// A line of the breaker of one server ("host:port") of the account `name`, named as the about page
// names an open breaker: "carrier EUB 1 10.0.0.5:80: breaker open ...".
void LogGate(const std::string& name, const std::string& server, const char* what) {
  char text[512];
  std::snprintf(text, sizeof text, "carrier %s %s: %s", name.c_str(), server.c_str(), what);
  std::fprintf(stderr, "Tarnwick: %s\n", text);
  if (!ExtensionSettings.logFolder.empty()) WriteLog(text, "CARRIER");  // none before start-up found it
}

// "host:port" of a request's server (a port outside 1..65535 is 80, as the call uses).
std::string CarrierServer(const char* host, int32_t port) {
  return std::string(host != nullptr ? host : "") + ":" + std::to_string(port >= 1 && port <= 65535 ? port : 80);
}

}  // namespace

bool IsCarrierOutage(int result, const HttpRequest& request) {
  if (request.bAnswered != 0) return false;
  return result == kHttpRefused || result == kHttpNotConnected || result == kHttpCut || result == kHttpNoHost;
}

void CCarrierGate::Configure(const std::string& name, int32_t limit, int32_t openMs) {
  std::lock_guard<std::mutex> lock(mutex_);
  name_ = name;
  limit_ = limit >= 1 ? limit : kCarrierCallLimit;
  openMs_ = openMs >= 0 ? openMs : kCarrierBreakerOpenMs;
}

bool CCarrierGate::Refuses(const Breaker& breaker) const {
  if (breaker.state == EState::kTrial) return true;
  return breaker.state == EState::kOpen && tw::GetTickCount() - breaker.openedAt < static_cast<uint32_t>(openMs_);
}

bool CCarrierGate::Open(const char* host, int32_t port) const {
  std::lock_guard<std::mutex> lock(mutex_);
  const auto it = breakers_.find(CarrierServer(host, port));
  return it != breakers_.end() && Refuses(it->second);
}

std::vector<std::string> CCarrierGate::OpenServers() const {
  std::lock_guard<std::mutex> lock(mutex_);
  std::vector<std::string> servers;
  for (const auto& [server, breaker] : breakers_) {
    if (Refuses(breaker)) servers.push_back(server);
  }
  return servers;
}

int32_t CCarrierGate::InFlight() const {
  std::lock_guard<std::mutex> lock(mutex_);
  return inFlight_;
}

int CCarrierGate::Execute(HttpRequest& request) {
  const std::string server = CarrierServer(request.host, request.port);
  bool bTrial = false;
  {
    std::unique_lock<std::mutex> lock(mutex_);
    if (const auto it = breakers_.find(server); it != breakers_.end()) {
      Breaker& breaker = it->second;
      if (Refuses(breaker)) return kCarrierNotTried;
      if (breaker.state == EState::kOpen) {
        bTrial = true;  // this call decides; the others to the server are refused meanwhile
        breaker.state = EState::kTrial;
      }
    }
    // Full for a while without a place given back (the calls in flight stall): no wait, since the
    // caller holds a pool slot while it waits.
    const bool bStuck = inFlight_ >= limit_ && tw::GetTickCount() - changedAt_ >= kCarrierStuckMs;
    if (bStuck ||
        !freed_.wait_for(lock, std::chrono::milliseconds(kCarrierBusyWaitMs), [&] { return inFlight_ < limit_; })) {
      // Still due: the next call tries. A breaker in its trial is never dropped, so it is still there.
      if (bTrial) breakers_[server].state = EState::kOpen;
      return kCarrierBusy;
    }
    if (++inFlight_ == limit_) changedAt_ = tw::GetTickCount();
  }
  const uint32_t start = tw::GetTickCount();
  const int result = HttpExecute(request);
  const int64_t took = static_cast<int64_t>(tw::GetTickCount() - start);
  // A call that waited out a whole time-out: the server accepts and does not answer.
  const bool bWaitedOut = (request.recvTimeoutMs > 0 && took >= request.recvTimeoutMs) ||
                          (request.connectTimeoutS > 0 && took >= int64_t{request.connectTimeoutS} * 1000);
  const bool bOutage = IsCarrierOutage(result, request);
  std::lock_guard<std::mutex> lock(mutex_);
  --inFlight_;
  changedAt_ = tw::GetTickCount();
  freed_.notify_one();
  Record(server, result, bOutage, bTrial, bWaitedOut);
  return result;
}

CCarrierGate::Breaker* CCarrierGate::Keep(const std::string& server) {
  if (const auto it = breakers_.find(server); it != breakers_.end()) return &it->second;
  if (breakers_.size() >= kCarrierServersKept) {
    auto closed = breakers_.begin();
    while (closed != breakers_.end() && closed->second.state != EState::kClosed) ++closed;
    if (closed == breakers_.end()) return nullptr;
    breakers_.erase(closed);
  }
  return &breakers_[server];
}

void CCarrierGate::Record(const std::string& server, int result, bool bOutage, bool bTrial, bool bWaitedOut) {
  if (result == kHttpStopped) {
    if (bTrial) breakers_[server].state = EState::kOpen;  // undecided: the next call after the pause tries again
    return;
  }
  if (bOutage) {
    Breaker* breaker = Keep(server);
    if (breaker == nullptr) return;
    ++breaker->failures;
    if (bTrial || (breaker->state == EState::kClosed && (bWaitedOut || breaker->failures >= kCarrierBreakerFailures))) {
      breaker->state = EState::kOpen;
      breaker->openedAt = tw::GetTickCount();
      char what[128];
      std::snprintf(what, sizeof what, "breaker open for %d ms after %d failed calls (iRet:%d)", openMs_,
                    breaker->failures, result);
      LogGate(name_, server, what);
    }
    return;
  }
  // Answered (or failed here, before the server was asked): the count starts again.
  const auto it = breakers_.find(server);
  if (it == breakers_.end()) return;
  if (bTrial) {
    LogGate(name_, server, "breaker closed: the trial call was answered");
    breakers_.erase(it);
  } else if (it->second.state == EState::kClosed) {
    breakers_.erase(it);
  } else {
    it->second.failures = 0;
  }
}
