/*
 * Keeps the user's preferences in memory over a DefaultsStore, with the in-memory
 * MemoryDefaultsStore as one such store. Stored values live in values_ and run-only values in
 * held_, both guarded by mutex_. Every typed read goes through object(), which prefers a held
 * value, and then converts with numeric() and parseNumber(). A write is checked by unstorable()
 * before memory changes, then the whole snapshot is saved under saveMutex_, and changed() calls
 * the key's observers outside the lock and posts to the notification centre.
 */
#include "Platform/Foundation/UserDefaults.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstdlib>
#include <vector>

#include "Platform/Foundation/NotificationCenter.h"
#include "Platform/Foundation/UnicodeText.h"
#include "Platform/Foundation/UserDefaultsError.h"

namespace platform {

// Returns a copy of what the last accepted save stored; empty until the first one.
Value::Dictionary MemoryDefaultsStore::load() {
  std::lock_guard lock(mutex_);
  return values_;
}

bool MemoryDefaultsStore::save(const Value::Dictionary& values) {
  std::lock_guard lock(mutex_);
  // A refused save keeps the previous dictionary, so saved() still shows the last accepted values.
  if (refusesWrites_) return false;
  values_ = values;
  return true;
}

void MemoryDefaultsStore::setRefusesWrites(bool refuses) {
  std::lock_guard lock(mutex_);
  refusesWrites_ = refuses;
}

Value::Dictionary MemoryDefaultsStore::saved() const {
  std::lock_guard lock(mutex_);
  return values_;
}

namespace {

// The leading number of a text, as the platform reads a string preference as a number:
// blanks, an optional sign, then the longest decimal number. Always with a point as the
// decimal separator, whatever the process locale says.
std::optional<double> parseNumber(std::string_view text) {
  // Only spaces and tabs count as blanks here. Trailing text is ignored: " -3.5kg" skips the
  // space, notes the sign, from_chars stops at 'k', and the result is -3.5.
  std::size_t i = 0;
  while (i < text.size() && (text[i] == ' ' || text[i] == '\t')) ++i;
  text.remove_prefix(i);
  bool negative = false;
  if (!text.empty() && (text[0] == '+' || text[0] == '-')) {
    negative = text[0] == '-';
    text.remove_prefix(1);
    // from_chars reads no sign of its own after ours.
    if (!text.empty() && (text[0] == '+' || text[0] == '-')) return std::nullopt;
  }
  double d = 0;
  auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), d);
  // Out of a double's range reads as no number, like any other text that is not one.
  if (error != std::errc()) return std::nullopt;
  return negative ? -d : d;
}

// Why a value cannot be stored, or nothing when it can. Iterative, so that a hostile nesting
// cannot exhaust the stack before it is refused.
std::optional<UserDefaultsError::Kind> unstorable(const Value& root) {
  using Kind = UserDefaultsError::Kind;
  // Depth-first walk over an explicit stack of (value, depth) pairs, with the root at depth 0. A
  // container at depth d is refused when d + 1 exceeds maxDepth, so with 512 a chain of 512 nested
  // arrays passes and a 513th is refused. The pointers stay valid because root is never modified
  // during the walk.
  std::vector<std::pair<const Value*, std::size_t>> pending{{&root, 0}};
  while (!pending.empty()) {
    auto [value, depth] = pending.back();
    pending.pop_back();
    switch (value->kind()) {
      case Value::Kind::real:
        if (!std::isfinite(*value->asDouble())) return Kind::nonFiniteNumber;
        break;
      case Value::Kind::date:
        if (!std::isfinite(value->asDate()->secondsSince1970)) return Kind::nonFiniteNumber;
        break;
      case Value::Kind::string:
        if (!UnicodeText::isValidUTF8(*value->asString())) return Kind::invalidText;
        break;
      case Value::Kind::array:
        if (depth + 1 > UserDefaults::maxDepth) return Kind::nestedTooDeeply;
        for (const auto& element : *value->asArray()) pending.emplace_back(&element, depth + 1);
        break;
      case Value::Kind::dictionary:
        if (depth + 1 > UserDefaults::maxDepth) return Kind::nestedTooDeeply;
        for (const auto& [key, element] : *value->asDictionary()) {
          // A dictionary's keys are checked when the dictionary itself is popped, before any of
          // its elements.
          if (!UnicodeText::isValidUTF8(key)) return Kind::invalidText;
          pending.emplace_back(&element, depth + 1);
        }
        break;
      default:
        break;
    }
  }
  return std::nullopt;
}

// Booleans read as 1 or 0 and strings through parseNumber; bytes, dates and containers give
// nothing. Integers beyond 2^53 lose precision as doubles.
std::optional<double> numeric(const Value& v) {
  switch (v.kind()) {
    case Value::Kind::boolean:
      return *v.asBool() ? 1.0 : 0.0;
    case Value::Kind::integer:
      return static_cast<double>(*v.asInt());
    case Value::Kind::unsignedInteger:
      return static_cast<double>(*v.asUInt());
    case Value::Kind::real:
      return *v.asDouble();
    case Value::Kind::string:
      return parseNumber(*v.asString());
    default:
      return std::nullopt;
  }
}

// Byte by byte with std::tolower, which is enough to compare against the ASCII words "yes", "no",
// "true" and "false".
std::string lowercase(std::string s) {
  std::transform(s.begin(), s.end(), s.begin(), [](unsigned char c) { return std::tolower(c); });
  return s;
}

}  // namespace

// values_ is declared before loss_, so load() runs before lossAtLoad(), which reports on that
// load; reordering the fields would ask for the loss before anything was loaded.
UserDefaults::UserDefaults(std::shared_ptr<DefaultsStore> store,
                           std::shared_ptr<NotificationCenter> center)
    : store_(std::move(store)),
      center_(std::move(center)),
      values_(store_->load()),
      loss_(store_->lossAtLoad()) {}

bool UserDefaults::mayHaveLost(std::string_view key) const {
  std::lock_guard lock(mutex_);
  // A key present now was either read at start or set since, so nothing of it counts as lost.
  if (values_.contains(key)) return false;
  return loss_.unknownKeys || loss_.keys.contains(key);
}

std::string UserDefaults::lossReason() const {
  std::lock_guard lock(mutex_);
  return loss_.any() ? loss_.why : std::string();
}

void UserDefaults::holdForRun(std::string_view key, Value value) {
  {
    std::lock_guard lock(mutex_);
    // Never reaches values_, so persist() does not save it; observers are still told, because
    // reads of the key now return it.
    held_.insert_or_assign(std::string(key), std::move(value));
  }
  changed(key);
}

std::optional<Value> UserDefaults::object(std::string_view key) const {
  std::lock_guard lock(mutex_);
  // A held value shadows the stored one until set() or removeObject() drops it.
  if (auto held = held_.find(key); held != held_.end()) return held->second;
  auto it = values_.find(key);
  if (it == values_.end()) return std::nullopt;
  return it->second;
}

const Value::Dictionary UserDefaults::snapshot() const {
  std::lock_guard lock(mutex_);
  return values_;
}

bool UserDefaults::boolForKey(std::string_view key) const {
  return boolIfReadable(key).value_or(false);
}

std::optional<bool> UserDefaults::boolIfReadable(std::string_view key) const {
  auto v = object(key);
  if (!v) return std::nullopt;
  // The words match in any case ("YES", "False"). Other text falls through to numeric(): "0.0"
  // reads false, " 2" reads true, and "maybe" reads as nothing.
  if (auto s = v->asString()) {
    auto text = lowercase(*s);
    if (text == "yes" || text == "true") return true;
    if (text == "no" || text == "false") return false;
  }
  auto n = numeric(*v);
  if (!n) return std::nullopt;
  return *n != 0;
}

std::int64_t UserDefaults::integerForKey(std::string_view key) const {
  auto v = object(key);
  if (!v) return 0;
  if (auto i = v->asInt()) return *i;
  if (auto u = v->asUInt()) return static_cast<std::int64_t>(*u);
  auto n = numeric(*v);
  if (!n || !std::isfinite(*n)) return 0;
  // 9223372036854775807.0 rounds to 2^63, so this catches every double too large for int64.
  // Smaller values truncate toward zero: "3.9" gives 3 and "-3.9" gives -3.
  if (*n >= 9223372036854775807.0) return INT64_MAX;
  if (*n <= -9223372036854775808.0) return INT64_MIN;
  return static_cast<std::int64_t>(*n);
}

double UserDefaults::doubleForKey(std::string_view key) const {
  auto v = object(key);
  if (!v) return 0;
  return numeric(*v).value_or(0.0);
}

std::optional<std::string> UserDefaults::stringForKey(std::string_view key) const {
  auto v = object(key);
  if (!v) return std::nullopt;
  if (auto s = v->asString()) return *s;
  switch (v->kind()) {
    case Value::Kind::integer: {
      // 24 bytes hold the longest int64, "-9223372036854775808", which is 20 characters.
      char buffer[24];
      auto r = std::to_chars(buffer, buffer + sizeof buffer, *v->asInt());
      return std::string(buffer, r.ptr);
    }
    case Value::Kind::unsignedInteger: {
      char buffer[24];
      auto r = std::to_chars(buffer, buffer + sizeof buffer, *v->asUInt());
      return std::string(buffer, r.ptr);
    }
    case Value::Kind::real: {
      // to_chars writes the shortest text that reads back to the same double (0.1 as "0.1", 1e300
      // as "1e+300"); 32 bytes fit the longest such form.
      char buffer[32];
      auto r = std::to_chars(buffer, buffer + sizeof buffer, *v->asDouble());
      return std::string(buffer, r.ptr);
    }
    default:
      return std::nullopt;
  }
}

std::optional<Bytes> UserDefaults::dataForKey(std::string_view key) const {
  auto v = object(key);
  if (!v) return std::nullopt;
  if (auto b = v->asBytes()) return *b;
  return std::nullopt;
}

void UserDefaults::set(std::string_view key, Value value) {
  set({{key, std::move(value)}});
}

void UserDefaults::set(std::initializer_list<std::pair<std::string_view, Value>> values) {
  // Checked before anything changes: a value the store cannot write must not live in memory
  // only, where this run would read what the next run cannot.
  for (const auto& [key, value] : values) {
    std::optional<UserDefaultsError::Kind> refusal;
    if (!UnicodeText::isValidUTF8(key)) {
      refusal = UserDefaultsError::Kind::invalidText;
    } else {
      refusal = unstorable(value);
    }
    // The key is repaired so that the error's own text is valid UTF-8.
    if (refusal) throw UserDefaultsError(*refusal, UnicodeText::repairedUTF8(key));
  }
  {
    std::lock_guard lock(mutex_);
    // The elements of an initializer_list are const, so values are copied. When a key appears
    // twice, the later value wins, and observers are called once per entry.
    for (const auto& [key, value] : values) {
      values_.insert_or_assign(std::string(key), value);
      // Setting a key ends any hold on it.
      if (auto held = held_.find(key); held != held_.end()) held_.erase(held);
    }
  }
  // Called after mutex_ is released, because persist() takes mutex_ again through snapshot() and
  // std::mutex cannot be locked twice by one thread.
  persist();
  for (const auto& entry : values) changed(entry.first);
}

void UserDefaults::removeObject(std::string_view key) {
  bool stored = false, held = false;
  {
    std::lock_guard lock(mutex_);
    held = held_.erase(std::string(key)) > 0;
    if (auto it = values_.find(key); it != values_.end()) {
      values_.erase(it);
      stored = true;
    }
  }
  // Only dropping a stored value changes what is saved; a held-only key is still announced,
  // because its reads change.
  if (stored) persist();
  if (stored || held) changed(key);
}

bool UserDefaults::synchronize() {
  return persist();
}

bool UserDefaults::persist() {
  // The snapshot is taken under the save lock, so saves land in the order of the changes.
  std::lock_guard saving(saveMutex_);
  // Locks saveMutex_ then mutex_; no code here takes them in the opposite order.
  return store_->save(snapshot());
}

UserDefaults::ObserverId UserDefaults::observe(std::string key,
                                               std::function<void(std::string_view)> handler) {
  std::lock_guard lock(mutex_);
  // Ids start at 1 and only increase, so a removed id is never handed out again.
  ObserverId id = nextObserver_++;
  observers_.emplace(
      id, std::make_pair(std::move(key), std::make_shared<std::function<void(std::string_view)>>(
                                             std::move(handler))));
  return id;
}

void UserDefaults::removeObserver(ObserverId id) {
  std::lock_guard lock(mutex_);
  observers_.erase(id);
}

void UserDefaults::changed(std::string_view key) {
  std::vector<std::shared_ptr<std::function<void(std::string_view)>>> handlers;
  {
    std::lock_guard lock(mutex_);
    // Handlers are copied out as shared pointers and called after unlocking. A handler may then
    // read or set the defaults, but one removed during a notification can still run once for it.
    for (auto& [id, observer] : observers_) {
      if (observer.first == key) handlers.push_back(observer.second);
    }
  }
  for (auto& h : handlers) (*h)(key);
  // Posted after every change, with or without observers; the notification carries these defaults
  // but not the key.
  if (center_) center_->post(std::string(didChangeNotification), this);
}

}  // namespace platform
