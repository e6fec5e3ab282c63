// Reading and writing the preferences file. Every launch reads it before the single-instance
// check, a hand-over of a sign-in address included, so its cost is paid by every start; it must
// grow with the file's size, never faster.
#include <benchmark/benchmark.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <string>

#include "Platform/Foundation/UserDefaults.h"
#include "Platform/Linux/FileDefaultsStore.h"

namespace {

namespace fs = std::filesystem;

struct ScratchFolder {
  fs::path path =
      fs::temp_directory_path() / ("flagrig-preferences-bench-" + std::to_string(::getpid()));
  ScratchFolder() { fs::create_directories(path); }
  ~ScratchFolder() { fs::remove_all(path); }
};

// A file of `keys` top-level preferences of the kinds the app stores, as the store writes it.
fs::path writeFile(const fs::path& folder, std::int64_t keys) {
  platform::Value::Dictionary values;
  for (std::int64_t i = 0; i < keys; ++i) {
    const std::string key = "dev.voskary.flagrig.key" + std::to_string(i);
    switch (i % 3) {
      case 0:
        values.emplace(key, platform::Value(i));
        break;
      case 1:
        values.emplace(key, platform::Value(i % 2 == 0));
        break;
      default:
        values.emplace(key, platform::Value("value " + std::to_string(i)));
        break;
    }
  }
  const fs::path file = folder / ("defaults-" + std::to_string(keys) + ".json");
  platform::linuxbackend::FileDefaultsStore(file).save(values);
  return file;
}

void BM_LoadPreferences(benchmark::State& state) {
  ScratchFolder folder;
  const fs::path file = writeFile(folder.path, state.range(0));
  for (auto _ : state) {
    platform::linuxbackend::FileDefaultsStore store(file);
    auto values = store.load();
    if (values.size() != static_cast<std::size_t>(state.range(0))) {
      state.SkipWithError("the file did not load whole");
      break;
    }
    benchmark::DoNotOptimize(values);
  }
  state.SetComplexityN(state.range(0));
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * fs::file_size(file)));
}
BENCHMARK(BM_LoadPreferences)
    ->ArgName("keys")
    ->Arg(12'500)
    ->Arg(25'000)
    ->Arg(50'000)
    ->Arg(100'000)
    ->Unit(benchmark::kMillisecond)
    ->Complexity(benchmark::oN);

void BM_SavePreferences(benchmark::State& state) {
  ScratchFolder folder;
  const fs::path file = writeFile(folder.path, state.range(0));
  platform::linuxbackend::FileDefaultsStore store(file);
  const auto values = store.load();
  for (auto _ : state) benchmark::DoNotOptimize(store.save(values));
  state.SetComplexityN(state.range(0));
}
BENCHMARK(BM_SavePreferences)->ArgName("keys")->Arg(50'000)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
