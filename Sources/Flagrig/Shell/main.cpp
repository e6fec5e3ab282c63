// The process entry point: one running instance per user, the real Linux services, then the
// app's start-up.
#include <malloc.h>
#include <string.h>
#include <unistd.h>

#include <cstdio>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "Flagrig/Diagnostics/CrashCapture.h"
#include "Flagrig/Diagnostics/DiagnosticLogBuffer.h"
#include "Flagrig/Shell/AppStartup.h"
#include "Flagrig/Shell/LaunchAddress.h"
#include "Platform/Desktop/Application.h"
#include "Platform/Foundation/Environment.h"
#include "Platform/Foundation/NotificationCenter.h"
#include "Platform/Foundation/RunLoop.h"
#include "Platform/Foundation/UnicodeText.h"
#include "Platform/Linux/LinuxEnvironment.h"
#include "Platform/Linux/Qt/DisplayLoss.h"
#include "Platform/Linux/SessionBus.h"
#include "Platform/Linux/SingleInstance.h"
#include "Platform/Linux/TerminationSignals.h"

int main(int argc, char** argv) {
  using platform::linuxbackend::SingleInstance;
  // Every pick draws screen-sized images. With the threshold fixed, glibc maps such blocks and
  // returns them when freed; left to adjust itself it raises the threshold after the first one
  // and keeps every later one in the heap for good (some 10 MB after ten picks).
  ::mallopt(M_MMAP_THRESHOLD, 1 << 20);
  auto address = flagrig::LaunchAddress::find(argc, argv);
  // Flagrig uses the user's session bus and never starts one: before Qt or GLib first look.
  platform::linuxbackend::SessionBus::preventAutolaunch();

  // The services without the desktop, so that crash capture (which writes to the log) is in
  // place before the hand-over, and a later process never opens the display.
  platform::installEnvironment(platform::linuxbackend::makeLinuxServices());
  flagrig::CrashCapture::install();

  // A later process hands its address, or else a reopen, to the running one and ends. Its
  // folder comes from the environment, so a path named on stderr is escaped.
  std::unique_ptr<SingleInstance> single;
  if (auto folder = SingleInstance::defaultDirectory()) {
    single = std::make_unique<SingleInstance>(*folder);
    if (!single->acquire()) {
      if (single->isUsable()) {
        // The lock says that an instance runs: this launch hands over or ends, and never runs
        // beside it (it would take a sign-in's return meant for the other).
        if (!address) {
          std::fprintf(stderr, "flagrig: Flagrig is already running.\n");
          if (single->handOver(SingleInstance::reopenRequest)) return 0;
          std::fprintf(
              stderr, "flagrig: the running Flagrig did not answer at %s\n",
              platform::UnicodeText::escapedOnOneLine(single->socketPath().native()).c_str());
          return 1;
        }
        if (single->handOver(*address)) return 0;
        std::fprintf(stderr, "flagrig: the running Flagrig did not take %s; this launch ends\n",
                     flagrig::LaunchAddress::describe(*address).c_str());
        return 1;
      }
      // No usable lock: run on our own, as if we were the only one.
      std::fprintf(stderr,
                   "flagrig: no single-instance lock can be had in %s; running without one, so "
                   "a sign-in may return to another Flagrig\n",
                   platform::UnicodeText::escapedOnOneLine(folder->native()).c_str());
      single.reset();
    }
  } else {
    std::fprintf(stderr,
                 "flagrig: no private folder for the single-instance lock; running without one, "
                 "so a sign-in may return to another Flagrig\n");
  }

  // A session bus that takes connections and never answers would hold the first call Qt makes
  // on it for ever (Qt's calls have no time limit): without a timely answer, this run goes
  // without it, and the status item to the X tray.
  if (platform::linuxbackend::SessionBus::avoidIfSilent()) {
    std::fprintf(stderr,
                 "flagrig: the D-Bus session bus did not answer within %lld ms; running without "
                 "it\n",
                 static_cast<long long>(platform::linuxbackend::SessionBus::answerLimit.count()));
    flagrig::DiagnosticLogBuffer::shared().add(
        "error", "lifecycle", "The session bus did not answer; running without it");
  }

  // A lost display (a logout) ends the run with one line and nothing torn down against it.
  platform::linuxbackend::DisplayLoss::setHandler([] {
    if (auto log = flagrig::DiagnosticLogBuffer::tryShared()) {
      log->add("info", "lifecycle", "The X display went away; ending");
      log->flushSync();
    }
  });
  platform::linuxbackend::attachX11Desktop(platform::env());
  if (single) {
    single->listen(&SingleInstance::deliver);
    // Quitting ends the process without unwinding: let go of the lock and the socket first,
    // so that no socket file is left behind.
    platform::env().notificationCenter->addObserver(
        std::string(platform::Application::willTerminateNotification), nullptr, nullptr,
        [&single](const platform::Notification&) { single.reset(); });
  }
  // A logout or shutdown asks with SIGTERM: ended as Quit ends it, not where the signal fell.
  // Should the main thread not get there in time, the watchdog's line goes to the log through
  // the descriptor crash capture keeps open (the log's lock may be held by the main thread).
  platform::linuxbackend::TerminationSignals::install(
      *platform::env().mainLoop,
      [](int signal) {
        flagrig::DiagnosticLogBuffer::shared().add(
            "info", "lifecycle", std::string("Ending on SIG") + ::sigabbrev_np(signal));
        platform::Application::shared().terminate();
      },
      [](int signal) {
        // A crash being recorded ends the process itself, with its own record.
        while (flagrig::CrashCapture::isRecording()) ::pause();
        char line[96];
        const int length = std::snprintf(
            line, sizeof line,
            "Ending on SIG%s without the usual clean-up: the run "
            "had not ended after %lld ms",
            ::sigabbrev_np(signal),
            static_cast<long long>(platform::linuxbackend::TerminationSignals::grace.count()));
        if (length <= 0) return;
        flagrig::DiagnosticLogBuffer::appendFromSignalHandler(
            "lifecycle", std::string_view(line, static_cast<std::size_t>(length)));
        flagrig::DiagnosticLogBuffer::flushFromSignalHandler();
      });
  // Our own address arrives as the event too, once the application takes events.
  if (address) {
    platform::env().mainLoop->post([a = *address] { SingleInstance::deliverAsURLEvent(a); });
  }
  return flagrig::AppStartup::run();
}
