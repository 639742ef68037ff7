// Property lists (Info.plist, XML or binary), read with libplist, as far as plutil's -extract
// needs.
#pragma once

#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "app/core/base/result.h"

namespace vexo::macos_tools::plist {

struct Value {
  enum class Kind { kString, kInteger, kReal, kBool, kDate, kData, kDict, kArray };
  Kind kind = Kind::kString;
  std::string text;                                    // scalars: the element's decoded text
  std::vector<std::pair<std::string, Value>> entries;  // kDict, in document order
  std::vector<Value> items;                            // kArray
};

/// Reads a whole property list document, XML or binary. Failures: "not a property list" (libplist
/// refused it, a binary dictionary key that is not a string included), "nested too deeply" (more
/// than 200 levels of dictionaries and arrays), "a dictionary repeats a key".
Result<Value, std::string> parse(std::string_view document);

/// The value at `keypath` ("CFBundleIdentifier", or "a.b.0" through dictionaries and arrays) in
/// plutil's raw form: strings, dates and data as written, numbers as written, booleans as "true"
/// or "false". Dictionaries and arrays have no raw form and are refused.
Result<std::string, std::string> extract_raw(const Value& root, std::string_view keypath);

}  // namespace vexo::macos_tools::plist
