// The bridge operations over the opened library: each writes its argument into a buffer from
// the library, calls a dispatcher with the operation's id and reads the answer envelope. Until
// `bind` every call answers the not-initialised state error without touching the library.
#pragma once

#include "ui/bridge/native_lib_api.h"
#include "ui/bridge/native_lib_wire.h"

namespace vexo::ui::bridge {

class NativeLibApiImpl final : public NativeLibApi {
 public:
  /// Binds the library's exports; they must outlive this object.
  void bind(const NativeExports* exports);
  bool bound() const { return exports_ != nullptr; }

  void checkUpdate(ReplyDone<OpId::check_update> done) override;
  Reply<OpId::core_version> coreVersion() override;
  Reply<OpId::countries> countries() override;
  void daemonAccountInfo(ReplyDone<OpId::daemon_account_info> done) override;
  void daemonAllowSite(const std::string& site, ReplyDone<OpId::daemon_allow_site> done) override;
  void daemonConnect(const std::string& protocol, ReplyDone<OpId::daemon_connect> done) override;
  void daemonCreateAccount(ReplyDone<OpId::daemon_create_account> done) override;
  void daemonCreateInvoice(const std::string& plan,
                           ReplyDone<OpId::daemon_create_invoice> done) override;
  void daemonDeleteAccount(ReplyDone<OpId::daemon_delete_account> done) override;
  void daemonDisconnect(ReplyDone<OpId::daemon_disconnect> done) override;
  void daemonInstallUpdate(ReplyDone<OpId::daemon_install_update> done) override;
  void daemonInvoiceStatus(const std::string& id,
                           ReplyDone<OpId::daemon_invoice_status> done) override;
  void daemonRemoveDevice(const std::string& id,
                          ReplyDone<OpId::daemon_remove_device> done) override;
  void daemonRotateNumber(ReplyDone<OpId::daemon_rotate_number> done) override;
  void daemonSelectLocation(const std::string& id,
                            ReplyDone<OpId::daemon_select_location> done) override;
  void daemonSetAllowLan(bool on, ReplyDone<OpId::daemon_set_allow_lan> done) override;
  void daemonSetAlwaysRequire(bool on, ReplyDone<OpId::daemon_set_always_require> done) override;
  void daemonSetAutoConnect(bool on, ReplyDone<OpId::daemon_set_auto_connect> done) override;
  void daemonSetBlockAds(bool on, ReplyDone<OpId::daemon_set_block_ads> done) override;
  void daemonSetBrowserWarnings(bool on,
                                ReplyDone<OpId::daemon_set_browser_warnings> done) override;
  void daemonSetDisconnectAfter(std::optional<uint32_t> minutes,
                                ReplyDone<OpId::daemon_set_disconnect_after> done) override;
  void daemonSetWarnThreats(bool on, ReplyDone<OpId::daemon_set_warn_threats> done) override;
  void daemonSignIn(const std::string& number, ReplyDone<OpId::daemon_sign_in> done) override;
  void daemonSignOut(ReplyDone<OpId::daemon_sign_out> done) override;
  void daemonStatus(ReplyDone<OpId::daemon_status> done) override;
  Reply<OpId::format_account_number> formatAccountNumber(const std::string& text) override;
  void initApp(ReplyDone<OpId::init_app> done) override;
  Reply<OpId::never_asked> neverAsked() override;
  void plans(ReplyDone<OpId::plans> done) override;
  Reply<OpId::protocols> protocols() override;
  Reply<OpId::stored_data> storedData() override;
  void whoami(ReplyDone<OpId::whoami> done) override;

 private:
  template <OpId Id>
  void async(const typename Operation<Id>::Argument& argument, ReplyDone<Id> done);
  template <OpId Id>
  Reply<Id> sync(const typename Operation<Id>::Argument& argument);

  const NativeExports* exports_ = nullptr;
};

/// The state error of a call before NativeLib::init.
BridgeError notInitialised();

/// Turns an answer envelope of operation `Id` into its reply (exposed for tests).
template <OpId Id>
Reply<Id> replyOf(const uint8_t* data, int64_t len);

}  // namespace vexo::ui::bridge
