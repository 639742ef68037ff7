// Named method channels between the UI and the shell that hosts it, in one process. A call and
// its answer are always delivered later on the main thread's event loop, never inside the sender's
// own call, as the toolkit's channels between an engine and its host behave.
#pragma once

#include <QHash>
#include <QObject>
#include <QString>
#include <QVariant>
#include <functional>
#include <memory>

namespace vexo::ui {

/// The answer to one method call.
struct MethodAnswer {
  enum class Kind {
    success,         // `value` holds the result (null for nothing)
    error,           // `code`, `message` (text or null) and `details`
    notImplemented,  // the handler does not know the method or its arguments
    noHandler,       // nothing listens on the channel
  };
  Kind kind = Kind::success;
  QVariant value;
  QString code;
  QVariant message;
  QVariant details;

  static MethodAnswer success(QVariant value = {}) {
    return {Kind::success, std::move(value), {}, {}, {}};
  }
  static MethodAnswer error(QString code, QVariant message = {}, QVariant details = {}) {
    return {Kind::error, {}, std::move(code), std::move(message), std::move(details)};
  }
  static MethodAnswer notImplemented() { return {Kind::notImplemented, {}, {}, {}, {}}; }
  static MethodAnswer noHandler() { return {Kind::noHandler, {}, {}, {}, {}}; }
};

/// Delivers one answer. Copies share one answer slot: the first call counts, later calls are
/// ignored, and a call dropped without any answer is answered as not implemented.
class Reply {
 public:
  Reply() = default;
  explicit Reply(std::function<void(const MethodAnswer&)> deliver);
  void operator()(const MethodAnswer& answer) const;

 private:
  struct Slot;
  std::shared_ptr<Slot> slot_;
};

using MethodHandler =
    std::function<void(const QString& method, const QVariant& arguments, const Reply& reply)>;

/// Carries calls between the two sides. Lives on the main thread as long as the process; every
/// function is called there.
class Messenger : public QObject {
  Q_OBJECT
 public:
  enum class Side { ui, host };

  explicit Messenger(QObject* parent = nullptr) : QObject(parent) {}

  /// Installs (or with an empty handler removes) what answers calls on `channel` at `side`.
  void setHandler(Side side, const QString& channel, MethodHandler handler);

  /// Posts a call to the handler on `channel` at `to`; `answer` (may be empty) gets the answer,
  /// also posted. A channel without a handler answers noHandler.
  void send(Side to, const QString& channel, const QString& method, const QVariant& arguments,
            std::function<void(const MethodAnswer&)> answer = {});

 private:
  void deliver(Side to, const QString& channel, const QString& method, const QVariant& arguments,
               std::function<void(const MethodAnswer&)> answer);

  QHash<QString, MethodHandler> handlers_[2];
};

/// One side's end of a named channel.
class MethodChannel {
 public:
  MethodChannel(Messenger& messenger, QString name, Messenger::Side side)
      : messenger_(&messenger), name_(std::move(name)), side_(side) {}

  const QString& name() const { return name_; }

  /// Calls `method` on the other side; `answer` gets the answer on the main thread.
  void invokeMethod(const QString& method, const QVariant& arguments = {},
                    std::function<void(const MethodAnswer&)> answer = {}) const;

  /// Answers the other side's calls on this channel.
  void setMethodCallHandler(MethodHandler handler) const;

 private:
  Messenger* messenger_;
  QString name_;
  Messenger::Side side_;
};

}  // namespace vexo::ui
