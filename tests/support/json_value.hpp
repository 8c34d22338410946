#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace varn::test {

// A JSON tree for writing glTF documents and spoiling them one member at a time. Objects keep
// their members in insertion order; numbers are kept as the text they are written with.
class JsonValue {
  public:
    enum class Kind { null, literal, string, array, object };

    JsonValue() = default;
    JsonValue(std::int64_t number) : kind_(Kind::literal), text_(std::to_string(number)) {}
    JsonValue(int number) : JsonValue(static_cast<std::int64_t>(number)) {}
    JsonValue(std::size_t number) : kind_(Kind::literal), text_(std::to_string(number)) {}
    JsonValue(unsigned number) : JsonValue(static_cast<std::size_t>(number)) {}
    // Floats are written with nine significant digits, so they read back exactly as floats.
    JsonValue(float number);
    JsonValue(double number) : JsonValue(static_cast<float>(number)) {}
    JsonValue(bool value) : kind_(Kind::literal), text_(value ? "true" : "false") {}
    JsonValue(char const* text) : kind_(Kind::string), text_(text) {}
    JsonValue(std::string text) : kind_(Kind::string), text_(std::move(text)) {}

    // Any JSON text, written as it stands (for numbers such as -1 or 1e40, and malformed values).
    static JsonValue raw(std::string text);
    static JsonValue array(std::vector<JsonValue> items = {});
    static JsonValue object();

    Kind kind() const { return kind_; }
    // The member `key` of an object, appended as null when missing; a null value becomes an object.
    JsonValue& operator[](std::string_view key);
    // Element `index` of an array.
    JsonValue& operator[](std::size_t index);
    JsonValue& operator[](int index) { return (*this)[static_cast<std::size_t>(index)]; }
    bool contains(std::string_view key) const;
    void erase(std::string_view key);
    // Appends to an array (a null value becomes an array); returns the new element's index.
    std::size_t push(JsonValue item);
    std::size_t size() const { return kind_ == Kind::object ? members_.size() : items_.size(); }

    // Compact text without blanks.
    std::string dump() const;
    // The number of tokens a JSON tokenizer makes of dump(): one per value and one per key.
    std::size_t token_count() const;

  private:
    Kind kind_ = Kind::null;
    std::string text_;
    std::vector<JsonValue> items_;
    std::vector<std::pair<std::string, JsonValue>> members_;
};

} // namespace varn::test
