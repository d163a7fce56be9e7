#include "host/workers.h"

#include <utility>

CWorkerPool::CWorkerPool(unsigned workers, size_t queueLimit) : queueLimit_(queueLimit) {
  workers_.reserve(workers);
  idle_.reserve(workers);
  for (unsigned i = 0; i < workers; ++i) {
    workers_.push_back(std::make_unique<Worker>());
    Worker* worker = workers_.back().get();
    idle_.push_back(worker);
    worker->thread = std::thread([this, worker] { Work(worker); });
  }
}

CWorkerPool::~CWorkerPool() { Join(); }

CWorkerPool::Place CWorkerPool::Reserve() {
  std::lock_guard<std::mutex> lock(mutex_);
  if (closed_) {
    return Place::kClosed;
  }
  // The jobs not yet on a worker (queued or about to be) beyond the idle workers are the queue.
  if (queue_.size() + reserved_ + 1 > idle_.size() + queueLimit_) {
    return Place::kFull;
  }
  ++reserved_;
  return Place::kTaken;
}

void CWorkerPool::Submit(Job job) {
  Worker* worker = nullptr;
  {
    std::lock_guard<std::mutex> lock(mutex_);
    --reserved_;
    if (!closed_) {
      if (idle_.empty()) {
        queue_.push_back(std::move(job));
        return;
      }
      worker = idle_.back();
      idle_.pop_back();
    }
  }
  if (worker == nullptr) {
    job(false);
    return;
  }
  // Woken outside the pool's lock: the worker never waits for it.
  Wake(worker, std::move(job));
}

void CWorkerPool::Wake(Worker* worker, Job job) {
  {
    std::lock_guard<std::mutex> lock(worker->mutex);
    worker->job = std::move(job);
    worker->wake = true;
  }
  worker->woken.notify_one();
}

size_t CWorkerPool::IdleWorkers() {
  std::lock_guard<std::mutex> lock(mutex_);
  return idle_.size();
}

void CWorkerPool::Close() {
  std::deque<Job> refused;
  std::vector<Worker*> idle;
  {
    std::lock_guard<std::mutex> lock(mutex_);
    closed_ = true;
    refused.swap(queue_);
    idle.swap(idle_);
  }
  // An idle worker woken without a job ends; a busy one ends when its job returns.
  for (Worker* worker : idle) Wake(worker, nullptr);
  for (Job& job : refused) job(false);
}

void CWorkerPool::Join() {
  Close();
  for (const std::unique_ptr<Worker>& worker : workers_) {
    if (worker->thread.joinable()) worker->thread.join();
  }
}

void CWorkerPool::Work(Worker* worker) {
  for (;;) {
    Job job;
    {
      std::unique_lock<std::mutex> lock(worker->mutex);
      worker->woken.wait(lock, [worker] { return worker->wake; });
      worker->wake = false;
      job = std::move(worker->job);
      worker->job = nullptr;
    }
    if (!job) return;  // woken by Close()
    while (job) {
      job(true);
      job = nullptr;  // whatever the job holds is let go outside the lock
      std::lock_guard<std::mutex> lock(mutex_);
      if (!queue_.empty()) {
        job = std::move(queue_.front());
        queue_.pop_front();
      } else if (closed_) {
        return;
      } else {
        idle_.push_back(worker);
      }
    }
  }
}
