/*
 * Turns typed bridge calls into library dispatches and answer envelopes back into typed replies.
 * The public methods forward to async or sync, which start alike: refuse if nothing is bound, then
 * encode the argument into library memory. An async call next opens a port whose callback decodes
 * the answer when it arrives; a sync call decodes the returned envelope on the spot and frees it.
 * Both decode through replyOf, so an error reads the same in either mode. The argument writer
 * reaches the library through one static pointer, which ties this to the UI thread.
 */
#include "ui/bridge/native_lib_api_impl.h"

#include <QCoreApplication>
#include <QMetaObject>
#include <QObject>

#include "native/codec.h"
#include "ui/bridge/port_registry.h"

namespace vexo::ui::bridge {
namespace {

// Argument buffers live in the library's memory: it frees them once a dispatcher has them.
struct LibraryGrowth {
  // Static like the functions that read it, which have no object to carry it; write sets it before
  // the writer runs.
  static inline const NativeExports* exports = nullptr;
  static uint8_t* grow(uint8_t* data, size_t old_size, size_t new_size) {
    // The first growth has no block to resize, so old_size is ignored and a new one is requested.
    if (data == nullptr) return exports->bufferNew(static_cast<int32_t>(new_size));
    return exports->bufferResize(data, static_cast<int32_t>(old_size),
                                 static_cast<int32_t>(new_size));
  }
  static void release(uint8_t* data, size_t size) {
    exports->bufferFree(data, static_cast<int32_t>(size));
  }
};

using ArgumentWriter = BasicWriter<LibraryGrowth>;

// An encoded argument on its way to a dispatcher. It has no destructor, so whoever receives one
// must pass it to a dispatcher, which takes over the buffer.
struct Arguments {
  uint8_t* data = nullptr;
  int32_t len = 0;
};

// On the UI thread only, like every call: the writer grows its buffer through `exports`.
template <OpId Id>
std::optional<Arguments> write(const NativeExports* exports,
                               const typename Operation<Id>::Argument& argument) {
  // Set on each call, so objects bound to different exports each allocate from their own library.
  LibraryGrowth::exports = exports;
  ArgumentWriter w;
  encode_argument<Id>(w, argument);
  if (!w.ok()) return std::nullopt;
  size_t size = 0;
  uint8_t* data = w.release(&size);
  return Arguments{data, static_cast<int32_t>(size)};
}

template <OpId Id>
BridgeError unwritable() {
  return {BridgeError::Kind::Format,
          "the arguments of " + std::string(Operation<Id>::kName) + " could not be written"};
}

// Delivers `reply` through `done` from the event loop, never from inside the call.
template <OpId Id>
void later(ReplyDone<Id> done, Reply<Id> reply) {
  // Queued even when the caller is already on the UI thread, so `done` cannot re-enter code that
  // is still making the call. The lambda is mutable so that the reply can be moved out.
  QMetaObject::invokeMethod(
      QCoreApplication::instance(),
      [done = std::move(done), reply = std::move(reply)]() mutable { done(std::move(reply)); },
      Qt::QueuedConnection);
}

}  // namespace

BridgeError notInitialised() {
  return {BridgeError::Kind::State,
          "the bridge is not initialised: await NativeLib::init before calling it"};
}

// Sorts the envelope kinds into a value or a BridgeError. Only Success gives a value; Error, Panic
// and Malformed lead to different error kinds, so a caller can tell a refusal by the operation
// from a panic or a broken answer.
template <OpId Id>
Reply<Id> replyOf(const uint8_t* data, int64_t len) {
  Answer<Id> answer = decode_answer<Id>(data, len);
  using Kind = typename Answer<Id>::Kind;
  switch (answer.kind) {
    case Kind::Success:
      // A member is not moved implicitly on return, so without std::move the value would be
      // copied.
      return std::move(answer.value);
    case Kind::Error:
      // Decided at compile time per operation: a fallible one has error text to hand on, while for
      // an infallible one an error is itself unexpected and becomes a General error naming the
      // operation.
      if constexpr (Operation<Id>::kFallible) {
        return Err(BridgeError{BridgeError::Kind::Failure, std::move(answer.text)});
      } else {
        return Err(BridgeError{
            BridgeError::Kind::General,
            std::string(Operation<Id>::kName) + " received an error that it cannot decode"});
      }
    case Kind::Panic:
      return Err(BridgeError{BridgeError::Kind::Panic, std::move(answer.text)});
    // Leaves the switch for the Format error below, which also catches a kind outside the listed
    // ones.
    case Kind::Malformed:
      break;
  }
  return Err(BridgeError{
      BridgeError::Kind::Format,
      "the answer of " + std::string(Operation<Id>::kName) + " is malformed: " + answer.text});
}

void NativeLibApiImpl::bind(const NativeExports* exports) {
  exports_ = exports;
}

template <OpId Id>
void NativeLibApiImpl::async(const typename Operation<Id>::Argument& argument, ReplyDone<Id> done) {
  // Stops the build if an operation of the table is sent through the wrong dispatcher.
  static_assert(Operation<Id>::kMode == Mode::Async);
  if (exports_ == nullptr) return later<Id>(std::move(done), Err(notInitialised()));
  // Encoded before the port is opened, so a failure here leaves no port waiting for an answer that
  // will never come.
  std::optional<Arguments> args = write<Id>(exports_, argument);
  if (!args) return later<Id>(std::move(done), Err(unwritable<Id>()));
  // Opened before dispatching, because the library needs the port number to address its answer.
  // The callback owns `done` and decodes the bytes at once rather than keeping the pointer.
  const int64_t port = PortRegistry::instance().open(
      [done = std::move(done)](const uint8_t* data, int32_t len) { done(replyOf<Id>(data, len)); });
  exports_->dispatcherPrimary(Operation<Id>::kId, port, args->data, args->len, args->len);
}

template <OpId Id>
Reply<Id> NativeLibApiImpl::sync(const typename Operation<Id>::Argument& argument) {
  static_assert(Operation<Id>::kMode == Mode::Sync);
  if (exports_ == nullptr) return Err(notInitialised());
  std::optional<Arguments> args = write<Id>(exports_, argument);
  if (!args) return Err(unwritable<Id>());
  const BridgeResult result =
      exports_->dispatcherSync(Operation<Id>::kId, args->data, args->len, args->len);
  // Decode first, free second: replyOf reads the library's memory, which must not be touched after
  // resultFree.
  Reply<Id> reply = replyOf<Id>(result.ptr, result.len);
  exports_->resultFree(result.ptr, result.len);
  return reply;
}

// One line per operation of the table.
void NativeLibApiImpl::checkUpdate(ReplyDone<OpId::check_update> done) {
  async<OpId::check_update>({}, std::move(done));
}
Reply<OpId::core_version> NativeLibApiImpl::coreVersion() {
  // An empty brace list stands for the argument of an operation that takes none.
  return sync<OpId::core_version>({});
}
Reply<OpId::countries> NativeLibApiImpl::countries() {
  return sync<OpId::countries>({});
}
void NativeLibApiImpl::daemonAccountInfo(ReplyDone<OpId::daemon_account_info> done) {
  async<OpId::daemon_account_info>({}, std::move(done));
}
void NativeLibApiImpl::daemonAllowSite(const std::string& site,
                                       ReplyDone<OpId::daemon_allow_site> done) {
  async<OpId::daemon_allow_site>(site, std::move(done));
}
void NativeLibApiImpl::daemonConnect(const std::string& protocol,
                                     ReplyDone<OpId::daemon_connect> done) {
  async<OpId::daemon_connect>(protocol, std::move(done));
}
void NativeLibApiImpl::daemonCreateAccount(ReplyDone<OpId::daemon_create_account> done) {
  async<OpId::daemon_create_account>({}, std::move(done));
}
void NativeLibApiImpl::daemonCreateInvoice(const std::string& plan,
                                           ReplyDone<OpId::daemon_create_invoice> done) {
  async<OpId::daemon_create_invoice>(plan, std::move(done));
}
void NativeLibApiImpl::daemonDeleteAccount(ReplyDone<OpId::daemon_delete_account> done) {
  async<OpId::daemon_delete_account>({}, std::move(done));
}
void NativeLibApiImpl::daemonDisconnect(ReplyDone<OpId::daemon_disconnect> done) {
  async<OpId::daemon_disconnect>({}, std::move(done));
}
void NativeLibApiImpl::daemonInstallUpdate(ReplyDone<OpId::daemon_install_update> done) {
  async<OpId::daemon_install_update>({}, std::move(done));
}
void NativeLibApiImpl::daemonInvoiceStatus(const std::string& id,
                                           ReplyDone<OpId::daemon_invoice_status> done) {
  async<OpId::daemon_invoice_status>(id, std::move(done));
}
void NativeLibApiImpl::daemonRemoveDevice(const std::string& id,
                                          ReplyDone<OpId::daemon_remove_device> done) {
  async<OpId::daemon_remove_device>(id, std::move(done));
}
void NativeLibApiImpl::daemonRotateNumber(ReplyDone<OpId::daemon_rotate_number> done) {
  async<OpId::daemon_rotate_number>({}, std::move(done));
}
void NativeLibApiImpl::daemonSelectLocation(const std::string& id,
                                            ReplyDone<OpId::daemon_select_location> done) {
  async<OpId::daemon_select_location>(id, std::move(done));
}
void NativeLibApiImpl::daemonSetAllowLan(bool on, ReplyDone<OpId::daemon_set_allow_lan> done) {
  async<OpId::daemon_set_allow_lan>(on, std::move(done));
}
void NativeLibApiImpl::daemonSetAlwaysRequire(bool on,
                                              ReplyDone<OpId::daemon_set_always_require> done) {
  async<OpId::daemon_set_always_require>(on, std::move(done));
}
void NativeLibApiImpl::daemonSetAutoConnect(bool on,
                                            ReplyDone<OpId::daemon_set_auto_connect> done) {
  async<OpId::daemon_set_auto_connect>(on, std::move(done));
}
void NativeLibApiImpl::daemonSetBlockAds(bool on, ReplyDone<OpId::daemon_set_block_ads> done) {
  async<OpId::daemon_set_block_ads>(on, std::move(done));
}
void NativeLibApiImpl::daemonSetBrowserWarnings(bool on,
                                                ReplyDone<OpId::daemon_set_browser_warnings> done) {
  async<OpId::daemon_set_browser_warnings>(on, std::move(done));
}
void NativeLibApiImpl::daemonSetDisconnectAfter(std::optional<uint32_t> minutes,
                                                ReplyDone<OpId::daemon_set_disconnect_after> done) {
  // No check or conversion here: empty, 0 and 30 are each encoded as given.
  async<OpId::daemon_set_disconnect_after>(minutes, std::move(done));
}
void NativeLibApiImpl::daemonSetWarnThreats(bool on,
                                            ReplyDone<OpId::daemon_set_warn_threats> done) {
  async<OpId::daemon_set_warn_threats>(on, std::move(done));
}
void NativeLibApiImpl::daemonSignIn(const std::string& number,
                                    ReplyDone<OpId::daemon_sign_in> done) {
  async<OpId::daemon_sign_in>(number, std::move(done));
}
void NativeLibApiImpl::daemonSignOut(ReplyDone<OpId::daemon_sign_out> done) {
  async<OpId::daemon_sign_out>({}, std::move(done));
}
void NativeLibApiImpl::daemonStatus(ReplyDone<OpId::daemon_status> done) {
  async<OpId::daemon_status>({}, std::move(done));
}
Reply<OpId::format_account_number> NativeLibApiImpl::formatAccountNumber(const std::string& text) {
  return sync<OpId::format_account_number>(text);
}
void NativeLibApiImpl::initApp(ReplyDone<OpId::init_app> done) {
  async<OpId::init_app>({}, std::move(done));
}
Reply<OpId::never_asked> NativeLibApiImpl::neverAsked() {
  return sync<OpId::never_asked>({});
}
void NativeLibApiImpl::plans(ReplyDone<OpId::plans> done) {
  async<OpId::plans>({}, std::move(done));
}
Reply<OpId::protocols> NativeLibApiImpl::protocols() {
  return sync<OpId::protocols>({});
}
Reply<OpId::stored_data> NativeLibApiImpl::storedData() {
  return sync<OpId::stored_data>({});
}
void NativeLibApiImpl::whoami(ReplyDone<OpId::whoami> done) {
  async<OpId::whoami>({}, std::move(done));
}

// The header only declares replyOf, so other sources can link only against instances made here.
// Each row of the operations table yields one, and the macro uses just its name column. A new row
// needs no extra line here, though its method must still be written by hand.
#define VEXO_BRIDGE_REPLY_OF(id, name, mode, arg, value, error) \
  template Reply<OpId::name> replyOf<OpId::name>(const uint8_t*, int64_t);
VEXO_BRIDGE_OPERATIONS(VEXO_BRIDGE_REPLY_OF)
#undef VEXO_BRIDGE_REPLY_OF

}  // namespace vexo::ui::bridge
