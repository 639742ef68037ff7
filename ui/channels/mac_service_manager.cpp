/*
 * Manages the service through calls to the shell, and the certificate's trust through runs of the
 * `security` tool. check, install and uninstall send one channel call each and finish when its
 * answer arrives; install and uninstall share call for this. The trust functions skip the channel
 * and finish from the runner's callback, with both tool runs of a removal chained one inside the
 * other.
 */
#include "ui/channels/mac_service_manager.h"

#include "ui/channels/mac_open_at_login.h"

namespace vexo::ui {
namespace {

/// The last line of `text` (split at line feeds), trimmed.
QString lastLine(const QString& text) {
  // A line feed at the end would leave an empty last line, so the caller passes trimmed text: "a\n
  // b" gives "b".
  const QStringList lines = text.split(QLatin1Char('\n'));
  return lines.isEmpty() ? QString() : lines.last().trimmed();
}

}  // namespace

// HOME is read at each call, so a change to it takes effect with the next tool run.
QString MacServiceManager::keychain() {
  return qEnvironmentVariable("HOME") + QStringLiteral("/Library/Keychains/login.keychain-db");
}

void MacServiceManager::check(Done<ServiceSetup> done) {
  channel_.invokeMethod(QStringLiteral("check"), {},
                        [done = std::move(done), name = channel_.name()](const MethodAnswer& a) {
                          if (a.kind == MethodAnswer::Kind::error) {
                            return done(Err(UiError::general(a.message.toString().toStdString())));
                          }
                          if (a.kind != MethodAnswer::Kind::success) {
                            return done(Err(channelFailure(name, a)));
                          }
                          // A value that is not a text becomes the empty string and, like an
                          // unknown word, ends up as missing, not as a failure.
                          const QString answer = a.value.typeId() == QMetaType::QString
                                                     ? a.value.toString()
                                                     : QString();
                          if (answer == QLatin1String("installed"))
                            return done(ServiceSetup::installed);
                          if (answer == QLatin1String("outdated"))
                            return done(ServiceSetup::outdated);
                          done(ServiceSetup::missing);
                        });
}

void MacServiceManager::install(Done<void> done) {
  call(QStringLiteral("install"), std::move(done));
}

void MacServiceManager::uninstall(Done<void> done) {
  call(QStringLiteral("uninstall"), std::move(done));
}

void MacServiceManager::call(const QString& method, Done<void> done) {
  channel_.invokeMethod(
      method, {}, [done = std::move(done), name = channel_.name()](const MethodAnswer& a) {
        switch (a.kind) {
          case MethodAnswer::Kind::success:
            return done(Ok());
          case MethodAnswer::Kind::error: {
            // Decided by the code alone; a message sent along with it is dropped, so that the UI
            // can tell a cancelled setup from a failed one.
            if (a.code == QLatin1String("cancelled")) {
              return done(Err(UiError::setupCancelled()));
            }
            const QString m = a.message.toString();
            return done(Err(UiError::general(m.isEmpty() ? "the service could not be set up"
                                                         : m.toStdString())));
          }
          // Takes notImplemented and noHandler, which channelFailure tells apart.
          default:
            return done(Err(channelFailure(name, a)));
        }
      });
}

void MacServiceManager::trustCertificate(const std::string& path, Done<bool> done) {
  // Checked before the tool is started, so a refused file is not handed to `security` to be
  // trusted as a root.
  if (auto checked = checkWarningCertificate(path, rules_); !checked) {
    return done(Err(UiError::daemonRefused(checked.error())));
  }
  const QStringList args = {QStringLiteral("add-trusted-cert"),
                            QStringLiteral("-r"),
                            QStringLiteral("trustRoot"),
                            QStringLiteral("-p"),
                            QStringLiteral("ssl"),
                            QStringLiteral("-k"),
                            keychain(),
                            QString::fromStdString(path)};
  runner_.run(QStringLiteral("security"), args, [done = std::move(done)](const ToolExit& exit) {
    // A tool that did not start is a failure whatever its code says.
    if (exit.started && exit.code == 0) return done(true);
    const QString err = exit.error.trimmed();
    // The part "cancel" covers both spellings, canceled and cancelled. A user who says no is an
    // answer of false, not an error.
    if (err.toLower().contains(QLatin1String("cancel"))) return done(false);
    // Of several lines the last one is shown; without any text, as from a silent exit with 1, the
    // fallback is used.
    done(Err(UiError::daemonRefused(err.isEmpty() ? "macOS could not trust the certificate"
                                                  : lastLine(err).toStdString())));
  });
}

void MacServiceManager::untrustCertificate(const std::string& path, Done<void> done) {
  const QString file = QString::fromStdString(path);
  // The second run starts only after the first has ended; neither outcome matters.
  runner_.run(QStringLiteral("security"), {QStringLiteral("remove-trusted-cert"), file},
              [this, done = std::move(done)](const ToolExit&) {
                // Runs after untrustCertificate may have returned, so the manager must live until
                // the first tool has ended. The path is not needed here: the certificate is
                // deleted by name from the login keychain.
                runner_.run(QStringLiteral("security"),
                            {QStringLiteral("delete-certificate"), QStringLiteral("-c"),
                             QString::fromLatin1(kWarningCertificateName), keychain()},
                            [done](const ToolExit&) { done(Ok()); });
              });
}

}  // namespace vexo::ui
