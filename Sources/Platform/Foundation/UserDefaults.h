#pragma once

#include <cstdint>
#include <functional>
#include <initializer_list>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <set>
#include <string>
#include <string_view>

#include "Platform/Foundation/Value.h"

namespace platform {

class NotificationCenter;

// Where the preferences live between runs.
class DefaultsStore {
 public:
  // What the last load found stored but could not read.
  struct Loss {
    // Keys whose stored value could not be read.
    std::set<std::string, std::less<>> keys;
    // Stored text whose keys are unknown: a file not read at all, or lines of it.
    bool unknownKeys = false;
    // Why, in a few words, for the log.
    std::string why;
    bool any() const { return unknownKeys || !keys.empty(); }
  };

  virtual ~DefaultsStore() = default;
  virtual Value::Dictionary load() = 0;
  // False when the values could not be written.
  virtual bool save(const Value::Dictionary& values) = 0;
  virtual Loss lossAtLoad() const { return {}; }
};

// In memory: the simulated backend. A test can refuse writes.
class MemoryDefaultsStore final : public DefaultsStore {
 public:
  Value::Dictionary load() override;
  bool save(const Value::Dictionary& values) override;

  void setRefusesWrites(bool refuses);
  Value::Dictionary saved() const;

 private:
  mutable std::mutex mutex_;
  Value::Dictionary values_;
  bool refusesWrites_ = false;
};

// The user's preferences: typed reads with the original platform's conversions, writes that
// reach the store at once, and a change callback per key. Safe from any thread.
class UserDefaults {
 public:
  // Posted on the notification centre (object: these defaults) after every change.
  static constexpr std::string_view didChangeNotification = "NSUserDefaultsDidChangeNotification";

  // The deepest nesting of arrays and dictionaries a value may have; the same limit as the
  // JSON reader's, so that whatever is stored can be read back.
  static constexpr std::size_t maxDepth = 512;

  explicit UserDefaults(std::shared_ptr<DefaultsStore> store,
                        std::shared_ptr<NotificationCenter> center = nullptr);

  std::optional<Value> object(std::string_view key) const;
  // Absent or unconvertible reads as false / 0 / 0.0. Bools, integers, doubles and number-like
  // strings convert into each other.
  bool boolForKey(std::string_view key) const;
  // The value as `boolForKey` reads it, nothing when it is absent or is no yes or no (a text
  // that is neither a number nor "yes", "no", "true" or "false", bytes, a date, a container).
  std::optional<bool> boolIfReadable(std::string_view key) const;
  std::int64_t integerForKey(std::string_view key) const;
  double doubleForKey(std::string_view key) const;
  // Strings, and numbers as their text (written and read the same in every locale).
  std::optional<std::string> stringForKey(std::string_view key) const;
  std::optional<Bytes> dataForKey(std::string_view key) const;
  // The stored values, without those held for the run.
  const Value::Dictionary snapshot() const;

  // Whether a value of `key` may have been stored but could not be read at start (its file or
  // its own text unreadable), and none has been set since.
  bool mayHaveLost(std::string_view key) const;
  // Why values were lost at start; empty when none were.
  std::string lossReason() const;
  // Reads `value` for `key` for this run only, never saved, until the key is set or removed:
  // for a choice whose stored value was lost, so that its safe side holds until the user
  // chooses again.
  void holdForRun(std::string_view key, Value value);

  // Throws `UserDefaultsError`, changing nothing, for a key or text that is not valid UTF-8, a
  // non-finite number or date, or a value nested deeper than `maxDepth`.
  void set(std::string_view key, Value value);
  // Several values in one write, for values that only mean something together: a process
  // ended between two writes would otherwise leave one of them stored without the other.
  // Refuses them all, changing nothing, when any one is refused.
  void set(std::initializer_list<std::pair<std::string_view, Value>> values);
  void removeObject(std::string_view key);
  // Writes everything to the store again; false when it refused.
  bool synchronize();

  using ObserverId = std::uint64_t;
  ObserverId observe(std::string key, std::function<void(std::string_view key)> changed);
  void removeObserver(ObserverId id);

 private:
  void changed(std::string_view key);
  bool persist();

  std::shared_ptr<DefaultsStore> store_;
  std::shared_ptr<NotificationCenter> center_;
  mutable std::mutex mutex_;
  std::mutex saveMutex_;
  Value::Dictionary values_;
  Value::Dictionary held_;
  DefaultsStore::Loss loss_;
  std::map<ObserverId,
           std::pair<std::string, std::shared_ptr<std::function<void(std::string_view)>>>>
      observers_;
  ObserverId nextObserver_ = 1;
};

}  // namespace platform
