/*
 * Implements the driver's resolver and tunnel device on top of the daemon's DNS and utun code, and
 * bundles them with the system clock into a DriverParts. The device is made at once, but the
 * resolver is passed as a function, so the cleanup after an earlier run happens when that function
 * is called with the addresses to clean up. Applying an entry also starts a watch that applies it
 * again; restoring ends the watch first and then puts the settings back.
 */
#include "daemon/wireguard/driver_parts.h"

#include <thread>

#include "daemon/dns/dns.h"
#include "daemon/dns/resolv_watch.h"
#include "daemon/dns/system_dns.h"
#include "daemon/firewall/firewall.h"
#include "daemon/sys.h"
#include "daemon/threads.h"
#include "daemon/utun/utun.h"
#include "daemon/wireguard/wg_quick_driver.h"
#include "platform/macos-tools/scutil.h"

namespace vexo::wireguard {
namespace {

/// The system resolver settings through SystemDns and the resolver folder. While an entry is
/// applied, it is applied again whenever another program rewrites the resolver file.
class SystemResolver final : public Resolver {
 public:
  SystemResolver() : dns_(dns::SystemDns::create()) {}

  Result<void, std::string> apply(const std::string& server,
                                  const std::string& interface) override {
    std::lock_guard hold(watch_mutex_);
    // The old watch ends before the settings change, so its callback cannot bring back the
    // previous server over the new one.
    watch_.reset();
    auto applied = dns_.apply({server}, interface);
    // Started even when the application above failed, so a later rewrite of the file tries again;
    // the caller still gets the first result. The callback holds its own copies of both strings
    // and does not take watch_mutex_.
    watch_ = std::make_unique<dns::ResolvConfWatch>(
        dns::kResolvConf, std::string(macos_tools::scutil::kMarker), [this, server, interface] {
          if (auto again = dns_.apply({server}, interface); !again) {
            daemon::log_line("system resolver: " + again.error());
          }
        });
    return applied;
  }
  void restore() override {
    {
      // The watch must be gone before the restore, which could otherwise be answered by applying
      // the entry again.
      std::lock_guard hold(watch_mutex_);
      watch_.reset();
    }
    dns_.restore();
  }
  Result<void, std::string> allow_site(const std::string& host,
                                       const std::string& resolver) override {
    return dns::allow_site(host, resolver);
  }
  void clear_allowed() override { dns::clear_allowed(); }

 private:
  dns::SystemDns dns_;
  std::mutex watch_mutex_;
  // Declared after dns_ and so destroyed before it: the watch's callback uses dns_.
  std::unique_ptr<dns::ResolvConfWatch> watch_;  // under watch_mutex_
};

/// The tunnel device of this process.
class Utun final : public TunnelDevice {
 public:
  Result<void, std::string> up(const std::string& name, const std::string& text) override {
    return utun::up(name, text, utun::kRunDir);
  }
  void down(const std::string& name) override { utun::down(name); }
  std::optional<std::string> latest_handshakes(const std::string& interface) override {
    return utun::latest_handshakes(interface);
  }
  std::string interface_of(const ServerConf& server) override { return server.real_iface(); }
  void send_probe(const std::string& interface, const ip::Address& to) override {
    send_tunnel_probe(interface, to);
  }
};

}  // namespace

// Fields not set here keep their defaults, such as probe port 53 and the 2000 ms time-out;
// step_done stays empty.
DriverParts real_parts() {
  DriverParts parts;
  parts.device = std::make_shared<Utun>();
  parts.resolver = system_resolver;
  parts.clock = system_clock();
  parts.run_dir = sys::run_dir();
  parts.api_endpoint = firewall::api_endpoint();
  return parts;
}

std::shared_ptr<Resolver> system_resolver(const std::vector<std::string>& ours) {
  // In this order: saved settings of an earlier run, its site exceptions, then its entry.
  dns::clean_saved_settings(ours);
  dns::clear_allowed();
  // The last of the three steps runs inside this constructor, through SystemDns::create().
  return std::make_shared<SystemResolver>();
}

}  // namespace vexo::wireguard
