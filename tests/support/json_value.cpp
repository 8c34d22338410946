/*
 * Builds, edits and prints a JSON tree for tests. The kind of a value decides which store dump()
 * reads: text_ for literals and strings, items_ for arrays, members_ for objects. Indexing by key
 * or pushing turns a null into a container, so nested documents grow by plain assignment. Asking a
 * value for something its kind lacks goes through expect(), which ends the call.
 */
#include "tests/support/json_value.hpp"

#include <cstdio>
#include <gtest/gtest.h>
#include <stdexcept>

namespace varn::test {
namespace {

// ADD_FAILURE() records the failure but lets the function run on, so the throw is what keeps
// callers from indexing the wrong store.
void expect(bool ok, char const* what)
{
    if (!ok) {
        ADD_FAILURE() << what;
        throw std::logic_error(what);
    }
}

void append_string(std::string& out, std::string const& text)
{
    out += '"';
    for (char const c : text) {
        if (c == '"' || c == '\\') {
            out += '\\';
        }
        out += c;
    }
    out += '"';
}

} // namespace

JsonValue::JsonValue(float number) : kind_(Kind::literal)
{
    char buffer[32];
    std::snprintf(buffer, sizeof buffer, "%.9g", static_cast<double>(number));
    text_ = buffer;
}

JsonValue JsonValue::raw(std::string text)
{
    JsonValue value;
    value.kind_ = Kind::literal;
    value.text_ = std::move(text);
    return value;
}

JsonValue JsonValue::array(std::vector<JsonValue> items)
{
    JsonValue value;
    value.kind_ = Kind::array;
    value.items_ = std::move(items);
    return value;
}

JsonValue JsonValue::object()
{
    JsonValue value;
    value.kind_ = Kind::object;
    return value;
}

JsonValue& JsonValue::operator[](std::string_view key)
{
    if (kind_ == Kind::null) {
        kind_ = Kind::object;
    }
    expect(kind_ == Kind::object, "JsonValue: not an object");
    for (auto& [name, value] : members_) {
        if (name == key) {
            return value;
        }
    }
    // Appending can move the members, so references returned earlier for this object may dangle
    // after a new key is added.
    members_.emplace_back(std::string(key), JsonValue{});
    return members_.back().second;
}

JsonValue& JsonValue::operator[](std::size_t index)
{
    expect(kind_ == Kind::array && index < items_.size(), "JsonValue: no such array element");
    return items_[index];
}

// Looks without adding, unlike operator[]; other kinds have no members and give false.
bool JsonValue::contains(std::string_view key) const
{
    for (auto const& member : members_) {
        if (member.first == key) {
            return true;
        }
    }
    return false;
}

void JsonValue::erase(std::string_view key)
{
    std::erase_if(members_, [&](auto const& member) { return member.first == key; });
}

std::size_t JsonValue::push(JsonValue item)
{
    if (kind_ == Kind::null) {
        kind_ = Kind::array;
    }
    expect(kind_ == Kind::array, "JsonValue: not an array");
    items_.push_back(std::move(item));
    return items_.size() - 1;
}

std::string JsonValue::dump() const
{
    std::string out;
    switch (kind_) {
    case Kind::null:
        return "null";
    case Kind::literal:
        return text_;
    case Kind::string:
        append_string(out, text_);
        return out;
    case Kind::array:
        out += '[';
        for (std::size_t i = 0; i < items_.size(); ++i) {
            // The comma goes before each element but the first, so an empty array prints as [].
            out += (i ? "," : "") + items_[i].dump();
        }
        return out + ']';
    case Kind::object:
        out += '{';
        for (std::size_t i = 0; i < members_.size(); ++i) {
            if (i) {
                out += ',';
            }
            append_string(out, members_[i].first);
            out += ':' + members_[i].second.dump();
        }
        return out + '}';
    }
    return out;
}

// Counts recursively: {"a":[1,2]} gives 1 for the object, 1 for the key and 3 for the array, 5 in
// total. A raw literal counts as one, whatever its text holds.
std::size_t JsonValue::token_count() const
{
    std::size_t count = 1;
    for (auto const& item : items_) {
        count += item.token_count();
    }
    for (auto const& member : members_) {
        count += 1 + member.second.token_count();
    }
    return count;
}

} // namespace varn::test
