// A small account service with state, served over real TLS on loopback by the HTTPS test fixture:
// accounts with numbers, tokens and devices, the server list, invoices. Tests script single
// answers on top of it and read back the requests it received.
#pragma once

#include <cstdint>
#include <functional>
#include <map>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "app/core/api/api.h"
#include "testing/service_fixture.h"

namespace vexo::account::testing {

class FakeAccountService {
 public:
  struct Device {
    std::string public_key;
    std::string name;
    std::string address;
  };
  struct Invoice {
    std::string id;
    std::string plan;
    std::string method;
    std::string state = "pending";
  };
  struct Account {
    std::string digits;
    std::vector<std::string> tokens;  // every token still accepted
    uint64_t paid_until = 0;
    std::vector<Device> devices;
    std::vector<Invoice> invoices;
  };

  /// `options`: where and how the service listens (by default TLS on a free loopback port).
  explicit FakeAccountService(fixture::Options options = {});

  /// A client of this service with its certificate pinned.
  api::Client client() const;

  /// Adds an account with 16 digits and returns it.
  void add_account(const std::string& digits, uint64_t paid_until);
  /// A copy of the account, none when it does not exist (or was deleted).
  std::optional<Account> account(const std::string& digits) const;
  /// Changes the paid time, devices or invoice states of an account.
  void edit(const std::string& digits, const std::function<void(Account&)>& change);
  /// Stops accepting every token issued so far (they answer 401).
  void refuse_tokens();

  /// The body of GET /v1/servers.
  void set_servers(std::string json);
  /// What POST /v1/accounts answers: by default a new account with a number.
  void set_create_sends_number(bool sends) { create_sends_number_ = sends; }
  /// The address given to newly registered devices; by default 10.64.0.{n}.
  void set_device_address(std::optional<std::string> address) {
    device_address_ = std::move(address);
  }
  /// The number that a rotation hands out; by default a fresh 16-digit one.
  void set_rotated_number(std::optional<std::string> number) {
    rotated_number_ = std::move(number);
  }

  /// The next request for `method` `target` gets `reply` instead of the normal answer (once per
  /// call; several scripts for one target are used in order).
  void script(const std::string& method, const std::string& target, fixture::Reply reply);

  /// Runs `hook` when the next request for `method` `target` arrives, before it is answered and
  /// outside the service's lock, so that it may use the store under test (once per call).
  void before(const std::string& method, const std::string& target, std::function<void()> hook);

  /// "POST /v1/token" lines of every request so far, in order.
  std::vector<std::string> calls() const;
  /// Every request so far.
  std::vector<fixture::Request> requests() const { return service_.requests(); }

 private:
  fixture::Reply answer(const fixture::Request& request);
  Account* by_token(const fixture::Request& request);
  std::string issue_token(Account& account);

  fixture::TestService service_;
  mutable std::mutex mutex_;
  std::map<std::string, Account> accounts_;  // by digits
  std::multimap<std::pair<std::string, std::string>, fixture::Reply> scripted_;
  std::multimap<std::pair<std::string, std::string>, std::function<void()>> hooks_;
  std::string servers_json_ = R"({"servers":[],"coming":[]})";
  bool create_sends_number_ = true;
  std::optional<std::string> device_address_;
  std::optional<std::string> rotated_number_;
  unsigned counter_ = 0;
};

}  // namespace vexo::account::testing
