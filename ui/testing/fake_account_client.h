// An account client for the screens' tests: it records each call and keeps its continuation, so
// a test answers calls when it likes, in any order, or leaves them waiting.
#pragma once

#include <deque>
#include <functional>
#include <string>
#include <vector>

#include "ui/clients/account_client.h"

namespace vexo::ui::testing {

class FakeAccountClient final : public AccountClient {
 public:
  std::vector<std::string> calls;

  // The continuations of the calls that have not been answered yet, by operation.
  std::deque<Done<Account>> accountAnswers;  // signIn, create, refresh, rotate, test payment
  std::deque<Done<void>> voidAnswers;        // signOut, deleteAccount, removeDevice
  std::deque<Done<std::vector<Device>>> deviceAnswers;
  std::deque<Done<int>> limitAnswers;
  std::deque<Done<std::vector<DedicatedIp>>> ipAnswers;
  std::deque<Done<PlanList>> planAnswers;
  std::deque<Done<Invoice>> invoiceAnswers;  // createInvoice, checkInvoice

  void signIn(const std::string& n, Done<Account> d) override {
    keep("signIn " + n, accountAnswers, d);
  }
  void createAccountNumber(Done<Account> d) override { keep("create", accountAnswers, d); }
  void signOut(Done<void> d) override { keep("signOut", voidAnswers, d); }
  void deleteAccount(const Account& a, Done<void> d) override {
    keep("deleteAccount " + a.number, voidAnswers, d);
  }
  void refreshAccount(const Account& a, Done<Account> d) override {
    keep("refreshAccount " + a.number, accountAnswers, d);
  }
  void devices(const Account&, Done<std::vector<Device>> d) override {
    keep("devices", deviceAnswers, d);
  }
  void maxDevices(const Account&, Done<int> d) override { keep("maxDevices", limitAnswers, d); }
  void removeDevice(const Account&, const std::string& id, Done<void> d) override {
    keep("removeDevice " + id, voidAnswers, d);
  }
  void dedicatedIps(Done<std::vector<DedicatedIp>> d) override {
    keep("dedicatedIps", ipAnswers, d);
  }
  void plans(Done<PlanList> d) override { keep("plans", planAnswers, d); }
  void createInvoice(int days, bool lifetime, const std::string& plan, Done<Invoice> d) override {
    keep("createInvoice " + std::to_string(days) + (lifetime ? " lifetime " : " ") + plan,
         invoiceAnswers, d);
  }
  void checkInvoice(const Invoice& i, Done<Invoice> d) override {
    keep("checkInvoice " + i.id, invoiceAnswers, d);
  }
  void completeTestPayment(const Account&, const Invoice& i, Done<Account> d) override {
    keep("completeTestPayment " + i.id, accountAnswers, d);
  }
  void rotateNumber(const Account& a, Done<Account> d) override {
    keep("rotateNumber " + a.number, accountAnswers, d);
  }

  /// Answers the oldest waiting call of that kind.
  template <class T>
  static void answer(std::deque<Done<T>>& waiting, Outcome<T> outcome) {
    Done<T> d = std::move(waiting.front());
    waiting.pop_front();
    d(std::move(outcome));
  }

 private:
  template <class T>
  void keep(std::string call, std::deque<Done<T>>& waiting, Done<T>& d) {
    calls.push_back(std::move(call));
    waiting.push_back(std::move(d));
  }
};

}  // namespace vexo::ui::testing
