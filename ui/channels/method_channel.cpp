/*
 * Carries method calls and their answers between the two sides through the event loop. A channel's
 * invokeMethod goes to send, which queues deliver; deliver looks up the handler and gives it a
 * Reply, whose answer is queued in turn to the caller. A call thus takes two turns through the
 * queue, and calls keep the order they were sent in.
 */
#include "ui/channels/method_channel.h"

#include <QMetaObject>
#include <QPointer>

namespace vexo::ui {

// Shared by all copies of one Reply, so its destructor runs when the last copy goes and can tell
// whether any of them answered.
struct Reply::Slot {
  std::function<void(const MethodAnswer&)> deliver;
  bool answered = false;
  ~Slot() {
    if (!answered && deliver) deliver(MethodAnswer::notImplemented());
  }
};

Reply::Reply(std::function<void(const MethodAnswer&)> deliver) : slot_(std::make_shared<Slot>()) {
  slot_->deliver = std::move(deliver);
}

void Reply::operator()(const MethodAnswer& answer) const {
  if (!slot_ || slot_->answered) return;
  // Marked before delivering, so an answer given again from within deliver is ignored.
  slot_->answered = true;
  if (slot_->deliver) slot_->deliver(answer);
}

void Messenger::setHandler(Side side, const QString& channel, MethodHandler handler) {
  auto& table = handlers_[side == Side::ui ? 0 : 1];
  if (handler) {
    table.insert(channel, std::move(handler));
  } else {
    table.remove(channel);
  }
}

void Messenger::send(Side to, const QString& channel, const QString& method,
                     const QVariant& arguments, std::function<void(const MethodAnswer&)> answer) {
  // The call owns copies of its arguments, since the sender's may be gone when it runs. If the
  // messenger is destroyed first, its queued calls go with it.
  QMetaObject::invokeMethod(
      this,
      [this, to, channel, method, arguments, answer = std::move(answer)]() mutable {
        deliver(to, channel, method, arguments, std::move(answer));
      },
      Qt::QueuedConnection);
}

void Messenger::deliver(Side to, const QString& channel, const QString& method,
                        const QVariant& arguments,
                        std::function<void(const MethodAnswer&)> answer) {
  // The answer goes back through the loop as well, so that a handler answering at once still
  // never runs the caller's continuation inside its own call.
  QPointer<Messenger> self(this);
  // A handler may keep the reply for longer than the messenger lives; the guarded pointer is then
  // null and the answer is dropped.
  Reply reply([self, answer = std::move(answer)](const MethodAnswer& a) {
    if (!answer || !self) return;
    QMetaObject::invokeMethod(
        self, [answer, a] { answer(a); }, Qt::QueuedConnection);
  });
  // Looked up on delivery, so a handler installed after the send but before this turn still gets
  // the call.
  const auto& table = handlers_[to == Side::ui ? 0 : 1];
  auto found = table.constFind(channel);
  if (found == table.constEnd()) return reply(MethodAnswer::noHandler());
  // A copy: the handler may replace itself while it runs.
  MethodHandler handler = found.value();
  handler(method, arguments, reply);
}

void MethodChannel::invokeMethod(const QString& method, const QVariant& arguments,
                                 std::function<void(const MethodAnswer&)> answer) const {
  // A call goes to the opposite side, while setMethodCallHandler registers on the channel's own;
  // two ends on the same side would not reach each other.
  const auto other = side_ == Messenger::Side::ui ? Messenger::Side::host : Messenger::Side::ui;
  messenger_->send(other, name_, method, arguments, std::move(answer));
}

void MethodChannel::setMethodCallHandler(MethodHandler handler) const {
  messenger_->setHandler(side_, name_, std::move(handler));
}

}  // namespace vexo::ui
