// Worker threads for the functions of many independent columns.
//
// The pool is made by the first call that asks for more than one thread,
// grows when a call asks for more, and lives until the library is unloaded
// (R_unload_Quorvane joins it).  A run hands out tasks 0..count - 1 from a
// shared counter: each task writes its own part of the result, so the
// result has the same bits whatever the number of threads and whichever
// thread took which task.  The calling thread takes tasks too, and it alone
// talks to R: it checks for an interrupt as it goes, inside its own tasks.
// Workers call no R API; each puts the standard floating-point environment
// in place for its tasks (fp_environment.h).  When the calling thread's
// check throws (an interrupt) or a worker's task does (memory), no task is
// started any more, the run waits for the tasks under way, and the first
// exception goes on from the calling thread, with nothing left behind.
//
// A process forked from one that has workers (parallel::mclapply()) has
// none of them, only their traces in the pool's state: there every run is
// done by the calling thread alone, and the pool is not touched.
#ifndef QUORVANE_THREAD_POOL_H
#define QUORVANE_THREAD_POOL_H

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <exception>
#include <functional>
#include <mutex>
#include <system_error>
#include <thread>
#include <vector>

#if defined(_WIN32)
#include <process.h>
#else
#include <unistd.h>
#endif

#include "fp_environment.h"

namespace quorvane {
namespace threads {

// Until `count` reaches `target`, or false once `given_up` is set: spins,
// then gives its turn away, for the waits of a few microseconds between
// threads that follow each other row by row.
inline bool wait_until(const std::atomic<int> &count, int target, const std::atomic<bool> &given_up) {
  for (int spins = 0; count.load(std::memory_order_acquire) < target; ++spins) {
    if (given_up.load(std::memory_order_relaxed)) {
      return false;
    }
    if (spins >= 256) {
      std::this_thread::yield();
    }
  }
  return true;
}

// A counter that threads wait on, alone in its cache line (64 bytes apart
// from its neighbours in an array), so that a thread polling one is not
// disturbed by the stores to the others.
struct lone_counter {
  std::atomic<int> value{0};
  char padding[64 - sizeof(std::atomic<int>)];
};

class pool {
public:
  // Never destroyed: at the process's exit the workers may still wait on
  // the pool's condition, and destroying a condition with waiters blocks.
  // The library's unloading joins them (shut_down()).
  static pool &instance() {
    static pool *const the_pool = new pool;
    return *the_pool;
  }

  // task(t, slot) for t = 0..count - 1 on up to `wanted` threads, this one
  // included: slot 0 is the calling thread, 1, 2, ... the workers.
  void run(std::int64_t count, int wanted, const std::function<void(std::int64_t, int)> &task) {
    const int helpers = wanted - 1 < count - 1 ? wanted - 1 : static_cast<int>(count - 1);
    if (helpers <= 0 || forked() || !grow(helpers)) {
      for (std::int64_t t = 0; t < count; ++t) {
        task(t, 0);
      }
      return;
    }
    {
      std::lock_guard<std::mutex> lock(mutex_);
      task_ = &task;
      count_ = count;
      next_.store(0);
      stop_.store(false);
      helpers_ = helpers;
      finished_ = 0;
      error_ = nullptr;
      ++generation_;
    }
    wake_.notify_all();
    std::exception_ptr own_error;
    try {
      take_tasks(0);
    } catch (...) {
      own_error = std::current_exception();
      stop_.store(true);
    }
    std::unique_lock<std::mutex> lock(mutex_);
    done_.wait(lock, [this] { return finished_ == helpers_; });
    task_ = nullptr;
    if (own_error) {
      std::rethrow_exception(own_error);
    }
    if (error_) {
      std::rethrow_exception(error_);
    }
  }

  // Joins every worker; the pool can grow again afterwards.  (In a forked
  // process the workers are not there to join: the pool is left alone.)
  void shut_down() {
    if (forked()) {
      return;
    }
    {
      std::lock_guard<std::mutex> lock(mutex_);
      quitting_ = true;
    }
    wake_.notify_all();
    for (std::thread &w : workers_) {
      w.join();
    }
    workers_.clear();
    quitting_ = false;
  }

  int size() const { return static_cast<int>(workers_.size()); }

private:
  pool() = default;

  static long process_id() {
#if defined(_WIN32)
    return static_cast<long>(_getpid());
#else
    return static_cast<long>(getpid());
#endif
  }

  // Whether this is a process forked from the one that started the workers.
  bool forked() const { return !workers_.empty() && owner_ != process_id(); }

  // At least `helpers` workers, or false if the system would not start them.
  bool grow(int helpers) {
    if (workers_.empty()) {
      owner_ = process_id();
    }
    try {
      while (static_cast<int>(workers_.size()) < helpers) {
        const int index = static_cast<int>(workers_.size());
        workers_.emplace_back([this, index] { work(index); });
      }
    } catch (const std::system_error &) {
      return static_cast<int>(workers_.size()) >= helpers;
    }
    return true;
  }

  void take_tasks(int slot) {
    std::int64_t t;
    while (!stop_.load() && (t = next_.fetch_add(1)) < count_) {
      (*task_)(t, slot);
    }
  }

  void work(int index) {
    std::uint64_t seen = 0;
    for (;;) {
      {
        std::unique_lock<std::mutex> lock(mutex_);
        wake_.wait(lock, [&] { return quitting_ || generation_ != seen; });
        if (quitting_) {
          return;
        }
        seen = generation_;
        if (index >= helpers_) {
          continue; // not wanted in this run
        }
      }
      try {
        const standard_fp_environment fp_environment;
        take_tasks(index + 1);
      } catch (...) {
        std::lock_guard<std::mutex> lock(mutex_);
        if (!error_) {
          error_ = std::current_exception();
        }
        stop_.store(true);
      }
      {
        std::lock_guard<std::mutex> lock(mutex_);
        ++finished_;
      }
      done_.notify_one();
    }
  }

  std::mutex mutex_;
  std::condition_variable wake_, done_;
  std::vector<std::thread> workers_;
  const std::function<void(std::int64_t, int)> *task_ = nullptr;
  std::int64_t count_ = 0;
  std::atomic<std::int64_t> next_{0};
  std::atomic<bool> stop_{false};
  int helpers_ = 0;
  int finished_ = 0;
  std::uint64_t generation_ = 0;
  bool quitting_ = false;
  std::exception_ptr error_;
  long owner_ = 0;
};

// pool::run() for tasks that wait on each other (wait_until): a task that
// throws (the calling thread's interrupt, or memory) sets `given_up` on its
// way out, so that the tasks waiting on it stop instead of waiting for ever.
inline void run_or_give_up(std::int64_t count, int wanted, std::atomic<bool> &given_up,
                           const std::function<void(std::int64_t, int)> &task) {
  pool::instance().run(count, wanted, [&](std::int64_t t, int slot) {
    try {
      task(t, slot);
    } catch (...) {
      given_up.store(true);
      throw;
    }
  });
}

} // namespace threads
} // namespace quorvane

#endif
