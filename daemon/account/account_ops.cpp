// Signing in and out, account creation and deletion, the account view and device removal.
#include "app/core/account.h"
#include "app/core/base/ip.h"
#include "app/core/base/text.h"
#include "daemon/account/account.h"
#include "daemon/account/account_files.h"

namespace vexo::account {
namespace {

const std::string kNotSignedIn = "not signed in";

}  // namespace

// Holds the busy lock from the number check to the stored session, so other operations that take
// it cannot run in between. The old account's device is removed first, while its token can still
// be read from the stored session.
Result<Session, Account::Error> Account::sign_in(std::string_view number) {
  NamedLock busy(busy_);
  // Checked before anything else, so that a mistyped number never costs the signed-in account
  // this device's place.
  auto parsed = AccountNumber::parse(number);
  if (!parsed) return Err(parsed.error().text());
  leave_current();
  auto signed_in = client_.sign_in(number);
  if (!signed_in) return Err(signed_in.error().text());
  return finish(parsed->display(), std::move(signed_in->token), signed_in->paid_until);
}

Result<Session, Account::Error> Account::create() {
  NamedLock busy(busy_);
  leave_current();
  auto created = client_.create_account();
  if (!created) return Err(created.error().text());
  // The number is optional in the service's answer. Without it there is nothing to sign in with
  // later, so no device is registered and nothing is stored.
  if (!created->number) return Err(std::string("the account service sent no number"));
  return finish(std::move(*created->number), std::move(created->token), created->paid_until);
}

// Shared end of sign_in and create, which both call it with the busy lock held. It registers this
// device, writes the server files and saves the session last, so a failure in an earlier step
// returns before the new session is stored.
Result<Session, Account::Error> Account::finish(std::string number, std::string token,
                                                uint64_t paid_until) {
  auto keys = this->keys();
  if (!keys) return Err(keys.error());
  auto device = client_.add_device(token, keys->public_key, kDeviceName);
  if (!device) {
    const auto& error = device.error();
    // Both the status and the detail text must match, since any other 409 is no reason to throw
    // the device key away.
    const bool another_account = error.is_service() && error.status == 409 &&
                                 error.detail.find(kAnotherAccount) != std::string::npos;
    if (!another_account) return Err(error.text());
    // The key is registered with some other account: make a new one and register that.
    keys = replace_keys();
    if (!keys) return Err(keys.error());
    // One retry with the new key; a second refusal of any kind is returned to the caller.
    device = client_.add_device(token, keys->public_key, kDeviceName);
    if (!device) return Err(device.error().text());
  }
  if (!ip::is_dotted_quad(device->address)) {
    return Err(std::string("the account service sent a bad device address"));
  }
  if (auto written = write_servers(keys->private_key, device->address); !written) {
    return Err(written.error());
  }
  // The token is moved only here because both add_device calls above still need it.
  Session session{std::move(number), std::move(token), device->address, paid_until};
  if (auto saved = save(session); !saved) return Err(saved.error());
  return session;
}

// Best effort: signed out, without a key or with a refusing service it just returns, so a sign-in
// or sign-out goes on regardless. It leaves the stored session in place; sign_out clears that
// itself afterwards.
void Account::leave_current() {
  auto current = session();
  if (!current) return;
  auto keys = this->keys();
  if (!keys) return;
  [[maybe_unused]] auto ignored = client_.remove_device(current->token, keys->public_key);
}

void Account::sign_out() {
  NamedLock busy(busy_);
  leave_current();
  forget();
}

Result<void, Account::Error> Account::remove() {
  NamedLock busy(busy_);
  auto current = session();
  if (!current) return Err(kNotSignedIn);
  // The local session is forgotten only once the service has confirmed the deletion. After a
  // failure the user stays signed in and can try again.
  if (auto deleted = client_.delete_account(current->token); !deleted) {
    return Err(deleted.error().text());
  }
  forget();
  return Ok();
}

// Asks the service without the busy lock and takes it only for the local part. The session may
// therefore change while the request runs, which is why it is read again below.
Result<ipc::AccountView, Account::Error> Account::info() {
  auto used = session();
  if (!used) return Err(kNotSignedIn);
  auto details = client_.account(used->token);
  if (!details) return Err(details.error().text());
  // A placeholder that lets the result outlive the locked block; it is overwritten before it is
  // read.
  Result<DeviceKeys, Error> keys = Err(std::string());
  {
    // "busy" also guards device.key, which sign-in may replace while this runs.
    NamedLock busy(busy_);
    if (details->paid_until != used->paid_until) {
      // Only onto the sign-in the answer belongs to: the same token.
      auto current = session();
      if (current && current->token == used->token) {
        current->paid_until = details->paid_until;
        // A failed save does not fail the view, which takes the paid time from the service's
        // answer.
        [[maybe_unused]] auto ignored = save(*current);
      }
    }
    keys = this->keys();
  }
  if (!keys) return Err(keys.error());
  ipc::AccountView view;
  view.number = used->number;
  view.paid_until = details->paid_until;
  view.lifetime = details->lifetime;
  view.max_devices = details->max_devices;
  view.dedicated_ips = std::move(details->dedicated_ips);
  view.devices.reserve(details->devices.size());
  for (auto& device : details->devices) {
    // Compared before the next statement moves the public key out of the device.
    const bool mine = device.public_key == keys->public_key;
    view.devices.push_back(ipc::DeviceView{std::move(device.public_key), std::move(device.name),
                                           std::move(device.address), mine});
  }
  return view;
}

Result<void, Account::Error> Account::remove_device(std::string_view public_key) {
  NamedLock busy(busy_);
  auto current = session();
  if (!current) return Err(kNotSignedIn);
  if (auto removed = client_.remove_device(current->token, public_key); !removed) {
    return Err(removed.error().text());
  }
  return Ok();
}

}  // namespace vexo::account
