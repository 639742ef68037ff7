// The 22 daemon operations: one request on its own connection, one answer, one view.
#include <utility>

#include "native/operations.h"

namespace vexo::bridge::ops {
namespace {

using R = ipc::Request;

// One exchange that expects an answer of kind `Expected` and makes `View` of it.
template <class Expected, class Convert>
auto exchange(const ipc::Request& request, Convert convert)
    -> Result<decltype(convert(std::declval<const Expected&>())), std::string> {
  // Failures are told apart in order: no answer at all, the expected kind, a refusal by the
  // daemon, then an answer of some other kind. Each call makes one attempt, with no retry.
  auto answer = ipc::request(ipc::socket_path(), request);
  if (!answer) return Err(answer.error().text());
  // The pointer refers into `answer`, which ends with this function, so `convert` has to return a
  // view that owns its data.
  if (const Expected* expected = answer->get<Expected>()) return convert(*expected);
  // The daemon's own message goes to the caller unchanged, so it cannot be distinguished by type
  // from a connection failure: both are plain text.
  if (const auto* refused = answer->get<ipc::Response::Error>()) return Err(refused->message);
  // Reached when the exchange worked but the kind is wrong, such as an account answer to a request
  // that expects a status.
  return Err(std::string(kUnexpectedAnswer));
}

}  // namespace

// The lambda fixes which `to_view` overload is used, and its return type becomes the value type of
// the Result.
Result<DaemonStatus, std::string> ask(const ipc::Request& request) {
  return exchange<ipc::Status>(request, [](const ipc::Status& s) { return to_view(s); });
}

Result<AccountInfo, std::string> account_request(const ipc::Request& request) {
  return exchange<ipc::AccountView>(request, [](const ipc::AccountView& a) { return to_view(a); });
}

Result<InvoiceView, std::string> ask_invoice(const ipc::Request& request) {
  return exchange<api::Invoice>(request, [](const api::Invoice& i) { return to_view(i); });
}

// The outer braces build the ipc::Request from the one request kind inside them; the other
// operations here do the same.
Result<AccountInfo, std::string> daemon_account_info(const None&) {
  return account_request({R::AccountInfo{}});
}
Result<DaemonStatus, std::string> daemon_allow_site(const Text& domain) {
  return ask({R::AllowSite{domain}});
}
// The name is resolved before anything is sent, so an unknown one fails without opening a
// connection: "foo" answers "unknown protocol foo".
Result<DaemonStatus, std::string> daemon_connect(const Text& name) {
  const std::optional<Protocol> protocol = protocol_from_name(name);
  if (!protocol) return Err("unknown protocol " + name);
  return ask({R::Connect{*protocol}});
}
// The answer is a status, not an account record; daemon_account_info is the separate request for
// that.
Result<DaemonStatus, std::string> daemon_create_account(const None&) {
  return ask({R::CreateAccount{}});
}
Result<InvoiceView, std::string> daemon_create_invoice(const Text& plan) {
  return ask_invoice({R::CreateInvoice{plan}});
}
Result<DaemonStatus, std::string> daemon_delete_account(const None&) {
  return ask({R::DeleteAccount{}});
}
Result<DaemonStatus, std::string> daemon_disconnect(const None&) {
  return ask({R::Disconnect{}});
}
// Calls `exchange` directly because no other operation here expects an Updating answer. Only its
// version text is returned, as a copy.
Result<Text, std::string> daemon_install_update(const None&) {
  return exchange<ipc::Response::Updating>(
      {R::InstallUpdate{}}, [](const ipc::Response::Updating& u) { return u.version; });
}
Result<InvoiceView, std::string> daemon_invoice_status(const Text& id) {
  return ask_invoice({R::InvoiceStatus{id}});
}
Result<DaemonStatus, std::string> daemon_remove_device(const Text& public_key) {
  return ask({R::RemoveDevice{public_key}});
}
// Unlike signing in or creating an account, this expects the account record, so a status answer
// would be reported as unexpected.
Result<AccountInfo, std::string> daemon_rotate_number(const None&) {
  return account_request({R::RotateNumber{}});
}
Result<DaemonStatus, std::string> daemon_select_location(const Text& id) {
  return ask({R::SelectLocation{id}});
}
Result<DaemonStatus, std::string> daemon_set_allow_lan(const Bool& allow) {
  return ask({R::SetAllowLan{allow}});
}
Result<DaemonStatus, std::string> daemon_set_always_require(const Bool& on) {
  return ask({R::SetAlwaysRequire{on}});
}
Result<DaemonStatus, std::string> daemon_set_auto_connect(const Bool& on) {
  return ask({R::SetAutoConnect{on}});
}
Result<DaemonStatus, std::string> daemon_set_block_ads(const Bool& block) {
  return ask({R::SetBlockAds{block}});
}
Result<DaemonStatus, std::string> daemon_set_browser_warnings(const Bool& on) {
  return ask({R::SetBrowserWarnings{on}});
}
// The optional is passed on as it came, so absent minutes stay distinct from 0.
Result<DaemonStatus, std::string> daemon_set_disconnect_after(const Opt<U32>& minutes) {
  return ask({R::SetDisconnectAfter{minutes}});
}
Result<DaemonStatus, std::string> daemon_set_warn_threats(const Bool& warn) {
  return ask({R::SetWarnThreats{warn}});
}
Result<DaemonStatus, std::string> daemon_sign_in(const Text& number) {
  return ask({R::SignIn{number}});
}
Result<DaemonStatus, std::string> daemon_sign_out(const None&) {
  return ask({R::SignOut{}});
}
// A daemon that cannot be reached gives a failure text here, not a DaemonStatus whose state says
// so.
Result<DaemonStatus, std::string> daemon_status(const None&) {
  return ask({R::Status{}});
}

}  // namespace vexo::bridge::ops
