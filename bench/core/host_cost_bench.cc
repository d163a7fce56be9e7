// What a connection and a cheap request cost tarnwick-host, measured from outside, in each of its two
// modes: a thread per connection (the default) and pool mode (--threads 4). For each mode one host is
// started (twtest::TestHost) and the program prints:
//   about         the about page (GET /cgi-bin/Tarnwick.dll), wrk -t2 -c64 for the given seconds:
//                 requests per second, and the host's CPU time (user and system, that host's process
//                 alone) per request in microseconds
//   PreInputData  signed PreInputData of the benchmark record (bench/support/pre_input_rows.h, as
//                 pre_input_bench sends it) through DoApp, wrk -t2 -c64: the same two figures (needs the
//                 test database: PGHOST, PGPORT, PGUSER, PGPASSWORD; without it the column shows "-")
//   kB/conn       the resident memory one kept-alive connection adds after one request: the host's
//                 VmRSS, then 1000 connections, spread over the source addresses 127.0.0.1 to
//                 127.0.0.16 (the host lets one address hold 256), each send one about-page GET and
//                 read the whole reply and stay open; once the VmRSS is steady again,
//                 (after - before) / 1000. Measured first, on the fresh host, after 100 about-page
//                 requests on one connection (so that each of pool mode's request workers has run one).
// and at the end one table of the modes it ran.
//
//   host_cost_bench [seconds] [all|thread|pool]        (5 and all by default)
//
// The host and the library are those of the build folder TARNWICK_BUILD_DIR ("build" by default), so
// one program measures two builds on one machine in one sitting, for example a change against the
// build of the commit before it:
//   TARNWICK_BUILD_DIR=build               build/bench/core/host_cost_bench 5
//   TARNWICK_BUILD_DIR=/path/to/base/build build/bench/core/host_cost_bench 5
// Pool mode passes --threads 4 and nothing else (its request workers keep their default), which a
// host from before --workers also takes. The rates move with whatever else the machine runs: run the
// two builds one after the other, more than once, and compare the CPU time per request and the
// memory rather than single rates.

#include <sys/resource.h>
#include <sys/types.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>
#include <thread>  // with the durations (<chrono> itself does not build for the GBK character set)
#include <vector>

#include "bench/support/cpu_use.h"
#include "bench/support/pre_input_rows.h"
#include "bench/support/wrk.h"
#include "tests/support/e2e.h"
#include "tests/support/http_client.h"

namespace {

constexpr char kAboutTarget[] = "/cgi-bin/Tarnwick.dll";
constexpr int kLoadThreads = 2;
constexpr int kLoadConnections = 64;
constexpr int kPoolThreads = 4;
// The memory measurement: connections kept open, and the source addresses they come from.
constexpr int kHeldConnections = 1000;
constexpr int kSourceAddresses = 16;
// Requests on one connection before the first VmRSS reading.
constexpr int kWarmUpRequests = 100;
// The VmRSS is steady when its readings of the last second (one every 200 ms) lie within this many
// kB; it is given at most 15 s to get there.
constexpr long kSteadyKb = 16;
constexpr int kSteadyReadings = 6;
constexpr int kSteadyStepMs = 200;
constexpr int kSteadyBoundMs = 15000;

// One mode's figures; a figure below 0 was not measured.
struct ModeFigures {
  std::string name;
  double aboutRate = -1, aboutUs = -1;
  double preInputRate = -1, preInputUs = -1;
  double kbPerConnection = -1;
};

// ResidentKb: the VmRSS of process `pid` in kB, -1 when it cannot be read.
long ResidentKb(pid_t pid) {
  const std::string path = "/proc/" + std::to_string(pid) + "/status";
  FILE* f = std::fopen(path.c_str(), "r");
  if (f == nullptr) return -1;
  long kb = -1;
  char line[256];
  while (std::fgets(line, sizeof line, f) != nullptr) {
    if (std::sscanf(line, "VmRSS: %ld kB", &kb) == 1) break;
  }
  std::fclose(f);
  return kb;
}

// SteadyResidentKb: waits until the VmRSS of `pid` is steady and returns the last reading (-1 when it
// cannot be read); *steady says whether it settled within the bound.
long SteadyResidentKb(pid_t pid, bool* steady) {
  std::vector<long> readings;
  *steady = false;
  for (int waited = 0; waited <= kSteadyBoundMs; waited += kSteadyStepMs) {
    const long kb = ResidentKb(pid);
    if (kb < 0) return -1;
    readings.push_back(kb);
    if (readings.size() >= kSteadyReadings) {
      long low = kb, high = kb;
      for (size_t i = readings.size() - kSteadyReadings; i < readings.size(); ++i) {
        low = std::min(low, readings[i]);
        high = std::max(high, readings[i]);
      }
      if (high - low <= kSteadyKb) {
        *steady = true;
        return kb;
      }
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(kSteadyStepMs));
  }
  return readings.back();
}

// RaiseOpenFileLimit: makes the soft open-file limit at least `files` (up to the hard limit). False
// when the hard limit is lower.
bool RaiseOpenFileLimit(rlim_t files) {
  rlimit limit{};
  if (::getrlimit(RLIMIT_NOFILE, &limit) != 0) return false;
  if (limit.rlim_cur != RLIM_INFINITY && limit.rlim_cur < files) {
    if (limit.rlim_max != RLIM_INFINITY && limit.rlim_max < files) return false;
    limit.rlim_cur = files;
    if (::setrlimit(RLIMIT_NOFILE, &limit) != 0) return false;
  }
  return true;
}

// KbPerConnection: the memory measurement described at the top, on the fresh host. -1 when a
// connection failed or was not kept open, or the VmRSS could not be read.
double KbPerConnection(twtest::TestHost& host) {
  const pid_t pid = host.pid();
  const int idleSockets = twtest::SocketsOf(pid);
  {
    twtest::HttpClient warm(host.port());
    for (int i = 0; i < kWarmUpRequests; ++i) {
      if (warm.Get(kAboutTarget).status != 200) {
        std::printf("  memory: the warm-up request was not answered 200\n");
        return -1;
      }
    }
  }
  twtest::WaitUntil([&] { return twtest::SocketsOf(pid) <= idleSockets; }, 10000);

  bool steadyBefore = false, steadyAfter = false;
  const long before = SteadyResidentKb(pid, &steadyBefore);
  std::vector<std::unique_ptr<twtest::HttpClient>> held;
  held.reserve(kHeldConnections);
  int failed = 0;
  for (int i = 0; i < kHeldConnections; ++i) {
    const std::string source = "127.0.0." + std::to_string(i % kSourceAddresses + 1);
    held.push_back(std::make_unique<twtest::HttpClient>(host.port(), source.c_str()));
    const twtest::HttpReply reply = held.back()->Get(kAboutTarget);
    if (reply.status != 200 || reply.Header("connection") == "close") ++failed;
  }
  // The host holds every one of them (the listening socket and its database connections beside).
  const int heldSockets = twtest::SocketsOf(pid) - idleSockets;
  const long after = SteadyResidentKb(pid, &steadyAfter);
  held.clear();
  twtest::WaitUntil([&] { return twtest::SocketsOf(pid) <= idleSockets; }, 30000);

  std::printf("  memory: VmRSS %ld kB, %ld kB with %d connections held (%d sockets more)%s\n", before, after,
              kHeldConnections, heldSockets, steadyBefore && steadyAfter ? "" : ", not steady");
  if (failed > 0 || heldSockets < kHeldConnections) {
    std::printf("  memory: %d connections were not answered 200 or not kept open\n", failed);
    return -1;
  }
  if (before < 0 || after < 0) return -1;
  return static_cast<double>(after - before) / kHeldConnections;
}

// LoadRun: wrk -t2 -c64 against url (with `script`, or GET without one); sets *rate and *us (the
// host's CPU time per request) and prints them. False when wrk answered nothing or saw other answers
// than 2xx.
bool LoadRun(const char* what, pid_t hostPid, const std::string& url, const std::string& script, int seconds,
             double* rate, double* us) {
  twbench::CpuSampler cpu(hostPid);
  twbench::WrkFigures f;
  cpu.Start();
  twbench::RunWrk(url, script, kLoadThreads, kLoadConnections, seconds, f);
  const twbench::CpuUse use = cpu.Stop();
  if (f.requests <= 0 || f.non2xx > 0) {
    std::printf("  %s: %lld requests, %lld not answered 2xx:\n%s", what, f.requests, f.non2xx, f.output.c_str());
    return false;
  }
  *rate = f.rps;
  *us = use.host * 1e6 / static_cast<double>(f.requests);
  std::printf("  %-12s %8.0f per second, host CPU %6.1f us per request, latency p50 %s p99 %s\n", what, f.rps, *us,
              f.p50.c_str(), f.p99.c_str());
  return true;
}

// RunMode: starts a host with `args` and measures it. False when the host did not start or a
// measurement failed.
bool RunMode(const std::string& name, const std::vector<std::string>& args, int seconds, bool preInput,
             const std::string& preInputScript, ModeFigures* out) {
  out->name = name;
  twtest::HostConfig config;
  config.iniText = "IP=127.0.0.1\r\n";
  config.extraArgs = args;
  twtest::TestHost host;
  if (!host.Start(config)) {
    std::fprintf(stderr, "cannot start tarnwick-host (%s): %s\n", name.c_str(), host.error().c_str());
    return false;
  }
  std::printf("%s, pid %d:\n", name.c_str(), static_cast<int>(host.pid()));
  std::fflush(stdout);
  bool ok = true;

  out->kbPerConnection = KbPerConnection(host);
  ok = out->kbPerConnection >= 0 && ok;

  const std::string base = "http://127.0.0.1:" + std::to_string(host.port());
  ok = LoadRun("about", host.pid(), base + kAboutTarget, "", seconds, &out->aboutRate, &out->aboutUs) && ok;

  if (preInput) {
    twtest::HttpClient check(host.port());
    const std::string reply = check.Post(twbench::kPreInputTarget, twbench::SignedPreInputBody()).body;
    if (twbench::IsPreInputReply(reply)) {
      ok = LoadRun("PreInputData", host.pid(), base + twbench::kPreInputTarget, preInputScript, seconds,
                   &out->preInputRate, &out->preInputUs) &&
           ok;
    } else {
      std::printf("  PreInputData: unexpected reply: %s\n", reply.c_str());
      ok = false;
    }
  }
  if (out->kbPerConnection >= 0) {
    std::printf("  %-12s %8.1f kB per kept-alive connection\n", "memory", out->kbPerConnection);
  }
  std::fflush(stdout);
  host.Stop();
  return ok;
}

// A figure of the table, "-" when it was not measured.
std::string Cell(double value, const char* format) {
  if (value < 0) return "-";
  char text[32];
  std::snprintf(text, sizeof text, format, value);
  return text;
}

}  // namespace

int main(int argc, char** argv) {
  const int seconds = argc > 1 ? std::atoi(argv[1]) : 5;
  const std::string mode = argc > 2 ? argv[2] : "all";
  if (seconds <= 0 || (mode != "all" && mode != "thread" && mode != "pool")) {
    std::fprintf(stderr, "usage: host_cost_bench [seconds] [all|thread|pool]\n");
    return 2;
  }
  if (std::system("command -v wrk >/dev/null") != 0) {
    std::fprintf(stderr, "host_cost_bench needs wrk\n");
    return 1;
  }
  // The held connections, and room for the rest (wrk runs in its own process).
  if (!RaiseOpenFileLimit(kHeldConnections + 256)) {
    std::fprintf(stderr, "host_cost_bench needs an open-file limit of %d (ulimit -n)\n", kHeldConnections + 256);
    return 1;
  }

  const bool preInput = twtest::DatabaseConfigured();
  std::unique_ptr<twtest::TestDb> db;
  const std::string script = "/tmp/tarnwick-bench-" + std::to_string(getpid()) + ".lua";
  if (preInput) {
    db = std::make_unique<twtest::TestDb>();
    if (!db->ok() || !twbench::PreparePreInputRows(*db)) return 1;
    // One body for the whole run: the signature holds for two hours.
    if (!twbench::WritePostScript(script, twbench::SignedPreInputBody())) {
      std::fprintf(stderr, "cannot write %s\n", script.c_str());
      return 1;
    }
  }
  std::printf("tarnwick-host of %s, wrk -t%d -c%d for %d s each%s\n", twtest::BuildDir().c_str(), kLoadThreads,
              kLoadConnections, seconds, preInput ? "" : "; no test database, so no PreInputData");

  std::vector<ModeFigures> figures;
  bool ok = true;
  if (mode == "all" || mode == "thread") {
    figures.emplace_back();
    ok = RunMode("thread per connection", {}, seconds, preInput, script, &figures.back()) && ok;
  }
  if (mode == "all" || mode == "pool") {
    figures.emplace_back();
    ok = RunMode("pool --threads " + std::to_string(kPoolThreads), {"--threads", std::to_string(kPoolThreads)},
                 seconds, preInput, script, &figures.back()) &&
         ok;
  }
  if (preInput) {
    std::remove(script.c_str());
    twbench::RemovePreInputRows(*db);
  }

  std::printf("\n%-22s %10s %9s %15s %16s %8s\n", "mode", "about/s", "about us", "PreInputData/s", "PreInputData us",
              "kB/conn");
  for (const ModeFigures& f : figures) {
    std::printf("%-22s %10s %9s %15s %16s %8s\n", f.name.c_str(), Cell(f.aboutRate, "%.0f").c_str(),
                Cell(f.aboutUs, "%.1f").c_str(), Cell(f.preInputRate, "%.0f").c_str(),
                Cell(f.preInputUs, "%.1f").c_str(), Cell(f.kbPerConnection, "%.1f").c_str());
  }
  return ok ? 0 : 1;
}
