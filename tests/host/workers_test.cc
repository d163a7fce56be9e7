// The host's request workers: a job that waits holds one worker while the others go on, the queue
// holds at most its limit beyond the busy workers, and a close refuses what waits but lets the jobs
// under way finish.

#include "host/workers.h"

#include <gtest/gtest.h>

#include <condition_variable>
#include <mutex>
#include <string>
#include <thread>  // with the durations (<chrono> itself does not build for the GBK character set)
#include <vector>

namespace {

// Jobs that block until the test opens the gate, and a record of what ran.
class Gate {
 public:
  // A job that counts its start, waits for the gate, then records `name` and whether it ran.
  CWorkerPool::Job Blocking(const std::string& name) {
    return [this, name](bool run) {
      std::unique_lock<std::mutex> lock(mutex_);
      if (run) {
        ++started_;
        changed_.notify_all();
        changed_.wait(lock, [this] { return open_; });
      }
      done_.push_back((run ? "ran " : "refused ") + name);
      changed_.notify_all();
    };
  }
  // A job that only records.
  CWorkerPool::Job Quick(const std::string& name) {
    return [this, name](bool run) {
      std::lock_guard<std::mutex> lock(mutex_);
      done_.push_back((run ? "ran " : "refused ") + name);
      changed_.notify_all();
    };
  }
  void Open() {
    std::lock_guard<std::mutex> lock(mutex_);
    open_ = true;
    changed_.notify_all();
  }
  // Wait until n jobs have started, or recorded themselves (false after a bound of 30 s).
  bool WaitStarted(int n) {
    std::unique_lock<std::mutex> lock(mutex_);
    return changed_.wait_for(lock, kBound, [&] { return started_ >= n; });
  }
  bool WaitDone(size_t n) {
    std::unique_lock<std::mutex> lock(mutex_);
    return changed_.wait_for(lock, kBound, [&] { return done_.size() >= n; });
  }
  std::vector<std::string> done() {
    std::lock_guard<std::mutex> lock(mutex_);
    return done_;
  }

 private:
  static constexpr std::chrono::seconds kBound{30};
  std::mutex mutex_;
  std::condition_variable changed_;
  bool open_ = false;
  int started_ = 0;
  std::vector<std::string> done_;
};

// Opens the gate when the test ends, on every path, so that the pool's join finds its jobs ending.
// Declared after the gate and the pool.
class OpenAtEnd {
 public:
  explicit OpenAtEnd(Gate& gate) : gate_(gate) {}
  ~OpenAtEnd() { gate_.Open(); }

 private:
  Gate& gate_;
};

void Hand(CWorkerPool& pool, CWorkerPool::Job job) {
  ASSERT_EQ(pool.Reserve(), CWorkerPool::Place::kTaken);
  pool.Submit(std::move(job));
}

TEST(WorkerPoolTest, AJobThatWaitsHoldsOneWorkerWhileTheOthersServe) {
  Gate gate;
  CWorkerPool pool(3, 16);
  OpenAtEnd opener(gate);
  Hand(pool, gate.Blocking("stalled 1"));
  Hand(pool, gate.Blocking("stalled 2"));
  ASSERT_TRUE(gate.WaitStarted(2));
  // The third worker serves quick jobs one after the other, in the order they came.
  for (int i = 0; i < 10; ++i) Hand(pool, gate.Quick("quick " + std::to_string(i)));
  ASSERT_TRUE(gate.WaitDone(10));
  std::vector<std::string> want;
  for (int i = 0; i < 10; ++i) want.push_back("ran quick " + std::to_string(i));
  EXPECT_EQ(gate.done(), want);
  gate.Open();
  pool.Join();
  EXPECT_EQ(gate.done().size(), 12u);
}

TEST(WorkerPoolTest, WithEveryWorkerBusyTheQueueHoldsItsLimitAndNoMore) {
  const struct {
    unsigned workers;
    size_t queue;
  } cases[] = {{1, 0}, {1, 2}, {3, 5}};
  for (const auto& c : cases) {
    SCOPED_TRACE(std::to_string(c.workers) + " workers, queue " + std::to_string(c.queue));
    Gate gate;
    CWorkerPool pool(c.workers, c.queue);
    OpenAtEnd opener(gate);
    for (unsigned i = 0; i < c.workers; ++i) Hand(pool, gate.Blocking("busy " + std::to_string(i)));
    ASSERT_TRUE(gate.WaitStarted(static_cast<int>(c.workers)));
    // A place held by Reserve counts as queued already, before its Submit.
    for (size_t i = 0; i < c.queue; ++i) ASSERT_EQ(pool.Reserve(), CWorkerPool::Place::kTaken) << i;
    EXPECT_EQ(pool.Reserve(), CWorkerPool::Place::kFull);
    for (size_t i = 0; i < c.queue; ++i) pool.Submit(gate.Quick("queued " + std::to_string(i)));
    EXPECT_EQ(pool.Reserve(), CWorkerPool::Place::kFull);
    // Once the workers are free again, the queued jobs run and places are given again.
    gate.Open();
    ASSERT_TRUE(gate.WaitDone(c.workers + c.queue));
    // A worker counts as idle a moment after its job has recorded itself.
    const auto bound = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    CWorkerPool::Place place = pool.Reserve();
    while (place != CWorkerPool::Place::kTaken && std::chrono::steady_clock::now() < bound) {
      std::this_thread::yield();
      place = pool.Reserve();
    }
    ASSERT_EQ(place, CWorkerPool::Place::kTaken);
    pool.Submit(gate.Quick("after"));
    ASSERT_TRUE(gate.WaitDone(c.workers + c.queue + 1));
    pool.Join();
    const std::vector<std::string> done = gate.done();
    ASSERT_EQ(done.size(), c.workers + c.queue + 1);
    for (const std::string& d : done) EXPECT_EQ(d.rfind("ran ", 0), 0u) << d;
  }
}

// A job goes to the worker that became idle last, so a steady trickle of requests runs on one warm
// worker, not on each worker of the pool in turn.
TEST(WorkerPoolTest, AJobGoesToTheWorkerIdleLast) {
  constexpr unsigned kWorkers = 8;
  constexpr int kJobs = 32;
  CWorkerPool pool(kWorkers, 0);
  std::mutex mutex;
  std::condition_variable changed;
  std::vector<std::thread::id> ranOn;
  for (int i = 0; i < kJobs; ++i) {
    Hand(pool, [&](bool) {
      std::lock_guard<std::mutex> lock(mutex);
      ranOn.push_back(std::this_thread::get_id());
      changed.notify_all();
    });
    {
      std::unique_lock<std::mutex> lock(mutex);
      ASSERT_TRUE(changed.wait_for(lock, std::chrono::seconds(30), [&] { return ranOn.size() == i + 1u; }));
    }
    // Every worker idle again before the next job, the one that ran this one the last of them.
    const auto bound = std::chrono::steady_clock::now() + std::chrono::seconds(30);
    while (pool.IdleWorkers() < kWorkers && std::chrono::steady_clock::now() < bound) std::this_thread::yield();
    ASSERT_EQ(pool.IdleWorkers(), kWorkers);
  }
  pool.Join();
  for (const std::thread::id& id : ranOn) EXPECT_EQ(id, ranOn.front());
}

TEST(WorkerPoolTest, CloseRefusesTheQueuedJobsAndLetsTheRunningOneFinish) {
  Gate gate;
  CWorkerPool pool(1, 3);
  OpenAtEnd opener(gate);
  Hand(pool, gate.Blocking("running"));
  ASSERT_TRUE(gate.WaitStarted(1));
  Hand(pool, gate.Quick("queued 1"));
  Hand(pool, gate.Quick("queued 2"));
  ASSERT_EQ(pool.Reserve(), CWorkerPool::Place::kTaken);  // a place given before the close...
  pool.Close();
  EXPECT_EQ(gate.done(), (std::vector<std::string>{"refused queued 1", "refused queued 2"}));
  EXPECT_EQ(pool.Reserve(), CWorkerPool::Place::kClosed);
  pool.Submit(gate.Quick("late"));  // ...is refused when it comes after it
  gate.Open();
  pool.Join();
  EXPECT_EQ(gate.done(),
            (std::vector<std::string>{"refused queued 1", "refused queued 2", "refused late", "ran running"}));
}

}  // namespace
