/*
 * Answers the UI's calls about opening at login directly inside the channel's handler, with the
 * autostart entry on disk as the only state. Both calls end by reading the entry again, so the UI
 * gets what is on disk rather than what it asked for.
 */
#include "shell/login_channel.h"

#include "ui/channels/mac_open_at_login.h"

namespace vexo::shell {

LoginChannel::LoginChannel(ui::Messenger& messenger, Autostart autostart, QObject* parent)
    : QObject(parent),
      channel_(messenger, QString::fromLatin1(ui::kLoginChannel), ui::Messenger::Side::host),
      autostart_(std::move(autostart)) {
  channel_.setMethodCallHandler(
      [this](const QString& method, const QVariant& arguments, const ui::Reply& reply) {
        if (method == QLatin1String("get")) {
          return reply(ui::MethodAnswer::success(autostart_.enabled()));
        }
        if (method == QLatin1String("set")) {
          // toBool() alone would also accept numbers and texts such as "true".
          const bool on = arguments.typeId() == QMetaType::Bool && arguments.toBool();
          if (auto done = autostart_.set(on); !done) {
            return reply(ui::MethodAnswer::error(QStringLiteral("login"),
                                                 QString::fromStdString(done.error())));
          }
          return reply(ui::MethodAnswer::success(autostart_.enabled()));
        }
        reply(ui::MethodAnswer::notImplemented());
      });
}

LoginChannel::~LoginChannel() {
  // The handler captures `this`, so it is taken off before the members go.
  channel_.setMethodCallHandler({});
}

}  // namespace vexo::shell
