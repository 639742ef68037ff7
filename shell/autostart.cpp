#include "shell/autostart.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>

#include "app/core/base/fd.h"
#include "app/core/base/files.h"
#include "app/core/base/text.h"

namespace vexo::shell {
namespace {

constexpr size_t kMostEntryBytes = 64 * 1024;

bool isControl(unsigned char c) {
  return c < 0x20 || c == 0x7f;
}

std::string entryValue(const std::string& text, std::string_view key) {
  bool inMain = false;
  std::string value;
  for (std::string_view line : text::lines(text)) {
    if (line.starts_with('[')) {
      inMain = line == "[Desktop Entry]";
      continue;
    }
    if (!inMain || !line.starts_with(key)) continue;
    line.remove_prefix(key.size());
    while (line.starts_with(' ')) line.remove_prefix(1);
    if (!line.starts_with('=')) continue;
    line.remove_prefix(1);
    while (line.starts_with(' ')) line.remove_prefix(1);
    value = std::string(line);
  }
  return value;
}

// Creates the path from the top down: "/", "/home" and so on. Existing parts answer EEXIST and
// keep their mode; 0700 applies to new folders only.
Result<void, std::string> makeFolders(const std::filesystem::path& folder) {
  std::filesystem::path at;
  for (const auto& part : folder) {
    at /= part;
    if (::mkdir(at.c_str(), 0700) != 0 && errno != EEXIST) {
      return Err("cannot create " + at.string() + ": " + error_text(errno));
    }
  }
  return {};
}

}  // namespace

// First the quoting, then the escapes of a desktop entry value. A dollar sign becomes \$ and then
// \\$, a single backslash ends up as four, and a percent sign is doubled so that it is not read as
// a field code.
std::optional<std::string> execArgument(std::string_view argument) {
  std::string quoted = "\"";
  for (const char ch : argument) {
    const auto c = static_cast<unsigned char>(ch);
    // Newline, tab and carriage return have an escape in the second layer; other control
    // characters have none and make the argument impossible to write.
    if (isControl(c) && c != '\n' && c != '\t' && c != '\r') return std::nullopt;
    if (ch == '"' || ch == '`' || ch == '$' || ch == '\\') quoted += '\\';
    if (ch == '%') quoted += '%';
    quoted += ch;
  }
  quoted += '"';
  // The value's own escapes come on top of the quoting.
  std::string value;
  for (const char ch : quoted) {
    switch (ch) {
      case '\\':
        value += "\\\\";
        break;
      case '\n':
        value += "\\n";
        break;
      case '\t':
        value += "\\t";
        break;
      case '\r':
        value += "\\r";
        break;
      default:
        value += ch;
    }
  }
  return value;
}

// Undoes the value escapes first and then splits by the quoting rules. The result is null for an
// unknown or cut-off escape, an open quote or a single percent sign, so a value with a field code
// such as %U is refused.
std::optional<std::vector<std::string>> execArguments(std::string_view value) {
  std::string unescaped;
  for (size_t i = 0; i < value.size(); ++i) {
    if (value[i] != '\\') {
      unescaped += value[i];
      continue;
    }
    if (++i == value.size()) return std::nullopt;
    switch (value[i]) {
      case '\\':
        unescaped += '\\';
        break;
      case 'n':
        unescaped += '\n';
        break;
      case 't':
        unescaped += '\t';
        break;
      case 'r':
        unescaped += '\r';
        break;
      case 's':
        unescaped += ' ';
        break;
      default:
        return std::nullopt;
    }
  }
  std::vector<std::string> args;
  // Set apart from an empty string on purpose: the two quotes in `a "" b` open an argument, giving
  // three with an empty one in the middle, while repeated spaces add none.
  std::optional<std::string> arg;
  bool quoted = false;
  for (size_t i = 0; i < unescaped.size(); ++i) {
    const char ch = unescaped[i];
    if (quoted) {
      if (ch == '"') {
        quoted = false;
      } else if (ch == '\\') {
        if (++i == unescaped.size()) return std::nullopt;
        const char next = unescaped[i];
        // Inside quotes a backslash may precede only the four characters execArgument puts one
        // before.
        if (next != '"' && next != '`' && next != '$' && next != '\\') return std::nullopt;
        *arg += next;
      } else if (ch == '%') {
        if (++i == unescaped.size() || unescaped[i] != '%') return std::nullopt;
        *arg += '%';
      } else {
        *arg += ch;
      }
      continue;
    }
    if (ch == ' ') {
      if (arg) args.push_back(std::move(*arg));
      arg.reset();
    } else if (ch == '"') {
      quoted = true;
      if (!arg) arg.emplace();
    } else if (ch == '%') {
      if (++i == unescaped.size() || unescaped[i] != '%') return std::nullopt;
      if (!arg) arg.emplace();
      *arg += '%';
    } else {
      if (!arg) arg.emplace();
      *arg += ch;
    }
  }
  if (quoted) return std::nullopt;
  if (arg) args.push_back(std::move(*arg));
  return args;
}

std::filesystem::path Autostart::standardFile() {
  const char* config = std::getenv("XDG_CONFIG_HOME");
  std::filesystem::path base;
  // A relative or empty XDG_CONFIG_HOME is ignored in favour of the home folder; "/x" gives
  // "/x/autostart/vexo.desktop".
  if (config != nullptr && config[0] == '/') {
    base = config;
  } else {
    const char* home = std::getenv("HOME");
    base = std::filesystem::path(home != nullptr ? home : "") / ".config";
  }
  return base / "autostart" / "vexo.desktop";
}

Result<std::string, std::string> Autostart::contents() const {
  const auto exec = execArgument(program_);
  // Fails when the path holds a control character that cannot be escaped.
  if (!exec) return Err("the app's path " + program_ + " cannot start at login");
  return "[Desktop Entry]\n"
         "Type=Application\n"
         "Name=VEXO\n"
         "Exec=" +
         *exec +
         "\n"
         "Terminal=false\n"
         "X-GNOME-Autostart-enabled=true\n";
}

bool Autostart::enabled() const {
  auto text = files::read_file(file_, kMostEntryBytes);
  if (!text) return false;
  // Both keys are optional: if they are absent the values are empty and the entry counts as on.
  // Either one can switch it off while the file stays in place.
  return entryValue(*text, "Hidden") != "true" &&
         entryValue(*text, "X-GNOME-Autostart-enabled") != "false";
}

Result<void, std::string> Autostart::set(bool on) const {
  if (!on) {
    // Switching off twice is no error, since a file that is already gone is the wanted state.
    if (::unlink(file_.c_str()) != 0 && errno != ENOENT) {
      return Err("cannot remove " + file_.string() + ": " + error_text(errno));
    }
    return {};
  }
  // Built before the disk is touched, so a path that cannot be written as an entry leaves an
  // existing file as it was.
  auto text = contents();
  if (!text) return Err(text.error());
  if (auto made = makeFolders(file_.parent_path()); !made) return made;
  return files::replace_file(file_, *text, 0644);
}

}  // namespace vexo::shell
