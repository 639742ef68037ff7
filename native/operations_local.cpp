// The operations that do not talk to the daemon: the built-in lists, the account-number form,
// the start-up call, and the account service's price list, release check and exposure check.
#include <vexo/build_settings.h>

#include "app/core/account.h"
#include "native/operations.h"
#include "native/runtime.h"

namespace vexo::bridge::ops {

// Taking the client as a parameter lets tests run the same conversion against another service; a
// failed request ends here as its error text and never reaches to_view.
Result<PlansView, std::string> plans_from(const api::Client& client) {
  auto plans = client.plans();
  if (!plans) return Err(plans.error().text());
  return to_view(*plans);
}

Result<Opt<UpdateView>, std::string> check_update_from(const api::Client& client) {
  auto offer = client.update();
  if (!offer) return Err(offer.error().text());
  // Having no offer is a success with an empty value, not a failure. The Result is checked first,
  // since only then may the optional inside it be read; the double dereference below unwraps both
  // layers.
  if (!offer->has_value()) return Opt<UpdateView>();
  return Opt<UpdateView>(to_view(**offer));
}

Result<WhoAmIView, std::string> whoami_at(std::string_view url) {
  auto who = ::vexo::whoami::fetch(url);
  // The error moves out because who is not used again; unlike the client's errors, it needs no
  // text() call.
  if (!who) return Err(std::move(who).error());
  return to_view(*who);
}

Result<Opt<UpdateView>, std::string> check_update(const None&) {
  return check_update_from(api::Client::standard());
}

Text core_version(const None&) {
  return build::kVersion;
}

// Each pair fills CountryView by position, code then name. Both are Text, so a swapped pair would
// still compile.
List<CountryView> countries(const None&) {
  return {{"RO", "Romania"}, {"FR", "France"},    {"NL", "Netherlands"}, {"SE", "Sweden"},
          {"DE", "Germany"}, {"US", "USA"},       {"FI", "Finland"},     {"EE", "Estonia"},
          {"PL", "Poland"},  {"LT", "Lithuania"}, {"LV", "Latvia"},      {"ES", "Spain"}};
}

// On success the answer is the parsed number's display form, not the text as typed.
Result<Text, std::string> format_account_number(const Text& typed) {
  auto number = AccountNumber::parse(typed);
  if (!number) return Err(number.error().text());
  return number->display();
}

Nothing init_app(const None&) {
  runtime::set_up_defaults();
  return {};
}

List<Text> never_asked(const None&) {
  return {"an email address", "your name", "a password", "a card number"};
}

Result<PlansView, std::string> plans(const None&) {
  return plans_from(api::Client::standard());
}

List<Text> protocols(const None&) {
  return {Text(display_name(Protocol::WireGuard)), Text(display_name(Protocol::OpenVPN))};
}

List<Text> stored_data(const None&) {
  return {"your account number", "the date your time runs out",
          "a key for each device you sign in"};
}

Result<WhoAmIView, std::string> whoami(const None&) {
  return whoami_at(::vexo::whoami::address_for(build::kApiBase));
}

}  // namespace vexo::bridge::ops
