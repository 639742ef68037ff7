// The operations that renew a refused token: number rotation, invoices and the refresh.
#include "app/core/account.h"
#include "daemon/account/account.h"

namespace vexo::account {
namespace {

const std::string kNotSignedIn = "not signed in";

bool refused_token(const api::ApiError& error) {
  return error.is_service() && error.status == 401;
}

}  // namespace

template <class T>
Result<T, Account::Error> Account::with_token(
    Session& session, const std::function<Result<T, api::ApiError>(const std::string&)>& call) {
  auto first = call(session.token);
  if (first) return std::move(first).value();
  if (!refused_token(first.error())) return Err(first.error().text());
  // The token is no longer accepted: sign in again with the stored number, keep the new token
  // and try once more.
  auto renewed = client_.sign_in(session.number);
  if (!renewed) return Err(renewed.error().text());
  session.token = std::move(renewed->token);
  if (auto saved = save(session); !saved) return Err(saved.error());
  auto second = call(session.token);
  if (!second) return Err(second.error().text());
  return std::move(second).value();
}

Result<Account::Rotation, Account::Error> Account::rotate_number() {
  Session rotated_from;
  api::Rotated answer;
  {
    NamedLock busy(busy_);
    auto current = session();
    if (!current) return Err(kNotSignedIn);
    rotated_from = std::move(*current);
    auto rotated = with_token<api::Rotated>(
        rotated_from, [this](const std::string& token) { return client_.rotate_number(token); });
    if (!rotated) return Err(rotated.error());
    answer = std::move(rotated).value();
  }
  NamedLock busy(busy_);
  auto current = session();
  if (!current) return Err(kNotSignedIn);
  auto parsed = AccountNumber::parse(answer.number);
  if (!parsed) return Err(std::string("the account service sent a bad number"));
  Rotation rotation{parsed->display(), false};
  // Another sign-in may have come in between: the new number belongs only to the account it was
  // issued for, identified by the number and token the rotation used.
  if (current->number != rotated_from.number || current->token != rotated_from.token) {
    return rotation;
  }
  current->number = rotation.number;
  current->token = std::move(answer.token);
  if (auto saved = save(*current); !saved) return Err(saved.error());
  rotation.stored = true;
  return rotation;
}

Result<api::Invoice, Account::Error> Account::create_invoice(std::string_view plan) {
  NamedLock busy(busy_);
  auto current = session();
  if (!current) return Err(kNotSignedIn);
  return with_token<api::Invoice>(*current, [this, plan](const std::string& token) {
    return client_.create_invoice(token, plan, kPaymentMethod);
  });
}

Result<api::Invoice, Account::Error> Account::invoice(std::string_view id) {
  Result<api::Invoice, Error> result = Err(kNotSignedIn);
  {
    NamedLock busy(busy_);
    auto current = session();
    if (!current) return Err(kNotSignedIn);
    result = with_token<api::Invoice>(
        *current, [this, id](const std::string& token) { return client_.invoice(token, id); });
  }
  if (result && result->state == kPaidState) static_cast<void>(refresh());
  return result;
}

Result<void, Account::Error> Account::refresh() {
  NamedLock busy(busy_);
  auto current = session();
  if (!current) return Ok();
  Session working = std::move(*current);
  auto details = client_.account(working.token);
  if (!details && refused_token(details.error())) {
    // Renewed into the working copy only; it is stored with the refreshed values below.
    auto renewed = client_.sign_in(working.number);
    if (!renewed) return Err(renewed.error().text());
    working.token = std::move(renewed->token);
    details = client_.account(working.token);
  }
  if (!details) return Err(details.error().text());
  auto keys = this->keys();
  if (!keys) return Err(keys.error());
  bool listed = false;
  for (const auto& device : details->devices)
    listed = listed || device.public_key == keys->public_key;
  if (!listed) {
    forget();
    return Err(std::string("this device was removed from the account"));
  }
  if (auto written = write_servers(keys->private_key, working.address); !written) {
    return Err(written.error());
  }
  working.paid_until = details->paid_until;
  return save(working);
}

}  // namespace vexo::account
