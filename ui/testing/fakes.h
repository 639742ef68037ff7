// Scripted stand-ins for the clients' interfaces, for tests of what is built on them. Each
// records the calls it gets and answers at once with what the test set.
#pragma once

#include <deque>
#include <string>
#include <vector>

#include "ui/clients/daemon_client.h"
#include "ui/clients/service_manager.h"

namespace vexo::ui::testing {

// Every operation ends in answer(), which logs the call and then either keeps the continuation or
// runs it before returning. Unless hold is set, code under test therefore gets its answer inside
// its own call.
class FakeDaemonClient : public DaemonClient {
 public:
  std::vector<std::string> calls;           // "setBrowserWarnings true", ...
  std::deque<Outcome<TunnelView>> answers;  // next answers; a plain status when empty
  /// Keep each call's continuation in `pending` instead, for the test to answer when it likes.
  bool hold = false;
  std::deque<Done<TunnelView>> pending;

  /// Answers the oldest waiting call.
  void reply(Outcome<TunnelView> r) {
    // Needs a waiting call, as front() on an empty deque is undefined. The continuation leaves the
    // queue before it runs, so a call it makes joins the end and cannot be mistaken for this one.
    Done<TunnelView> done = std::move(pending.front());
    pending.pop_front();
    done(std::move(r));
  }
  // Held calls that the continuations make meanwhile get r as well, since the loop runs until
  // nothing waits.
  void replyAll(const Outcome<TunnelView>& r) {
    while (!pending.empty()) reply(r);
  }

  void status(Done<TunnelView> d) override { answer("status", std::move(d)); }
  void connect(const std::string& p, Done<TunnelView> d) override {
    answer("connect " + p, std::move(d));
  }
  void disconnect(Done<TunnelView> d) override { answer("disconnect", std::move(d)); }
  void selectLocation(const std::string& id, Done<TunnelView> d) override {
    answer("selectLocation " + id, std::move(d));
  }
  void allowSite(const std::string& h, Done<TunnelView> d) override {
    answer("allowSite " + h, std::move(d));
  }
  void setAllowLan(bool on, Done<TunnelView> d) override { flag("setAllowLan", on, d); }
  void setBlockAds(bool on, Done<TunnelView> d) override { flag("setBlockAds", on, d); }
  void setWarnThreats(bool on, Done<TunnelView> d) override { flag("setWarnThreats", on, d); }
  void setBrowserWarnings(bool on, Done<TunnelView> d) override {
    flag("setBrowserWarnings", on, d);
  }
  void setAutoConnect(bool on, Done<TunnelView> d) override { flag("setAutoConnect", on, d); }
  void setAlwaysRequire(bool on, Done<TunnelView> d) override { flag("setAlwaysRequire", on, d); }
  void setDisconnectAfter(std::optional<std::chrono::seconds> after, Done<TunnelView> d) override {
    // The delay is logged in whole seconds: 15 minutes gives "setDisconnectAfter 900", no value
    // "setDisconnectAfter never".
    answer("setDisconnectAfter " + (after ? std::to_string(after->count()) : "never"),
           std::move(d));
  }

 private:
  void flag(const std::string& name, bool on, Done<TunnelView>& d) {
    answer(name + (on ? " true" : " false"), std::move(d));
  }
  void answer(std::string call, Done<TunnelView> d) {
    calls.push_back(std::move(call));
    // hold wins over answers: queued outcomes stay untouched while it is set.
    if (hold) return pending.push_back(std::move(d));
    if (answers.empty()) return d(TunnelView{"disconnected"});
    // Taken off the queue before d runs, so a call made from inside d gets the following answer
    // and not this one again.
    Outcome<TunnelView> next = std::move(answers.front());
    answers.pop_front();
    d(std::move(next));
  }
};

// Answers inside the call. The single outcomes and setup serve every call until the test changes
// them, while each entry of trustAnswers serves one call.
class FakeServiceManager final : public ServiceManager {
 public:
  std::vector<std::string> calls;
  std::deque<Outcome<bool>> trustAnswers;  // true when empty
  Outcome<void> untrustAnswer = Ok();
  Outcome<void> installAnswer = Ok();
  Outcome<void> uninstallAnswer = Ok();
  ServiceSetup setup = ServiceSetup::installed;

  void check(Done<ServiceSetup> d) override {
    calls.push_back("check");
    d(setup);
  }
  void install(Done<void> d) override {
    calls.push_back("install");
    d(installAnswer);
  }
  void uninstall(Done<void> d) override {
    calls.push_back("uninstall");
    d(uninstallAnswer);
  }
  void trustCertificate(const std::string& path, Done<bool> d) override {
    calls.push_back("trust " + path);
    if (trustAnswers.empty()) return d(true);
    Outcome<bool> next = std::move(trustAnswers.front());
    trustAnswers.pop_front();
    d(std::move(next));
  }
  void untrustCertificate(const std::string& path, Done<void> d) override {
    calls.push_back("untrust " + path);
    d(untrustAnswer);
  }
};

/// Captures one asynchronous outcome.
template <class T>
struct Captured {
  // Empty until the callback has run; a later outcome replaces an earlier one.
  std::optional<Outcome<T>> outcome;
  Done<T> done() {
    // The callback holds this object's address, so the object must stay alive and in place for as
    // long as the callback can still be called.
    return [this](Outcome<T> o) { outcome.emplace(std::move(o)); };
  }
};

}  // namespace vexo::ui::testing
