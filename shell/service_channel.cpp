#include "shell/service_channel.h"

#include <unistd.h>

#include <QCoreApplication>
#include <QDir>
#include <QFileInfo>
#include <QThreadPool>

#include "ui/channels/mac_service_manager.h"

namespace vexo::shell {

std::string bundleResources() {
  // cleanPath() works on the text alone: "/opt/VEXO.app/Contents/MacOS/../Resources" becomes
  // "/opt/VEXO.app/Contents/Resources". The application object must exist before this is called.
  const QString dir =
      QDir::cleanPath(QCoreApplication::applicationDirPath() + QStringLiteral("/../Resources"));
  return QFileInfo(dir).isDir() ? dir.toStdString() : std::string();
}

ServiceChannel::ServiceChannel(ui::Messenger& messenger, std::string resources, ServicePaths paths,
                               AdminRunner& runner, QObject* parent)
    : QObject(parent),
      channel_(messenger, QString::fromLatin1(ui::kServiceChannel), ui::Messenger::Side::host),
      resources_(std::move(resources)),
      paths_(std::move(paths)),
      runner_(runner) {
  channel_.setMethodCallHandler([this](const QString& method, const QVariant&,
                                       const ui::Reply& reply) { handle(method, reply); });
}

ServiceChannel::~ServiceChannel() {
  channel_.setMethodCallHandler({});
}

void ServiceChannel::handle(const QString& method, const ui::Reply& reply) {
  if (method == QLatin1String("check")) {
    // The byte comparison reads the whole daemon twice; the answer comes back to the main thread.
    QThreadPool::globalInstance()->start([paths = paths_, reply] {
      // The task holds copies of the paths and the reply and not `this`, so it stays valid if the
      // channel is destroyed while the files are being read.
      const QString answer = QString::fromStdString(checkService(paths));
      QMetaObject::invokeMethod(
          qApp, [reply, answer] { reply(ui::MethodAnswer::success(answer)); },
          Qt::QueuedConnection);
    });
    return;
  }
  if (method == QLatin1String("install")) {
    // The user id is taken here because the script runs as root and could not learn it from its
    // own process.
    return runScript("install_service.sh", {std::to_string(::getuid()), resources_}, reply);
  }
  if (method == QLatin1String("uninstall")) return runScript("uninstall_service.sh", {}, reply);
  reply(ui::MethodAnswer::notImplemented());
}

void ServiceChannel::runScript(const std::string& name, const std::vector<std::string>& args,
                               const ui::Reply& reply) {
  const std::string script = resources_ + "/" + name;
  // The install script copies these as root and starts the daemon, so they are held to the
  // same rule.
  const std::vector<std::string> alsoCheck =
      name == "install_service.sh"
          ? std::vector<std::string>{"vexo-daemon", "vexo.daemon.policy", "macos-tools",
                                     "macos-tools/macos-tools", "macos-tools/bin"}
          : std::vector<std::string>{};
  if (auto checked = checkScript(resources_, script, alsoCheck); !checked) {
    return reply(
        ui::MethodAnswer::error(QStringLiteral("failed"), QString::fromStdString(checked.error())));
  }
  runner_.run(script, args, reply);
}

}  // namespace vexo::shell
