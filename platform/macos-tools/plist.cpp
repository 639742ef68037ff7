// Property lists are read by libplist (XML and binary, as the real tool reads both). Before it
// sees a document, a look at the document's structure refuses what libplist would not: nesting
// deep enough to exhaust its recursion, and (XML) a dictionary that repeats a key, which libplist
// keeps silently as its last value. A binary dictionary that repeats a key keeps both entries and
// is refused on the walk that follows; libplist itself refuses a key that is not a string.
#include "platform/macos-tools/plist.h"

#include <plist/plist.h>

#include <charconv>
#include <cstdint>
#include <ctime>
#include <memory>
#include <set>
#include <vector>

#include "app/core/base/base64.h"

namespace vexo::macos_tools::plist {

namespace {

using Error = std::string;

// Deeper nesting than any Info.plist has; the limit keeps a hostile file from exhausting the stack.
constexpr size_t kMaxDepth = 200;
// Seconds from the Unix epoch to the property lists' epoch, 2001-01-01T00:00:00Z.
constexpr int64_t kEpoch2001 = 978307200;

const Error kNotAList = "not a property list";
const Error kTooDeep = "nested too deeply";
const Error kRepeatedKey = "a dictionary repeats a key";

/// What the structure look found in an XML document: the deepest nesting of containers and the
/// number of <key> elements. Comments, CDATA sections, processing instructions and the document
/// type are passed over; everything else is left to libplist.
struct XmlShape {
  size_t depth = 0;
  size_t keys = 0;
};

XmlShape xml_shape(std::string_view doc) {
  XmlShape shape;
  size_t depth = 0;
  auto skip_past = [&](size_t& at, std::string_view end) {
    const size_t found = doc.find(end, at);
    at = found == std::string_view::npos ? doc.size() : found + end.size();
  };
  for (size_t at = doc.find('<'); at < doc.size(); at = doc.find('<', at)) {
    const std::string_view rest = doc.substr(at);
    if (rest.starts_with("<!--")) {
      skip_past(at, "-->");
    } else if (rest.starts_with("<![CDATA[")) {
      skip_past(at, "]]>");
    } else if (rest.starts_with("<?")) {
      skip_past(at, "?>");
    } else if (rest.starts_with("<!")) {
      skip_past(at, ">");
    } else {
      const size_t end = doc.find('>', at);
      if (end == std::string_view::npos) break;
      std::string_view tag = doc.substr(at + 1, end - at - 1);
      const bool closing = tag.starts_with("/"), empty = tag.ends_with("/");
      if (closing) tag.remove_prefix(1);
      tag = tag.substr(0, tag.find_first_of(" \t\r\n/"));
      if (tag == "key" && !closing) ++shape.keys;
      if (tag == "dict" || tag == "array") {
        if (closing) {
          if (depth > 0) --depth;
        } else if (!empty) {
          shape.depth = std::max(shape.depth, ++depth);
        }
      }
      at = end + 1;
    }
  }
  return shape;
}

/// The deepest nesting of containers in a binary property list, found over its object table
/// without recursion (each object's depth is worked out once); none when the table does not hold
/// together, which libplist then refuses in its own words.
std::optional<size_t> binary_depth(std::string_view doc) {
  if (doc.size() < 8 + 32) return std::nullopt;
  auto number = [&](size_t at, size_t size) -> std::optional<uint64_t> {
    if (size == 0 || size > 8 || at > doc.size() || doc.size() - at < size) return std::nullopt;
    uint64_t v = 0;
    for (size_t i = 0; i < size; ++i) v = v << 8 | static_cast<uint8_t>(doc[at + i]);
    return v;
  };
  const size_t trailer = doc.size() - 32;
  const size_t offset_size = static_cast<uint8_t>(doc[trailer + 6]);
  const size_t ref_size = static_cast<uint8_t>(doc[trailer + 7]);
  const auto count = number(trailer + 8, 8), top = number(trailer + 16, 8),
             table = number(trailer + 24, 8);
  if (!count || !top || !table || *count == 0 || *top >= *count || *table > trailer ||
      (trailer - *table) / std::max<size_t>(offset_size, 1) < *count) {
    return std::nullopt;
  }
  // The references of the container at `index`; empty for any other object.
  auto children = [&](uint64_t index) -> std::optional<std::vector<uint64_t>> {
    const auto at = number(static_cast<size_t>(*table + index * offset_size), offset_size);
    if (!at || *at >= trailer) return std::nullopt;
    const uint8_t marker = static_cast<uint8_t>(doc[*at]);
    const uint8_t type = marker >> 4;
    if (type != 0xA && type != 0xC && type != 0xD) return std::vector<uint64_t>{};
    size_t refs_at = *at + 1;
    uint64_t n = marker & 0xF;
    if (n == 0xF) {
      if (refs_at >= trailer) return std::nullopt;
      const uint8_t int_marker = static_cast<uint8_t>(doc[refs_at]);
      if ((int_marker >> 4) != 0x1 || (int_marker & 0xF) > 3) return std::nullopt;
      const size_t size = size_t{1} << (int_marker & 0xF);
      const auto big = number(refs_at + 1, size);
      if (!big) return std::nullopt;
      n = *big;
      refs_at += 1 + size;
    }
    if (type == 0xD) n *= 2;
    if (ref_size == 0 || n > (trailer - std::min(refs_at, trailer)) / ref_size) return std::nullopt;
    std::vector<uint64_t> out;
    for (uint64_t i = 0; i < n; ++i) {
      const auto ref = number(static_cast<size_t>(refs_at + i * ref_size), ref_size);
      if (!ref || *ref >= *count) return std::nullopt;
      out.push_back(*ref);
    }
    return out;
  };
  // Depth-first over an explicit stack; 0 is "not worked out yet", a container on the stack is
  // marked so that a cycle ends the walk.
  std::vector<size_t> depth(static_cast<size_t>(*count), 0);
  std::vector<bool> open(static_cast<size_t>(*count), false);
  struct Frame {
    uint64_t index;
    std::vector<uint64_t> children;
    size_t next = 0;
  };
  std::vector<Frame> stack;
  auto enter = [&](uint64_t index) -> bool {
    auto kids = children(index);
    if (!kids) return false;
    open[index] = true;
    stack.push_back({index, std::move(*kids)});
    return true;
  };
  if (!enter(*top)) return std::nullopt;
  while (!stack.empty()) {
    Frame& f = stack.back();
    if (f.next < f.children.size()) {
      const uint64_t child = f.children[f.next++];
      if (open[child]) return std::nullopt;
      if (depth[child] == 0 && !enter(child)) return std::nullopt;
      if (stack.size() > kMaxDepth + 1) return kMaxDepth + 1;
      continue;
    }
    size_t deepest = 0;
    for (uint64_t c : f.children) deepest = std::max(deepest, depth[c]);
    depth[f.index] = deepest + 1;
    open[f.index] = false;
    stack.pop_back();
  }
  return depth[*top] - 1;
}

struct Free {
  void operator()(plist_t node) const { plist_free(node); }
};

/// A string that libplist allocated, freed with the C allocator as its interface asks.
std::string take(char* text) {
  std::string out = text ? text : "";
  std::free(text);
  return out;
}

std::string date_text(plist_t node) {
  int32_t seconds = 0, micros = 0;
  plist_get_date_val(node, &seconds, &micros);
  const std::time_t t = static_cast<std::time_t>(kEpoch2001 + seconds);
  std::tm tm{};
  ::gmtime_r(&t, &tm);
  char out[32];
  std::strftime(out, sizeof out, "%Y-%m-%dT%H:%M:%SZ", &tm);
  return out;
}

Result<Value, Error> convert(plist_t node, size_t depth) {
  if (depth > kMaxDepth) return Err(kTooDeep);
  Value v;
  switch (plist_get_node_type(node)) {
    case PLIST_BOOLEAN: {
      uint8_t on = 0;
      plist_get_bool_val(node, &on);
      v.kind = Value::Kind::kBool;
      v.text = on ? "true" : "false";
      return v;
    }
    case PLIST_UINT: {
      // Stored as 64 bits; an Info.plist's numbers are small, and negative ones come back as
      // their two's complement.
      uint64_t n = 0;
      plist_get_uint_val(node, &n);
      v.kind = Value::Kind::kInteger;
      v.text = std::to_string(static_cast<int64_t>(n));
      return v;
    }
    case PLIST_REAL: {
      double d = 0;
      plist_get_real_val(node, &d);
      char out[32];
      const auto end = std::to_chars(out, out + sizeof out, d).ptr;
      v.kind = Value::Kind::kReal;
      v.text.assign(out, end);
      return v;
    }
    case PLIST_STRING: {
      char* text = nullptr;
      plist_get_string_val(node, &text);
      v.text = take(text);
      return v;
    }
    case PLIST_DATE:
      v.kind = Value::Kind::kDate;
      v.text = date_text(node);
      return v;
    case PLIST_DATA: {
      char* bytes = nullptr;
      uint64_t size = 0;
      plist_get_data_val(node, &bytes, &size);
      v.kind = Value::Kind::kData;
      v.text = api::base64_encode(std::string_view(bytes ? bytes : "", bytes ? size : 0));
      std::free(bytes);
      return v;
    }
    case PLIST_ARRAY: {
      v.kind = Value::Kind::kArray;
      const uint32_t n = plist_array_get_size(node);
      for (uint32_t i = 0; i < n; ++i) {
        auto item = convert(plist_array_get_item(node, i), depth + 1);
        if (!item) return item;
        v.items.push_back(std::move(*item));
      }
      return v;
    }
    case PLIST_DICT: {
      v.kind = Value::Kind::kDict;
      plist_dict_iter it = nullptr;
      plist_dict_new_iter(node, &it);
      std::unique_ptr<void, void (*)(void*)> iter(it, std::free);
      std::set<std::string> seen;
      for (;;) {
        char* key = nullptr;
        plist_t item = nullptr;
        plist_dict_next_item(node, it, &key, &item);
        std::string name = take(key);
        if (item == nullptr) break;
        if (!seen.insert(name).second) return Err(kRepeatedKey);
        auto value = convert(item, depth + 1);
        if (!value) return value;
        v.entries.emplace_back(std::move(name), std::move(*value));
      }
      return v;
    }
    default:
      return Err(kNotAList);
  }
}

/// The number of dictionary entries below `v`, `v` included.
size_t entries(const Value& v) {
  size_t n = v.entries.size();
  for (const auto& [key, item] : v.entries) n += entries(item);
  for (const Value& item : v.items) n += entries(item);
  return n;
}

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
  if (document.size() > UINT32_MAX) return Err(kNotAList);
  const auto size = static_cast<uint32_t>(document.size());
  const bool binary = plist_is_binary(document.data(), size) != 0;
  XmlShape shape;
  if (binary) {
    const auto depth = binary_depth(document);
    if (depth && *depth > kMaxDepth) return Err(kTooDeep);
  } else {
    shape = xml_shape(document);
    if (shape.depth > kMaxDepth) return Err(kTooDeep);
  }
  plist_t raw = nullptr;
  plist_from_memory(document.data(), size, &raw);
  std::unique_ptr<void, Free> root(raw);
  if (!root) return Err(kNotAList);
  auto value = convert(root.get(), 0);
  if (!value) return value;
  if (!binary && entries(*value) != shape.keys) return Err(kRepeatedKey);
  return value;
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
