// The 32 bridge operations on top of the core: the daemon exchange, the account-service client,
// the exposure check and the account-number rules, each answering a view record or a failure
// text. Nothing is kept between calls: every daemon operation opens its own socket connection and
// every account-service operation makes its own client.
#pragma once

#include <string>
#include <string_view>
#include <type_traits>

#include "app/core/api/api.h"
#include "app/core/base/result.h"
#include "app/core/ipc/ipc.h"
#include "app/core/update/update.h"
#include "app/core/whoami/whoami.h"
#include "native/bridge_table.h"

namespace vexo::bridge::ops {

/// What operation `Id` answers: its value, or its value or failure text when it can fail.
template <OpId Id>
using Outcome =
    std::conditional_t<Operation<Id>::kFallible, Result<typename Operation<Id>::Value, std::string>,
                       typename Operation<Id>::Value>;

// One function per row of the table, named as the row and taking the row's argument (None for an
// operation without one): `ops::daemon_connect("wireguard")`, `ops::daemon_status({})`.
#define VEXO_BRIDGE_OP_DECLARE(id, name, mode, arg, value, error) \
  Outcome<OpId::name> name(const Operation<OpId::name>::Argument& argument);
VEXO_BRIDGE_OPERATIONS(VEXO_BRIDGE_OP_DECLARE)
#undef VEXO_BRIDGE_OP_DECLARE

inline constexpr const char kUnexpectedAnswer[] = "unexpected answer from the service";

// --- The parts the operations are made of, for tests
// -----------------------------------------------

/// A daemon exchange that expects a status answer.
Result<DaemonStatus, std::string> ask(const ipc::Request& request);
/// A daemon exchange that expects an account answer.
Result<AccountInfo, std::string> account_request(const ipc::Request& request);
/// A daemon exchange that expects an invoice answer.
Result<InvoiceView, std::string> ask_invoice(const ipc::Request& request);

DaemonStatus to_view(const ipc::Status& status);
AccountInfo to_view(const ipc::AccountView& account);
InvoiceView to_view(const api::Invoice& invoice);
PlansView to_view(const api::Plans& plans);
UpdateView to_view(const update::UpdateOffer& offer);
WhoAmIView to_view(const ::vexo::whoami::WhoAmI& who);

/// `plans`, `check_update` and `whoami` against a given service instead of the built-in one.
Result<PlansView, std::string> plans_from(const api::Client& client);
Result<Opt<UpdateView>, std::string> check_update_from(const api::Client& client);
Result<WhoAmIView, std::string> whoami_at(std::string_view url);

}  // namespace vexo::bridge::ops
