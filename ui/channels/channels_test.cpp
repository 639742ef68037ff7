// The UI's ends of the three channels against a scripted shell side on a real event loop.
#include <gtest/gtest.h>

#include <QVariantMap>

#include "testing/qt_loop.h"
#include "ui/channels/mac_open_at_login.h"
#include "ui/channels/mac_service_manager.h"
#include "ui/channels/native_tray.h"
#include "ui/testing/fake_tool_runner.h"
#include "ui/testing/fakes.h"

namespace vexo::ui {
namespace {

using ui::testing::Captured;
using ui::testing::FakeToolRunner;
using vexo::testing::spinOnce;
using vexo::testing::spinUntil;

// One call as the shell side received it. `arguments` is an invalid QVariant when the sender
// passed none.
struct HostCall {
  QString method;
  QVariant arguments;
};

/// The shell's side of one channel: records calls and answers each with `answer`.
struct FakeHost {
  // The handler captures `this`, so a FakeHost must stay where it was built while messages can
  // still reach it.
  FakeHost(Messenger& m, const char* name)
      : channel(m, QString::fromLatin1(name), Messenger::Side::host) {
    channel.setMethodCallHandler(
        [this](const QString& method, const QVariant& args, const Reply& reply) {
          calls.push_back({method, args});
          // `answer` is read when a call is delivered, not when it is sent. A test may change it
          // between calls, but only after the earlier call has been answered.
          reply(answer);
        });
  }
  MethodChannel channel;
  std::vector<HostCall> calls;
  MethodAnswer answer = MethodAnswer::success();
};

// Calls and answers each take their own turn through the event loop. Both calls are queued before
// the loop runs, so both are delivered before either answer: the host doubles 1 and 2, and the
// answers 2 and 4 come back in sending order.
TEST(Messenger, DeliversCallsAndAnswersLaterInOrder) {
  vexo::testing::qtApp();
  Messenger messenger;
  MethodChannel host(messenger, "c", Messenger::Side::host);
  MethodChannel ui(messenger, "c", Messenger::Side::ui);
  std::vector<std::string> seen;
  host.setMethodCallHandler([&](const QString& method, const QVariant& args, const Reply& reply) {
    seen.push_back("call " + method.toStdString());
    reply(MethodAnswer::success(args.toInt() * 2));
  });
  ui.invokeMethod("one", 1, [&](const MethodAnswer& a) {
    seen.push_back("answer " + std::to_string(a.value.toInt()));
  });
  ui.invokeMethod("two", 2, [&](const MethodAnswer& a) {
    seen.push_back("answer " + std::to_string(a.value.toInt()));
  });
  EXPECT_TRUE(seen.empty()) << "a call must never run inside the sender's own call";
  // Four entries are two calls plus two answers; stopping at fewer would leave the order only
  // partly checked.
  ASSERT_TRUE(spinUntil([&] { return seen.size() == 4; }));
  EXPECT_EQ(seen, (std::vector<std::string>{"call one", "call two", "answer 2", "answer 4"}));
}

TEST(Messenger, AnswersMissingHandlersAndDroppedReplies) {
  vexo::testing::qtApp();
  Messenger messenger;
  MethodChannel ui(messenger, "c", Messenger::Side::ui);
  std::optional<MethodAnswer::Kind> kind;
  // No host end has been set up on channel "c" yet, so the messenger itself must answer, with a
  // kind of its own.
  ui.invokeMethod("x", {}, [&](const MethodAnswer& a) { kind = a.kind; });
  ASSERT_TRUE(spinUntil([&] { return kind.has_value(); }));
  EXPECT_EQ(*kind, MethodAnswer::Kind::noHandler);

  // A handler that lets its reply go without answering still gets its caller an answer.
  MethodChannel host(messenger, "c", Messenger::Side::host);
  host.setMethodCallHandler([](const QString&, const QVariant&, const Reply&) {});
  // Clears the first result; otherwise the next wait would end at once on the old value.
  kind.reset();
  ui.invokeMethod("x", {}, [&](const MethodAnswer& a) { kind = a.kind; });
  ASSERT_TRUE(spinUntil([&] { return kind.has_value(); }));
  // A handler that exists but drops its reply gives notImplemented, which keeps it distinguishable
  // from the noHandler case above.
  EXPECT_EQ(*kind, MethodAnswer::Kind::notImplemented);
}

TEST(NativeTray, SendsTheStatusAsFourEntries) {
  Messenger messenger;
  FakeHost host(messenger, kTrayChannel);
  NativeTray tray(messenger);
  // The third field, the detail, is absent here. It must still travel as a key with a null value,
  // so the shell sees the same four keys in every update.
  tray.show({"connected", "Connected 00:01", std::nullopt, std::string("Disconnect")});
  tray.bringToFront();
  tray.quit();
  ASSERT_TRUE(spinUntil([&] { return host.calls.size() == 3; }));
  EXPECT_EQ(host.calls[0].method, "update");
  const QVariantMap m = host.calls[0].arguments.toMap();
  // QVariantMap keeps its keys sorted, so the expected list is alphabetical and not in the order
  // of the fields.
  EXPECT_EQ(m.keys(), (QStringList{"action", "detail", "state", "title"}));
  EXPECT_EQ(m["state"].toString(), "connected");
  EXPECT_EQ(m["title"].toString(), "Connected 00:01");
  EXPECT_TRUE(m["detail"].isNull());
  EXPECT_EQ(m["action"].toString(), "Disconnect");
  EXPECT_EQ(host.calls[1].method, "front");
  EXPECT_EQ(host.calls[2].method, "quit");
  // An invalid variant shows that `quit` was sent without arguments.
  EXPECT_FALSE(host.calls[2].arguments.isValid());
}

TEST(NativeTray, AnswersEveryCallWithNothingAndTogglesOnlyWhenSet) {
  Messenger messenger;
  NativeTray tray(messenger);
  // The roles are reversed here: the test holds the host end and calls into the tray, which
  // answers from the UI end.
  MethodChannel shell(messenger, kTrayChannel, Messenger::Side::host);
  std::vector<MethodAnswer> answers;
  auto record = [&](const MethodAnswer& a) { answers.push_back(a); };
  shell.invokeMethod("toggle", {}, record);  // no home screen: nothing runs
  // The wait must come before `onToggle` is set. Delivery happens later in the event loop, so
  // setting the callback first would let the first toggle run it and make the count 2.
  ASSERT_TRUE(spinUntil([&] { return answers.size() == 1; }));
  int toggles = 0;
  tray.onToggle = [&] { ++toggles; };
  shell.invokeMethod("toggle", {}, record);
  // An unknown method, even with an argument, gets the same empty success as a known one and must
  // not count as a toggle.
  shell.invokeMethod("something", 5, record);
  ASSERT_TRUE(spinUntil([&] { return answers.size() == 3; }));
  EXPECT_EQ(toggles, 1);
  for (const auto& a : answers) {
    EXPECT_EQ(a.kind, MethodAnswer::Kind::success);
    EXPECT_FALSE(a.value.isValid());
  }
}

// The match is exact: "Installed" with a capital, an empty string, no value and a number all read
// as missing. Of the answers tried, just "installed" and "outdated" lead to anything else.
TEST(MacServiceManager, CheckReadsOnlyTheTwoKnownAnswers) {
  const std::vector<std::pair<QVariant, ServiceSetup>> cases = {
      {QString("installed"), ServiceSetup::installed},
      {QString("outdated"), ServiceSetup::outdated},
      {QString("missing"), ServiceSetup::missing},
      {QString(""), ServiceSetup::missing},
      {QString("Installed"), ServiceSetup::missing},
      {QVariant(), ServiceSetup::missing},
      {QVariant(7), ServiceSetup::missing},
  };
  for (const auto& [answer, expected] : cases) {
    // Each case gets its own messenger, host and manager, so no call or answer carries over and
    // `calls.at(0)` is the call of this case.
    Messenger messenger;
    FakeHost host(messenger, kServiceChannel);
    host.answer = MethodAnswer::success(answer);
    FakeToolRunner runner;
    MacServiceManager manager(messenger, runner);
    Captured<ServiceSetup> got;
    manager.check(got.done());
    ASSERT_TRUE(spinUntil([&] { return got.outcome.has_value(); }));
    // An unrecognised answer is still a successful check with the value `missing`, not an error.
    ASSERT_TRUE(got.outcome->ok());
    EXPECT_EQ(got.outcome->value(), expected) << answer.toString().toStdString();
    EXPECT_EQ(host.calls.at(0).method, "check");
  }
}

TEST(MacServiceManager, InstallAndRemovalMapTheShellsErrors) {
  // A shell answer with the outcome it must lead to; an empty `kind` stands for success.
  struct Case {
    MethodAnswer answer;
    std::optional<ErrorKind> kind;
    std::string message;
  };
  // The code "cancelled" has its own kind and drops the shell's text, so "User dismissed" becomes
  // an empty message. A "failed" error passes its text on, or a fixed sentence if it has none. An
  // unimplemented method yields a message that names the channel.
  const std::vector<Case> cases = {
      {MethodAnswer::success(), std::nullopt, ""},
      {MethodAnswer::error("cancelled", QString("User dismissed")),
       ErrorKind::ServiceSetupCancelled, ""},
      {MethodAnswer::error("failed"), ErrorKind::General, "the service could not be set up"},
      {MethodAnswer::error("failed", QString("no vexo-daemon in /x")), ErrorKind::General,
       "no vexo-daemon in /x"},
      {MethodAnswer::notImplemented(), ErrorKind::General,
       "the channel vexo/service does not implement this"},
  };
  // Both operations must treat the answers alike, so the five cases run twice, ten runs in all.
  for (const char* method : {"install", "uninstall"}) {
    for (const auto& c : cases) {
      Messenger messenger;
      FakeHost host(messenger, kServiceChannel);
      host.answer = c.answer;
      FakeToolRunner runner;
      MacServiceManager manager(messenger, runner);
      Captured<void> got;
      if (std::string(method) == "install") {
        manager.install(got.done());
      } else {
        manager.uninstall(got.done());
      }
      ASSERT_TRUE(spinUntil([&] { return got.outcome.has_value(); }));
      // The manager's two operations go out under the same names that this loop uses to choose
      // between them.
      EXPECT_EQ(host.calls.at(0).method.toStdString(), method);
      if (!c.kind) {
        EXPECT_TRUE(got.outcome->ok());
        // A successful outcome holds no error, so the checks below must not be reached.
        continue;
      }
      ASSERT_FALSE(got.outcome->ok());
      EXPECT_EQ(got.outcome->error().kind, *c.kind);
      EXPECT_EQ(got.outcome->error().message, c.message);
    }
  }
}

// No FakeHost is made, so the call meets the messenger's noHandler answer. The expected message
// differs from the one for a host that answers notImplemented, which tells the two faults apart.
TEST(MacServiceManager, NoShellHandlerIsAFailureOfItsOwn) {
  Messenger messenger;
  FakeToolRunner runner;
  MacServiceManager manager(messenger, runner);
  Captured<void> got;
  manager.install(got.done());
  ASSERT_TRUE(spinUntil([&] { return got.outcome.has_value(); }));
  ASSERT_FALSE(got.outcome->ok());
  EXPECT_EQ(got.outcome->error().message, "nothing answers on the channel vexo/service");
}

TEST(MacServiceManager, UntrustRunsBothToolsInTurnAndNeverFails) {
  Messenger messenger;
  FakeToolRunner runner;
  // Both scripted runs go wrong, the first with code 1 and the second with -1. The second tool
  // must run despite the first result, and the outcome must still be ok.
  runner.answers = {{true, 1, "not found"}, {false, -1, "no tool"}};
  MacServiceManager manager(messenger, runner);
  // Set before the call because the expected keychain path begins with this folder. The variable
  // belongs to the whole process and keeps this value after the test.
  qputenv("HOME", "/home/u");
  Captured<void> got;
  manager.untrustCertificate("/var/lib/vexo-warnings/ca.pem", got.done());
  // There is no spin here, unlike in the channel tests: with the fake runner the outcome has to be
  // present as soon as the call returns.
  ASSERT_TRUE(got.outcome.has_value());
  EXPECT_TRUE(got.outcome->ok());
  // The order matters as well as the text: trust is removed by file path first, then the
  // certificate is deleted by its name from the login keychain.
  EXPECT_EQ(runner.runs, (std::vector<std::string>{
                             "security remove-trusted-cert /var/lib/vexo-warnings/ca.pem",
                             "security delete-certificate -c VEXO warning pages (this device only) "
                             "/home/u/Library/Keychains/login.keychain-db"}));
}

// One host and one login object serve all five steps, so each step sets the shell's answer it
// needs and clears the previous outcome before it waits again.
TEST(MacOpenAtLogin, ReadsTheShellsAnswers) {
  Messenger messenger;
  FakeHost host(messenger, kLoginChannel);
  MacOpenAtLogin login(messenger);

  host.answer = MethodAnswer::success(true);
  Captured<std::optional<bool>> got;
  login.get(got.done());
  ASSERT_TRUE(spinUntil([&] { return got.outcome.has_value(); }));
  EXPECT_EQ(got.outcome->value(), std::optional<bool>(true));

  host.answer = MethodAnswer::success();  // a system without login items
  // Without this reset the wait would end at once and the check would read the outcome of the
  // previous step.
  got.outcome.reset();
  login.get(got.done());
  ASSERT_TRUE(spinUntil([&] { return got.outcome.has_value(); }));
  EXPECT_EQ(got.outcome->value(), std::nullopt);

  got.outcome.reset();
  // The host still answers with no value. For `get` that meant "unknown", nullopt, but after `set`
  // the same empty answer must read as false, even though true was asked for.
  login.set(true, got.done());
  ASSERT_TRUE(spinUntil([&] { return got.outcome.has_value(); }));
  EXPECT_EQ(got.outcome->value(), std::optional<bool>(false)) << "nothing reads as false";
  EXPECT_EQ(host.calls.back().method, "set");
  EXPECT_EQ(host.calls.back().arguments, QVariant(true));

  // An error without text gets a fixed sentence; the next step sends the same code with "disk
  // full", and that text must come through unchanged.
  host.answer = MethodAnswer::error("login");
  got.outcome.reset();
  login.set(false, got.done());
  ASSERT_TRUE(spinUntil([&] { return got.outcome.has_value(); }));
  ASSERT_FALSE(got.outcome->ok());
  EXPECT_EQ(got.outcome->error().message, "macOS refused the login item");

  host.answer = MethodAnswer::error("login", QString("disk full"));
  got.outcome.reset();
  login.set(false, got.done());
  ASSERT_TRUE(spinUntil([&] { return got.outcome.has_value(); }));
  EXPECT_EQ(got.outcome->error().message, "disk full");
}

}  // namespace
}  // namespace vexo::ui
