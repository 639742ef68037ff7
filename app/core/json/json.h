// The project's JSON reader and writer.
//
// Records are mapped by field name through a descriptor: specialise json::Record<T> with the
// record's name in messages ("struct Location") and its fields in declared order:
//
//   template <> struct json::Record<Location> {
//     static constexpr std::string_view name = "struct Location";
//     static constexpr auto fields = std::make_tuple(
//         json::required("id", &Location::id), json::optional("country", &Location::country), ...);
//   };
//
// Writing is compact, every field in declared order, none as null. Reading matches keys exactly in
// any order, skips keys it does not know, refuses a key given twice, names the first missing
// required key in declared order, also takes the array form, and reports failures as texts such as
// "missing field `state` at line 1 column 42". Failures found while reading the JSON text carry
// that position; failures found in content that was buffered first (the fields of a tagged message)
// carry none.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <tuple>
#include <vector>

#include "app/core/base/result.h"

namespace vexo::json {

// ---------------------------------------------------------------------------------------------
// Field descriptors.

enum class Presence {
  kRequired,  // missing: "missing field"; null is a wrong type
  kOptional,  // std::optional: missing or null give none; the array form may not leave it off
  kOptionalDefault,  // std::optional: as kOptional, and the array form may leave it off
  kDefault,          // missing: the member's initial value; null is a wrong type
};

template <class C, class M>
struct Field {
  std::string_view key;
  M C::*member;
  Presence presence;
};

template <class C, class M>
constexpr Field<C, M> required(std::string_view key, M C::*member) {
  return {key, member, Presence::kRequired};
}
template <class C, class M>
constexpr Field<C, M> optional(std::string_view key, M C::*member) {
  return {key, member, Presence::kOptional};
}
template <class C, class M>
constexpr Field<C, M> optional_default(std::string_view key, M C::*member) {
  return {key, member, Presence::kOptionalDefault};
}
template <class C, class M>
constexpr Field<C, M> defaulted(std::string_view key, M C::*member) {
  return {key, member, Presence::kDefault};
}

/// Specialise for every record that is read or written.
template <class T>
struct Record;

// ---------------------------------------------------------------------------------------------
// Writing.

/// Appends compact JSON to a string. Texts are escaped: `"` and `\` with a backslash; backspace,
/// tab, line feed, form feed and carriage return as two-character escapes; other bytes below 0x20
/// as \u00xx; a byte that is not part of valid UTF-8 as U+FFFD; everything else as its bytes.
class Writer {
 public:
  explicit Writer(std::string& out) : out_(out) {}

  void begin_object();
  void end_object();
  void begin_array();
  void end_array();
  void key(std::string_view name);
  void string(std::string_view text);
  void number(uint64_t n);
  void boolean(bool b);
  void null();
  /// Appends already-encoded JSON as one value.
  void raw(std::string_view json);

  std::string& out() { return out_; }

 private:
  void separate();
  std::string& out_;
  bool need_comma_ = false;
};

/// Appends `text` as a JSON string literal.
void append_quoted(std::string& out, std::string_view text);

// ---------------------------------------------------------------------------------------------
// Reading: see json_read.h for the machinery. These are the entry points.

/// Reads the whole of `text` as one T: white space around the value, nothing after it.
template <class T>
Result<T, std::string> parse(std::string_view text);

/// Reads any well-formed JSON value and returns its member `key` when the value is an object whose
/// member of that name is a string (the first such member); none otherwise, also for bad JSON.
std::optional<std::string> string_member(std::string_view text, std::string_view key);

/// Compact JSON text of a record, list or value.
template <class T>
std::string to_string(const T& value);

}  // namespace vexo::json

#include "app/core/json/json_read.h"
#include "app/core/json/json_write.h"
