// The exports of libvexo_native: the two dispatchers made from the table of operations, the
// content hash, and the runtime's buffers, poster and shutdown callback.
//
// Every export is noexcept and catches everything: a fault while the arguments are read or the
// operation runs becomes a panic envelope. Panic texts are fixed words or the message of what was
// thrown; they never quote argument bytes and carry no call stack.
#include <syslog.h>
#include <unistd.h>

#include <array>
#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "native/codec.h"
#include "native/include/vexo_native.h"
#include "native/operations.h"
#include "native/runtime.h"

namespace vexo::bridge {
namespace {

[[noreturn]] void unreachable() {
  static const char kMessage[] = "internal error: entered unreachable code\n";
  [[maybe_unused]] ssize_t n = ::write(STDERR_FILENO, kMessage, sizeof kMessage - 1);
  std::abort();
}

template <OpId Id>
using Argument = typename Operation<Id>::Argument;

// The operation of each row, by id.
template <OpId Id>
struct Call;
#define VEXO_BRIDGE_OP_CALL(id, name, mode, arg, value, error)                               \
  template <>                                                                                \
  struct Call<OpId::name> {                                                                  \
    static ops::Outcome<OpId::name> run(const arg& argument) { return ops::name(argument); } \
  };
VEXO_BRIDGE_OPERATIONS(VEXO_BRIDGE_OP_CALL)
#undef VEXO_BRIDGE_OP_CALL

/// An envelope's bytes from malloc; null only when even a panic envelope could not be made.
struct Envelope {
  uint8_t* data = nullptr;
  size_t size = 0;
};

Envelope finish(Writer& w) {
  Envelope e;
  e.data = w.release(&e.size);
  return e;
}

Envelope panic_envelope(std::string_view text) {
  if (text.empty()) text = runtime::kPanicWithoutText;
  Writer w;
  encode_text_envelope(w, EnvelopeKind::Panic, text);
  Envelope e = finish(w);
  if (e.data != nullptr) return e;
  Writer fallback;
  encode_text_envelope(fallback, EnvelopeKind::Panic, "the native side ran out of memory");
  return finish(fallback);
}

template <OpId Id>
Envelope answer_of(const ops::Outcome<Id>& outcome) {
  Writer w;
  if constexpr (Operation<Id>::kFallible) {
    if (outcome) {
      encode_success(w, *outcome);
    } else {
      encode_text_envelope(w, EnvelopeKind::Error, outcome.error());
    }
  } else {
    encode_success(w, outcome);
  }
  Envelope e = finish(w);
  return e.data != nullptr ? e : panic_envelope("the answer could not be encoded");
}

const char* kind_name(const Envelope& e) {
  if (e.data == nullptr) return "none";
  switch (e.data[0]) {
    case 0:
      return "success";
    case 1:
      return "error";
    default:
      return "panic";
  }
}

// Only answers that went wrong are logged, by operation and kind: a status poll every second
// would otherwise write a line every second.
template <OpId Id>
void log_answer(const Envelope& e) {
  if (e.data != nullptr && e.data[0] == 0) return;
  constexpr std::string_view name = Operation<Id>::kName;
  runtime::log(e.data != nullptr && e.data[0] == 1 ? LOG_DEBUG : LOG_ERR, "%.*s answered %s",
               static_cast<int>(name.size()), name.data(), kind_name(e));
}

// The panic text of malformed arguments: the operation and the reader's fixed complaint.
Envelope malformed(std::string_view operation, const char* why) {
  char text[160];
  std::snprintf(text, sizeof text, "bad arguments for %.*s: %s", static_cast<int>(operation.size()),
                operation.data(), why);
  return panic_envelope(text);
}

// Reads the arguments of `Id` from the first `data_len` bytes; the complaint when they are not
// exactly one argument of the operation's shape.
template <OpId Id>
const char* read_arguments(const uint8_t* args, int32_t buffer_len, int32_t data_len,
                           Argument<Id>& out) {
  if (buffer_len < 0 || data_len < 0 || data_len > buffer_len) {
    return "the data length does not fit the buffer";
  }
  if (args == nullptr && data_len > 0) return "no argument buffer";
  Reader r(args, data_len);
  if (!decode(r, out)) return r.error();
  if (r.position() != data_len) return "bytes after the last argument";
  return nullptr;
}

// The library's argument buffer goes back once it is read, also when reading failed.
void free_arguments(uint8_t*& args, int32_t buffer_len) {
  if (args != nullptr && buffer_len > 0) std::free(args);
  args = nullptr;
}

template <OpId Id>
void run_job(int64_t port, const Argument<Id>& argument, runtime::Pool::Turn& turn) {
  Envelope e;
  if (auto panic = runtime::guard([&] { e = answer_of<Id>(Call<Id>::run(argument)); })) {
    e = panic_envelope(*panic);
  }
  log_answer<Id>(e);
  turn.returning();
  if (e.data != nullptr) runtime::post(port, e.data, e.size, Operation<Id>::kName);
}

template <OpId Id>
void primary(int64_t port, uint8_t* args, int32_t buffer_len, int32_t data_len) {
  const char* why = nullptr;
  auto panic = runtime::guard([&] {
    runtime::Pool& pool = runtime::handler();
    Argument<Id> argument{};
    why = read_arguments<Id>(args, buffer_len, data_len, argument);
    free_arguments(args, buffer_len);
    if (why != nullptr) return;
    pool.queue(runtime::lane_of(Id),
               [port, argument = std::move(argument)](runtime::Pool::Turn& turn) {
                 run_job<Id>(port, argument, turn);
               });
  });
  free_arguments(args, buffer_len);
  if (why == nullptr && !panic) return;
  Envelope e = why != nullptr ? malformed(Operation<Id>::kName, why) : panic_envelope(*panic);
  log_answer<Id>(e);
  if (e.data != nullptr) runtime::post(port, e.data, e.size, Operation<Id>::kName);
}

template <OpId Id>
BridgeResult sync(uint8_t* args, int32_t buffer_len, int32_t data_len) {
  Envelope e;
  const char* why = nullptr;
  auto panic = runtime::guard([&] {
    runtime::handler();
    Argument<Id> argument{};
    why = read_arguments<Id>(args, buffer_len, data_len, argument);
    free_arguments(args, buffer_len);
    if (why == nullptr) e = answer_of<Id>(Call<Id>::run(argument));
  });
  free_arguments(args, buffer_len);
  if (why != nullptr) {
    e = malformed(Operation<Id>::kName, why);
  } else if (panic) {
    std::free(e.data);
    e = panic_envelope(*panic);
  }
  log_answer<Id>(e);
  return BridgeResult{e.data, static_cast<int32_t>(e.size)};
}

using PrimaryFn = void (*)(int64_t, uint8_t*, int32_t, int32_t);
using SyncFn = BridgeResult (*)(uint8_t*, int32_t, int32_t);

template <OpId Id>
constexpr PrimaryFn primary_entry() {
  if constexpr (Operation<Id>::kMode == Mode::Async) {
    return &primary<Id>;
  } else {
    return nullptr;
  }
}
template <OpId Id>
constexpr SyncFn sync_entry() {
  if constexpr (Operation<Id>::kMode == Mode::Sync) {
    return &sync<Id>;
  } else {
    return nullptr;
  }
}

// Index 0 stands for no operation, so an id is its own index.
#define VEXO_BRIDGE_PRIMARY(id, name, mode, arg, value, error) primary_entry<OpId::name>(),
#define VEXO_BRIDGE_SYNC(id, name, mode, arg, value, error) sync_entry<OpId::name>(),
constexpr std::array<PrimaryFn, kOperationCount + 1> kPrimary = {
    nullptr, VEXO_BRIDGE_OPERATIONS(VEXO_BRIDGE_PRIMARY)};
constexpr std::array<SyncFn, kOperationCount + 1> kSync = {
    nullptr, VEXO_BRIDGE_OPERATIONS(VEXO_BRIDGE_SYNC)};
#undef VEXO_BRIDGE_PRIMARY
#undef VEXO_BRIDGE_SYNC

constexpr int rows_of(Mode mode) {
  int n = 0;
  for (const OperationRow& row : kOperations) n += row.mode == mode ? 1 : 0;
  return n;
}
static_assert(rows_of(Mode::Async) == 26, "the primary dispatcher takes the 26 asynchronous ids");
static_assert(rows_of(Mode::Sync) == 6, "the synchronous dispatcher takes the 6 synchronous ids");
static_assert(runtime::lane_of(OpId::daemon_status) == runtime::Lane::Short);
static_assert(runtime::lane_of(OpId::daemon_install_update) == runtime::Lane::Long);

// The pointer that a zero-length buffer is: never freed, never written.
uint8_t placeholder[1];
std::atomic<void*> engine_api{nullptr};

}  // namespace
}  // namespace vexo::bridge

using namespace vexo::bridge;

extern "C" {

void bridge_dispatcher_primary(int32_t id, int64_t port, uint8_t* args, int32_t buffer_len,
                               int32_t data_len) noexcept {
  const PrimaryFn fn =
      id >= 1 && id <= kOperationCount ? kPrimary[static_cast<size_t>(id)] : nullptr;
  if (fn == nullptr) unreachable();
  fn(port, args, buffer_len, data_len);
}

BridgeResult bridge_dispatcher_sync(int32_t id, uint8_t* args, int32_t buffer_len,
                                    int32_t data_len) noexcept {
  const SyncFn fn = id >= 1 && id <= kOperationCount ? kSync[static_cast<size_t>(id)] : nullptr;
  if (fn == nullptr) unreachable();
  return fn(args, buffer_len, data_len);
}

int32_t bridge_content_hash(void) noexcept {
  return kContentHash;
}

uint8_t* bridge_buffer_new(int32_t len) noexcept {
  if (len < 0) return nullptr;
  if (len == 0) return placeholder;
  return static_cast<uint8_t*>(std::calloc(static_cast<size_t>(len), 1));
}

uint8_t* bridge_buffer_resize(uint8_t* ptr, int32_t old_len, int32_t new_len) noexcept {
  if (old_len < 0 || new_len < 0) return nullptr;
  if (new_len == 0) {
    if (old_len > 0) std::free(ptr);
    return placeholder;
  }
  if (old_len == 0) return bridge_buffer_new(new_len);
  auto* grown = static_cast<uint8_t*>(std::realloc(ptr, static_cast<size_t>(new_len)));
  if (grown == nullptr) return nullptr;
  if (new_len > old_len) {
    std::memset(grown + old_len, 0, static_cast<size_t>(new_len - old_len));
  }
  return grown;
}

void bridge_buffer_free(uint8_t* ptr, int32_t len) noexcept {
  if (len > 0) std::free(ptr);
}

void bridge_result_free(uint8_t* ptr, int32_t len) noexcept {
  if (len > 0) std::free(ptr);
}

void bridge_register_poster(bridge_post_fn post) noexcept {
  vexo::bridge::runtime::register_poster(post);
}

intptr_t bridge_init_engine_api(void* data) noexcept {
  // The engine's native interface is not needed beyond its posting function; kept for callers
  // that hand it over as the engine's protocol expects.
  engine_api.store(data);
  return 0;
}

bridge_shutdown_fn bridge_create_shutdown_callback(void) noexcept {
  return vexo::bridge::runtime::create_shutdown_callback();
}

}  // extern "C"
