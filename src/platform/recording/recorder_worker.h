// A bounded job queue served by worker threads: the show's thread hands off file and pipe work.
#pragma once
#include <atomic>
#include <condition_variable>
#include <deque>
#include <functional>
#include <mutex>
#include <thread>
#include <vector>

namespace platform {

// Jobs run in order with one thread; with more, in any order. A handler that returns false marks
// the worker failed: the jobs after it are dropped and failed() answers true.
template <class Job> class BoundedWorker {
  public:
    using Handler = std::function<bool(Job&)>;

    BoundedWorker(size_t capacity, int threads, Handler handler)
        : capacity_(capacity < 1 ? 1 : capacity), handler_(std::move(handler)) {
        for (int i = 0; i < threads; ++i) threads_.emplace_back([this] { serve(); });
    }
    BoundedWorker(const BoundedWorker&) = delete;
    BoundedWorker& operator=(const BoundedWorker&) = delete;
    ~BoundedWorker() { finish(); }

    // Blocks while the queue is full; drops the job once the worker has failed or finished.
    void push(Job job) {
        std::unique_lock lock(mutex_);
        room_.wait(lock, [&] { return queue_.size() < capacity_ || failed_ || closing_; });
        if (failed_ || closing_) return;
        queue_.push_back(std::move(job));
        ready_.notify_one();
    }

    // Queues the job only when there is room at once; false (job untouched) otherwise.
    bool try_push(Job& job) {
        std::lock_guard lock(mutex_);
        if (failed_ || closing_) return true; // dropped, as push would
        if (queue_.size() >= capacity_) return false;
        queue_.push_back(std::move(job));
        ready_.notify_one();
        return true;
    }

    // Runs every queued job, then stops the threads. Idempotent.
    void finish() {
        {
            std::lock_guard lock(mutex_);
            closing_ = true;
        }
        ready_.notify_all();
        room_.notify_all();
        for (auto& t : threads_)
            if (t.joinable()) t.join();
        threads_.clear();
    }

    bool failed() const { return failed_; }

  private:
    void serve() {
        for (;;) {
            Job job;
            {
                std::unique_lock lock(mutex_);
                ready_.wait(lock, [&] { return !queue_.empty() || closing_; });
                if (queue_.empty()) return;
                job = std::move(queue_.front());
                queue_.pop_front();
            }
            room_.notify_one();
            if (failed_) continue;
            if (!handler_(job)) {
                std::lock_guard lock(mutex_);
                failed_ = true;
                queue_.clear();
                room_.notify_all();
            }
        }
    }

    size_t capacity_;
    Handler handler_;
    std::mutex mutex_;
    std::condition_variable ready_, room_;
    std::deque<Job> queue_;
    bool closing_ = false;
    std::atomic<bool> failed_{false};
    std::vector<std::thread> threads_;
};

} // namespace platform
