// Sign-in, devices, dedicated IPs, prices and invoices, through the service or the test mode.
#pragma once

#include <string>
#include <vector>

#include "ui/models/models.h"

namespace vexo::ui {

/// Every operation is asynchronous and answers on the UI thread. The service-backed client
/// fails with ServiceNeeded or AccountRefused; the test-mode client never fails.
class AccountClient {
 public:
  virtual ~AccountClient() = default;

  virtual void signIn(const std::string& number, Done<Account> done) = 0;
  virtual void createAccountNumber(Done<Account> done) = 0;
  virtual void signOut(Done<void> done) = 0;
  virtual void deleteAccount(const Account& account, Done<void> done) = 0;
  virtual void refreshAccount(const Account& account, Done<Account> done) = 0;
  virtual void devices(const Account& account, Done<std::vector<Device>> done) = 0;
  virtual void maxDevices(const Account& account, Done<int> done) = 0;
  virtual void removeDevice(const Account& account, const std::string& id, Done<void> done) = 0;
  virtual void dedicatedIps(Done<std::vector<DedicatedIp>> done) = 0;
  virtual void plans(Done<PlanList> done) = 0;
  virtual void createInvoice(int days, bool lifetime, const std::string& plan,
                             Done<Invoice> done) = 0;
  virtual void checkInvoice(const Invoice& invoice, Done<Invoice> done) = 0;
  virtual void completeTestPayment(const Account& account, const Invoice& invoice,
                                   Done<Account> done) = 0;
  virtual void rotateNumber(const Account& account, Done<Account> done) = 0;
};

}  // namespace vexo::ui
