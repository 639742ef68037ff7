// The driver's getters and setters, the server list and the site exceptions.
#include "daemon/wireguard/wg_quick_driver.h"

#include <unistd.h>

#include "daemon/threads.h"

namespace vexo::wireguard {

Outcome WgQuickDriver::set_always_require(bool on) {
  if (!firewall_) return Err(std::string("this device has no kill switch"));
  always_require_ = on;
  return {};
}

Outcome WgQuickDriver::set_allow_lan(bool allow) {
  // Under the kill-switch lock from the store to the application, so that an application by a
  // connect in progress either comes after this one or already sees the new value.
  NamedLock policy(policy_lock_);
  const bool old = allow_lan_.exchange(allow);
  if (!kill_switch_) return {};
  const std::optional<std::string> held = tunnel();
  auto first = block_locked(held);
  if (first) return {};
  if (held && block_locked(std::nullopt)) return {};
  allow_lan_ = old;
  return first;
}

Outcome WgQuickDriver::load_servers(const std::vector<std::filesystem::path>& files) {
  std::vector<Server> loaded;
  for (const std::filesystem::path& path : files) {
    auto server = ServerConf::load(path);
    if (!server) {
      daemon::log_line("server left out: " + server.error());
      continue;
    }
    loaded.push_back(std::move(server).value());
  }
  std::vector<std::string> ids;
  {
    NamedLock servers(servers_lock_);
    servers_.resize(fixed_);
    servers_.insert(servers_.end(), loaded.begin(), loaded.end());
    for (const Server& s : servers_) ids.push_back(s->id);
  }
  forget_run_copy_unless(ids);
  // The kill switch of an idle, closed driver follows the new target's endpoint at once.
  NamedLock policy(policy_lock_);
  if (!kill_switch_) return {};
  {
    NamedLock active(active_lock_);
    if (active_) return {};
  }
  return block_locked(std::nullopt);
}

void WgQuickDriver::forget_run_copy_unless(const std::vector<std::string>& ids) {
  // The run copy holds a private key: when its server has left the list (at sign-out every
  // account server does) and no tunnel runs from it, it goes at once.
  NamedLock active(active_lock_);
  NamedLock copy(run_copy_lock_);
  if (!run_copy_ || (active_ && parts_.run_dir / (active_->id + ".conf") == *run_copy_)) return;
  for (const std::string& id : ids) {
    if (parts_.run_dir / (id + ".conf") == *run_copy_) return;
  }
  (void)::unlink(run_copy_->c_str());
  run_copy_.reset();
}

std::optional<std::string> WgQuickDriver::endpoint() const {
  if (Server s = current()) return s->endpoint.text();
  return std::nullopt;
}

std::optional<std::string> WgQuickDriver::country() const {
  if (Server s = current()) return s->country;
  return std::nullopt;
}

std::vector<ipc::Location> WgQuickDriver::locations() const {
  std::vector<ipc::Location> out;
  NamedLock servers(servers_lock_);
  for (const Server& s : servers_) out.push_back({s->id, s->country, s->city, s->country_code});
  return out;
}

std::optional<std::string> WgQuickDriver::location() const {
  if (Server s = target()) return s->id;
  return std::nullopt;
}

Outcome WgQuickDriver::select_location(const std::string& id) {
  bool known = false;
  {
    NamedLock servers(servers_lock_);
    for (const Server& s : servers_) known = known || s->id == id;
  }
  if (!known) return Err("no location " + id);
  NamedLock selected(selected_lock_);
  selected_ = id;
  return {};
}

bool WgQuickDriver::block_ads_available() const {
  Server s = target();
  return s && s->blocking_dns;
}

Outcome WgQuickDriver::set_block_ads(bool block) {
  if (block && !block_ads_available()) {
    return Err(std::string("this server has no blocking resolver"));
  }
  block_ads_ = block;
  return {};
}

bool WgQuickDriver::warn_threats_available() const {
  Server s = target();
  return s && s->plain_dns;
}

Outcome WgQuickDriver::set_warn_threats(bool warn) {
  if (!warn_threats_available()) return Err(std::string("this server has no unfiltered resolver"));
  warn_threats_ = warn;
  return {};
}

std::optional<std::string> WgQuickDriver::filtering_resolver() const {
  Server s;
  {
    // Only a running tunnel's: without one the system does not ask it.
    NamedLock active(active_lock_);
    s = active_;
  }
  if (!s) return std::nullopt;
  const auto resolver = resolver_for(*s, block_ads_, warn_threats_);
  if (!resolver) return std::nullopt;
  return resolver->text();
}

std::optional<std::string> WgQuickDriver::plain_resolver() const {
  Server s = current();
  if (!s || !s->plain_dns) return std::nullopt;
  return s->plain_dns->text();
}

Outcome WgQuickDriver::allow_site(const std::string& site) {
  const auto resolver = plain_resolver();
  if (!resolver) return Err(std::string("this server has no unfiltered resolver"));
  // The stop's clear_allowed must stay the last word on the exceptions.
  if (stop_.raised()) return Err(std::string("the VEXO service is stopping"));
  return dns_->allow_site(site, *resolver);
}

}  // namespace vexo::wireguard
