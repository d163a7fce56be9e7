#pragma once
// CWorkerPool: the host's request workers in pool mode (--threads N). The threads that wait on the
// sockets hand each request to this pool and go back to their sockets at once, so a request that
// waits (a carrier call up to its time-out, a label fetched on demand, a database lock) holds one
// worker, never the threads that serve every other connection.
//
// A fixed set of threads runs the jobs. A job handed in while a worker is idle goes straight to the
// worker that became idle last (its stack and caches are warm, and under a steady load a few workers
// take every job), and only that worker is woken; a job that finds every worker busy waits in a
// bounded queue, taken in order by the workers as they finish. A request that finds every worker busy
// and the queue full is not taken (the caller answers it 503 and it stores nothing). Once the pool is
// closed, jobs still waiting are called with run == false at once, so that their requests can be
// answered without running; the jobs under way finish.
//
// Thread-safety: every method may be called from any thread; Join() from one thread only, and not
// from a worker.

#include <condition_variable>
#include <cstddef>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

class CWorkerPool {
 public:
  // A job: run == true on a worker; run == false when the pool was closed before a worker took it
  // (then on the thread that closed the pool, or that handed it in after the close).
  using Job = std::function<void(bool run)>;

  enum class Place { kTaken, kFull, kClosed };

  // REQUIRES: workers > 0. Starts the threads at once.
  CWorkerPool(unsigned workers, size_t queueLimit);
  CWorkerPool(const CWorkerPool&) = delete;
  CWorkerPool& operator=(const CWorkerPool&) = delete;
  // Closes the pool and waits for its threads.
  ~CWorkerPool();

  // Reserve: holds a place for one job: kTaken when a worker is idle or the queue has room (the place
  // is held until Submit), kFull when not, kClosed once the pool is closed. A caller that must prepare
  // before its job may run (suspend its connection) reserves first, then submits.
  [[nodiscard]] Place Reserve();
  // Submit: queues the job of a place Reserve() gave. After Close() the job is called with
  // run == false on the calling thread instead.
  void Submit(Job job);

  // Close: no place is given from now on; the jobs still queued are called with run == false, in
  // order, on the calling thread. The jobs under way go on.
  void Close();
  // Join: closes the pool and waits until every job under way has returned and the threads ended.
  void Join();

  unsigned workers() const { return static_cast<unsigned>(workers_.size()); }
  // IdleWorkers: how many workers wait for a job at this moment.
  size_t IdleWorkers();
  size_t queueLimit() const { return queueLimit_; }

 private:
  // One worker: its thread, the job handed to it and what it sleeps on while idle. Each worker has a
  // wake-up of its own, so handing a job in wakes exactly the worker that takes it.
  struct Worker {
    std::thread thread;
    std::mutex mutex;
    std::condition_variable woken;
    bool wake = false;  // under `mutex`
    Job job;            // handed in with `wake`; empty when the worker is woken to end
  };

  // Hands `job` (empty: end) to an idle worker and wakes it.
  static void Wake(Worker* worker, Job job);

  void Work(Worker* worker);

  const size_t queueLimit_;
  std::mutex mutex_;
  std::vector<std::unique_ptr<Worker>> workers_;
  std::vector<Worker*> idle_;  // waiting for a job; the last one became idle last
  std::deque<Job> queue_;      // jobs waiting for a worker (only while none is idle)
  size_t reserved_ = 0;        // places given and not yet submitted
  bool closed_ = false;
};
