// Requests and answers on the wire: tagged objects whose content is read after the tag.
#include <deque>

#include "app/core/base/text.h"
#include "app/core/ipc/ipc.h"
#include "app/core/ipc/ipc_decode_exact.h"

// GCC 12 reports moving a just-built std::variant of records as "maybe uninitialized" (a known
// false positive with variants of strings); nothing here reads an unset member.
#pragma GCC diagnostic ignored "-Wmaybe-uninitialized"

namespace vexo::ipc {

// Order is the contract here: name() indexes this table with command.index(), and decoding turns
// the position of a matched name back into the alternative to build. "connect" sits at 1, so it
// must stay alternative 1 of Request::Command. A new command needs the same place in both, and the
// count passed in decode_request has to grow with it.
const std::string_view kCommandNames[22] = {"status",
                                            "connect",
                                            "disconnect",
                                            "set_allow_lan",
                                            "select_location",
                                            "set_block_ads",
                                            "set_warn_threats",
                                            "allow_site",
                                            "set_browser_warnings",
                                            "set_always_require",
                                            "set_auto_connect",
                                            "set_disconnect_after",
                                            "sign_in",
                                            "create_account",
                                            "sign_out",
                                            "account_info",
                                            "remove_device",
                                            "delete_account",
                                            "rotate_number",
                                            "create_invoice",
                                            "invoice_status",
                                            "install_update"};

// Tied by position to Response::Kind in the same way; decode_response passes the count 5.
static constexpr std::string_view kAnswerNames[5] = {"status", "account", "invoice", "updating",
                                                     "error"};

std::string_view Request::name() const {
  return kCommandNames[command.index()];
}
std::string_view Response::name() const {
  return kAnswerNames[kind.index()];
}

namespace {

using json::Parser;
using json::Token;

// ---------------------------------------------------------------------------------------------
// Writing.

template <class Variant>
std::string encode_tagged(std::string_view tag_key, std::string_view tag, const Variant& v) {
  std::string out;
  out.reserve(512);
  json::Writer w(out);
  w.begin_object();
  // The tag goes out first so that decode_tag_first can bind the content in one pass. A tag
  // further back would still be read, but only by the slower exact reader.
  w.key(tag_key);
  w.string(tag);
  // The content's members are written into the object already open, beside the tag and not nested
  // under it: {"cmd":"connect","protocol":"openvpn"}.
  std::visit([&](const auto& content) { json::write_members(w, content); }, v);
  w.end_object();
  // Each message ends in a line feed; decode_tagged trims it off again.
  out.push_back('\n');
  return out;
}

// ---------------------------------------------------------------------------------------------
// Reading. The tag is read as soon as it comes, so an unknown one fails at once, with the
// position; every other member is held as text and read only after the object has ended, so
// failures inside it carry no position.

struct Content {
  // Set when the line was an array. Then `elements` holds what followed the tag and `members`
  // stays empty; for an object it is the other way round.
  bool array = false;
  std::vector<json::BufferedMember> members;
  std::vector<std::string_view> elements;
  // A deque keeps its elements in place when it grows at the end. In a vector, growth could move
  // the strings and leave the key views in `members` dangling.
  std::deque<std::string> unescaped_keys;  // keys that held escapes; stable, members point in
};

std::string names_list(const std::string_view* names, size_t count) {
  std::string out = "one of ";
  for (size_t i = 0; i < count; ++i) {
    if (i) out += ", ";
    out += "`";
    out.append(names[i]);
    out += "`";
  }
  return out;
}

// Returns the position of the tag in `names`, which callers use as the variant index. The type is
// checked with peek() first, so {"cmd":{}} is refused before the bracket is consumed. The match is
// exact, so "Status" is unknown although "status" is a command.
size_t read_tag(Parser& p, const std::string_view* names, size_t count) {
  if (p.peek() != Token::kString) p.invalid_type("variant identifier");
  std::string scratch;
  std::string_view tag = p.read_string(scratch);
  for (size_t i = 0; i < count; ++i) {
    if (names[i] == tag) return i;
  }
  p.fail("unknown variant `" + std::string(tag) + "`, expected " + names_list(names, count));
}

// Accepts an object with the tag at any place, or an array with the tag as its first element.
// {"protocol":"openvpn","cmd":"connect"} returns 1 and leaves one buffered member;
// ["connect","wireguard"] returns 1 with one buffered element. The buffered values are views, so
// the line has to outlive `content`.
size_t read_tagged(Parser& p, std::string_view tag_key, std::string_view enum_name,
                   const std::string_view* names, size_t count, Content& content) {
  Token t = p.peek();
  if (t == Token::kObject) {
    std::optional<size_t> index;
    json::LiveMembers members(p);
    content.members.reserve(32);
    while (members.next()) {
      if (members.key() == tag_key) {
        // A second tag is refused even when it repeats the same name.
        if (index) members.fail("duplicate field `" + std::string(tag_key) + "`");
        index = read_tag(members.value(), names, count);
        continue;
      }
      std::string_view key = members.key();
      // A key that is not a piece of the line itself has to be copied, since the buffered view is
      // used after the reader has moved on to later members.
      if (!p.in_text(key)) key = content.unescaped_keys.emplace_back(key);
      content.members.push_back({key, {}});
      content.members.back().value = members.value().capture();
    }
    // Checked only once the object has ended, as the tag may be its last member. For {"x":1} the
    // position reported is therefore column 7, the closing brace.
    if (!index) members.fail("missing field `" + std::string(tag_key) + "`");
    return *index;
  }
  if (t == Token::kArray) {
    json::LiveElements elements(p);
    if (!elements.next()) elements.fail("missing field `" + std::string(tag_key) + "`");
    size_t index = read_tag(elements.value(), names, count);
    content.array = true;
    while (elements.next()) content.elements.push_back(elements.value().capture());
    return index;
  }
  p.invalid_type(enum_name);
}

template <class T>
T bind(const Content& content) {
  // Value-initialized, so a field that the record allows to be left off keeps a defined default.
  T out{};
  if (content.array) {
    json::BufferedElements elements(content.elements);
    json::read_elements(elements, out);
  } else {
    // Repeats are looked for before a value is read. With "allow":1,"allow":true the answer is
    // thus the duplicate field and not the wrong type of the first value.
    json::refuse_repeated_fields<T>(content.members);
    json::BufferedMembers members(content.members);
    json::read_members(members, out);
  }
  return out;
}

template <class Variant, size_t I>
Variant bind_as(const Content& content) {
  // Gives each alternative a function of the same signature, so that bind_alternative can hold
  // them in one table. Building by index picks the alternative by position and not by its type.
  return Variant(std::in_place_index<I>, bind<std::variant_alternative_t<I, Variant>>(content));
}

template <class Variant, size_t... I>
Variant bind_alternative(size_t index, const Content& content, std::index_sequence<I...>) {
  static constexpr Variant (*kBinders[])(const Content&) = {&bind_as<Variant, I>...};
  return kBinders[index](content);
}

// The rest of an object whose first member was the tag: the tag again is a fault.
class MembersAfterTag {
 public:
  MembersAfterTag(Parser& p, std::string_view tag_key) : p_(p), tag_key_(tag_key) {}
  bool next() {
    // The false tells the parser that this is not the object's first member; decode_tag_first has
    // already read that one, with true.
    if (!p_.next_key(false, scratch_, key_)) return false;
    if (key_ == tag_key_) throw json::Failure{};
    return true;
  }
  std::string_view key() const { return key_; }
  Parser& value() {
    p_.colon();
    return p_;
  }
  void skip_value() { value().skip(); }
  // This text does not reach the caller: decode_tag_first catches the failure and drops it, and
  // the exact reader words the message anew.
  [[noreturn]] void fail(std::string message) { throw json::Failure{std::move(message)}; }

 private:
  Parser& p_;
  std::string_view tag_key_;
  std::string scratch_;
  // May point into scratch_, so it holds only until the next call of next().
  std::string_view key_;
};

template <class Variant, size_t I>
Variant bind_live_as(MembersAfterTag& members) {
  std::variant_alternative_t<I, Variant> out{};
  json::read_members(members, out);
  return Variant(std::in_place_index<I>, std::move(out));
}

// Writers put the tag first. Then the content can be bound in the same pass; any fault at all
// sends the line to the exact reader below, which decides what the message is.
template <class Variant, size_t... I>
std::optional<Variant> decode_tag_first(std::string_view text, std::string_view tag_key,
                                        const std::string_view* names, size_t count,
                                        std::index_sequence<I...>) {
  try {
    Parser p(text, false);
    if (p.peek() != Token::kObject) return std::nullopt;
    p.begin_object();
    std::string scratch;
    std::string_view key;
    // A line whose tag comes later, such as {"protocol":"openvpn","cmd":"connect"}, is valid but
    // cannot be bound yet, as the type of its content is still unknown. It is left to the exact
    // reader.
    if (!p.next_key(true, scratch, key) || key != tag_key) return std::nullopt;
    p.colon();
    if (p.peek() != Token::kString) return std::nullopt;
    // The scratch string is used again here, and `key` may point into it, so `key` must not be
    // read after this.
    std::string_view tag = p.read_string(scratch);
    // `count` stands for "no name matched", as valid positions end at count - 1.
    size_t index = count;
    for (size_t i = 0; i < count; ++i) {
      if (names[i] == tag) index = i;
    }
    if (index == count) return std::nullopt;
    static constexpr Variant (*kBinders[])(MembersAfterTag&) = {&bind_live_as<Variant, I>...};
    MembersAfterTag members(p, tag_key);
    Variant out = kBinders[index](members);
    // Text after the object makes this throw, so a value already bound is given up and the line is
    // read again.
    p.finish();
    return out;
  } catch (json::Failure&) {
    return std::nullopt;
  }
}

template <class Variant>
Result<Variant, std::string> decode_tagged(std::string_view line, std::string_view tag_key,
                                           std::string_view enum_name,
                                           const std::string_view* names, size_t count,
                                           bool single_pass) {
  constexpr auto alternatives = std::make_index_sequence<std::variant_size_v<Variant>>();
  // Only the end is trimmed. Space at the front stays in the text, so reported columns still count
  // from the start of the line.
  std::string_view text = text::trim_end_space(line);
  // The fast pass can only answer with success. Its nullopt means "undecided", not "invalid", and
  // falls through, so a refused line is parsed twice and its message comes from one place.
  if (single_pass) {
    if (auto fast = decode_tag_first<Variant>(text, tag_key, names, count, alternatives)) {
      return std::move(*fast);
    }
  }
  try {
    Parser p(text, true);
    Content content;
    size_t index = read_tagged(p, tag_key, enum_name, names, count, content);
    // Binding comes before finish(), which fixes the fault that wins: {"cmd":"connect"} x is
    // reported as a missing `protocol`, not as trailing characters.
    Variant out = bind_alternative<Variant>(index, content, alternatives);
    p.finish();
    return out;
  } catch (json::Failure& f) {
    // Callers get parse faults as values; json::Failure does not leave this function.
    return Err(std::move(f.message));
  }
}

Result<Request, std::string> decode_request(std::string_view line, bool single_pass) {
  auto r = decode_tagged<Request::Command>(line, "cmd", "internally tagged enum Request",
                                           kCommandNames, 22, single_pass);
  if (!r) return Err(std::move(r).error());
  return Request{std::move(r).value()};
}

Result<Response, std::string> decode_response(std::string_view line, bool single_pass) {
  auto r = decode_tagged<Response::Kind>(line, "result", "internally tagged enum Response",
                                         kAnswerNames, 5, single_pass);
  if (!r) return Err(std::move(r).error());
  return Response{std::move(r).value()};
}

}  // namespace

std::string encode(const Request& r) {
  return encode_tagged("cmd", r.name(), r.command);
}
std::string encode(const Response& r) {
  return encode_tagged("result", r.name(), r.kind);
}

// The list is a bare array with no tag, so it bypasses encode_tagged and has to add the closing
// line feed itself.
std::string encode(const std::vector<Country>& countries) {
  std::string out = json::to_string(countries);
  out.push_back('\n');
  return out;
}

namespace internal {

// Skips the fast pass, so the outcome rests on the exact reader alone. For any line,
// decode<Request> is meant to agree with it.
Result<Request, std::string> decode_request_exact(std::string_view line) {
  return decode_request(line, false);
}

Result<Response, std::string> decode_response_exact(std::string_view line) {
  return decode_response(line, false);
}

}  // namespace internal

template <>
Result<Request, std::string> decode<Request>(std::string_view line) {
  return decode_request(line, true);
}

template <>
Result<Response, std::string> decode<Response>(std::string_view line) {
  return decode_response(line, true);
}

// There is no tag to look for and nothing is buffered, so faults inside a record keep their
// position, unlike those in requests and answers.
template <>
Result<std::vector<Country>, std::string> decode<std::vector<Country>>(std::string_view line) {
  return json::parse<std::vector<Country>>(text::trim_end_space(line));
}

}  // namespace vexo::ipc
