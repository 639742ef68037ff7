// The service's use of the account store: binding it, the account threads, the paid-time check
// of a connect, the account fields of a status and the account commands.
#include "app/core/api/api.h"
#include "daemon/account/account.h"
#include "daemon/service/service.h"
#include "daemon/service/service_internal.h"
#include "daemon/service/service_links.h"
#include "daemon/threads.h"

namespace vexo::service {
namespace {

using Kind = TunnelState::Kind;
using R = ipc::Request;

ipc::Response error(std::string message) {
  return ipc::Response::error(std::move(message));
}

}  // namespace

std::shared_ptr<account::Account> links::open_account(const std::filesystem::path& state_dir) {
  return account::Account::open(state_dir, api::Client::standard());
}

Service Service::with_account(std::shared_ptr<account::Account> store) const {
  // A null store or a second one changes nothing and starts no threads, so there is at most one
  // pair of account threads. The store is set first because reload_servers and the threads find it
  // through account().
  if (!store || !s_->account.set(std::move(store))) return *this;
  reload_servers();
  start_account_threads();
  return *this;
}

void Service::start_account_threads() const {
  Service self = *this;
  // The thread keeps its own handle and loops without end. By default it refreshes after 5 s and
  // then hourly.
  daemon::spawn("account refresh", [self] {
    Clock& clock = *self.s_->clock;
    clock.sleep_for(self.s_->timing.first_refresh);
    for (;;) {
      self.refresh_account();
      clock.sleep_for(self.s_->timing.refresh_every);
    }
  });
  daemon::spawn("server list", [self] {
    Clock& clock = *self.s_->clock;
    for (;;) {
      clock.sleep_for(self.s_->timing.servers_check_every);
      auto store = self.account();
      // The check comes every 5 minutes by default and leads to a full refresh only when the
      // servers have changed.
      if (store && store->servers_changed()) self.refresh_account();
    }
  });
}

void Service::reload_servers() const {
  if (auto store = account()) (void)s_->driver->load_servers(store->configs());
}

void Service::refresh_account() const {
  auto store = account();
  if (!store || !store->session()) return;
  auto refreshed = store->refresh();
  if (refreshed) {
    reload_servers();
    return;
  }
  daemon::log_line("account not refreshed: " + refreshed.error());
  // A failed refresh that leaves the session in place keeps the tunnel as it is. The answer to the
  // disconnect is ignored because there may be nothing to disconnect.
  if (!store->session()) {
    // The refresh ended the session (this device left the account): no tunnel without it.
    (void)handle(ipc::Request{R::Disconnect{}});
    (void)s_->driver->load_servers({});
  }
}

// Called by connect before it takes the state lock, because a refresh may be needed here. No store
// or no session means no refusal.
std::optional<std::string> Service::paid_time_refusal() const {
  auto store = account();
  if (!store) return std::nullopt;
  auto session = store->session();
  // Time that ends exactly now has run out: paid until 1000 passes at 999 but not at 1000.
  if (!session || session->paid_until > s_->clock->now().value_or(0)) return std::nullopt;
  // The stored time may be stale: ask the service once before refusing.
  if (store->refresh()) reload_servers();
  // Read again because the refresh may have brought a later end or closed the session.
  session = store->session();
  if (!session || session->paid_until > s_->clock->now().value_or(0)) return std::nullopt;
  return "your VEXO time has run out. Add time to connect";
}

// Status calls this under the state lock, so nothing here may take that lock, as state() or
// status() would. Without a session the account field is left alone, while coming is still filled.
void Service::account_status(ipc::Status& status) const {
  auto store = account();
  if (!store) return;
  if (auto session = store->session()) {
    status.account = ipc::AccountSummary{session->number, session->paid_until};
  }
  status.coming = store->coming();
}

ipc::Response Service::handle_account(const ipc::Request& request) const {
  auto store = account();
  if (!store) return error("accounts are not available in this build");
  account::Account& acc = *store;
  // Used by SignOut and by the removal of this computer's own device. The disconnect is asked for
  // before the session goes; its tear-down normally runs on a thread of its own.
  auto sign_out = [&] {
    if (!state().is(Kind::Disconnected)) (void)handle(ipc::Request{R::Disconnect{}});
    acc.sign_out();
    reload_servers();
    return ipc::Response{status()};
  };
  return std::visit(
      [&](const auto& cmd) -> ipc::Response {
        using T = std::decay_t<decltype(cmd)>;
        if constexpr (std::is_same_v<T, R::SignIn>) {
          // A refused sign-in returns before reload_servers, so the driver keeps the servers it
          // had. Creating, removing a device and deleting follow the same order.
          if (auto r = acc.sign_in(cmd.number); !r) return error(r.error());
          reload_servers();
          return ipc::Response{status()};
        } else if constexpr (std::is_same_v<T, R::CreateAccount>) {
          if (auto r = acc.create(); !r) return error(r.error());
          reload_servers();
          return ipc::Response{status()};
        } else if constexpr (std::is_same_v<T, R::SignOut>) {
          return sign_out();
        } else if constexpr (std::is_same_v<T, R::AccountInfo>) {
          auto view = acc.info();
          if (!view) return error(view.error());
          return ipc::Response{std::move(view).value()};
        } else if constexpr (std::is_same_v<T, R::RemoveDevice>) {
          // Removing this computer's own device is a sign-out.
          if (auto view = acc.info()) {
            // When the account view cannot be read, this test is skipped and the key goes straight
            // to remove_device.
            for (const auto& device : view->devices) {
              if (device.this_device && device.public_key == cmd.public_key) return sign_out();
            }
          }
          if (auto r = acc.remove_device(cmd.public_key); !r) return error(r.error());
          reload_servers();
          return ipc::Response{status()};
        } else if constexpr (std::is_same_v<T, R::DeleteAccount>) {
          // The tunnel is asked down before the account goes, and a refused deletion does not
          // bring it back.
          if (!state().is(Kind::Disconnected)) (void)handle(ipc::Request{R::Disconnect{}});
          if (auto r = acc.remove(); !r) return error(r.error());
          reload_servers();
          return ipc::Response{status()};
        } else if constexpr (std::is_same_v<T, R::RotateNumber>) {
          auto rotated = acc.rotate_number();
          if (!rotated) return error(rotated.error());
          // Another sign-in took this device while the rotation ran: the new number belongs to
          // an account this device no longer holds, and this answer is the only place it shows.
          if (!rotated->stored) {
            return error("the new account number is " + rotated->number +
                         "; another sign-in came first, so this device did not keep it");
          }
          auto view = acc.info();
          if (!view) return error(view.error());
          return ipc::Response{std::move(view).value()};
        } else if constexpr (std::is_same_v<T, R::CreateInvoice>) {
          auto invoice = acc.create_invoice(cmd.plan);
          if (!invoice) return error(invoice.error());
          return ipc::Response{std::move(invoice).value()};
        } else if constexpr (std::is_same_v<T, R::InvoiceStatus>) {
          auto invoice = acc.invoice(cmd.id);
          if (!invoice) return error(invoice.error());
          // Polling an invoice leaves the driver's servers alone until it is paid.
          if (invoice->state == account::kPaidState) reload_servers();
          return ipc::Response{std::move(invoice).value()};
        } else {
          // std::visit compiles this lambda for every command type, so the remaining ones need a
          // branch too, although handle passes on account commands only.
          return error("not an account command");
        }
      },
      request.command);
}

}  // namespace vexo::service
