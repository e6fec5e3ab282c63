#include "Platform/Foundation/JSONSerialization.h"

#include <string>
#include <unordered_map>
#include <utility>
#include <vector>

#include "Platform/Foundation/DecodingError.h"

namespace platform {

namespace {

constexpr const char* kNotJSON = "The given data was not valid JSON.";

// Builds the document as the parser reads it. The document's objects keep their keys in order
// in a vector, in which the parser's own builder looks every new key up: quadratic in the keys
// of an object, so that an answer of a million keys would hold its reader for hours. Here each
// open object keeps an index of its keys beside it. As with the parser's own builder, a key
// given twice keeps its first place and takes the last value.
class DocumentBuilder final : public nlohmann::json_sax<JSON> {
 public:
  JSON document;
  std::string error;

  bool null() override { return put(nullptr); }
  bool boolean(bool value) override { return put(value); }
  bool number_integer(number_integer_t value) override { return put(value); }
  bool number_unsigned(number_unsigned_t value) override { return put(value); }
  bool number_float(number_float_t value, const string_t&) override { return put(value); }
  bool string(string_t& value) override { return put(std::move(value)); }
  bool binary(binary_t& value) override { return put(JSON::binary(std::move(value))); }
  bool start_object(std::size_t) override {
    open_.push_back({put(JSON::object()), {}, {}});
    return true;
  }
  bool key(string_t& value) override {
    open_.back().key = std::move(value);
    return true;
  }
  bool end_object() override {
    open_.pop_back();
    return true;
  }
  bool start_array(std::size_t) override {
    open_.push_back({put(JSON::array()), {}, {}});
    return true;
  }
  bool end_array() override {
    open_.pop_back();
    return true;
  }
  bool parse_error(std::size_t, const std::string&, const nlohmann::detail::exception& e) override {
    error = e.what();
    return false;
  }

 private:
  struct Open {
    JSON* container;
    std::unordered_map<std::string, std::size_t> index;  // an object's keys and their places
    std::string key;                                     // the member being read
  };

  // The containers stay where they are while open: only the innermost one grows.
  JSON* put(JSON value) {
    if (open_.empty()) {
      document = std::move(value);
      return &document;
    }
    Open& top = open_.back();
    if (top.container->is_array()) {
      auto& array = top.container->get_ref<JSON::array_t&>();
      array.push_back(std::move(value));
      return &array.back();
    }
    auto& members = top.container->get_ref<JSON::object_t&>();
    auto [at, added] = top.index.try_emplace(top.key, members.size());
    if (!added) return &(members.begin()[at->second].second = std::move(value));
    // The vector itself: the object's own insertion would look the key up again.
    auto& vector = static_cast<JSON::object_t::Container&>(members);
    vector.emplace_back(std::move(top.key), std::move(value));
    return &vector.back().second;
  }

  std::vector<Open> open_;
};

}  // namespace

std::size_t JSONSerialization::nestingDepth(std::string_view text, std::size_t limit) {
  std::size_t depth = 0;
  std::size_t deepest = 0;
  bool inString = false;
  for (std::size_t i = 0; i < text.size(); ++i) {
    char c = text[i];
    if (inString) {
      if (c == '\\') {
        ++i;
      } else if (c == '"') {
        inString = false;
      }
    } else if (c == '"') {
      inString = true;
    } else if (c == '[' || c == '{') {
      if (++depth > deepest) deepest = depth;
      if (deepest > limit) break;
    } else if ((c == ']' || c == '}') && depth > 0) {
      --depth;
    }
  }
  return deepest;
}

JSON JSONSerialization::parse(std::string_view text) {
  if (nestingDepth(text, maxDepth) > maxDepth) {
    throw DecodingError(DecodingError::Kind::dataCorrupted, {},
                        std::string(kNotJSON) + " Arrays and objects nest deeper than " +
                            std::to_string(maxDepth) + " levels.");
  }
  DocumentBuilder builder;
  try {
    if (JSON::sax_parse(text, &builder)) return std::move(builder.document);
  } catch (const JSON::exception& e) {
    builder.error = e.what();
  }
  throw DecodingError(DecodingError::Kind::dataCorrupted, {},
                      std::string(kNotJSON) + " " + builder.error);
}

std::string JSONSerialization::serialize(const JSON& value, JSONWriteOptions options) {
  constexpr auto replace = nlohmann::json::error_handler_t::replace;
  std::string text = options.sortedKeys ? nlohmann::json(value).dump(-1, ' ', false, replace)
                                        : value.dump(-1, ' ', false, replace);
  if (options.withoutEscapingSlashes) return text;
  // Outside strings compact JSON has no "/", so every one is inside a string.
  std::string escaped;
  escaped.reserve(text.size());
  for (char c : text) {
    if (c == '/') escaped += '\\';
    escaped += c;
  }
  return escaped;
}

}  // namespace platform
