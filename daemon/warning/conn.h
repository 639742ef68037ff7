// The warning server's connections: reads under one overall deadline (so a client that sends a
// byte every few seconds cannot hold a thread), bytes read ahead and replayed, plain and TLS
// streams, and threads with small stacks.
#pragma once

#include <openssl/types.h>

#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>

#include "app/core/base/fd.h"

namespace vexo::warning {

using Deadline = std::chrono::steady_clock::time_point;

/// One accepted connection: reads first return `replay` (bytes read before), then wait on the
/// socket until `deadline`.
struct Conn {
  UniqueFd fd;
  uint32_t owner = 0;  // the local user at the other end
  Deadline deadline;
  std::string replay;
  size_t replayed = 0;

  /// Up to `n` bytes into `out`; 0 at the end of the stream, on an error or past the deadline.
  size_t read(char* out, size_t n);
};

/// Where a request is read from and its answer written to.
class Stream {
 public:
  virtual ~Stream() = default;
  /// Up to `n` bytes; 0 at the end, on an error or past the deadline.
  virtual size_t read(char* out, size_t n) = 0;
  /// Writes all of `bytes`; a failure is ignored.
  virtual void write(std::string_view bytes) = 0;
  /// Ends the stream before the connection is closed (TLS: close-notify).
  virtual void finish() {}
};

class PlainStream final : public Stream {
 public:
  explicit PlainStream(Conn& conn) : conn_(conn) {}
  size_t read(char* out, size_t n) override { return conn_.read(out, n); }
  void write(std::string_view bytes) override;

 private:
  Conn& conn_;
};

class TlsStream final : public Stream {
 public:
  explicit TlsStream(SSL* ssl) : ssl_(ssl) {}
  size_t read(char* out, size_t n) override;
  void write(std::string_view bytes) override;
  void finish() override;

 private:
  SSL* ssl_;
};

/// A TLS library I/O object over `conn` (borrowed: it must outlive the object).
BIO* conn_bio(Conn& conn);

/// Threads for connections, kept for a while after their connection ends so that the next one
/// does not pay for a thread start. Each job runs on a thread of its own: an idle worker when
/// there is one, else a new thread. Idle workers end after `idle`. Safe on any thread. Make it
/// with std::make_shared: every worker thread holds it.
class Workers : public std::enable_shared_from_this<Workers> {
 public:
  Workers(size_t stack, std::chrono::milliseconds idle) : stack_(stack), idle_time_(idle) {}
  /// False when no idle worker was there and no thread could start; `job` is then dropped
  /// (and with it whatever it owned).
  bool run(std::function<void()> job);

 private:
  void serve();

  const size_t stack_;
  const std::chrono::milliseconds idle_time_;
  std::mutex mutex_;
  std::condition_variable wake_;
  std::deque<std::function<void()>> jobs_;  // guarded by mutex_
  size_t idle_ = 0;                         // guarded by mutex_
};

/// Starts a detached thread with a stack of `stack` bytes running `body`. False when it cannot
/// start; the caller then closes what the thread would have owned. An exception from `body` ends
/// only that thread, with its text logged.
bool start_thread(size_t stack, std::function<void()> body);

/// Sets or (with 0) clears the socket's send time-out.
void send_timeout(int fd, std::chrono::milliseconds timeout);

}  // namespace vexo::warning
