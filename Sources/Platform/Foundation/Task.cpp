/*
 * Runs coroutine tasks detached and carries their cancellation. spawn wraps a task in a frame that
 * frees itself, keeps a weak pointer to its context in a list that is pruned now and then, and
 * posts the frame's first resume to an executor; cancelAllSpawnedTasks later cancels each context
 * still alive. CancellationState runs its handlers at most once, outside its lock. sleep uses that
 * to end a pending delay with CancellationError. Errors that escape a detached task go to the
 * environment's reporter, or else to stderr.
 */
#include "Platform/Foundation/Task.h"

#include <cstdio>
#include <string>
#include <vector>

#include "Platform/Foundation/Environment.h"
#include "Platform/Foundation/RunLoop.h"
#include "Platform/Foundation/UnicodeText.h"

namespace platform {

void CancellationState::cancel() {
  std::map<HandlerId, std::function<void()>> handlers;
  {
    std::lock_guard lock(mutex_);
    // exchange lets only the first caller take the handlers. Running them after the lock is
    // released lets a handler call remove or onCancel without deadlock.
    if (cancelled_.exchange(true)) return;
    handlers.swap(handlers_);
  }
  for (auto& [id, handler] : handlers) handler();
}

CancellationState::HandlerId CancellationState::onCancel(std::function<void()> handler) {
  {
    std::lock_guard lock(mutex_);
    // A handler added after cancellation runs at once on the caller's thread, and 0 is returned in
    // place of an id.
    if (!cancelled_) {
      HandlerId id = nextId_++;
      handlers_.emplace(id, std::move(handler));
      return id;
    }
  }
  handler();
  return 0;
}

void CancellationState::remove(HandlerId id) {
  std::lock_guard lock(mutex_);
  handlers_.erase(id);
}

namespace {

// The frame behind `spawn`: starts suspended, frees itself when done.
struct Detached {
  struct promise_type : detail::PromiseBase {
    Detached get_return_object() {
      return Detached{std::coroutine_handle<promise_type>::from_promise(*this)};
    }
    // Not suspending at the end lets the frame destroy itself once runDetached finishes, so no one
    // touches the handle after that.
    std::suspend_never final_suspend() noexcept { return {}; }
    void return_void() {}
  };
  std::coroutine_handle<promise_type> handle;
};

Detached runDetached(Task<void> task, std::shared_ptr<std::atomic<bool>> finished) {
  try {
    co_await std::move(task);
  } catch (...) {
    reportUnhandledTaskError(std::current_exception());
  }
  finished->store(true);
}

// Destroys a spawned frame whose start was dropped unrun (its executor went away first).
struct StartGuard {
  explicit StartGuard(std::coroutine_handle<> h) : handle(h) {}
  StartGuard(const StartGuard&) = delete;
  StartGuard& operator=(const StartGuard&) = delete;
  std::coroutine_handle<> handle;
  bool started = false;
  // If the posted start is destroyed without running, the frame never began and nothing else would
  // free it.
  ~StartGuard() {
    if (!started) handle.destroy();
  }
};

std::mutex spawnedMutex;
std::vector<std::weak_ptr<TaskContext>> spawned;

void remember(const std::shared_ptr<TaskContext>& context) {
  std::lock_guard lock(spawnedMutex);
  // Prunes only when the size is a multiple of 64 from 64 on. At 64 entries with 10 expired, 54
  // remain and the push makes 55.
  if (spawned.size() >= 64 && spawned.size() % 64 == 0) {
    std::erase_if(spawned, [](const auto& w) { return w.expired(); });
  }
  spawned.push_back(context);
}

}  // namespace

TaskHandle spawn(Task<void> task, std::shared_ptr<Executor> executor) {
  if (!executor) executor = env().mainLoop;
  auto context = std::make_shared<TaskContext>(executor);
  auto finished = std::make_shared<std::atomic<bool>>(false);
  auto frame = runDetached(std::move(task), finished);
  // The context is set before the start is posted, so the task has it from its first step.
  frame.handle.promise().context = context;
  remember(context);
  auto guard = std::make_shared<StartGuard>(frame.handle);
  executor->post([guard] {
    guard->started = true;
    guard->handle.resume();
  });
  return TaskHandle(context, finished);
}

void cancelAllSpawnedTasks() {
  std::vector<std::shared_ptr<TaskContext>> live;
  {
    std::lock_guard lock(spawnedMutex);
    for (auto& w : spawned) {
      if (auto c = w.lock()) live.push_back(std::move(c));
    }
    spawned.clear();
  }
  // Cancelled outside the lock, so that a handler that spawns does not wait on spawnedMutex.
  for (auto& c : live) c->cancellation.cancel();
}

void reportUnhandledTaskError(std::exception_ptr error) {
  std::string message = "Unhandled error in a task: ";
  try {
    // Rethrowing is how the message inside an exception_ptr is read.
    std::rethrow_exception(error);
  } catch (const std::exception& e) {
    message += e.what();
  } catch (...) {
    message += "unknown exception";
  }
  if (hasEnvironment() && env().reportUnhandledError) {
    env().reportUnhandledError(message);
  } else {
    // Its text may be anyone's (a server's answer), so it is kept to one line.
    std::fprintf(stderr, "%s\n", UnicodeText::escapedOnOneLine(message).c_str());
  }
}

ResumeOn resumeOnMain() {
  return ResumeOn{env().mainLoop};
}

Task<void> sleep(double seconds) {
  auto loop = env().mainLoop;
  auto start = [loop, seconds](Continuation<void> c) {
    auto item = loop->postAfter(seconds, [c] { c.resume(); });
    // On cancellation the delayed item is cancelled so it never resumes the waiter, and the waiter
    // resumes with CancellationError instead.
    c.onCancel([item](const Continuation<void>& waiting) {
      item->cancel();
      waiting.resumeThrowing(CancellationError());
    });
  };
  co_await withContinuation<void>(std::move(start));
}

}  // namespace platform
