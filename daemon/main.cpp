// vexo-daemon: the root background service. Start-up builds the driver, the service and its
// companions in a fixed order, installs the stop hook and the signal thread, binds the socket and
// then serves it on the main thread for the rest of the process's life.
//
// Exit statuses: 0 after --version, --help or a stop signal, 1 when another daemon runs or the
// socket cannot be set up, 2 for an option or driver failure.
#include <sys/socket.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <memory>
#include <string>
#include <vector>

#include "app/core/ipc/ipc.h"
#include "daemon/firewall/pf.h"
#include "daemon/instance.h"
#include "daemon/options.h"
#include "daemon/service/service.h"
#include "daemon/service/service_links.h"
#include "daemon/signals.h"
#include "daemon/simulated_driver.h"
#include "daemon/sys.h"
#include "daemon/talk.h"
#include "daemon/threads.h"
#include "daemon/utun/utun.h"
#include "daemon/warning/warning.h"
#include "daemon/wireguard/wg_quick_driver.h"
#include "vexo/build_settings.h"

namespace vexo::daemon {
namespace {

/// Ends the start (status 1) when a daemon already answers on the socket: it keeps its socket,
/// and nothing of it is touched.
void refuse_a_live_daemon(const std::string& path) {
  if (daemon_answers_at(path)) fatal("another daemon is running on " + path, 1);
}

/// Writes one line to standard output at once (the version line and the banner are all it gets).
void say(const std::string& line) {
  std::fputs((line + "\n").c_str(), stdout);
  std::fflush(stdout);
}

/// The WireGuard driver with its kill switch, or the failure that ends the start with status 2.
/// Only reads the command line and the server files until the system is claimed.
std::shared_ptr<driver::TunnelDriver> wireguard_driver(const Options& options,
                                                       const std::string& path) {
  auto bypass = bypass_entries(options);
  if (!bypass) fatal(bypass.error());
  auto fixed = wireguard::WgQuickDriver::load_fixed(options.wg_configs);
  if (!fixed) fatal(fixed.error());
  // Before anything of a running daemon is touched: its device, kill switch, resolver file.
  if (auto claimed = claim_system(sys::run_dir(), path); !claimed) fatal(claimed.error(), 1);
  refuse_a_live_daemon(path);
  // A device that an earlier, killed daemon left running still holds its interface and routes.
  utun::sweep_leftovers();
  std::shared_ptr<firewall::Firewall> kill_switch;
  if (!options.no_kill_switch) kill_switch = std::make_shared<firewall::Pf>();
  auto made =
      wireguard::WgQuickDriver::create(std::move(fixed).value(), kill_switch, options.allow_lan,
                                       std::move(bypass).value(), wireguard::real_parts());
  if (!made) fatal(made.error());
  return std::move(made).value();
}

[[noreturn]] void run_daemon(const std::vector<std::string>& args) {
  const Options options = scan_options(args);
  if (options.version) {
    say(std::string("vexo-daemon ") + build::kVersion);
    std::exit(0);
  }
  if (options.help) {
    std::fputs(help_text().c_str(), stdout);
    std::exit(0);
  }
  if (options.unknown)
    fatal("unknown argument " + *options.unknown + " (--help lists the options)");
  // Before any thread starts, so that only the signal thread ever takes a stop signal.
  block_stop_signals();

  const std::string path = options.socket ? *options.socket : ipc::socket_path();
  std::shared_ptr<driver::TunnelDriver> driver;
  if (options.simulated) {
    // A simulated daemon changes nothing of the system, but its socket and stop are the same.
    refuse_a_live_daemon(path);
    driver = std::make_shared<driver::SimulatedDriver>();
  } else {
    driver = wireguard_driver(options, path);
  }
  service::Options service_options;
  // A daemon with its own state folder keeps the warning pages' authority there too, so that a
  // second instance never replaces the installed one's.
  if (options.state) service_options.warnings_dir = std::filesystem::path(*options.state) / "ca";
  service::Service service = service::Service::create(driver, service_options);
  const bool simulated = service.driver().simulated();

  if (!simulated) {
    const std::filesystem::path state =
        options.state ? std::filesystem::path(*options.state) : sys::state_dir();
    service.with_account(service::links::open_account(state));
  }
  if (options.settings) {
    service.saving_to(*options.settings);
  } else if (!simulated) {
    service.saving_to(sys::state_dir() / "settings");
  }
  if (!simulated) {
    warning::Config config;
    config.folder = service.warnings_dir();
    if (options.state) config.old_folder = std::filesystem::path(*options.state) / "warnings";
    warning::start(service, config);
    service::links::clean_up_and_restore([service](Protocol protocol) {
      (void)service.handle(ipc::Request{ipc::Request::Connect{protocol}});
    });
  }

  set_stop_hook([path, service] {
    service.shutdown();
    (void)sys::run("ifconfig", {"lo0", "-alias", warning::kAlias});
    (void)::unlink(path.c_str());
  });
  if (!start_signal_thread()) unblock_stop_signals();

  auto listening = listen_at(path, socket_owner(options, std::getenv("SUDO_UID")));
  if (!listening) fatal(listening.error(), 1);
  say(std::string("vexo-daemon ") + build::kVersion + " listening on " + path + " (" +
      (simulated ? "simulated tunnel driver" : "WireGuard driver") + ")");
  serve(service, listening.value());
}

}  // namespace
}  // namespace vexo::daemon

int main(int argc, char** argv) {
  vexo::daemon::run_daemon(std::vector<std::string>(argv, argv + argc));
}
