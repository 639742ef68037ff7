/*
 * Matches each answer the library posts with the handler waiting on its port number. open files a
 * handler under a fresh number, post takes it out under the same mutex and queues it for the UI
 * thread, and close drops it unrun. Once post has queued a message, closing that port no longer
 * stops the handler.
 */
#include "ui/bridge/port_registry.h"

#include <QMetaObject>
#include <QObject>
#include <memory>

namespace vexo::ui::bridge {
namespace {

// Posted bytes, given back to the library when the last holder lets go.
struct Message {
  uint8_t* data;
  int32_t len;
  bridge_release_fn release;
  ~Message() {
    if (release != nullptr) release(data, len);
  }
};

}  // namespace

PortRegistry::PortRegistry() : ui_(new QObject) {}

PortRegistry& PortRegistry::instance() {
  static PortRegistry* registry = new PortRegistry;  // posts may arrive until the process ends
  return *registry;
}

int64_t PortRegistry::open(Handler handler) {
  std::lock_guard lock(mutex_);
  const int64_t port = next_++;
  ports_.emplace(port, std::move(handler));
  return port;
}

void PortRegistry::close(int64_t port) {
  std::lock_guard lock(mutex_);
  ports_.erase(port);
}

size_t PortRegistry::openPorts() const {
  std::lock_guard lock(mutex_);
  return ports_.size();
}

bool PortRegistry::post(int64_t port, uint8_t* data, int32_t len, bridge_release_fn release) {
  PortRegistry& self = instance();
  Handler handler;
  {
    std::lock_guard lock(self.mutex_);
    auto it = self.ports_.find(port);
    if (it == self.ports_.end()) return false;
    // Found and taken out under one lock, so of two posts to the same port the second gets false.
    handler = std::move(it->second);
    self.ports_.erase(it);
  }
  // Copies of the queued call share this one Message; copying the struct itself would release the
  // bytes twice.
  std::shared_ptr<Message> message(new Message{data, len, release});
  QMetaObject::invokeMethod(
      self.ui_, [handler = std::move(handler), message] { handler(message->data, message->len); },
      Qt::QueuedConnection);
  return true;
}

}  // namespace vexo::ui::bridge
