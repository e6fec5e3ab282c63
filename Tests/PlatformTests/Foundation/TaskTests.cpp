/*
 * Tests the coroutine Task type: values and exceptions passed up through co_await, lazy start,
 * errors from spawned tasks sent to the unhandled-error reporter, one-shot continuations that
 * bridge callbacks, sleeping on a manual clock, and cancellation. Under the SimTest fixture a
 * spawned task moves only when the test pumps the main loop with runUntilIdle() or advance(). The
 * last test instead installs a real environment with its own clock, loop and pool, and puts the
 * previous one back at the end.
 */
#include "Platform/Foundation/Task.h"

#include <gtest/gtest.h>

#include <stdexcept>
#include <thread>
#include <utility>

#include "Platform/Foundation/DispatchQueue.h"
#include "Platform/Foundation/RunLoop.h"
#include "Support/SimTest.h"

namespace platform {
namespace {

using TaskTest = testing::SimTest;

Task<int> answer() {
  co_return 42;
}

// The throw comes before any value is returned; the co_return is there only so the function is a
// coroutine, since without one the throw would happen at the call instead of at the await.
Task<int> failing() {
  throw std::runtime_error("boom");
  co_return 0;
}

Task<int> sumOfTwo() {
  // Each await of answer() gives 42, so the sum expected below is 84.
  int a = co_await answer();
  int b = co_await answer();
  co_return a + b;
}

TEST_F(TaskTest, AwaitedTasksReturnTheirValues) {
  EXPECT_EQ(await(sumOfTwo()), 84);
}

TEST_F(TaskTest, TaskIsLazyUntilAwaited) {
  bool started = false;
  auto make = [](bool* flag) -> Task<void> {
    *flag = true;
    co_return;
  };
  // Creating the task runs none of its body, and draining the loop does not start it either; only
  // the await does.
  auto task = make(&started);
  runUntilIdle();
  EXPECT_FALSE(started);
  await(std::move(task));
  EXPECT_TRUE(started);
}

Task<std::string> catchesChild() {
  try {
    co_await failing();
  } catch (const std::runtime_error& e) {
    co_return std::string("caught ") + e.what();
  }
  // Reached only if failing() returned normally; the test expects the catch branch to return
  // first.
  co_return "nothing";
}

TEST_F(TaskTest, ExceptionReachesTheAwaiter) {
  EXPECT_EQ(await(catchesChild()), "caught boom");
  EXPECT_THROW(await(failing()), std::runtime_error);
}

Task<void> escapes() {
  co_await failing();
}

TEST_F(TaskTest, ExceptionEscapingASpawnedTaskIsReported) {
  // The escaping error is reported once, as the fixed prefix followed by the exception's what()
  // text.
  auto handle = spawn(escapes());
  runUntilIdle();
  EXPECT_TRUE(handle.isFinished());
  ASSERT_EQ(sim().unhandledErrors().size(), 1u);
  EXPECT_EQ(sim().unhandledErrors()[0], "Unhandled error in a task: boom");
}

// The Linux services have no reporter: the error goes to stderr, and its text (a server's answer
// may be in it) on one line that a terminal shows as it came.
TEST_F(TaskTest, WithoutAReporterTheErrorGoesToStandardErrorEscaped) {
  // Clearing the reporter makes reportUnhandledTaskError fall back to stderr; it is put back
  // before the check so that later tests still have it.
  auto reporter = std::exchange(env().reportUnhandledError, nullptr);
  ::testing::internal::CaptureStderr();
  reportUnhandledTaskError(
      std::make_exception_ptr(std::runtime_error("paid \u202E0001\u202C\n\x1B[2Jforged")));
  const std::string said = ::testing::internal::GetCapturedStderr();
  env().reportUnhandledError = std::move(reporter);
  EXPECT_EQ(said, "Unhandled error in a task: paid \\u202E0001\\u202C\\n\\u001B[2Jforged\n");
}

TEST_F(TaskTest, SpawnRunsOnTheMainLoopNotInline) {
  bool ran = false;
  auto body = [](bool* flag) -> Task<void> {
    *flag = true;
    co_return;
  };
  // spawn only schedules the task, so the flag stays false until the loop runs.
  spawn(body(&ran));
  EXPECT_FALSE(ran);
  runUntilIdle();
  EXPECT_TRUE(ran);
}

TEST_F(TaskTest, ContinuationResumedTwiceRunsItsWaiterOnce) {
  int resumes = 0;
  auto body = [](int* count) -> Task<void> {
    auto start = [](Continuation<int> c) {
      // The first resume delivers 1 and returns true; the second returns false and is ignored, so
      // the waiter continues once.
      EXPECT_TRUE(c.resume(1));
      EXPECT_FALSE(c.resume(2));
    };
    int v = co_await withContinuation<int>(std::move(start));
    EXPECT_EQ(v, 1);
    ++*count;
  };
  await(body(&resumes));
  // Draining the loop after the await shows that no second resumption was queued.
  runUntilIdle();
  EXPECT_EQ(resumes, 1);
}

TEST_F(TaskTest, ContinuationDestroyedWithoutResumeFailsItsWaiter) {
  auto body = []() -> Task<int> {
    // The continuation is destroyed without being resumed, which makes the awaiting task throw
    // ProgrammingError.
    auto dropIt = [](Continuation<int>) {};
    co_return co_await withContinuation<int>(std::move(dropIt));
  };
  try {
    await(body());
    FAIL() << "expected a ProgrammingError";
  } catch (const ProgrammingError& e) {
    EXPECT_STREQ(e.what(), "continuation destroyed without being resumed");
  }
}

Task<std::thread::id> threadAfterForeignResume(std::thread* worker) {
  // The lambda copies the continuation into the worker thread and resumes it there, off the main
  // thread.
  auto start = [worker](Continuation<void> c) { *worker = std::thread([c] { c.resume(); }); };
  co_await withContinuation<void>(std::move(start));
  co_return std::this_thread::get_id();
}

TEST_F(TaskTest, ContinuationResumedFromAnotherThreadResumesOnTheMainLoop) {
  std::thread worker;
  auto out = std::make_shared<std::thread::id>();
  spawn([](std::thread* w, std::shared_ptr<std::thread::id> o) -> Task<void> {
    *o = co_await threadAfterForeignResume(w);
  }(&worker, out));
  // This run starts the task and the worker; after the join, the second run executes the
  // resumption that was posted to the main loop.
  runUntilIdle();
  worker.join();
  runUntilIdle();
  EXPECT_EQ(*out, std::this_thread::get_id());
}

TEST_F(TaskTest, SleepWaitsOnTheManualClock) {
  auto start = clock().uptime();
  auto handle = spawn([]() -> Task<void> { co_await sleep(2.5); }());
  // 2.4 seconds falls short of the 2.5-second sleep; the next 0.1 reaches the deadline.
  advance(2.4);
  EXPECT_FALSE(handle.isFinished());
  advance(0.1);
  EXPECT_TRUE(handle.isFinished());
  EXPECT_EQ(clock().uptime() - start, seconds(2.5));
}

TEST_F(TaskTest, CancellingASleepingTaskThrowsCancellationErrorIntoIt) {
  bool sawCancel = false;
  auto handle = spawn([](bool* saw) -> Task<void> {
    try {
      co_await sleep(100);
    } catch (const CancellationError&) {
      *saw = true;
    }
    // Cancellation stays set after the catch, so this check throws again and the task ends with
    // one reported error.
    co_await checkCancellation();
  }(&sawCancel));
  advance(1);
  handle.cancel();
  runUntilIdle();
  EXPECT_TRUE(sawCancel);
  EXPECT_TRUE(handle.isFinished());
  // checkCancellation after the catch threw again, and that was reported.
  ASSERT_EQ(sim().unhandledErrors().size(), 1u);
}

Task<void> sleepsLong() {
  co_await sleep(100);
}
Task<void> awaitsASleeper() {
  co_await sleepsLong();
}

TEST_F(TaskTest, CancellationReachesAwaitedTasks) {
  auto handle = spawn(awaitsASleeper());
  // Runs the loop first so that the task is suspended in the nested sleep before it is cancelled.
  runUntilIdle();
  handle.cancel();
  runUntilIdle();
  EXPECT_TRUE(handle.isFinished());
  ASSERT_EQ(sim().unhandledErrors().size(), 1u);
  EXPECT_EQ(sim().unhandledErrors()[0], "Unhandled error in a task: The operation was cancelled.");
}

// On the real runtime: hop to a serial queue on the pool, then back to the main loop.
TEST(RealTaskTest, ResumeOnMovesBetweenExecutors) {
  auto e = std::make_shared<Environment>();
  e->clock = std::make_shared<SystemClock>();
  e->mainLoop = std::make_shared<RunLoop>(e->clock);
  e->backgroundPool = std::make_shared<ThreadPool>(2);
  auto previous = installEnvironment(e);
  auto queue = e->makeSerialQueue("test.queue");
  auto mainThread = std::this_thread::get_id();
  std::thread::id onQueue, back;
  spawn([](std::shared_ptr<SerialQueue> q, std::thread::id* a, std::thread::id* b) -> Task<void> {
    co_await resumeOn(q);
    *a = std::this_thread::get_id();
    co_await resumeOnMain();
    *b = std::this_thread::get_id();
    // Stopping the loop lets run() below return; without this call the test would never finish.
    env().mainLoop->stop();
  }(queue, &onQueue, &back));
  e->mainLoop->run();
  EXPECT_NE(onQueue, mainThread);
  EXPECT_EQ(back, mainThread);
  // Puts back the environment that was installed before this test.
  installEnvironment(previous);
}

}  // namespace
}  // namespace platform
