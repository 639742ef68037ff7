// scutil: the daemon's dynamic-store DNS entry as /etc/resolv.conf. Accepted: no arguments, with
// one of these scripts on standard input (lines end in LF):
//   d.init / d.add ServerAddresses * <address>... / d.add SupplementalMatchDomains * "" /
//     d.add InterfaceName <interface> / set <our key>/DNS          point the system at a resolver
//   remove <our key>/DNS / remove <our key>/IPv4                   put the original back
//   remove, or d.init / get / d.remove or d.add ServerAddresses / set, on another service's
//     State:/Network/Service/<id>/DNS key                          nothing to do on Linux
#include "platform/macos-tools/scutil.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <iostream>
#include <iterator>
#include <optional>

#include "app/core/base/files.h"
#include "app/core/base/ip.h"
#include "app/core/base/text.h"
#include "platform/macos-tools/tool.h"
#include "vexo/build_settings.h"

namespace vexo::macos_tools {
namespace scutil {
namespace {

constexpr std::string_view kForms =
    "  scutil    with a script on standard input that sets or removes the daemon's DNS entry\n";

// Returns the parsed address written out again, not the input, so what reaches resolv.conf is the
// address reader's own form.
std::optional<std::string> canonical_address(std::string_view text) {
  const auto address = ip::Address::parse(text);
  if (!address) return std::nullopt;
  return address->text();
}

/// A DNS key of another network service: "State:/Network/Service/<id>/DNS", <id> without blanks.
bool other_service_key(std::string_view key) {
  constexpr std::string_view kPrefix = "State:/Network/Service/", kSuffix = "/DNS";
  // Needs at least one character between prefix and suffix, and keeps the two from overlapping in
  // a short key. The prefix has 23 characters and the suffix 4, so 27 is still refused.
  if (key.size() <= kPrefix.size() + kSuffix.size()) return false;
  if (key.substr(0, kPrefix.size()) != kPrefix) return false;
  if (key.substr(key.size() - kSuffix.size()) != kSuffix) return false;
  const std::string_view id =
      key.substr(kPrefix.size(), key.size() - kPrefix.size() - kSuffix.size());
  if (id.find_first_of(" \t/") != std::string_view::npos) return false;
  // Our own key can have the same shape, so it is excluded here; otherwise a change to it could
  // pass as one with nothing to do.
  return key.substr(0, key.size() - kSuffix.size()) != kServiceKey;
}

// Sets the error text alone; kind keeps the default of a new Plan.
Plan refused(std::string why) {
  Plan p;
  p.error = "scutil: " + why;
  return p;
}

// Reads errno, so it must run before another call can change it. That is why callers build this
// text before closing the descriptor.
std::string system_error(const std::string& what, const std::filesystem::path& path) {
  return "scutil: cannot " + what + " " + path.string() + ": " + std::strerror(errno);
}

/// The whole content of the regular file at `path`, or an error text; `missing` is set when
/// there is no file.
std::string read_file(const std::filesystem::path& path, std::string& text, bool& missing,
                      bool follow) {
  // An empty return covers two outcomes, content read and no such file, so callers must look at
  // `missing` as well.
  missing = false;
  // With `follow` off, a symbolic link as the last path component makes the open fail. resolv.conf
  // is often such a link and is read with it on; the backup is read with it off.
  const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | (follow ? 0 : O_NOFOLLOW));
  if (fd < 0) {
    if (errno == ENOENT) {
      missing = true;
      return "";
    }
    return system_error("read", path);
  }
  struct stat st {};
  if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
    ::close(fd);
    return "scutil: " + path.string() + " is not a regular file";
  }
  text.clear();
  char buffer[4096];
  while (true) {
    const ssize_t n = ::read(fd, buffer, sizeof buffer);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) {
      const std::string e = system_error("read", path);
      ::close(fd);
      return e;
    }
    if (n == 0) break;
    text.append(buffer, static_cast<size_t>(n));
  }
  ::close(fd);
  return "";
}

/// Replaces the content of the existing regular file `path` without replacing the file.
std::string rewrite_in_place(const std::filesystem::path& path, std::string_view text) {
  // Neither O_CREAT nor O_TRUNC: a missing file is an error, and the old text is not emptied at
  // open. Writing through the existing file keeps a symbolic link or bind mount at this path
  // intact.
  const int fd = ::open(path.c_str(), O_WRONLY | O_CLOEXEC);
  if (fd < 0) return system_error("write", path);
  struct stat st {};
  if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
    ::close(fd);
    return "scutil: " + path.string() + " is not a regular file";
  }
  size_t done = 0;
  while (done < text.size()) {
    const ssize_t n =
        ::pwrite(fd, text.data() + done, text.size() - done, static_cast<off_t>(done));
    if (n < 0 && errno == EINTR) continue;
    // A write of zero bytes also counts as a failure, since retrying it could loop forever.
    if (n <= 0) {
      const std::string e = system_error("write", path);
      ::close(fd);
      return e;
    }
    done += static_cast<size_t>(n);
  }
  // Cuts off what is left of a longer old text: with 120 bytes before and 60 now, bytes 60 to 119
  // go here. It follows the writes, so the file is never empty in between unless the new text is.
  if (::ftruncate(fd, static_cast<off_t>(text.size())) != 0 || ::fsync(fd) != 0) {
    const std::string e = system_error("write", path);
    ::close(fd);
    return e;
  }
  ::close(fd);
  return "";
}

/// Writes `text` to `path` whole or not at all, creating its folder (private) if needed.
std::string replace_file(const std::filesystem::path& path, std::string_view text) {
  // Creates one folder level, not a whole path. EEXIST is accepted because the folder may appear
  // between the check and the mkdir.
  if (!std::filesystem::exists(path.parent_path()) &&
      ::mkdir(path.parent_path().c_str(), 0700) != 0 && errno != EEXIST) {
    return system_error("create", path.parent_path());
  }
  auto saved = files::replace_file(path, text, 0600);
  if (!saved) return "scutil: " + saved.error();
  return "";
}

}  // namespace

Plan plan(std::string_view script) {
  std::vector<std::string_view> lines = text::lines(script);
  while (!lines.empty() && lines.back().empty()) lines.pop_back();
  const std::string our_dns = std::string(kServiceKey) + "/DNS";
  const std::string our_ipv4 = std::string(kServiceKey) + "/IPv4";

  if (lines.size() == 2 && lines[0] == "remove " + our_dns && lines[1] == "remove " + our_ipv4) {
    Plan p;
    p.kind = Plan::Kind::RemoveOurs;
    return p;
  }
  if (lines.size() == 5 && lines[0] == "d.init" &&
      lines[1].substr(0, 24) == "d.add ServerAddresses * " &&
      lines[2] == "d.add SupplementalMatchDomains * \"\"" &&
      lines[3].substr(0, 20) == "d.add InterfaceName " && lines[4] == "set " + our_dns) {
    Plan p;
    p.kind = Plan::Kind::SetOurDns;
    for (std::string_view w : text::words(lines[1].substr(24))) {
      auto a = canonical_address(w);
      if (!a) return refused("not an IP address: " + std::string(w));
      p.servers.push_back(*a);
    }
    if (p.servers.empty()) return refused("no server addresses");
    p.interface = std::string(lines[3].substr(20));
    if (!text::interface_name(p.interface)) return refused("not an interface name: " + p.interface);
    return p;
  }
  // Another service's entry: the repair of an old per-service backup.
  if (lines.size() == 1 && lines[0].substr(0, 7) == "remove " &&
      other_service_key(lines[0].substr(7))) {
    Plan p;
    p.kind = Plan::Kind::OtherService;
    return p;
  }
  if (lines.size() == 4 && lines[0] == "d.init" && lines[1].substr(0, 4) == "get " &&
      other_service_key(lines[1].substr(4)) &&
      lines[3] == "set " + std::string(lines[1].substr(4))) {
    const std::string_view change = lines[2];
    bool known = change == "d.remove ServerAddresses";
    if (change.substr(0, 24) == "d.add ServerAddresses * ") {
      known = true;
      for (std::string_view w : text::words(change.substr(24))) {
        if (!canonical_address(w)) return refused("not an IP address: " + std::string(w));
      }
    }
    if (known) {
      Plan p;
      p.kind = Plan::Kind::OtherService;
      return p;
    }
  }
  return refused("script not supported here" +
                 (lines.empty() ? std::string(" (empty)") : ": " + std::string(lines[0])));
}

std::string resolv_conf(const std::vector<std::string>& servers) {
  std::string out = std::string(kMarker) + "\n";
  for (const std::string& s : servers) out += "nameserver " + s + "\n";
  return out;
}

// The marker must be a complete first line; the LF in the comparison rules out a longer line that
// merely begins with it.
bool ours(std::string_view text) {
  return text.substr(0, kMarker.size() + 1) == std::string(kMarker) + "\n";
}

std::string set_dns(const std::filesystem::path& resolv, const std::filesystem::path& backup,
                    const std::vector<std::string>& servers) {
  std::string current;
  bool missing = false;
  if (std::string e = read_file(resolv, current, missing, true); !e.empty()) return e;
  if (missing) return "scutil: " + resolv.string() + " does not exist";
  // The backup is written before resolv.conf is touched, and a failure here stops the change. When
  // the file is already ours the backup is left alone; a second set would otherwise save our own
  // text over the original.
  if (!ours(current)) {
    // The text the system has now is what comes back on removal.
    if (std::string e = replace_file(backup, current); !e.empty()) return e;
  }
  return rewrite_in_place(resolv, resolv_conf(servers));
}

std::string remove_dns(const std::filesystem::path& resolv, const std::filesystem::path& backup) {
  std::string current, original;
  bool missing = false, no_backup = false;
  if (std::string e = read_file(resolv, current, missing, true); !e.empty()) return e;
  // The file is gone or something else has rewritten it, so putting the old text back would undo
  // that change. The backup is out of date and is dropped, and the removal counts as done.
  if (missing || !ours(current)) {
    ::unlink(backup.c_str());
    return "";
  }
  if (std::string e = read_file(backup, original, no_backup, false); !e.empty()) return e;
  if (no_backup) return "scutil: the original of " + resolv.string() + " was not kept";
  // The backup is deleted after the rewrite succeeds, so a failed restore can be tried again.
  if (std::string e = rewrite_in_place(resolv, original); !e.empty()) return e;
  ::unlink(backup.c_str());
  return "";
}

}  // namespace scutil

// Takes its script from standard input, read to the end before anything is planned. Exit status: 0
// when done or when the entry belongs to another service, 1 when a file operation failed,
// kUsageStatus for a refused script.
int scutil_tool(const Args& args) {
  if (!args.empty()) return refuse("scutil", args, scutil::kForms);
  const std::string script(std::istreambuf_iterator<char>(std::cin), {});
  const scutil::Plan p = scutil::plan(script);
  const std::filesystem::path resolv = "/etc/resolv.conf";
  const std::filesystem::path backup =
      std::filesystem::path(build::kStateDir) / "resolv.conf.original";
  std::string error;
  switch (p.kind) {
    case scutil::Plan::Kind::SetOurDns:
      error = scutil::set_dns(resolv, backup, p.servers);
      break;
    case scutil::Plan::Kind::RemoveOurs:
      error = scutil::remove_dns(resolv, backup);
      break;
    case scutil::Plan::Kind::OtherService:
      return 0;
    case scutil::Plan::Kind::Refused:
      std::fprintf(stderr, "%s\n", p.error.c_str());
      return kUsageStatus;
  }
  if (error.empty()) return 0;
  std::fprintf(stderr, "%s\n", error.c_str());
  return 1;
}

}  // namespace vexo::macos_tools
