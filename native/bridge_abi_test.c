/* libvexo_native as the UI sees it: loaded with dlopen from C11, called only through its exports,
 * answers compared byte for byte. A fake daemon on a private socket scripts the daemon's answers.
 *
 * Usage: bridge_abi_test PATH-OF-libvexo_native.so */
#define _GNU_SOURCE
#include <dirent.h>
#include <dlfcn.h>
#include <errno.h>
#include <pthread.h>
#include <signal.h>
#include <stdatomic.h>
#include <stdbool.h>
#include <stdint.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/socket.h>
#include <sys/sysinfo.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

#include "bridge_hash.h"
#include "vexo_native.h"

/* Only CHECK changes these, and it runs on the main thread alone, so they need no lock. main turns
   failed into the exit code. */
static int passed, failed;

/* A failed check is counted and reported, but the run goes on, so later checks must not rely on an
   earlier one having held. The message arguments are evaluated only on failure. */
#define CHECK(cond, ...)                                     \
  do {                                                       \
    if (cond) {                                              \
      ++passed;                                              \
    } else {                                                 \
      ++failed;                                              \
      fprintf(stderr, "FAILED %s:%d: ", __FILE__, __LINE__); \
      fprintf(stderr, __VA_ARGS__);                          \
      fputc('\n', stderr);                                   \
    }                                                        \
  } while (0)

/* --- The library's exports, found with dlsym ------------------------------------------------ */

static struct {
  /* Arguments are the operation id, the port for the answer, the argument buffer, its full length
     and the number of bytes that are data. The buffer passes to the library with the call: the
     test never frees it afterwards. */
  void (*primary)(int32_t, int64_t, uint8_t*, int32_t, int32_t);
  /* Takes the same buffer, length and data length as primary, but returns the answer directly. The
     caller gives it back through result_free with the same pointer and length. */
  BridgeResult (*sync)(int32_t, uint8_t*, int32_t, int32_t);
  int32_t (*content_hash)(void);
  uint8_t* (*buffer_new)(int32_t);
  /* Takes the buffer, its current length and the new length. The returned pointer replaces the old
     one, which must not be used again. */
  uint8_t* (*buffer_resize)(uint8_t*, int32_t, int32_t);
  void (*buffer_free)(uint8_t*, int32_t);
  void (*result_free)(uint8_t*, int32_t);
  void (*register_poster)(bridge_post_fn);
  intptr_t (*init_engine_api)(void*);
  bridge_shutdown_fn (*create_shutdown_callback)(void);
} lib;

/* Ends the program on a missing symbol, so after load no pointer in lib is null and the checks can
   call through them untested. */
static void* find(void* handle, const char* name) {
  void* p = dlsym(handle, name);
  if (p == NULL) {
    fprintf(stderr, "no symbol %s: %s\n", name, dlerror());
    exit(1);
  }
  return p;
}

/* The symbols are stored through a void** view of each field because ISO C defines no conversion
   from an object pointer, which dlsym returns, to a function pointer. */
static void load(const char* path) {
  /* RTLD_NOW makes an unresolved symbol fail here and not in the middle of a check. RTLD_NODELETE
     keeps the library's code mapped for the life of the process. */
  void* h = dlopen(path, RTLD_NOW | RTLD_LOCAL | RTLD_NODELETE);
  if (h == NULL) {
    fprintf(stderr, "cannot load %s: %s\n", path, dlerror());
    exit(1);
  }
  *(void**)&lib.primary = find(h, "bridge_dispatcher_primary");
  *(void**)&lib.sync = find(h, "bridge_dispatcher_sync");
  *(void**)&lib.content_hash = find(h, "bridge_content_hash");
  *(void**)&lib.buffer_new = find(h, "bridge_buffer_new");
  *(void**)&lib.buffer_resize = find(h, "bridge_buffer_resize");
  *(void**)&lib.buffer_free = find(h, "bridge_buffer_free");
  *(void**)&lib.result_free = find(h, "bridge_result_free");
  *(void**)&lib.register_poster = find(h, "bridge_register_poster");
  *(void**)&lib.init_engine_api = find(h, "bridge_init_engine_api");
  *(void**)&lib.create_shutdown_callback = find(h, "bridge_create_shutdown_callback");
}

/* --- The engine's side: one message per port ------------------------------------------------- */

typedef struct {
  int64_t port;
  uint8_t* data;
  int32_t len;
  /* Must be called once with data and len after the bytes have been copied out. It is NULL only in
     the placeholder that receive returns on a timeout. */
  bridge_release_fn release;
} Message;

/* Guards inbox and inbox_count, which the library's threads fill through post while the main
   thread searches them. */
static pthread_mutex_t inbox_lock = PTHREAD_MUTEX_INITIALIZER;
static pthread_cond_t inbox_ready = PTHREAD_COND_INITIALIZER;
static Message inbox[64];
static int inbox_count;
/* Counts every call of post, including those refused for a full inbox, so check_shutdown can tell
   that no call was made at all. */
static atomic_int posts;
/* Each asynchronous call takes a fresh port, so a late answer can't be taken for the answer to
   another call. Only the main thread changes it. */
static int64_t next_port = 100;

/* The library calls this to deliver an answer. With all 64 slots in use it returns false and keeps
   neither the data nor the release function. Otherwise both stay in the inbox until receive hands
   them out. */
static bool post(int64_t port, uint8_t* data, int32_t len, bridge_release_fn release) {
  atomic_fetch_add(&posts, 1);
  pthread_mutex_lock(&inbox_lock);
  bool taken = inbox_count < 64;
  if (taken) inbox[inbox_count++] = (Message){port, data, len, release};
  pthread_cond_broadcast(&inbox_ready);
  pthread_mutex_unlock(&inbox_lock);
  return taken;
}

/* The message for `port`, waiting at most 10 s; len -1 when none came. */
static Message receive(int64_t port) {
  struct timespec end;
  /* The condition variable has default attributes, so its deadline is read against CLOCK_REALTIME.
     The deadline is absolute: wake-ups for other ports don't extend the 10 seconds. */
  clock_gettime(CLOCK_REALTIME, &end);
  end.tv_sec += 10;
  Message m = {port, NULL, -1, NULL};
  pthread_mutex_lock(&inbox_lock);
  for (;;) {
    for (int i = 0; i < inbox_count; ++i) {
      if (inbox[i].port == port) {
        m = inbox[i];
        /* The last message fills the gap, so the order of arrival is lost, which is harmless as
           messages are found by port. With 3 messages, taking index 0 moves index 2 there and
           leaves a count of 2. */
        inbox[i] = inbox[--inbox_count];
        pthread_mutex_unlock(&inbox_lock);
        return m;
      }
    }
    if (pthread_cond_timedwait(&inbox_ready, &inbox_lock, &end) == ETIMEDOUT) break;
  }
  pthread_mutex_unlock(&inbox_lock);
  return m;
}

/* Looks once without waiting and leaves the message in place, unlike receive. */
static bool has_message(int64_t port) {
  pthread_mutex_lock(&inbox_lock);
  bool found = false;
  for (int i = 0; i < inbox_count; ++i) found = found || inbox[i].port == port;
  pthread_mutex_unlock(&inbox_lock);
  return found;
}

/* --- Calls ------------------------------------------------------------------------------------ */

typedef struct {
  /* A fixed-size value that can be copied and returned without ownership. A negative len marks a
     result with no usable bytes: -1 when no message came, -2 when the answer was longer than 512
     bytes. */
  uint8_t bytes[512];
  int32_t len;
} Bytes;

/* The bytes of one envelope or argument, for comparison. */
static Bytes bytes_of(const uint8_t* data, int32_t len) {
  Bytes b = {{0}, len};
  if (len > 0 && len <= (int32_t)sizeof b.bytes) memcpy(b.bytes, data, (size_t)len);
  /* An answer too long to copy gets a length no expected envelope has, so the comparison fails
     instead of passing on a shortened copy. */
  if (len > (int32_t)sizeof b.bytes) b.len = -2;
  return b;
}

/* Writes in the machine's own byte order. The literal arrays below are little-endian, where 6 is
   6, 0, 0, 0, so both agree only on a little-endian machine. None of the put functions checks for
   room: the caller keeps the total within 512 bytes. */
static void put_u32(Bytes* b, uint32_t v) {
  memcpy(b->bytes + b->len, &v, 4);
  b->len += 4;
}
static void put_byte(Bytes* b, uint8_t v) {
  b->bytes[b->len++] = v;
}
/* The prefix counts bytes and no terminator is written. The length is a parameter so that
   malformed UTF-8 can be written too. */
static void put_text(Bytes* b, const char* s, size_t n) {
  put_u32(b, (uint32_t)n);
  memcpy(b->bytes + b->len, s, n);
  b->len += (int32_t)n;
}
static void put_str(Bytes* b, const char* s) {
  put_text(b, s, strlen(s));
}

static bool same(Bytes a, Bytes b) {
  /* The length passed to memcmp is held at 0 for the negative markers, which would become huge as
     size_t. */
  return a.len == b.len && memcmp(a.bytes, b.bytes, (size_t)(a.len > 0 ? a.len : 0)) == 0;
}

static bool contains(Bytes b, const char* needle) {
  size_t n = strlen(needle);
  /* The length test comes first, so the markers -1 and -2 give false, and a needle longer than the
     bytes never reaches memcmp. */
  for (int32_t i = 0; b.len > 0 && i + (int32_t)n <= b.len; ++i) {
    if (memcmp(b.bytes + i, needle, n) == 0) return true;
  }
  return false;
}

/* Copies `args` into a library buffer of `buffer_len` bytes. */
static uint8_t* library_buffer(Bytes args, int32_t buffer_len) {
  /* buffer_len may exceed args.len, and the rest then stays zero from buffer_new. It must never be
     smaller, as the copy writes args.len bytes. */
  uint8_t* buffer = lib.buffer_new(buffer_len);
  if (args.len > 0) memcpy(buffer, args.bytes, (size_t)args.len);
  return buffer;
}

static Bytes call_sync(int32_t id, Bytes args, int32_t buffer_len, int32_t data_len) {
  BridgeResult r = lib.sync(id, library_buffer(args, buffer_len), buffer_len, data_len);
  Bytes out = bytes_of(r.ptr, r.len);
  /* The answer is freed only after bytes_of has copied it. The argument buffer isn't freed here
     because the call took it. */
  lib.result_free(r.ptr, r.len);
  return out;
}

static Bytes call_async(int32_t id, Bytes args, int32_t buffer_len, int32_t data_len) {
  int64_t port = next_port++;
  lib.primary(id, port, library_buffer(args, buffer_len), buffer_len, data_len);
  Message m = receive(port);
  Bytes out = bytes_of(m.data, m.len);
  /* On a timeout there is nothing to release and the result has len -1, which fails the caller's
     comparison instead of stopping the run. */
  if (m.release != NULL) m.release(m.data, m.len);
  return out;
}

static const Bytes kNone = {{0}, 0};

/* One text argument is a 4-byte length and the bytes: "1m" becomes 2, 0, 0, 0, '1', 'm', which is
   6 bytes. */
static Bytes text_argument(const char* s) {
  Bytes b = {{0}, 0};
  put_str(&b, s);
  return b;
}

/* The kind byte leads every answer: 0 for a result, 1 for an error text, 3 for a panic. */
static Bytes text_envelope(uint8_t kind, const char* s) {
  Bytes b = {{0}, 0};
  put_byte(&b, kind);
  put_str(&b, s);
  return b;
}

/* --- A fake daemon: one scripted answer line per connection ---------------------------------- */

static char socket_path[108];
/* Guards daemon_answer, daemon_request, hold_updates and held, which are shared by the connection
   threads and the main thread. */
static pthread_mutex_t daemon_lock = PTHREAD_MUTEX_INITIALIZER;
static char daemon_answer[1024];
static char daemon_request[1024];
static atomic_int daemon_connections;
static atomic_int daemon_closed; /* connections whose client closed after the answer */

/* Sets the line for every connection answered from now on, until the next call. The newline ends
   the line for the client and is not part of the argument. */
static void answer_with(const char* line) {
  pthread_mutex_lock(&daemon_lock);
  snprintf(daemon_answer, sizeof daemon_answer, "%s\n", line);
  pthread_mutex_unlock(&daemon_lock);
}

/* The fake daemon records a request before it answers, so once a call has returned its answer, its
   request can be read here. */
static void last_request(char* out, size_t size) {
  pthread_mutex_lock(&daemon_lock);
  snprintf(out, size, "%s", daemon_request);
  pthread_mutex_unlock(&daemon_lock);
}

/* While set, install_update requests are held unanswered until it is cleared. */
static bool hold_updates;
/* The number of connection threads now waiting in the hold. hold_changed is signalled both when
   this grows and when the hold ends, so both sides wait in a loop on their own condition. */
static int held;
static pthread_cond_t hold_changed = PTHREAD_COND_INITIALIZER;

/* Serves one client: reads a line, records it, waits if updates are held, sends the scripted
   answer, then waits for the client to close. The descriptor travels inside the pointer value, so
   no storage is shared between threads. */
static void* serve_connection(void* fd_ptr) {
  int fd = (int)(intptr_t)fd_ptr;
  char line[1024];
  size_t n = 0;
  while (n + 1 < sizeof line) {
    ssize_t got = read(fd, line + n, 1);
    /* The newline is not counted, so the terminator written after the loop replaces it. The loop
       bound leaves one byte for that terminator when a line is too long. */
    if (got <= 0 || line[n] == '\n') break;
    ++n;
  }
  line[n] = 0;
  pthread_mutex_lock(&daemon_lock);
  snprintf(daemon_request, sizeof daemon_request, "%s", line);
  /* Waiting releases daemon_lock, so other connections are served and the script can change while
     updates are held. */
  if (strstr(line, "install_update") != NULL && hold_updates) {
    ++held;
    pthread_cond_broadcast(&hold_changed);
    while (hold_updates) pthread_cond_wait(&hold_changed, &daemon_lock);
    --held;
  }
  char answer[1024];
  /* Copied after the hold, so a held update sends the script as it stands at release, not as it
     stood when the request came. The copy also lets the write happen outside the lock. */
  snprintf(answer, sizeof answer, "%s", daemon_answer);
  pthread_mutex_unlock(&daemon_lock);
  if (write(fd, answer, strlen(answer)) < 0) perror("fake daemon write");
  char rest;
  /* Returns only when the client closes its end, which is why daemon_closed shows that the client
     has finished with the answer. */
  while (read(fd, &rest, 1) > 0) {
  }
  atomic_fetch_add(&daemon_closed, 1);
  close(fd);
  return NULL;
}

static void* daemon_loop(void* listener_ptr) {
  int listener = *(int*)listener_ptr;
  for (;;) {
    int fd = accept(listener, NULL, NULL);
    if (fd < 0) continue;
    /* Counted before the connection is served, so once a call has its answer its connection is
       already in the count. The checks that no connection was made depend on this. */
    atomic_fetch_add(&daemon_connections, 1);
    pthread_t t;
    pthread_create(&t, NULL, serve_connection, (void*)(intptr_t)fd);
    pthread_detach(t);
  }
  return NULL;
}

static void start_daemon(void) {
  /* Static because the daemon thread reads it through a pointer, possibly after this function has
     returned. */
  static int listener;
  listener = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
  struct sockaddr_un addr = {.sun_family = AF_UNIX};
  snprintf(addr.sun_path, sizeof addr.sun_path, "%s", socket_path);
  /* The socket listens before the thread starts, so a client that connects right after this
     function returns is queued and not refused. */
  if (bind(listener, (struct sockaddr*)&addr, sizeof addr) != 0 || listen(listener, 16) != 0) {
    perror("fake daemon");
    exit(1);
  }
  pthread_t t;
  pthread_create(&t, NULL, daemon_loop, &listener);
  pthread_detach(t);
}

/* --- Signals ---------------------------------------------------------------------------------- */

static struct sigaction dispositions[NSIG];

/* Passing NULL as the new action only reads the current one. This must run before the library is
   loaded, or changes made while loading would be taken as the starting state. */
static void save_dispositions(void) {
  for (int s = 1; s < NSIG; ++s) sigaction(s, NULL, &dispositions[s]);
}

static bool dispositions_unchanged(void) {
  for (int s = 1; s < NSIG; ++s) {
    struct sigaction now;
    sigaction(s, NULL, &now);
    if (now.sa_handler != dispositions[s].sa_handler || now.sa_flags != dispositions[s].sa_flags) {
      fprintf(stderr, "signal %d changed\n", s);
      return false;
    }
  }
  return true;
}

/* The library's pool threads (named "vexo-bridge"), and how many of them block every asynchronous
 * signal named here and none of the fault signals. */
static void pool_threads(int* count, int* blocking) {
  /* Signal s is bit s - 1 of the mask the kernel prints: SIGHUP, 1, is bit 0 and SIGTERM, 15, is
     bit 14. */
  const uint64_t async = (1ull << (SIGINT - 1)) | (1ull << (SIGTERM - 1)) | (1ull << (SIGHUP - 1)) |
                         (1ull << (SIGPIPE - 1)) | (1ull << (SIGCHLD - 1)) |
                         (1ull << (SIGUSR1 - 1));
  const uint64_t faults = (1ull << (SIGSEGV - 1)) | (1ull << (SIGBUS - 1));
  *count = 0;
  *blocking = 0;
  DIR* d = opendir("/proc/self/task");
  struct dirent* e;
  while (d != NULL && (e = readdir(d)) != NULL) {
    if (e->d_name[0] == '.') continue;
    char path[300], line[256];
    snprintf(path, sizeof path, "/proc/self/task/%s/status", e->d_name);
    /* A thread may end between the directory listing and this open. The file is then missing and
       the thread is skipped. */
    FILE* f = fopen(path, "r");
    bool pool = false;
    while (f != NULL && fgets(line, sizeof line, f) != NULL) {
      unsigned long long mask;
      /* The Name line comes before SigBlk in the status file, so pool is already set when the mask
         is read. The newline in the comparison makes the name match exactly. */
      if (strcmp(line, "Name:\tvexo-bridge\n") == 0) {
        pool = true;
        ++*count;
      }
      if (pool && sscanf(line, "SigBlk: %llx", &mask) == 1) {
        /* Every asynchronous bit must be set, while a single fault bit is enough to leave the
           thread out of the count. */
        if ((mask & async) == async && (mask & faults) == 0) ++*blocking;
      }
    }
    if (f != NULL) fclose(f);
  }
  if (d != NULL) closedir(d);
}

/* --- The checks ------------------------------------------------------------------------------ */

static void check_exports(const char* path) {
  /* Must stay in the order sort gives, because the output is compared line by line. A new export
     belongs at its sorted place, not at the end. */
  static const char* const expected[] = {"bridge_buffer_free",
                                         "bridge_buffer_new",
                                         "bridge_buffer_resize",
                                         "bridge_content_hash",
                                         "bridge_create_shutdown_callback",
                                         "bridge_dispatcher_primary",
                                         "bridge_dispatcher_sync",
                                         "bridge_init_engine_api",
                                         "bridge_register_poster",
                                         "bridge_result_free"};
  char command[600];
  snprintf(command, sizeof command, "nm -D --defined-only '%s' | awk '{print $3}' | sort", path);
  FILE* p = popen(command, "r");
  char line[256];
  size_t n = 0;
  bool all_match = p != NULL;
  while (p != NULL && fgets(line, sizeof line, p) != NULL) {
    line[strcspn(line, "\n")] = 0;
    /* The index is tested first, so extra exports are reported without reading past the list.
       Exports missing at the end are caught by the final comparison of n. */
    if (n >= sizeof expected / sizeof *expected || strcmp(line, expected[n]) != 0) {
      fprintf(stderr, "unexpected export %s\n", line);
      all_match = false;
    }
    ++n;
  }
  if (p != NULL) pclose(p);
  CHECK(all_match && n == sizeof expected / sizeof *expected, "the exports are the bridge's (%zu)",
        n);
}

static void check_buffers(void) {
  uint8_t* empty = lib.buffer_new(0);
  CHECK(empty != NULL, "a zero-length buffer is a non-null placeholder");
  lib.buffer_free(empty, 0);
  CHECK(lib.buffer_new(-1) == NULL, "a negative length gives no buffer");
  uint8_t* b = lib.buffer_new(3);
  CHECK(b[0] == 0 && b[1] == 0 && b[2] == 0, "new buffers are zero-filled");
  b[0] = 7;
  b = lib.buffer_resize(b, 3, 4096);
  bool zeros = true;
  for (int i = 3; i < 4096; ++i) zeros = zeros && b[i] == 0;
  CHECK(b[0] == 7 && zeros, "a grown buffer keeps its bytes and adds zeros");
  /* Shrinking to length 0 still leaves a buffer to free, and it is freed with its current length,
     0, not with an earlier one. */
  b = lib.buffer_resize(b, 4096, 0);
  lib.buffer_free(b, 0);
  CHECK(lib.init_engine_api(NULL) == 0, "the engine interface is taken");
}

static void check_sync_answers(void) {
  /* Kind 0, the length 6 in four bytes, then the six characters of 0.8.30: 1 + 4 + 6 = 11 bytes.
     It must change along with the library's version. */
  Bytes version = {{0, 6, 0, 0, 0, '0', '.', '8', '.', '3', '0'}, 11};
  CHECK(same(call_sync(2, kNone, 0, 0), version), "core_version answers 11 bytes");
  CHECK(same(call_sync(2, kNone, 16, 0), version), "a larger buffer with no data is accepted");

  Bytes protocols = {{0}, 0};
  put_byte(&protocols, 0);
  /* A list is its count followed by its items, here 2 and then two texts. */
  put_u32(&protocols, 2);
  put_str(&protocols, "WireGuard");
  put_str(&protocols, "OpenVPN");
  CHECK(same(call_sync(30, kNone, 0, 0), protocols), "protocols");

  Bytes countries = call_sync(3, kNone, 0, 0);
  Bytes first = {{0}, 0};
  put_byte(&first, 0);
  put_u32(&first, 12);
  put_str(&first, "RO");
  put_str(&first, "Romania");
  CHECK(countries.len > first.len && memcmp(countries.bytes, first.bytes, (size_t)first.len) == 0,
        "countries starts with 12 and Romania");
  /* The last five bytes must be "Spain", so its S sits at len - 5. contains runs first and is
     false for a negative or short length, which keeps the index valid. */
  CHECK(contains(countries, "Spain") && countries.bytes[countries.len - 5] == 'S',
        "countries ends with Spain");

  /* Spaces at both ends, a lower-case prefix and a dash must all disappear: the 16 digits come
     back in groups of four behind an upper-case VEXO. */
  Bytes typed = text_argument(" vexo 1234-5678 9012 3456 ");
  CHECK(same(call_sync(26, typed, typed.len, typed.len),
             text_envelope(0, "VEXO 1234 5678 9012 3456")),
        "format_account_number gives the display form");
  Bytes padded = typed;
  CHECK(same(call_sync(26, padded, padded.len + 8, padded.len),
             text_envelope(0, "VEXO 1234 5678 9012 3456")),
        "zero bytes after the data are not part of the call");
  Bytes short_number = text_argument("123456789012345");
  CHECK(same(call_sync(26, short_number, short_number.len, short_number.len),
             text_envelope(1, "an account number has 16 digits, got 15")),
        "a short number is an error envelope");
}

/* The malformed forms of one text argument "1234567890123456": the buffer, its length and the
 * data length the caller claims. */
typedef struct {
  const char* what;
  Bytes args;
  int32_t buffer_len;
  /* May lie outside 0 to buffer_len on purpose, since the library must refuse such a claim. Only
     args.len and buffer_len decide what the test itself copies. */
  int32_t data_len;
} Malformed;

static int malformed_cases(Malformed* out) {
  /* 4 length bytes and 16 digits make 20 bytes. The cases then claim 21, 19, 24, -1 or 0 bytes of
     data for this same text. */
  Bytes good = text_argument("1234567890123456");
  /* The length bytes read as -1 when taken as a signed number. */
  Bytes negative = {{0xFF, 0xFF, 0xFF, 0xFF, '1', '2'}, 6};
  Bytes bad_utf8 = {{0}, 0};
  /* The literal is split because a hex escape takes in every hex digit that follows, so \xFE would
     swallow the 5. The 12 bytes are 4 digits, the 2 invalid bytes and 6 digits. */
  put_text(&bad_utf8,
           "1234\xFF\xFE"
           "567890",
           12);
  Bytes truncated_utf8 = {{0}, 0};
  /* 0xE2 opens a three-byte sequence, but the text ends after two of them: 16 digits and 2 bytes
     make 18. */
  put_text(&truncated_utf8, "1234567890123456\xE2\x82", 18);
  int n = 0;
  out[n++] = (Malformed){"one byte more than the argument", good, good.len + 1, good.len + 1};
  out[n++] = (Malformed){"one byte less than the argument", good, good.len, good.len - 1};
  out[n++] = (Malformed){"a negative text length", negative, negative.len, negative.len};
  out[n++] = (Malformed){"bytes that are not UTF-8", bad_utf8, bad_utf8.len, bad_utf8.len};
  out[n++] =
      (Malformed){"a cut UTF-8 sequence", truncated_utf8, truncated_utf8.len, truncated_utf8.len};
  out[n++] = (Malformed){"a data length past the buffer", good, good.len, good.len + 4};
  out[n++] = (Malformed){"a negative data length", good, good.len, -1};
  out[n++] = (Malformed){"no data at all", good, good.len, 0};
  return n;
}

/* More than 5 bytes means a kind, a length and some message text. The two digit runs cover the
   valid number and the one broken up by invalid bytes, so an account number repeated in a panic
   message fails the check. */
static bool is_clean_panic(Bytes answer) {
  return answer.len > 5 && answer.bytes[0] == 3 && !contains(answer, "12345678") &&
         !contains(answer, "567890");
}

/* Needs the fake daemon from check_async_answers to be running, or an unchanged connection count
   would prove nothing. A valid call follows each malformed one to show that the panic left the
   library able to serve. */
static void check_malformed_arguments(void) {
  Malformed cases[16];
  int n = malformed_cases(cases);
  Bytes version = {{0, 6, 0, 0, 0, '0', '.', '8', '.', '3', '0'}, 11};
  for (int i = 0; i < n; ++i) {
    Bytes answer = call_sync(26, cases[i].args, cases[i].buffer_len, cases[i].data_len);
    CHECK(is_clean_panic(answer), "sync, %s: a panic envelope without the argument", cases[i].what);
    CHECK(same(call_sync(2, kNone, 0, 0), version), "sync, %s: the next call is served",
          cases[i].what);
  }
  for (int i = 0; i < n; ++i) {
    int before = atomic_load(&daemon_connections);
    Bytes answer = call_async(5, cases[i].args, cases[i].buffer_len, cases[i].data_len);
    CHECK(is_clean_panic(answer), "async, %s: a panic envelope without the argument",
          cases[i].what);
    CHECK(atomic_load(&daemon_connections) == before, "async, %s: the operation did not run",
          cases[i].what);
    Bytes next = call_async(27, kNone, 0, 0);
    CHECK(next.len == 1 && next.bytes[0] == 0, "async, %s: the next call is served", cases[i].what);
  }
  Bytes extra = {{0}, 1};
  CHECK(call_sync(2, extra, 1, 1).bytes[0] == 3, "an operation without arguments refuses a byte");
}

/* The status answer of a fresh simulated daemon, and its DaemonStatus envelope. */
static const char kStatusLine[] =
    "{\"result\":\"status\",\"state\":\"connected\",\"protocol\":\"wireguard\",\"blocking\":false,"
    "\"kill_switch\":true,\"simulated\":true,\"coming\":[]}";

/* The order of the puts is the wire layout and must match kStatusLine field by field. A value the
   line doesn't give appears as a 0 byte, or as a count or length of 0. The empty coming list is
   present, so it is a 1 followed by a count of 0. */
static Bytes status_envelope(void) {
  Bytes b = {{0}, 0};
  put_byte(&b, 0);
  put_str(&b, "connected");
  put_byte(&b, 0); /* error */
  put_str(&b, "WireGuard");
  put_byte(&b, 0);                             /* blocking */
  put_byte(&b, 1);                             /* kill_switch */
  put_byte(&b, 1);                             /* simulated */
  put_byte(&b, 0);                             /* kill_switch_enabled */
  put_byte(&b, 0);                             /* allow_lan */
  put_byte(&b, 0);                             /* endpoint */
  put_byte(&b, 0);                             /* country */
  put_u32(&b, 0);                              /* locations */
  put_byte(&b, 0);                             /* location */
  put_byte(&b, 0);                             /* block_ads */
  put_byte(&b, 0);                             /* block_ads_available */
  put_u32(&b, 0);                              /* version "" */
  for (int i = 0; i < 2; ++i) put_byte(&b, 0); /* warn_threats, warn_threats_available */
  for (int i = 0; i < 4; ++i) put_byte(&b, 0); /* stopped_domain to connected_since */
  for (int i = 0; i < 3; ++i) put_byte(&b, 0); /* always_require to auto_connect */
  for (int i = 0; i < 4; ++i) put_byte(&b, 0); /* disconnect_after to paid_until */
  put_byte(&b, 1);                             /* coming: present */
  put_u32(&b, 0);                              /* and empty */
  return b;
}

static void check_async_answers(void) {
  Bytes nothing = call_async(27, kNone, 0, 0);
  CHECK(nothing.len == 1 && nothing.bytes[0] == 0, "init_app answers the single byte 0");

  /* Must come before start_daemon: at this point nothing listens on the socket path. */
  CHECK(same(call_async(25, kNone, 0, 0), text_envelope(1, "the VEXO service is not running")),
        "daemon_status without a daemon gives the not-running text");

  start_daemon();
  answer_with(kStatusLine);
  CHECK(same(call_async(25, kNone, 0, 0), status_envelope()), "daemon_status byte for byte");
  char request[1024];
  last_request(request, sizeof request);
  CHECK(strcmp(request, "{\"cmd\":\"status\"}") == 0, "the status request: %s", request);

  int before = atomic_load(&daemon_connections);
  Bytes ovpn = text_argument("ovpn");
  CHECK(same(call_async(6, ovpn, ovpn.len, ovpn.len), text_envelope(1, "unknown protocol ovpn")),
        "daemon_connect with no protocol's name");
  CHECK(atomic_load(&daemon_connections) == before, "an unknown protocol opens no connection");

  /* The name is matched without regard to case and sent to the daemon in lower case. */
  Bytes wireguard = text_argument("WIREGUARD");
  CHECK(same(call_async(6, wireguard, wireguard.len, wireguard.len), status_envelope()),
        "daemon_connect answers the status");
  last_request(request, sizeof request);
  CHECK(strstr(request, "\"protocol\":\"wireguard\"") != NULL, "connect request: %s", request);

  /* An optional number is a presence byte and then the value: 1 and 60 in four bytes. A single 0
     means none and reaches the daemon as null. */
  Bytes sixty = {{1, 60, 0, 0, 0}, 5};
  CHECK(same(call_async(21, sixty, 5, 5), status_envelope()), "set_disconnect_after 60");
  last_request(request, sizeof request);
  CHECK(strstr(request, "\"minutes\":60") != NULL, "timer request: %s", request);
  Bytes never = {{0}, 1};
  CHECK(same(call_async(21, never, 1, 1), status_envelope()), "set_disconnect_after without one");
  last_request(request, sizeof request);
  CHECK(strstr(request, "\"minutes\":null") != NULL, "no timer: %s", request);

  Bytes two = {{2}, 1};
  CHECK(same(call_async(16, two, 1, 1), status_envelope()), "a bool byte 2");
  last_request(request, sizeof request);
  CHECK(strstr(request, "\"allow\":true") != NULL, "a bool byte 2 reads as true: %s", request);

  Bytes unexpected = call_async(11, kNone, 0, 0);
  /* The 34 characters of the text, the kind byte and the 4 length bytes make 39. */
  CHECK(unexpected.len == 39 &&
            same(unexpected, text_envelope(1, "unexpected answer from the service")),
        "install_update answered with a status");

  answer_with("{\"result\":\"error\",\"message\":\"accounts are not available in this build\"}");
  CHECK(same(call_async(4, kNone, 0, 0),
             text_envelope(1, "accounts are not available in this build")),
        "the daemon's refusal passes unchanged");
  answer_with("{\"result\":\"updating\",\"version\":\"0.9.1\"}");
  CHECK(same(call_async(11, kNone, 0, 0), text_envelope(0, "0.9.1")), "install_update's version");
  answer_with(
      "{\"result\":\"invoice\",\"id\":\"i1\",\"plan\":\"1m\",\"method\":\"card\",\"state\":"
      "\"open\","
      "\"expires\":258}");
  Bytes invoice = {{0}, 0};
  put_byte(&invoice, 0);
  put_str(&invoice, "i1");
  put_str(&invoice, "1m");
  put_str(&invoice, "open");
  put_byte(&invoice, 0);
  /* 258 is 2, 1, 0, 0 in the envelope, so two different bytes show a wrong byte order. The
     answer's method, "card", has no place in the envelope. */
  put_u32(&invoice, 258);
  put_u32(&invoice, 0);
  Bytes plan = text_argument("1m");
  CHECK(same(call_async(8, plan, plan.len, plan.len), invoice), "create_invoice byte for byte");
  /* The JSON lacks its closing brace. Only part of the error text is compared, so what follows it
     may vary. */
  answer_with("{\"result\":\"status\"");
  Bytes cut = call_async(25, kNone, 0, 0);
  CHECK(cut.len > 5 && cut.bytes[0] == 1 && contains(cut, "unexpected reply from the VEXO service"),
        "an unreadable answer");
  answer_with(kStatusLine);
}

/* A status poll is answered while every long-lane thread waits on an unanswered install_update
 * and one more install_update is queued behind them. */
static void check_status_never_waits_behind_updates(void) {
  int processors = get_nprocs();
  /* Mirrors the size of one lane of the library's pool, the processor count but at least 2: 1
     processor gives 2, 8 give 8. If the library's sizing changes, this and check_signals must
     follow. */
  int per_lane = processors > 2 ? processors : 2;
  answer_with("{\"result\":\"updating\",\"version\":\"0.9.1\"}");
  pthread_mutex_lock(&daemon_lock);
  hold_updates = true;
  pthread_mutex_unlock(&daemon_lock);
  int64_t first = next_port;
  /* The bound is inclusive, so per_lane + 1 updates are sent: one for each thread and one left in
     the queue. call_async can't be used because it would wait for an answer that is being held. */
  for (int i = 0; i <= per_lane; ++i) lib.primary(11, next_port++, lib.buffer_new(0), 0, 0);
  int64_t last = next_port;

  struct timespec end;
  clock_gettime(CLOCK_REALTIME, &end);
  end.tv_sec += 10;
  pthread_mutex_lock(&daemon_lock);
  /* Waits until the fake daemon holds one update per thread. After 10 seconds it gives up and the
     check below reports how many arrived. */
  while (held < per_lane) {
    if (pthread_cond_timedwait(&hold_changed, &daemon_lock, &end) == ETIMEDOUT) break;
  }
  int waiting = held;
  /* Status answers come from the same scripted line: switch it while the updates wait. */
  snprintf(daemon_answer, sizeof daemon_answer, "%s\n", kStatusLine);
  pthread_mutex_unlock(&daemon_lock);
  CHECK(waiting == per_lane, "every long-lane thread waits on an update (%d of %d)", waiting,
        per_lane);

  CHECK(same(call_async(25, kNone, 0, 0), status_envelope()),
        "the status poll is answered behind %d waiting updates", per_lane + 1);

  pthread_mutex_lock(&daemon_lock);
  /* The update answer is restored under the same lock that ends the hold, so no released update
     can pick up the status line. The queued one connects later and finds the hold already over. */
  snprintf(daemon_answer, sizeof daemon_answer, "%s\n",
           "{\"result\":\"updating\",\"version\":\"0.9.1\"}");
  hold_updates = false;
  pthread_cond_broadcast(&hold_changed);
  pthread_mutex_unlock(&daemon_lock);
  int answered = 0;
  /* Every port is drained, whatever its answer, so that no message stays in the inbox or goes
     unreleased. */
  for (int64_t port = first; port < last; ++port) {
    Message m = receive(port);
    if (m.len > 0 && same(bytes_of(m.data, m.len), text_envelope(0, "0.9.1"))) ++answered;
    if (m.release != NULL) m.release(m.data, m.len);
  }
  CHECK(answered == per_lane + 1, "every held update answers once released (%d)", answered);
  answer_with(kStatusLine);
}

static void check_unreachable(void) {
  struct {
    bool sync;
    /* Ids outside the table, 0, -1 and 33, must abort, and so must an id sent to the wrong
       dispatcher: 2 is answered by sync elsewhere but aborts through primary. */
    int32_t id;
  } cases[] = {{true, 1}, {false, 2}, {true, 0}, {false, 0}, {false, -1}, {true, 33}, {false, 33}};
  for (size_t i = 0; i < sizeof cases / sizeof *cases; ++i) {
    int pipefd[2];
    if (pipe(pipefd) != 0) exit(1);
    /* Empties the stdio buffers so the child doesn't inherit pending output that could be printed
       twice. */
    fflush(NULL);
    /* The abort ends the whole process, so each case runs in a child with its stderr sent into the
       pipe. */
    pid_t child = fork();
    if (child == 0) {
      dup2(pipefd[1], STDERR_FILENO);
      if (cases[i].sync) {
        lib.sync(cases[i].id, NULL, 0, 0);
      } else {
        lib.primary(cases[i].id, 1, NULL, 0, 0);
      }
      /* Reached only if the call returns. The child then exits normally and the check for SIGABRT
         fails. */
      _exit(0);
    }
    /* While the parent holds a write end open, the read below would never see the end of the
       child's output. */
    close(pipefd[1]);
    char text[512] = {0};
    size_t n = 0;
    ssize_t got;
    while (n + 1 < sizeof text && (got = read(pipefd[0], text + n, sizeof text - 1 - n)) > 0) {
      n += (size_t)got;
    }
    close(pipefd[0]);
    int status = 0;
    waitpid(child, &status, 0);
    CHECK(WIFSIGNALED(status) && WTERMSIG(status) == SIGABRT, "%s id %d aborts",
          cases[i].sync ? "sync" : "primary", cases[i].id);
    CHECK(strstr(text, "internal error: entered unreachable code") != NULL,
          "%s id %d names the fault: %s", cases[i].sync ? "sync" : "primary", cases[i].id, text);
  }
}

/* Must run after check_status_never_waits_behind_updates, which brings the long lane to its full
   number of threads. */
static void check_signals(void) {
  CHECK(dispositions_unchanged(), "no signal disposition changed");
  int count = 0, blocking = 0;
  pool_threads(&count, &blocking);
  /* The long lane's threads from the held updates are still there, beside the short lane's. */
  int processors = get_nprocs();
  int per_lane = processors > 2 ? processors : 2;
  /* A full long lane and at least 2 short-lane threads, but no more than two full lanes: with 4
     processors, 6 to 8 threads. */
  CHECK(count >= per_lane + 2 && count <= 2 * per_lane, "pool threads: %d", count);
  CHECK(blocking == count, "every pool thread (%d) blocks the asynchronous signals: %d", count,
        blocking);
  sigset_t mask;
  /* With a NULL set the call changes nothing and only reads the calling thread's mask. */
  pthread_sigmask(SIG_SETMASK, NULL, &mask);
  CHECK(!sigismember(&mask, SIGTERM) && !sigismember(&mask, SIGINT),
        "the caller's own mask is unchanged");
}

/* Each callback stands for one engine, and answers stop only after the last has gone. It has to be
   the final check, because no asynchronous answer arrives afterwards. */
static void check_shutdown(void) {
  bridge_shutdown_fn first = lib.create_shutdown_callback();
  bridge_shutdown_fn second = lib.create_shutdown_callback();
  first();
  Bytes nothing = call_async(27, kNone, 0, 0);
  CHECK(nothing.len == 1, "with one engine left answers arrive");

  second();
  /* Both counters are read before the call, so any change comes from that call. */
  int posted = atomic_load(&posts);
  int closed = atomic_load(&daemon_closed);
  int64_t port = next_port++;
  lib.primary(25, port, lib.buffer_new(0), 0, 0);
  /* The job has read the daemon's answer once the fake daemon sees its connection closed; what
   * follows is the drop. */
  for (int i = 0; i < 10000 && atomic_load(&daemon_closed) == closed; ++i) usleep(1000);
  /* Leaves 100 ms for a wrongly posted answer to appear, since the connection closes before the
     answer would be posted. */
  usleep(100000);
  /* Without proof that the call reached the daemon, the absence of a post would say nothing about
     the drop. */
  CHECK(atomic_load(&daemon_closed) > closed, "the late call ran");
  CHECK(atomic_load(&posts) == posted && !has_message(port),
        "an answer after the last engine went is dropped (and freed)");
}

int main(int argc, char** argv) {
  if (argc != 2) {
    fprintf(stderr, "usage: %s LIBRARY\n", argv[0]);
    return 2;
  }
  /* The process id keeps runs at the same time apart. A leftover file is removed first because
     bind fails on a path that exists. */
  snprintf(socket_path, sizeof socket_path, "/tmp/vexo-abi-%d.sock", (int)getpid());
  unlink(socket_path);
  setenv("VEXO_SOCKET", socket_path, 1); /* before any library thread exists */
  save_dispositions();

  check_exports(argv[1]);
  load(argv[1]);
  /* Compares the library's hash with the one compiled in from the header, so a library built from
     a different interface is noticed. */
  CHECK(lib.content_hash() == VEXO_BRIDGE_EXPECTED_HASH, "content hash %d", lib.content_hash());
  check_buffers();
  /* The poster has to be in place before the first asynchronous call, as answers reach the inbox
     only through it. */
  lib.register_poster(post);
  check_sync_answers();
  check_async_answers();
  check_malformed_arguments();
  check_status_never_waits_behind_updates();
  check_unreachable();
  check_signals();
  check_shutdown();
  unlink(socket_path);

  printf("%d passed, %d failed\n", passed, failed);
  return failed == 0 ? 0 : 1;
}
