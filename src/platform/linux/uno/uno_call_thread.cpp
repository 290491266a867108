#include "platform/linux/uno/uno_call_thread.h"

#include <glib.h>

#include <atomic>
#include <exception>
#include <memory>

namespace orv {

UnoCallThread::UnoCallThread() : thread_([this] { Loop(); }) {}

UnoCallThread::~UnoCallThread() {
  {
    std::lock_guard lock(mutex_);
    stop_ = true;
  }
  wake_.notify_all();
  if (thread_.get_id() == std::this_thread::get_id()) {
    thread_.detach();
  } else {
    thread_.join();
  }
}

void UnoCallThread::Post(std::function<void()> call) {
  {
    std::lock_guard lock(mutex_);
    queue_.push_back(std::move(call));
  }
  wake_.notify_all();
}

void UnoCallThread::Run(const std::function<void()>& call) {
  if (std::this_thread::get_id() == thread_.get_id()) {
    call();
    return;
  }
  struct Outcome {
    std::mutex mutex;
    std::condition_variable done_cv;
    std::atomic<bool> done{false};
    std::exception_ptr error;
  };
  auto outcome = std::make_shared<Outcome>();
  Post([outcome, &call] {
    try {
      call();
    } catch (...) {
      outcome->error = std::current_exception();
    }
    {
      std::lock_guard lock(outcome->mutex);
      outcome->done = true;
    }
    outcome->done_cv.notify_all();
    g_main_context_wakeup(nullptr);
  });
  if (g_main_context_acquire(nullptr)) {
    // The wakeup above ends a blocking iteration, so the flag is seen without delay.
    while (!outcome->done) g_main_context_iteration(nullptr, TRUE);
    g_main_context_release(nullptr);
  } else {
    // Another thread runs the main loop: it serves the clipboard; a plain wait will do.
    std::unique_lock lock(outcome->mutex);
    outcome->done_cv.wait(lock, [&] { return outcome->done.load(); });
  }
  if (outcome->error) std::rethrow_exception(outcome->error);
}

void UnoCallThread::Loop() {
  for (;;) {
    std::function<void()> call;
    {
      std::unique_lock lock(mutex_);
      wake_.wait(lock, [this] { return stop_ || !queue_.empty(); });
      if (queue_.empty()) return;
      call = std::move(queue_.front());
      queue_.pop_front();
    }
    try {
      call();
    } catch (...) {
      // A queued release has nobody to report to.
    }
  }
}

}  // namespace orv
