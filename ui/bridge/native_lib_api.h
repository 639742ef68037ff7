// The bridge operations as the UI calls them, one method per operation of the table: the seam
// that clients are written against. Asynchronous operations answer through `done` on the UI
// thread; synchronous ones answer at once. Call only on the UI thread.
#pragma once

#include <optional>
#include <string>

#include "ui/bridge/bridge_error.h"

namespace vexo::ui::bridge {

// An abstract seam, so a client can be given NativeLibApiImpl or a test double. The signature
// tells the two modes apart: a returned Reply is the answer itself and holds up the UI thread
// while it is made, a ReplyDone parameter is called later, on failure as on success. Even an
// operation that cannot be sent reports that through its `done`.
class NativeLibApi {
 public:
  // Lets an implementation be destroyed through a pointer to this interface.
  virtual ~NativeLibApi() = default;

  virtual void checkUpdate(ReplyDone<OpId::check_update> done) = 0;
  // Ready on return, yet it can still hold an error, such as the not-initialised one, so test it
  // before reading the value.
  virtual Reply<OpId::core_version> coreVersion() = 0;
  virtual Reply<OpId::countries> countries() = 0;
  virtual void daemonAccountInfo(ReplyDone<OpId::daemon_account_info> done) = 0;
  // NativeLibApiImpl encodes string arguments before it returns, so `site` need only live for the
  // call.
  virtual void daemonAllowSite(const std::string& site,
                               ReplyDone<OpId::daemon_allow_site> done) = 0;
  virtual void daemonConnect(const std::string& protocol, ReplyDone<OpId::daemon_connect> done) = 0;
  virtual void daemonCreateAccount(ReplyDone<OpId::daemon_create_account> done) = 0;
  // Takes a plan only, whereas DaemonAccountClient::createInvoice also has days and a lifetime
  // flag; those have no place in this operation.
  virtual void daemonCreateInvoice(const std::string& plan,
                                   ReplyDone<OpId::daemon_create_invoice> done) = 0;
  virtual void daemonDeleteAccount(ReplyDone<OpId::daemon_delete_account> done) = 0;
  virtual void daemonDisconnect(ReplyDone<OpId::daemon_disconnect> done) = 0;
  virtual void daemonInstallUpdate(ReplyDone<OpId::daemon_install_update> done) = 0;
  virtual void daemonInvoiceStatus(const std::string& id,
                                   ReplyDone<OpId::daemon_invoice_status> done) = 0;
  virtual void daemonRemoveDevice(const std::string& id,
                                  ReplyDone<OpId::daemon_remove_device> done) = 0;
  virtual void daemonRotateNumber(ReplyDone<OpId::daemon_rotate_number> done) = 0;
  virtual void daemonSelectLocation(const std::string& id,
                                    ReplyDone<OpId::daemon_select_location> done) = 0;
  virtual void daemonSetAllowLan(bool on, ReplyDone<OpId::daemon_set_allow_lan> done) = 0;
  virtual void daemonSetAlwaysRequire(bool on, ReplyDone<OpId::daemon_set_always_require> done) = 0;
  virtual void daemonSetAutoConnect(bool on, ReplyDone<OpId::daemon_set_auto_connect> done) = 0;
  virtual void daemonSetBlockAds(bool on, ReplyDone<OpId::daemon_set_block_ads> done) = 0;
  virtual void daemonSetBrowserWarnings(bool on,
                                        ReplyDone<OpId::daemon_set_browser_warnings> done) = 0;
  // Counts minutes, while NativeDaemonClient::setDisconnectAfter takes seconds, so a client has to
  // convert: 1800 seconds are 30 minutes here. An empty optional is passed on as such and is not
  // the same as 0.
  virtual void daemonSetDisconnectAfter(std::optional<uint32_t> minutes,
                                        ReplyDone<OpId::daemon_set_disconnect_after> done) = 0;
  virtual void daemonSetWarnThreats(bool on, ReplyDone<OpId::daemon_set_warn_threats> done) = 0;
  virtual void daemonSignIn(const std::string& number, ReplyDone<OpId::daemon_sign_in> done) = 0;
  virtual void daemonSignOut(ReplyDone<OpId::daemon_sign_out> done) = 0;
  virtual void daemonStatus(ReplyDone<OpId::daemon_status> done) = 0;
  virtual Reply<OpId::format_account_number> formatAccountNumber(const std::string& text) = 0;
  /// Only NativeLib::init calls it.
  virtual void initApp(ReplyDone<OpId::init_app> done) = 0;
  virtual Reply<OpId::never_asked> neverAsked() = 0;
  virtual void plans(ReplyDone<OpId::plans> done) = 0;
  virtual Reply<OpId::protocols> protocols() = 0;
  virtual Reply<OpId::stored_data> storedData() = 0;
  virtual void whoami(ReplyDone<OpId::whoami> done) = 0;
};

}  // namespace vexo::ui::bridge
