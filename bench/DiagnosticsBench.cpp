// The cost of logging one entry to the file, and of redaction: a typical line, a megabyte of
// ordinary log text, and the hostile texts on which the rules' regular expressions backtrack.
#include <benchmark/benchmark.h>
#include <stdlib.h>

#include <cstdint>
#include <filesystem>
#include <string>

#include "Flagrig/Diagnostics/DiagnosticLogBuffer.h"
#include "Flagrig/Diagnostics/DiagnosticRedaction.h"

namespace {

using flagrig::DiagnosticLogBuffer;
using flagrig::DiagnosticRedaction;

// A 200-character line with an e-mail address, an address with a port, a home path and a key.
const std::string typicalLine =
    "request_transport_failed for alice.smith@example.com via 192.168.10.42:8443 while "
    "reading /home/alice/.config/flagrig/defaults.json code=-1001 after 3 retries, "
    "category=auth, giving up for now. Sorry.";

// One "info" entry: redaction, timestamp, ring, rotation check and one append to the file.
// No environment is installed, so nothing is mirrored to the machine's system log.
void BM_AddInfoEntryWithFile(benchmark::State& state) {
  std::string folder = (std::filesystem::temp_directory_path() / "flagrig-bench-XXXXXX").string();
  if (!mkdtemp(folder.data())) {
    state.SkipWithError("no temporary folder");
    return;
  }
  DiagnosticLogBuffer log(DiagnosticLogBuffer::sharedCapacity,
                          std::filesystem::path(folder) / "flagrig.log");
  for (auto _ : state) log.add("info", "lifecycle", "App launched (v1.4.2) with 3 tags restored");
  state.SetItemsProcessed(state.iterations());
  std::filesystem::remove_all(folder);
}
BENCHMARK(BM_AddInfoEntryWithFile);

void BM_RedactTypicalLine(benchmark::State& state) {
  for (auto _ : state) benchmark::DoNotOptimize(DiagnosticRedaction::redact(typicalLine));
  state.SetBytesProcessed(state.iterations() * static_cast<int64_t>(typicalLine.size()));
}
BENCHMARK(BM_RedactTypicalLine);

// The same line through the rules' regular expressions, for comparison.
void BM_RedactTypicalLineWithRegularExpressions(benchmark::State& state) {
  for (auto _ : state)
    benchmark::DoNotOptimize(DiagnosticRedaction::redactWithRegularExpressions(typicalLine));
  state.SetBytesProcessed(state.iterations() * static_cast<int64_t>(typicalLine.size()));
}
BENCHMARK(BM_RedactTypicalLineWithRegularExpressions);

// A small deterministic generator, so that every run measures the same text.
struct Generator {
  std::uint64_t state = 0x9E3779B97F4A7C15ull;
  std::uint64_t next() {
    state ^= state << 13;
    state ^= state >> 7;
    state ^= state << 17;
    return state;
  }
  std::size_t below(std::size_t n) { return static_cast<std::size_t>(next() % n); }
};

// About a megabyte of what the app logs: mostly plain lines, some with the things redaction
// exists for (addresses, paths, keyed values, tokens, account ids, clock times).
std::string megabyteOfLog() {
  const char* plain[] = {
      "App launched (v1.4.2) with 3 tags restored",
      "Tag created for window 4711 owned by Mail, colour 2 of 8",
      "Window list read: 37 windows, 4 tagged, 0 gone",
      "Settings window opened from the status menu",
      "Hotkey registration failed: combination taken by another application",
      "Analytics batch of 12 events queued, next flush in 30 s",
      "Preferences saved (6 keys changed) after the appearance editor closed",
      "Onboarding step permissions shown; accessibility granted, screen recording granted",
  };
  const char* sensitive[] = {
      "request_transport_failed for alice.smith@example.com via 192.168.10.42:8443",
      "reading /home/alice/.config/flagrig/defaults.json failed: permission denied",
      "token refresh failed: refresh_token=def50200a1b2c3d4e5f6 status 401",
      "signed in as va_8f3kq2m9x7 (provisional pva_a1b2c3d4e5) at 09:15:02",
      "DPoP proof eyJhbGciOiJFUzI1NiJ9.eyJodG0iOiJQT1NUIn0.MEUCIQDx4k9 rejected",
      "upload id QUJDREVGR0hJSktMTU5PUFFSU1RVVldYWVo= stored",
      "peer fe80::1ff:fe23:4567:890a answered after 120 ms",
  };
  Generator random;
  std::string text;
  while (text.size() < 1'000'000) {
    text += random.below(5) == 0 ? sensitive[random.below(std::size(sensitive))]
                                 : plain[random.below(std::size(plain))];
    text += '\n';
  }
  return text;
}

void BM_RedactMegabyteOfLog(benchmark::State& state) {
  const std::string text = megabyteOfLog();
  std::string redacted = DiagnosticRedaction::redact(text);
  if (redacted == "<redacted>" || redacted.size() < text.size() / 2) {
    state.SkipWithError("the text was withheld");
    return;
  }
  for (auto _ : state) benchmark::DoNotOptimize(DiagnosticRedaction::redact(text));
  state.SetBytesProcessed(state.iterations() * static_cast<int64_t>(text.size()));
}
BENCHMARK(BM_RedactMegabyteOfLog)->Unit(benchmark::kMillisecond);

// 10 KB runs of the e-mail rule's local-part characters [A-Za-z0-9._%+-], on which the regular
// expressions backtrack over the rest of the run from every start: random; random ending in an
// "@" with no usable domain; and word and non-word characters alternating.
std::string hostileRun(int kind) {
  const std::string_view local =
      "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789._%+-";
  Generator random;
  std::string text;
  while (text.size() < 10'000) {
    if (kind == 2) {
      text += text.size() % 2 ? '-' : 'a';
    } else {
      text += local[random.below(local.size())];
    }
  }
  if (kind == 1) text += "@x";
  return text;
}

void BM_RedactHostileRun(benchmark::State& state) {
  const std::string text = hostileRun(static_cast<int>(state.range(0)));
  if (DiagnosticRedaction::redact(text) == "<redacted>" && state.range(0) != 0) {
    state.SkipWithError("the text was withheld");
    return;
  }
  for (auto _ : state) benchmark::DoNotOptimize(DiagnosticRedaction::redact(text));
  state.SetBytesProcessed(state.iterations() * static_cast<int64_t>(text.size()));
}
BENCHMARK(BM_RedactHostileRun)
    ->ArgName("kind")
    ->Arg(0)
    ->Arg(1)
    ->Arg(2)
    ->Unit(benchmark::kMicrosecond);

}  // namespace

BENCHMARK_MAIN();
