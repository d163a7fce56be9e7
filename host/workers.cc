#include "host/workers.h"

#include <utility>

CWorkerPool::CWorkerPool(unsigned workers, size_t queueLimit) : queueLimit_(queueLimit), idle_(workers) {
  threads_.reserve(workers);
  for (unsigned i = 0; i < workers; ++i) threads_.emplace_back([this] { Work(); });
}

CWorkerPool::~CWorkerPool() { Join(); }

CWorkerPool::Place CWorkerPool::Reserve() {
  std::lock_guard<std::mutex> lock(mutex_);
  if (closed_) {
    return Place::kClosed;
  }
  // The jobs not yet on a worker (queued or about to be) beyond the idle workers are the queue.
  if (queue_.size() + reserved_ + 1 > idle_ + queueLimit_) {
    return Place::kFull;
  }
  ++reserved_;
  return Place::kTaken;
}

void CWorkerPool::Submit(Job job) {
  {
    std::lock_guard<std::mutex> lock(mutex_);
    --reserved_;
    if (!closed_) {
      queue_.push_back(std::move(job));
      ready_.notify_one();
      return;
    }
  }
  job(false);
}

void CWorkerPool::Close() {
  std::deque<Job> refused;
  {
    std::lock_guard<std::mutex> lock(mutex_);
    closed_ = true;
    refused.swap(queue_);
  }
  ready_.notify_all();
  for (Job& job : refused) job(false);
}

void CWorkerPool::Join() {
  Close();
  for (std::thread& t : threads_) {
    if (t.joinable()) t.join();
  }
}

void CWorkerPool::Work() {
  std::unique_lock<std::mutex> lock(mutex_);
  for (;;) {
    ready_.wait(lock, [this] { return !queue_.empty() || closed_; });
    if (queue_.empty()) {
      return;  // closed, and nothing left to run
    }
    Job job = std::move(queue_.front());
    queue_.pop_front();
    --idle_;
    lock.unlock();
    job(true);
    job = nullptr;  // whatever the job holds is let go outside the lock
    lock.lock();
    ++idle_;
  }
}
