// The one thread on which all UNO calls of an automation server run, and the wait of the
// calling thread, which keeps the program's GLib main loop turning meanwhile: while the office
// works it may ask this process for the clipboard, which GTK serves from that main loop.
#pragma once

#include <condition_variable>
#include <deque>
#include <functional>
#include <mutex>
#include <thread>

namespace orv {

class UnoCallThread {
 public:
  UnoCallThread();
  ~UnoCallThread();  // Runs what is queued, then ends the thread.
  UnoCallThread(const UnoCallThread&) = delete;
  UnoCallThread& operator=(const UnoCallThread&) = delete;

  // Runs `call` on the thread and returns when it is done, rethrowing what it threw. Meanwhile
  // the calling thread dispatches the default GLib main context (when it can own it). Called on
  // the thread itself, runs `call` at once.
  void Run(const std::function<void()>& call);
  // Queues `call` and returns at once (releasing UNO references from any thread).
  void Post(std::function<void()> call);

 private:
  void Loop();

  std::mutex mutex_;
  std::condition_variable wake_;
  std::deque<std::function<void()>> queue_;
  bool stop_ = false;
  std::thread thread_;
};

}  // namespace orv
