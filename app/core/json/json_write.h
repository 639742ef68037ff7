// The JSON writer's templates: records in declared order, none as null. Included by json.h.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <tuple>
#include <vector>

namespace vexo::json {

inline void write(Writer& w, bool b) {
  w.boolean(b);
}
inline void write(Writer& w, const std::string& s) {
  w.string(s);
}
inline void write(Writer& w, std::string_view s) {
  w.string(s);
}
inline void write(Writer& w, uint64_t n) {
  w.number(n);
}
// Widening to 64 bits loses nothing, so one number routine serves all three widths.
inline void write(Writer& w, uint32_t n) {
  w.number(n);
}
inline void write(Writer& w, uint16_t n) {
  w.number(n);
}

template <class T>
void write(Writer& w, const std::vector<T>& items);
template <class T>
requires IsRecord<T>::value void write(Writer& w, const T& record);

// By now the key may already be written, so an absent value must still write something; `"city":`
// with nothing after it would not be JSON.
template <class T>
void write(Writer& w, const std::optional<T>& value) {
  if (value) {
    write(w, *value);
  } else {
    w.null();
  }
}

template <class T>
void write(Writer& w, const std::vector<T>& items) {
  w.begin_array();
  // No comma is written here: the writer keeps track of when one is due. An empty vector gives
  // `[]`.
  for (const T& item : items) write(w, item);
  w.end_array();
}

/// Writes a record's members, in declared order, into an object already begun.
template <class T>
void write_members(Writer& w, const T& record) {
  // The fold over the comma operator runs from left to right, so each key is directly followed by
  // its value and the members keep the order of `Record<T>::fields`.
  std::apply(
      [&](const auto&... field) { ((w.key(field.key), write(w, record.*(field.member))), ...); },
      Record<T>::fields);
}

template <class T>
requires IsRecord<T>::value void write(Writer& w, const T& record) {
  w.begin_object();
  write_members(w, record);
  w.end_object();
}

template <class T>
std::string to_string(const T& value) {
  std::string out;
  Writer w(out);
  write(w, value);
  return out;
}

}  // namespace vexo::json
