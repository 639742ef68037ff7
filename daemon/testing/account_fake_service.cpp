/*
 * Answers HTTP requests from accounts held in memory. Each request enters answer(), which runs a
 * waiting one-time hook, then sends a scripted reply if one matches, then tries the routes that
 * need no token, and only then looks up the account by its token for the rest. Tests reach the
 * same accounts through account() and edit(), so one mutex guards them against the thread that
 * answers. by_token() and issue_token() do not lock; they rely on answer() holding the mutex. One
 * counter numbers tokens, new accounts, rotations and invoices alike.
 */
#include "daemon/testing/account_fake_service.h"

#include <algorithm>

#include "app/core/account.h"
#include "app/core/json/json.h"

namespace vexo::account::testing {
namespace {

// The quotation marks are part of the result, so callers place it directly after a colon.
std::string quoted(std::string_view text) {
  std::string out;
  json::append_quoted(out, text);
  return out;
}

fixture::Reply error_reply(uint16_t status, std::string_view message) {
  return fixture::Reply::json("{\"error\":" + quoted(message) + "}", status);
}

/// The path segment with %2B, %2F and %3D turned back into "+", "/" and "=".
std::string decode_segment(std::string_view s) {
  std::string out;
  for (size_t i = 0; i < s.size(); ++i) {
    // Both digits must follow the percent sign: in "ab%3D" it stands at 2 and 4 < 5 holds, while a
    // cut-off "%3" is copied as it is.
    if (s[i] == '%' && i + 2 < s.size()) {
      const std::string hex(s.substr(i + 1, 2));
      out.push_back(static_cast<char>(std::stoi(hex, nullptr, 16)));
      i += 2;
    } else {
      out.push_back(s[i]);
    }
  }
  return out;
}

std::string device_json(const FakeAccountService::Device& d) {
  return "{\"public_key\":" + quoted(d.public_key) + ",\"address\":" + quoted(d.address) +
         ",\"name\":" + quoted(d.name) + "}";
}

std::string invoice_json(const FakeAccountService::Invoice& i) {
  return "{\"id\":" + quoted(i.id) + ",\"plan\":" + quoted(i.plan) +
         ",\"method\":" + quoted(i.method) + ",\"state\":" + quoted(i.state) +
         ",\"pay_url\":\"https://pay.invalid/" + i.id + "\",\"expires\":1900000000}";
}

}  // namespace

FakeAccountService::FakeAccountService(fixture::Options options) : service_(std::move(options)) {
  // Set in the body because service_ is constructed before the mutex and the maps that answer()
  // uses.
  service_.set_handler([this](const fixture::Request& r) { return answer(r); });
}

api::Client FakeAccountService::client() const {
  return api::Client(service_.base(), service_.pin());
}

// An account with the same digits is replaced, along with its tokens, devices and invoices. No
// token is issued here; a client gets one through POST /v1/token.
void FakeAccountService::add_account(const std::string& digits, uint64_t paid_until) {
  std::lock_guard lock(mutex_);
  accounts_[digits] = Account{digits, {}, paid_until, {}, {}};
}

std::optional<FakeAccountService::Account> FakeAccountService::account(
    const std::string& digits) const {
  std::lock_guard lock(mutex_);
  auto it = accounts_.find(digits);
  if (it == accounts_.end()) return std::nullopt;
  return it->second;
}

void FakeAccountService::edit(const std::string& digits,
                              const std::function<void(Account&)>& change) {
  std::lock_guard lock(mutex_);
  // `change` runs under the lock, so it must not call account() or another method that locks.
  // Unknown digits throw std::out_of_range.
  change(accounts_.at(digits));
}

void FakeAccountService::refuse_tokens() {
  std::lock_guard lock(mutex_);
  // The accounts themselves stay, so a client can still exchange its number for a new token.
  for (auto& [digits, account] : accounts_) account.tokens.clear();
}

void FakeAccountService::set_servers(std::string json) {
  std::lock_guard lock(mutex_);
  servers_json_ = std::move(json);
}

void FakeAccountService::script(const std::string& method, const std::string& target,
                                fixture::Reply reply) {
  std::lock_guard lock(mutex_);
  scripted_.emplace(std::make_pair(method, target), std::move(reply));
}

void FakeAccountService::before(const std::string& method, const std::string& target,
                                std::function<void()> hook) {
  std::lock_guard lock(mutex_);
  hooks_.emplace(std::make_pair(method, target), std::move(hook));
}

std::vector<std::string> FakeAccountService::calls() const {
  std::vector<std::string> out;
  for (const auto& r : service_.requests()) out.push_back(r.method + " " + r.target);
  return out;
}

std::string FakeAccountService::issue_token(Account& account) {
  const auto& d = account.digits;
  // The last four digits and the counter: digits ending in 0011 with the counter going to 2 give
  // "token-0011-2". The min keeps the start from wrapping below zero for shorter digits.
  std::string token = "token-" + d.substr(d.size() - std::min<size_t>(4, d.size())) + "-" +
                      std::to_string(++counter_);
  account.tokens.push_back(token);
  return token;
}

// The pointer leads into accounts_, so it holds only under the caller's lock and until that
// account is erased. Null for a missing header, another scheme or an unknown token.
FakeAccountService::Account* FakeAccountService::by_token(const fixture::Request& request) {
  auto header = request.header("Authorization");
  if (!header || !header->starts_with("Bearer ")) return nullptr;
  const std::string token = header->substr(7);
  for (auto& [digits, account] : accounts_) {
    if (std::find(account.tokens.begin(), account.tokens.end(), token) != account.tokens.end()) {
      return &account;
    }
  }
  return nullptr;
}

fixture::Reply FakeAccountService::answer(const fixture::Request& r) {
  std::function<void()> hook;
  {
    std::lock_guard lock(mutex_);
    if (auto it = hooks_.find({r.method, r.target}); it != hooks_.end()) {
      hook = std::move(it->second);
      hooks_.erase(it);
    }
  }
  // Called after the lock is released, so the hook may use account() or edit(); what it changes is
  // seen by the answer below.
  if (hook) hook();
  std::lock_guard lock(mutex_);
  // Checked before routes and tokens: a scripted reply needs no valid token and leaves the
  // accounts as they were.
  if (auto it = scripted_.find({r.method, r.target}); it != scripted_.end()) {
    auto reply = it->second;
    scripted_.erase(it);
    return reply;
  }
  const std::string& path = r.target;
  if (r.method == "GET" && path == "/v1/servers") return fixture::Reply::json(servers_json_);
  if (r.method == "POST" && path == "/v1/token") {
    auto number = json::string_member(r.body, "number");
    auto parsed = AccountNumber::parse(number.value_or(""));
    if (!parsed || !accounts_.contains(parsed->digits()))
      return error_reply(404, "no such account");
    // Known to exist by the check above, so the lookup adds nothing. Tokens issued earlier stay
    // valid.
    auto& account = accounts_[parsed->digits()];
    const auto token = issue_token(account);
    return fixture::Reply::json("{\"token\":" + quoted(token) +
                                ",\"paid_until\":" + std::to_string(account.paid_until) + "}");
  }
  if (r.method == "POST" && path == "/v1/accounts") {
    // The remainder plus 10 stays within 10 to 99, so the suffix has two digits: a counter of 1
    // gives 11.
    const std::string digits = "90000000000000" + std::to_string(10 + ++counter_ % 90);
    accounts_[digits] = Account{digits, {}, 1000, {}, {}};
    const auto token = issue_token(accounts_[digits]);
    std::string body = "{\"token\":" + quoted(token) + ",\"paid_until\":1000";
    if (create_sends_number_) body += ",\"number\":" + quoted(digits);
    return fixture::Reply::json(body + "}");
  }
  // From here on a valid token is required, so even an unknown path answers 401 without one.
  Account* account = by_token(r);
  if (account == nullptr) return error_reply(401, "this token is not valid");
  if (path == "/v1/account" && r.method == "GET") {
    std::string devices;
    for (const auto& d : account->devices) devices += (devices.empty() ? "" : ",") + device_json(d);
    return fixture::Reply::json("{\"paid_until\":" + std::to_string(account->paid_until) +
                                ",\"lifetime\":false,\"max_devices\":5,\"devices\":[" + devices +
                                "],\"dedicated_ips\":[{\"ip\":\"198.51.100.9\",\"server\":"
                                "\"se-sto-1\",\"until\":1900000000}]}");
  }
  if (path == "/v1/account" && r.method == "DELETE") {
    // This destroys what `account` points to, tokens included; nothing may read it afterwards.
    accounts_.erase(account->digits);
    return fixture::Reply::json("{}");
  }
  if (path == "/v1/account/rotate" && r.method == "POST") {
    // A counter of 3 gives "5555000010000003". The counter advances even when a test has set the
    // number, since the default is built either way.
    std::string digits =
        rotated_number_.value_or("55550000" + std::to_string(10000000 + ++counter_));
    // Copied before the erase, which destroys the original. Paid time, devices and invoices move
    // along; the old tokens do not.
    Account moved = *account;
    accounts_.erase(account->digits);
    moved.tokens.clear();
    auto parsed = AccountNumber::parse(digits);
    // Stored under the parsed digits, the form POST /v1/token looks up, while the reply carries
    // the number as it was set.
    moved.digits = parsed ? parsed->digits() : digits;
    auto& stored = accounts_[moved.digits] = moved;
    const auto token = issue_token(stored);
    return fixture::Reply::json("{\"number\":" + quoted(digits) + ",\"token\":" + quoted(token) +
                                "}");
  }
  if (path == "/v1/devices" && r.method == "POST") {
    const auto key = json::string_member(r.body, "public_key").value_or("");
    const auto name = json::string_member(r.body, "name").value_or("");
    // A key belongs to one account at most. Registering it again on the same account returns the
    // stored device, with its first name and address, and adds nothing.
    for (auto& [digits, other] : accounts_) {
      for (const auto& d : other.devices) {
        if (d.public_key != key) continue;
        if (&other != account) return error_reply(409, "this key belongs to another account");
        return fixture::Reply::json(device_json(d));
      }
    }
    Device device{
        key, name,
        device_address_.value_or("10.64.0." + std::to_string(account->devices.size() + 7))};
    account->devices.push_back(device);
    return fixture::Reply::json(device_json(device));
  }
  if (path.starts_with("/v1/devices/") && r.method == "DELETE") {
    // 12 is the length of "/v1/devices/". The rest is decoded because a key may contain "/" or
    // "+", which arrive escaped.
    const auto key = decode_segment(path.substr(12));
    auto& devices = account->devices;
    auto it = std::find_if(devices.begin(), devices.end(),
                           [&](const Device& d) { return d.public_key == key; });
    // Only this account's devices are searched, so a key held by another account is also answered
    // with 404.
    if (it == devices.end()) return error_reply(404, "no such device");
    devices.erase(it);
    return fixture::Reply::json("true");
  }
  if (path == "/v1/invoices" && r.method == "POST") {
    Invoice invoice{"inv-" + std::to_string(++counter_),
                    json::string_member(r.body, "plan").value_or(""),
                    json::string_member(r.body, "method").value_or(""), "pending"};
    // It stays "pending" until a test changes the state through edit(); the GET below reports
    // whatever is stored.
    account->invoices.push_back(invoice);
    return fixture::Reply::json(invoice_json(invoice));
  }
  if (path.starts_with("/v1/invoices/") && r.method == "GET") {
    const auto id = path.substr(13);
    for (const auto& invoice : account->invoices) {
      if (invoice.id == id) return fixture::Reply::json(invoice_json(invoice));
    }
    return error_reply(404, "no such invoice on this account");
  }
  return error_reply(404, "not found");
}

}  // namespace vexo::account::testing
