/* The exports of libvexo_native: the two dispatchers of the bridge operations, the interface's
 * content hash, and the runtime's buffers, poster and shutdown callback. Usable from C11 and C++.
 *
 * Every length is signed 32-bit. Argument buffers come from bridge_buffer_new and belong to the
 * library once handed to a dispatcher; a synchronous answer belongs to the caller until
 * bridge_result_free. Load the library with RTLD_NODELETE: its worker threads live as long as the
 * process (the library is also linked not to unload). */
#ifndef VEXO_NATIVE_H
#define VEXO_NATIVE_H

#include <stdbool.h>
#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

#if defined(VEXO_NATIVE_BUILDING)
#define VEXO_NATIVE_API __attribute__((visibility("default")))
#else
#define VEXO_NATIVE_API
#endif

#if defined(__cplusplus)
#define VEXO_NATIVE_NOEXCEPT noexcept
#else
#define VEXO_NATIVE_NOEXCEPT
#endif

/* A synchronous answer: the envelope's bytes and their number. */
typedef struct BridgeResult {
  uint8_t* ptr;
  int32_t len;
} BridgeResult;

/* Releases a posted message's bytes; the engine calls it once when the UI drops the message. */
typedef void (*bridge_release_fn)(uint8_t* data, int32_t len);

/* The UI engine's posting function: hands `data` (`len` bytes, the answer envelope) to `port`
 * without a copy. On true the engine owns the bytes and calls `release` when done with them; on
 * false the port is closed and the library releases them. May be called from any thread. */
typedef bool (*bridge_post_fn)(int64_t port, uint8_t* data, int32_t len, bridge_release_fn release);

/* Called once when one UI engine goes away. */
typedef void (*bridge_shutdown_fn)(void);

/* Runs asynchronous operation `id` (1, 4 to 25, 27, 29, 32) with the arguments in `args`
 * (`buffer_len` bytes allocated, `data_len` written) and posts its envelope to `port`. Returns as
 * soon as the arguments are decoded and the job queued. Any other id ends the process. */
VEXO_NATIVE_API void bridge_dispatcher_primary(int32_t id, int64_t port, uint8_t* args,
                                               int32_t buffer_len,
                                               int32_t data_len) VEXO_NATIVE_NOEXCEPT;

/* Runs synchronous operation `id` (2, 3, 26, 28, 30, 31) on the calling thread and returns its
 * envelope. Any other id ends the process. */
VEXO_NATIVE_API BridgeResult bridge_dispatcher_sync(int32_t id, uint8_t* args, int32_t buffer_len,
                                                    int32_t data_len) VEXO_NATIVE_NOEXCEPT;

/* The interface fingerprint that the UI compares with its own before the first call. */
VEXO_NATIVE_API int32_t bridge_content_hash(void) VEXO_NATIVE_NOEXCEPT;

/* A zero-filled buffer of `len` bytes; a non-null placeholder for 0; null for a negative length or
 * when memory runs out. */
VEXO_NATIVE_API uint8_t* bridge_buffer_new(int32_t len) VEXO_NATIVE_NOEXCEPT;

/* The same buffer with `new_len` bytes (it may move; added bytes are zero); null on failure, and
 * then the old buffer is still valid. */
VEXO_NATIVE_API uint8_t* bridge_buffer_resize(uint8_t* ptr, int32_t old_len,
                                              int32_t new_len) VEXO_NATIVE_NOEXCEPT;

/* Frees a buffer that was never handed to a dispatcher; nothing for length 0. */
VEXO_NATIVE_API void bridge_buffer_free(uint8_t* ptr, int32_t len) VEXO_NATIVE_NOEXCEPT;

/* Frees a synchronous answer; nothing for length 0. */
VEXO_NATIVE_API void bridge_result_free(uint8_t* ptr, int32_t len) VEXO_NATIVE_NOEXCEPT;

/* Registers the UI engine's posting function. Until then asynchronous answers are dropped. */
VEXO_NATIVE_API void bridge_register_poster(bridge_post_fn post) VEXO_NATIVE_NOEXCEPT;

/* Hands the library the engine's native interface data; 0 on success. */
VEXO_NATIVE_API intptr_t bridge_init_engine_api(void* data) VEXO_NATIVE_NOEXCEPT;

/* Counts one more UI engine and returns the callback that counts one engine off; call it once when
 * that engine goes away. When no engine is left, answers that finish later are dropped and
 * released. */
VEXO_NATIVE_API bridge_shutdown_fn bridge_create_shutdown_callback(void) VEXO_NATIVE_NOEXCEPT;

#ifdef __cplusplus
}
#endif

#endif /* VEXO_NATIVE_H */
