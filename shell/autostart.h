// Open-at-login as an XDG autostart entry: $XDG_CONFIG_HOME/autostart/vexo.desktop.
#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "app/core/base/result.h"

namespace vexo::shell {

/// One argument in the form a desktop entry's Exec value needs: in double quotes with `"`, `` ` ``,
/// `$` and `\` escaped, `%` doubled, then the value's own escapes (`\\`, `\n`, `\t`, `\r`).
/// None for an argument with any other control character.
std::optional<std::string> execArgument(std::string_view argument);

/// The arguments of an Exec value, undoing both levels of escaping; none when it is malformed.
std::optional<std::vector<std::string>> execArguments(std::string_view value);

class Autostart {
 public:
  /// The entry `file`, which starts `program` (an absolute path).
  Autostart(std::filesystem::path file, std::string program)
      : file_(std::move(file)), program_(std::move(program)) {}

  /// $XDG_CONFIG_HOME/autostart/vexo.desktop, or ~/.config/... when the variable is unset or
  /// not absolute.
  static std::filesystem::path standardFile();

  /// True when the entry exists and is not switched off (Hidden=true, or
  /// X-GNOME-Autostart-enabled=false).
  bool enabled() const;

  /// Writes the entry (atomically, creating its folders) or removes it. The error is the
  /// system's description of what failed.
  Result<void, std::string> set(bool on) const;

  /// The entry's text.
  Result<std::string, std::string> contents() const;

 private:
  std::filesystem::path file_;
  std::string program_;
};

}  // namespace vexo::shell
