/*
 * Turns the shell's answers on the login channel into results for the UI. get and set each send
 * one call and sort the answer by kind: a value, the shell's own error, or a channel failure
 * worded by channelFailure, which the service manager uses too.
 */
#include "ui/channels/mac_open_at_login.h"

namespace vexo::ui {

UiError channelFailure(const QString& channel, const MethodAnswer& answer) {
  // Callers have dealt with success and error before, so what is not noHandler here is
  // notImplemented.
  if (answer.kind == MethodAnswer::Kind::noHandler) {
    return UiError::general("nothing answers on the channel " + channel.toStdString());
  }
  return UiError::general("the channel " + channel.toStdString() + " does not implement this");
}

void MacOpenAtLogin::get(Done<std::optional<bool>> done) {
  channel_.invokeMethod(
      QStringLiteral("get"), {},
      [done = std::move(done), name = channel_.name()](const MethodAnswer& a) {
        if (a.kind != MethodAnswer::Kind::success) {
          if (a.kind == MethodAnswer::Kind::error) {
            return done(Err(UiError::general(a.message.toString().toStdString())));
          }
          return done(Err(channelFailure(name, a)));
        }
        // The type is checked because toBool would also convert numbers and texts; a value that is
        // not a bool means unknown.
        if (a.value.typeId() != QMetaType::Bool) return done(std::optional<bool>());
        done(std::optional<bool>(a.value.toBool()));
      });
}

void MacOpenAtLogin::set(bool on, Done<std::optional<bool>> done) {
  channel_.invokeMethod(
      QStringLiteral("set"), on,
      [done = std::move(done), name = channel_.name()](const MethodAnswer& a) {
        if (a.kind == MethodAnswer::Kind::error) {
          const QString m = a.message.toString();
          return done(Err(
              UiError::general(m.isEmpty() ? "macOS refused the login item" : m.toStdString())));
        }
        if (a.kind != MethodAnswer::Kind::success) {
          return done(Err(channelFailure(name, a)));
        }
        // Set has no unknown: nothing, or a number such as 1, gives false.
        done(std::optional<bool>(a.value.typeId() == QMetaType::Bool && a.value.toBool()));
      });
}

}  // namespace vexo::ui
