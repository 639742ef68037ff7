#include "platform/macos-tools/plist.h"

#include <cctype>
#include <cstdint>

namespace vexo::macos_tools::plist {

namespace {

using Error = std::string;

// Deeper nesting than any Info.plist has; the limit keeps a hostile file from exhausting the stack.
constexpr int kMaxDepth = 200;

class Reader {
 public:
  explicit Reader(std::string_view doc) : doc_(doc) {}

  Result<Value, Error> document() {
    if (doc_.substr(0, 3) == "\xEF\xBB\xBF") pos_ = 3;
    if (auto r = skip_prolog(); !r) return Err(r.error());
    std::string name;
    bool empty = false;
    if (auto r = start_tag(name, empty); !r) return Err(r.error());
    if (name != "plist" || empty) return fail("expected <plist>", tag_pos_);
    auto value = this->value(0);
    if (!value) return value;
    if (auto r = end_tag("plist"); !r) return Err(r.error());
    skip_misc();
    if (pos_ != doc_.size()) return fail("unexpected content after </plist>", pos_);
    return value;
  }

 private:
  Err<Error> fail(std::string_view what, size_t at) const {
    return Err(std::string(what) + " at byte " + std::to_string(at));
  }

  bool at_end() const { return pos_ >= doc_.size(); }
  bool starts(std::string_view s) const { return doc_.substr(pos_, s.size()) == s; }

  void skip_space() {
    while (!at_end() && std::isspace(static_cast<unsigned char>(doc_[pos_]))) ++pos_;
  }

  // Skips white space and comments.
  bool skip_misc() {
    for (;;) {
      skip_space();
      if (!starts("<!--")) return true;
      auto end = doc_.find("-->", pos_ + 4);
      if (end == std::string_view::npos) return false;
      pos_ = end + 3;
    }
  }

  Result<void, Error> skip_prolog() {
    for (;;) {
      if (!skip_misc()) return fail("unterminated comment", pos_);
      if (starts("<?")) {
        auto end = doc_.find("?>", pos_);
        if (end == std::string_view::npos) return fail("unterminated <?", pos_);
        pos_ = end + 2;
      } else if (starts("<!DOCTYPE")) {
        int brackets = 0;
        size_t i = pos_;
        for (; i < doc_.size(); ++i) {
          if (doc_[i] == '[') ++brackets;
          if (doc_[i] == ']') --brackets;
          if (doc_[i] == '>' && brackets <= 0) break;
        }
        if (i >= doc_.size()) return fail("unterminated <!DOCTYPE", pos_);
        pos_ = i + 1;
      } else {
        return {};
      }
    }
  }

  // Reads "<name attr=...>" or "<name/>".
  Result<void, Error> start_tag(std::string& name, bool& empty) {
    if (!skip_misc()) return fail("unterminated comment", pos_);
    tag_pos_ = pos_;
    if (!starts("<") || starts("</")) return fail("expected an element", pos_);
    ++pos_;
    size_t begin = pos_;
    while (!at_end() && (std::isalnum(static_cast<unsigned char>(doc_[pos_])) || doc_[pos_] == '_'))
      ++pos_;
    name = std::string(doc_.substr(begin, pos_ - begin));
    if (name.empty()) return fail("expected an element name", begin);
    // Attributes are skipped; quoted values may hold ">".
    char quote = 0;
    for (; !at_end(); ++pos_) {
      char c = doc_[pos_];
      if (quote) {
        if (c == quote) quote = 0;
      } else if (c == '"' || c == '\'') {
        quote = c;
      } else if (c == '>') {
        empty = pos_ > begin && doc_[pos_ - 1] == '/';
        ++pos_;
        return {};
      }
    }
    return fail("unterminated element <" + name + ">", tag_pos_);
  }

  Result<void, Error> end_tag(std::string_view name) {
    if (!skip_misc()) return fail("unterminated comment", pos_);
    std::string want = "</" + std::string(name);
    if (!starts(want)) return fail("expected " + want + ">", pos_);
    pos_ += want.size();
    skip_space();
    if (!starts(">")) return fail("expected " + want + ">", pos_);
    ++pos_;
    return {};
  }

  // The decoded character data up to "</name>", which is consumed.
  Result<std::string, Error> text_until_end(std::string_view name) {
    std::string out;
    while (!at_end() && !starts("</")) {
      if (starts("<![CDATA[")) {
        auto end = doc_.find("]]>", pos_);
        if (end == std::string_view::npos) return fail("unterminated CDATA", pos_);
        out.append(doc_.substr(pos_ + 9, end - pos_ - 9));
        pos_ = end + 3;
      } else if (starts("<!--")) {
        if (!skip_misc()) return fail("unterminated comment", pos_);
      } else if (doc_[pos_] == '<') {
        return fail("unexpected element inside <" + std::string(name) + ">", pos_);
      } else if (doc_[pos_] == '&') {
        if (auto r = entity(out); !r) return Err(r.error());
      } else {
        out += doc_[pos_++];
      }
    }
    if (auto r = end_tag(name); !r) return Err(r.error());
    return out;
  }

  Result<void, Error> entity(std::string& out) {
    size_t begin = pos_;
    auto semi = doc_.find(';', pos_);
    if (semi == std::string_view::npos || semi - pos_ > 12) return fail("bad entity", begin);
    std::string_view name = doc_.substr(pos_ + 1, semi - pos_ - 1);
    pos_ = semi + 1;
    if (name == "lt")
      out += '<';
    else if (name == "gt")
      out += '>';
    else if (name == "amp")
      out += '&';
    else if (name == "quot")
      out += '"';
    else if (name == "apos")
      out += '\'';
    else if (name.size() > 1 && name[0] == '#')
      return char_ref(name.substr(1), begin, out);
    else
      return fail("unknown entity &" + std::string(name) + ";", begin);
    return {};
  }

  Result<void, Error> char_ref(std::string_view digits, size_t at, std::string& out) {
    int base = 10;
    if (!digits.empty() && (digits[0] == 'x' || digits[0] == 'X')) {
      base = 16;
      digits.remove_prefix(1);
    }
    if (digits.empty()) return fail("bad character reference", at);
    uint32_t cp = 0;
    for (char c : digits) {
      int d = std::isdigit(static_cast<unsigned char>(c)) ? c - '0'
              : (base == 16 && std::isxdigit(static_cast<unsigned char>(c)))
                  ? std::tolower(static_cast<unsigned char>(c)) - 'a' + 10
                  : -1;
      if (d < 0) return fail("bad character reference", at);
      cp = cp * base + d;
      if (cp > 0x10FFFF) return fail("bad character reference", at);
    }
    if (cp == 0 || (cp >= 0xD800 && cp <= 0xDFFF)) return fail("bad character reference", at);
    if (cp < 0x80) {
      out += static_cast<char>(cp);
    } else if (cp < 0x800) {
      out += static_cast<char>(0xC0 | (cp >> 6));
      out += static_cast<char>(0x80 | (cp & 0x3F));
    } else if (cp < 0x10000) {
      out += static_cast<char>(0xE0 | (cp >> 12));
      out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
      out += static_cast<char>(0x80 | (cp & 0x3F));
    } else {
      out += static_cast<char>(0xF0 | (cp >> 18));
      out += static_cast<char>(0x80 | ((cp >> 12) & 0x3F));
      out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
      out += static_cast<char>(0x80 | (cp & 0x3F));
    }
    return {};
  }

  static bool scalar_kind(std::string_view name, Value::Kind& kind) {
    if (name == "string")
      kind = Value::Kind::kString;
    else if (name == "integer")
      kind = Value::Kind::kInteger;
    else if (name == "real")
      kind = Value::Kind::kReal;
    else if (name == "date")
      kind = Value::Kind::kDate;
    else if (name == "data")
      kind = Value::Kind::kData;
    else
      return false;
    return true;
  }

  Result<Value, Error> value(int depth) {
    if (depth > kMaxDepth) return fail("nested too deeply", pos_);
    std::string name;
    bool empty = false;
    if (auto r = start_tag(name, empty); !r) return Err(r.error());
    Value v;
    if (name == "true" || name == "false") {
      v.kind = Value::Kind::kBool;
      v.text = name;
      if (!empty) {
        if (auto r = end_tag(name); !r) return Err(r.error());
      }
      return v;
    }
    if (scalar_kind(name, v.kind)) {
      if (empty) return v;
      auto text = text_until_end(name);
      if (!text) return Err(text.error());
      v.text = std::move(*text);
      if (v.kind == Value::Kind::kInteger || v.kind == Value::Kind::kReal) {
        v.text = trim(v.text);
        if (v.text.empty()) return fail("empty <" + name + ">", tag_pos_);
      }
      return v;
    }
    if (name == "dict") {
      v.kind = Value::Kind::kDict;
      if (empty) return v;
      for (;;) {
        if (!skip_misc()) return fail("unterminated comment", pos_);
        if (starts("</")) break;
        size_t key_pos = pos_;
        std::string key_tag;
        bool key_empty = false;
        if (auto r = start_tag(key_tag, key_empty); !r) return Err(r.error());
        if (key_tag != "key") return fail("expected <key>", key_pos);
        std::string key;
        if (!key_empty) {
          auto text = text_until_end("key");
          if (!text) return Err(text.error());
          key = std::move(*text);
        }
        for (const auto& entry : v.entries) {
          if (entry.first == key) return fail("duplicate key " + key, key_pos);
        }
        auto item = value(depth + 1);
        if (!item) return item;
        v.entries.emplace_back(std::move(key), std::move(*item));
      }
      if (auto r = end_tag("dict"); !r) return Err(r.error());
      return v;
    }
    if (name == "array") {
      v.kind = Value::Kind::kArray;
      if (empty) return v;
      for (;;) {
        if (!skip_misc()) return fail("unterminated comment", pos_);
        if (starts("</")) break;
        auto item = value(depth + 1);
        if (!item) return item;
        v.items.push_back(std::move(*item));
      }
      if (auto r = end_tag("array"); !r) return Err(r.error());
      return v;
    }
    return fail("unknown element <" + name + ">", tag_pos_);
  }

  static std::string trim(const std::string& s) {
    size_t b = 0, e = s.size();
    while (b < e && std::isspace(static_cast<unsigned char>(s[b]))) ++b;
    while (e > b && std::isspace(static_cast<unsigned char>(s[e - 1]))) --e;
    return s.substr(b, e - b);
  }

  std::string_view doc_;
  size_t pos_ = 0;
  size_t tag_pos_ = 0;
};

bool parse_index(std::string_view s, size_t& index) {
  if (s.empty() || s.size() > 9) return false;
  index = 0;
  for (char c : s) {
    if (c < '0' || c > '9') return false;
    index = index * 10 + static_cast<size_t>(c - '0');
  }
  return true;
}

}  // namespace

Result<Value, std::string> parse(std::string_view document) {
  return Reader(document).document();
}

Result<std::string, std::string> extract_raw(const Value& root, std::string_view keypath) {
  const Value* at = &root;
  std::string_view rest = keypath;
  for (;;) {
    auto dot = rest.find('.');
    std::string_view part = rest.substr(0, dot);
    const Value* next = nullptr;
    if (at->kind == Value::Kind::kDict) {
      for (const auto& [key, item] : at->entries) {
        if (key == part) next = &item;
      }
      // Keys are unique: the reader refuses a dictionary that repeats one.
    } else if (at->kind == Value::Kind::kArray) {
      size_t index = 0;
      if (parse_index(part, index) && index < at->items.size()) next = &at->items[index];
    }
    if (!next) {
      return Err("No value at that key path or invalid key path: " + std::string(keypath));
    }
    at = next;
    if (dot == std::string_view::npos) break;
    rest.remove_prefix(dot + 1);
  }
  if (at->kind == Value::Kind::kDict || at->kind == Value::Kind::kArray) {
    return Err("the value at " + std::string(keypath) +
               " is not a string, number, date or boolean");
  }
  return at->text;
}

}  // namespace vexo::macos_tools::plist
