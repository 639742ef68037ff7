/*
 * Builds small scutil scripts as text and feeds them to the tool on its standard input. At start,
 * create turns each backup line into a restoring script, then borrows restore to remove a leftover
 * tunnel entry. After that, apply and restore work as a pair around the applied_ flag, and both
 * end by flushing the caches.
 */
#include "daemon/dns/system_dns.h"

#include <unistd.h>

#include "app/core/base/files.h"
#include "app/core/base/text.h"
#include "daemon/dns/dns.h"
#include "daemon/sys.h"

namespace vexo::dns {
namespace {

std::string joined(const std::vector<std::string>& items) {
  std::string out;
  for (const std::string& s : items) out += (out.empty() ? "" : " ") + s;
  return out;
}

}  // namespace

std::vector<std::pair<std::string, Before>> load_backup(std::string_view text) {
  std::vector<std::pair<std::string, Before>> out;
  for (const std::string_view line : text::lines(text)) {
    const size_t tab = line.find('\t');
    if (tab == std::string_view::npos) continue;
    // The name is copied because the result may outlive `text`: create passes a temporary string.
    const std::string service(line.substr(0, tab));
    std::string_view rest = line.substr(tab + 1);
    const size_t tab2 = rest.find('\t');
    // Without a second tab, tab2 is npos and the whole rest is the kind, so "svc2\tmissing" is
    // complete with two fields.
    const std::string_view kind = rest.substr(0, tab2);
    Before before;
    if (kind == "missing") {
      before.kind = Before::Kind::Missing;
    } else if (kind == "none") {
      before.kind = Before::Kind::None;
    } else if (kind == "servers") {
      if (tab2 == std::string_view::npos) continue;
      std::string_view list = rest.substr(tab2 + 1);
      // Fields after the addresses are dropped.
      list = list.substr(0, list.find('\t'));
      before.kind = Before::Kind::Servers;
      while (true) {
        const size_t space = list.find(' ');
        before.servers.emplace_back(list.substr(0, space));
        if (space == std::string_view::npos) break;
        list.remove_prefix(space + 1);
      }
    } else {
      continue;
    }
    out.emplace_back(service, std::move(before));
  }
  return out;
}

std::string restore_script(const std::string& service, const Before& before) {
  const std::string key = "State:/Network/Service/" + service + "/DNS";
  switch (before.kind) {
    case Before::Kind::Missing:
      return "remove " + key + "\n";
    case Before::Kind::None:
      // The get loads the present entry first, so that set writes its other values back and only
      // the server addresses go.
      return "d.init\nget " + key + "\nd.remove ServerAddresses\nset " + key + "\n";
    case Before::Kind::Servers:
      break;
  }
  return "d.init\nget " + key + "\nd.add ServerAddresses * " + joined(before.servers) + "\nset " +
         key + "\n";
}

std::string tunnel_entry(const std::vector<std::string>& servers, const std::string& interface) {
  // There is no get after d.init here, so nothing of an earlier entry is carried into the new one.
  return "d.init\nd.add ServerAddresses * " + joined(servers) +
         "\nd.add SupplementalMatchDomains * \"\"\nd.add InterfaceName " + interface + "\nset " +
         kServiceKey + "/DNS\n";
}

std::filesystem::path SystemDns::default_backup() {
  return sys::run_dir() / "dns-backup";
}

SystemDns SystemDns::create(const std::filesystem::path& backup) {
  // A backup names a handful of services; a link, or anything larger, is not ours to read.
  auto text = files::read_file(backup, 1 << 20);
  // A backup that cannot be read counts as empty text and repairs nothing. One failed script does
  // not stop the services after it.
  for (const auto& [service, before] : load_backup(text ? *text : std::string())) {
    (void)sys::run("scutil", {}, restore_script(service, before));
  }
  (void)::unlink(backup.c_str());
  // The handle starts as applied because restore would otherwise return at once; restore also
  // clears the flag.
  SystemDns left(true);
  left.restore();
  return left;
}

Result<void, std::string> SystemDns::apply(const std::vector<std::string>& servers,
                                           const std::string& interface) {
  // This returns before the flag is touched, so an entry applied earlier stays in place and stays
  // counted.
  if (servers.empty()) return Ok();
  auto set = sys::run("scutil", {}, tunnel_entry(servers, interface));
  applied_.store(true);
  flush_caches();
  if (!set) return Err(set.error());
  return Ok();
}

void SystemDns::restore() {
  // Reading and clearing the flag is one atomic step, so of two threads restoring at once only one
  // removes the entry.
  if (!applied_.exchange(false)) return;
  (void)sys::run("scutil", {},
                 std::string("remove ") + kServiceKey + "/DNS\nremove " + kServiceKey + "/IPv4\n");
  flush_caches();
}

void flush_caches() {
  (void)sys::run("dscacheutil", {"-flushcache"});
  (void)sys::run("killall", {"-HUP", "mDNSResponder"});
}

}  // namespace vexo::dns
