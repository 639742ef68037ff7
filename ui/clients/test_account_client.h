// The account client of the test mode: accounts, devices, prices and invoices made up in
// memory, without the service and without any network. Every account and invoice it makes is
// marked `test`.
#pragma once

#include <map>
#include <memory>
#include <string>
#include <vector>

#include "ui/clients/account_client.h"
#include "ui/clients/random_source.h"

namespace vexo::ui {

class TestAccountClient final : public AccountClient {
 public:
  /// The most extra devices one "extra:<count>" payment adds.
  static constexpr int kMaxExtraPerPayment = 100;
  /// Device limit of an account without a stored one.
  static constexpr int kDefaultMaxDevices = 5;

  /// `clock` and `random` must outlive the client.
  TestAccountClient(Clock& clock, RandomSource& random) : now_(clock), random_(random) {}

  void signIn(const std::string& number, Done<Account> done) override;
  void createAccountNumber(Done<Account> done) override;
  void signOut(Done<void> done) override;
  void deleteAccount(const Account& account, Done<void> done) override;
  void refreshAccount(const Account& account, Done<Account> done) override;
  void devices(const Account& account, Done<std::vector<Device>> done) override;
  void maxDevices(const Account& account, Done<int> done) override;
  void removeDevice(const Account& account, const std::string& id, Done<void> done) override;
  void dedicatedIps(Done<std::vector<DedicatedIp>> done) override;
  void plans(Done<PlanList> done) override;
  void createInvoice(int days, bool lifetime, const std::string& plan, Done<Invoice> done) override;
  void checkInvoice(const Invoice& invoice, Done<Invoice> done) override;
  void completeTestPayment(const Account& account, const Invoice& invoice,
                           Done<Account> done) override;
  void rotateNumber(const Account& account, Done<Account> done) override;

  /// The fixed price list of the test mode.
  static PlanList priceList();
  /// A new display account number: "VEXO " and 16 digits in groups of four.
  std::string newNumber();
  /// The count of extra devices in an "extra:" plan id: digits only, capped; else 0.
  static int extraDeviceCount(const std::string& plan);

 private:
  Account make(const std::string& number) const;
  std::string deviceName();
  int limitOf(const std::string& number) const;

  std::map<std::string, int> maxDevices_;
  Clock& now_;
  RandomSource& random_;
  std::map<std::string, std::vector<Device>> devices_;
};

}  // namespace vexo::ui
