/*
 * Brings the native library into use once per NativeLib: finds and opens it, compares content
 * hashes, registers the answer poster and the engine, then binds the API and dispatches init_app.
 * A failure before that dispatch is queued on the event loop, while the outcome of init_app comes
 * back through its own reply. Until the hash check has passed, api_ stays unbound.
 */
#include "ui/bridge/native_lib.h"

#include <QCoreApplication>
#include <QMetaObject>

#include "ui/bridge/port_registry.h"

namespace vexo::ui::bridge {
namespace {

void answer(const NativeLib::InitDone& done, Result<void, BridgeError> result) {
  QMetaObject::invokeMethod(
      QCoreApplication::instance(),
      [done, result = std::move(result)]() mutable { done(std::move(result)); },
      Qt::QueuedConnection);
}

}  // namespace

BridgeError outOfSync(int32_t library, int32_t ui) {
  return {BridgeError::Kind::State,
          "the UI and libvexo_native are out of sync: the library's content hash is " +
              std::to_string(library) + ", the UI's is " + std::to_string(ui)};
}

NativeLib& NativeLib::instance() {
  static NativeLib* lib = new NativeLib;
  return *lib;
}

void NativeLib::init(InitDone done) {
  if (wire_) {
    return init(*wire_, std::move(done));  // answers the second-init error
  }
  auto wire = NativeLibWire::find(defaultLibrarySearch());
  if (!wire) {
    return answer(done, Err(BridgeError{BridgeError::Kind::State,
                                        "libvexo_native could not be opened: " + wire.error()}));
  }
  init(*wire, std::move(done));
}

void NativeLib::init(const NativeLibWire& wire, InitDone done) {
  if (wire_) {
    return answer(done, Err(BridgeError{BridgeError::Kind::State,
                                        "the bridge must not be initialised twice"}));
  }
  // Compared before wire_ is set, so a mismatch leaves this object uninitialised and a later init
  // with another library can still succeed.
  const int32_t hash = wire.exports().contentHash();
  if (hash != kContentHash) return answer(done, Err(outOfSync(hash, kContentHash)));

  // From here initialised() is true, even if init_app later fails. The member copy matters: api_
  // keeps a pointer into it, and the caller's `wire` may be a local.
  wire_.emplace(wire);
  const NativeExports& e = wire_->exports();
  PortRegistry::instance();  // made here, on the UI thread
  // Must precede init_app, whose answer is posted through it.
  e.registerPoster(&PortRegistry::post);
  e.initEngineApi(nullptr);
  static bool watched = false;  // one shutdown watcher per process
  if (!watched && QCoreApplication::instance() != nullptr) {
    watched = true;
    bridge_shutdown_fn gone = e.createShutdownCallback();
    QObject::connect(QCoreApplication::instance(), &QCoreApplication::aboutToQuit, [gone] {
      if (gone != nullptr) gone();
    });
  }
  api_.bind(&wire_->exports());
  api_.initApp([done = std::move(done)](Reply<OpId::init_app> reply) {
    if (reply) {
      done({});
    } else {
      done(Err(reply.error()));
    }
  });
}

}  // namespace vexo::ui::bridge
