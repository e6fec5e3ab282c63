/*
 * Builds a complete simulated platform for tests. makeSimEnvironment first creates each simulated
 * service and wires them together: the run loop runs on a manual clock, the key store sits over
 * the simulated keychain, and the HTTP server posts its work onto the main loop. It then fills an
 * Environment with those same objects, plus a fresh notification centre, user defaults and HTTP
 * session built over the simulated parts. Unhandled errors reported through the Environment are
 * appended, under a mutex, to a recorder shared with the SimEnvironment, and unhandledErrors
 * returns a copy of them.
 */
#include "Platform/Sim/SimEnvironment.h"

#include "Platform/Foundation/NotificationCenter.h"
#include "Platform/Network/HTTPSession.h"

namespace platform::sim {

// Returns a copy taken under the recorder's lock, so callers can read it while other threads keep
// reporting.
std::vector<std::string> SimEnvironment::unhandledErrors() const {
  std::lock_guard lock(unhandled->mutex);
  return unhandled->messages;
}

namespace {

ProcessInfo::Fields simulatedProcess() {
  return {OperatingSystemVersion{6, 1, 0},
          "Version 6.1.0 (Simulated Linux, kernel 6.1.0-sim)",
          4242,
          "/opt/flagrig/bin/flagrig",
          {"/opt/flagrig/bin/flagrig"},
          std::nullopt};
}

Value simulatedInfoDictionary() {
  return Value(Value::Dictionary{{"CFBundleName", Value("Flagrig")},
                                 {"CFBundleIdentifier", Value("dev.voskary.flagrig")},
                                 {"CFBundleShortVersionString", Value("1.0.0")},
                                 {"CFBundleVersion", Value("1")}});
}

}  // namespace

std::shared_ptr<SimEnvironment> makeSimEnvironment() {
  auto sim = std::make_shared<SimEnvironment>();
  // The clock comes first because the run loop and the HTTP session are both built over it.
  sim->clock = std::make_shared<ManualClock>();
  sim->mainLoop = std::make_shared<RunLoop>(sim->clock);
  sim->defaultsStore = std::make_shared<MemoryDefaultsStore>();
  sim->keychain = std::make_shared<SimKeychain>();
  // The key store wraps the same keychain instance that the environment exposes as its keychain.
  sim->keyStore = std::make_shared<KeychainKeyStore>(sim->keychain);
  sim->http = std::make_shared<SimHTTPServer>(sim->mainLoop);
  sim->network = std::make_shared<SimPathMonitorFactory>();
  sim->systemLog = std::make_shared<SimSystemLog>();
  sim->processInfo = std::make_shared<ProcessInfo>(simulatedProcess());
  // The bundle takes its executable path from the process information, so the two always agree.
  sim->bundle = std::make_shared<Bundle>(
      simulatedInfoDictionary(), sim->processInfo->executablePath(), "/opt/flagrig/bin/Resources");
  sim->files = std::make_shared<SimFileLocations>();
  sim->desktop = std::make_shared<SimDesktop>();
  sim->appleID = std::make_shared<SimAppleIDAuthorization>();
  sim->loginItem = std::make_shared<SimLoginItem>();
  sim->updaters = std::make_shared<SimSoftwareUpdaterFactory>();
  // The simulated desktop knows this process by the process information's id and the bundle's name.
  auto name = sim->bundle->objectForInfoDictionaryKey("CFBundleName");
  // Falls back to an empty name when the bundle-name key is missing or is not a string.
  sim->desktop->windowServer().setOwnProcess(sim->processInfo->processIdentifier(),
                                             name && name->asString() ? *name->asString() : "");

  auto e = std::make_shared<Environment>();
  e->clock = sim->clock;
  e->mainLoop = sim->mainLoop;
  // The background pool is the main loop itself, so background work runs on the same manual-clock
  // loop as main-thread work.
  e->backgroundPool = sim->mainLoop;
  e->notificationCenter = std::make_shared<NotificationCenter>();
  e->defaults = std::make_shared<UserDefaults>(sim->defaultsStore, e->notificationCenter);
  e->keychain = sim->keychain;
  e->keyStore = sim->keyStore;
  e->httpSession = std::make_shared<HTTPSession>(
      sim->http, URLSessionConfiguration::defaultConfiguration(), sim->clock);
  e->pathMonitors = sim->network;
  e->systemLog = sim->systemLog;
  e->processInfo = sim->processInfo;
  e->bundle = sim->bundle;
  e->files = sim->files;
  e->desktop = sim->desktop;
  e->appleIDAuthorization = sim->appleID;
  e->loginItem = sim->loginItem;
  e->updaters = sim->updaters;
  // Captures only the recorder, not sim: sim holds the Environment, so capturing sim here would
  // make each keep the other alive.
  e->reportUnhandledError = [recorder = sim->unhandled](std::string_view message) {
    std::lock_guard lock(recorder->mutex);
    recorder->messages.emplace_back(message);
  };
  sim->environment = e;
  return sim;
}

}  // namespace platform::sim
