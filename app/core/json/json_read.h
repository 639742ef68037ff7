// The JSON reader: a pull parser over one text, and the templates that bind records to it.
// Included by json.h; use json::parse<T> and json::Record<T> rather than this directly.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <tuple>
#include <type_traits>
#include <utility>
#include <vector>

namespace vexo::json {

/// A reading failure. Thrown only inside the reader and caught by its entry points.
struct Failure {
  std::string message;
};

enum class Token { kObject, kArray, kString, kNumber, kTrue, kFalse, kNull };

struct Number {
  enum class Kind { kUnsigned, kNegative, kFloat };
  Kind kind = Kind::kUnsigned;
  uint64_t u = 0;  // kUnsigned
  int64_t i = 0;   // kNegative
  double f = 0;    // kFloat
};

/// Pull parser over one JSON text. Every failure throws a Failure; when `positions` is set the
/// message ends with " at line L column C", C being the bytes of that line read so far.
class Parser {
 public:
  Parser(std::string_view text, bool positions) : text_(text), positions_(positions) {}

  /// Skips white space and says what the next value is. Fails at the end of the text or at a
  /// character that starts no value.
  Token peek();

  /// Objects: begin_object() after peek() said kObject, then next_key() until it gives false.
  /// `first` is true for the first call after begin_object(). After a key, colon() and the value.
  void begin_object();
  bool next_key(bool first, std::string& scratch, std::string_view& key);
  void colon();

  /// Arrays: begin_array() after peek() said kArray, then next_element() until it gives false.
  void begin_array();
  bool next_element(bool first);

  /// Scalars, after peek() said so.
  std::string_view read_string(std::string& scratch);
  Number read_number();
  bool read_bool();
  void read_null();

  /// Reads and discards one well-formed value of any kind.
  void skip();
  /// Reads one well-formed value of any kind and returns its text.
  std::string_view capture();
  /// Only white space may follow.
  void finish();

  /// Fails with `what` wrong: "invalid type: {description of the next value}, expected {wanted}".
  /// A scalar is read first, so the position is after it.
  [[noreturn]] void invalid_type(std::string_view wanted);
  /// "invalid value: integer `N`, expected {wanted}".
  [[noreturn]] void invalid_value(const Number& n, std::string_view wanted);
  /// Fails at the current position (after what was read).
  [[noreturn]] void fail(std::string message);

  bool positions() const { return positions_; }
  /// Whether `s` lies inside the text (a value read without unescaping does).
  bool in_text(std::string_view s) const {
    return s.data() >= text_.data() && s.data() + s.size() <= text_.data() + text_.size();
  }

 private:
  [[noreturn]] void fail_at(std::string message, size_t offset);
  [[noreturn]] void fail_peeked(std::string message);
  void skip_space();
  void enter();
  void leave() { ++depth_left_; }
  void expect_ident(std::string_view rest);
  void scan_string(std::string* out);
  void skip_container();

  std::string_view text_;
  size_t pos_ = 0;
  int depth_left_ = 128;
  bool positions_;
};

// Hot paths of the parser, inline so that record readers need no call per token.

namespace detail {
/// How many bytes from `s` on are plain string content: printable ASCII other than '"' and '\\'.
size_t plain_run(const char* s, size_t n);
}  // namespace detail

inline void Parser::skip_space() {
  if (pos_ < text_.size() && static_cast<unsigned char>(text_[pos_]) > ' ') return;
  while (pos_ < text_.size() &&
         (text_[pos_] == ' ' || text_[pos_] == '\t' || text_[pos_] == '\n' || text_[pos_] == '\r'))
    ++pos_;
}

inline Token Parser::peek() {
  skip_space();
  if (pos_ >= text_.size()) fail("EOF while parsing a value");
  switch (text_[pos_]) {
    case '{':
      return Token::kObject;
    case '[':
      return Token::kArray;
    case '"':
      return Token::kString;
    case 't':
      return Token::kTrue;
    case 'f':
      return Token::kFalse;
    case 'n':
      return Token::kNull;
    case '-':
    case '0':
    case '1':
    case '2':
    case '3':
    case '4':
    case '5':
    case '6':
    case '7':
    case '8':
    case '9':
      return Token::kNumber;
    default:
      fail_peeked("expected value");
  }
}

inline bool Parser::next_key(bool first, std::string& scratch, std::string_view& key) {
  skip_space();
  if (pos_ >= text_.size()) fail("EOF while parsing an object");
  char c = text_[pos_];
  if (c == '}') {
    ++pos_;
    leave();
    return false;
  }
  if (!first) {
    if (c != ',') fail_peeked("expected `,` or `}`");
    ++pos_;
    skip_space();
    if (pos_ >= text_.size()) fail("EOF while parsing a value");
    c = text_[pos_];
    if (c == '}') fail_peeked("trailing comma");
  }
  if (c != '"') fail_peeked("key must be a string");
  key = read_string(scratch);
  return true;
}

inline void Parser::colon() {
  skip_space();
  if (pos_ >= text_.size()) fail("EOF while parsing an object");
  if (text_[pos_] != ':') fail_peeked("expected `:`");
  ++pos_;
}

inline std::string_view Parser::read_string(std::string& scratch) {
  // Without escapes the text itself is the value; otherwise it is unescaped into `scratch`.
  size_t start = pos_ + 1;
  const size_t n = text_.size();
  size_t end = start + detail::plain_run(text_.data() + start, n - start);
  if (end < n && text_[end] == '"') {
    pos_ = end + 1;
    return text_.substr(start, end - start);
  }
  scratch.clear();
  scan_string(&scratch);
  return scratch;
}

/// Describes a number in messages: "integer `5`", "floating point `1.5`".
std::string describe(const Number& n);
/// Appends `text` as a JSON string literal (also used by the writer).
void append_quoted(std::string& out, std::string_view text);

// ---------------------------------------------------------------------------------------------
// Value readers. Each reads one value from the parser into `out`.

void read(Parser& p, bool& out);
void read(Parser& p, std::string& out);
void read(Parser& p, uint64_t& out);
void read(Parser& p, uint32_t& out);
void read(Parser& p, uint16_t& out);

template <class T>
void read(Parser& p, std::optional<T>& out) {
  if (p.peek() == Token::kNull) {
    p.read_null();
    out.reset();
    return;
  }
  out.emplace();
  read(p, *out);
}

template <class T>
struct IsRecord : std::false_type {};
template <class T>
requires requires {
  Record<T>::fields;
}
struct IsRecord<T> : std::true_type {};

template <class T>
void read(Parser& p, std::vector<T>& out);
template <class T>
requires IsRecord<T>::value void read(Parser& p, T& out);

template <class T>
void read(Parser& p, std::vector<T>& out) {
  if (p.peek() != Token::kArray) p.invalid_type("a sequence");
  p.begin_array();
  out.clear();
  for (bool first = true; p.next_element(first); first = false) {
    out.emplace_back();
    read(p, out.back());
  }
}

// ---------------------------------------------------------------------------------------------
// Members and elements: where a record's values come from. Live ones read straight from the text
// (failures carry the position); buffered ones hold the text of values read earlier and re-read
// each without positions, as the content of a tagged message is.

class LiveMembers {
 public:
  explicit LiveMembers(Parser& p) : p_(p) { p.begin_object(); }
  bool next() {
    bool more = p_.next_key(first_, scratch_, key_);
    first_ = false;
    return more;
  }
  std::string_view key() const { return key_; }
  Parser& value() {
    p_.colon();
    return p_;
  }
  void skip_value() { value().skip(); }
  [[noreturn]] void fail(std::string message) { p_.fail(std::move(message)); }

 private:
  Parser& p_;
  bool first_ = true;
  std::string scratch_;
  std::string_view key_;
};

struct BufferedMember {
  std::string_view key;
  std::string_view value;  // the value's JSON text
};

class BufferedMembers {
 public:
  explicit BufferedMembers(const std::vector<BufferedMember>& members) : members_(members) {}
  bool next() { return ++i_ < members_.size(); }
  std::string_view key() const { return members_[i_].key; }
  Parser& value() {
    sub_.emplace(members_[i_].value, false);
    return *sub_;
  }
  void skip_value() {}
  [[noreturn]] void fail(std::string message) { throw Failure{std::move(message)}; }

 private:
  const std::vector<BufferedMember>& members_;
  size_t i_ = static_cast<size_t>(-1);
  std::optional<Parser> sub_;
};

class LiveElements {
 public:
  explicit LiveElements(Parser& p) : p_(p) { p.begin_array(); }
  bool next() {
    bool more = p_.next_element(first_);
    first_ = false;
    return more;
  }
  Parser& value() { return p_; }
  void skip_value() { p_.skip(); }
  [[noreturn]] void fail(std::string message) { p_.fail(std::move(message)); }

 private:
  Parser& p_;
  bool first_ = true;
};

class BufferedElements {
 public:
  explicit BufferedElements(const std::vector<std::string_view>& elements) : elements_(elements) {}
  bool next() { return ++i_ < elements_.size(); }
  Parser& value() {
    sub_.emplace(elements_[i_], false);
    return *sub_;
  }
  void skip_value() {}
  [[noreturn]] void fail(std::string message) { throw Failure{std::move(message)}; }

 private:
  const std::vector<std::string_view>& elements_;
  size_t i_ = static_cast<size_t>(-1);
  std::optional<Parser> sub_;
};

// ---------------------------------------------------------------------------------------------
// Records.

namespace detail {

template <class T>
constexpr size_t field_count() {
  return std::tuple_size_v<std::remove_cvref_t<decltype(Record<T>::fields)>>;
}

/// "struct Location with 4 elements".
std::string with_elements(std::string_view name, size_t count);

/// Calls f(field) for the field at `index`.
template <class T, class F, size_t... I>
void visit_field(size_t index, F&& f, std::index_sequence<I...>) {
  ((index == I ? (f(std::get<I>(Record<T>::fields)), 0) : 0), ...);
}

template <class T, size_t... I>
constexpr std::array<Presence, sizeof...(I)> presences(std::index_sequence<I...>) {
  return {std::get<I>(Record<T>::fields).presence...};
}

template <class T, size_t... I>
constexpr std::array<std::string_view, sizeof...(I)> keys(std::index_sequence<I...>) {
  return {std::get<I>(Record<T>::fields).key...};
}

}  // namespace detail

/// Reads the members of a record from an object (live or buffered).
template <class T, class Members>
void read_members(Members& members, T& out) {
  constexpr size_t n = detail::field_count<T>();
  constexpr auto seq = std::make_index_sequence<n>();
  constexpr auto presence = detail::presences<T>(seq);
  constexpr auto key = detail::keys<T>(seq);
  std::array<bool, n> seen{};
  size_t next_guess = 0;  // writers put members in declared order: try the next one first
  while (members.next()) {
    std::string_view name = members.key();
    size_t index = n;
    if (next_guess < n && key[next_guess] == name) {
      index = next_guess;
    } else {
      for (size_t i = 0; i < n; ++i) {
        if (key[i] == name) {
          index = i;
          break;
        }
      }
    }
    if (index == n) {
      members.skip_value();
      continue;
    }
    if (seen[index]) members.fail("duplicate field `" + std::string(name) + "`");
    seen[index] = true;
    next_guess = index + 1;
    detail::visit_field<T>(
        index, [&](const auto& field) { read(members.value(), out.*(field.member)); }, seq);
  }
  for (size_t i = 0; i < n; ++i) {
    if (!seen[i] && presence[i] == Presence::kRequired) {
      members.fail("missing field `" + std::string(key[i]) + "`");
    }
  }
}

/// Refuses held members that give one of the record's fields twice, before any value is read:
/// the repetition is the fault, whatever the first value was.
template <class T>
void refuse_repeated_fields(const std::vector<BufferedMember>& members) {
  constexpr size_t n = detail::field_count<T>();
  constexpr auto key = detail::keys<T>(std::make_index_sequence<n>());
  std::array<bool, n> seen{};
  for (const BufferedMember& m : members) {
    for (size_t i = 0; i < n; ++i) {
      if (key[i] != m.key) continue;
      if (seen[i]) throw Failure{"duplicate field `" + std::string(m.key) + "`"};
      seen[i] = true;
      break;
    }
  }
}

/// Reads a record given as an array of its values in declared order.
template <class T, class Elements>
void read_elements(Elements& elements, T& out) {
  constexpr size_t n = detail::field_count<T>();
  constexpr auto seq = std::make_index_sequence<n>();
  constexpr auto presence = detail::presences<T>(seq);
  size_t given = 0;
  for (; given < n; ++given) {
    if (!elements.next()) break;
    detail::visit_field<T>(
        given, [&](const auto& field) { read(elements.value(), out.*(field.member)); }, seq);
  }
  if (given < n) {
    // The count is the position of the first field that may not be left off.
    for (size_t i = given; i < n; ++i) {
      if (presence[i] == Presence::kRequired || presence[i] == Presence::kOptional) {
        elements.fail("invalid length " + std::to_string(i) + ", expected " +
                      detail::with_elements(Record<T>::name, n));
      }
    }
    return;
  }
  size_t extra = 0;
  while (elements.next()) {
    elements.skip_value();
    ++extra;
  }
  if (extra > 0) {
    elements.fail("invalid length " + std::to_string(n + extra) + ", expected " +
                  detail::with_elements(Record<T>::name, n));
  }
}

template <class T>
requires IsRecord<T>::value void read(Parser& p, T& out) {
  Token t = p.peek();
  if (t == Token::kObject) {
    LiveMembers members(p);
    read_members(members, out);
  } else if (t == Token::kArray) {
    LiveElements elements(p);
    read_elements(elements, out);
  } else {
    p.invalid_type(Record<T>::name);
  }
}

template <class T>
Result<T, std::string> parse(std::string_view text) {
  try {
    Parser p(text, true);
    T out{};
    read(p, out);
    p.finish();
    return out;
  } catch (Failure& f) {
    return Err(std::move(f.message));
  }
}

}  // namespace vexo::json
