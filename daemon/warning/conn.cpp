#include "daemon/warning/conn.h"

#include <openssl/bio.h>
#include <openssl/ssl.h>
#include <poll.h>
#include <pthread.h>
#include <sys/socket.h>

#include <cerrno>
#include <cstring>
#include <exception>
#include <memory>

#include "daemon/threads.h"

namespace vexo::warning {
namespace {

/// Waits until `fd` is readable or the deadline passes.
bool readable(int fd, Deadline deadline) {
  for (;;) {
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
        deadline - std::chrono::steady_clock::now());
    if (left.count() <= 0) return false;
    pollfd p{fd, POLLIN, 0};
    const int n = ::poll(&p, 1, static_cast<int>(std::min<int64_t>(left.count(), 60'000)));
    if (n > 0) return true;
    if (n < 0 && errno != EINTR) return false;
  }
}

int bio_read(BIO* bio, char* out, int n) {
  BIO_clear_retry_flags(bio);
  if (n <= 0) return 0;
  auto* conn = static_cast<Conn*>(BIO_get_data(bio));
  const size_t got = conn->read(out, static_cast<size_t>(n));
  return got == 0 ? -1 : static_cast<int>(got);
}

int bio_write(BIO* bio, const char* data, int n) {
  BIO_clear_retry_flags(bio);
  auto* conn = static_cast<Conn*>(BIO_get_data(bio));
  if (n <= 0) return 0;
  for (;;) {
    const ssize_t sent = ::send(conn->fd.get(), data, static_cast<size_t>(n), MSG_NOSIGNAL);
    if (sent >= 0) return static_cast<int>(sent);
    if (errno != EINTR) return -1;
  }
}

long bio_ctrl(BIO*, int cmd, long, void*) {
  return cmd == BIO_CTRL_FLUSH ? 1 : 0;
}

BIO_METHOD* conn_method() {
  static BIO_METHOD* method = [] {
    BIO_METHOD* m = BIO_meth_new(BIO_get_new_index() | BIO_TYPE_SOURCE_SINK, "warning conn");
    BIO_meth_set_read(m, bio_read);
    BIO_meth_set_write(m, bio_write);
    BIO_meth_set_ctrl(m, bio_ctrl);
    return m;
  }();
  return method;
}

void* thread_main(void* arg) {
  std::unique_ptr<std::function<void()>> body(static_cast<std::function<void()>*>(arg));
  try {
    (*body)();
  } catch (const std::exception& e) {
    daemon::log_line(e.what());
  } catch (...) {
    daemon::log_line("a warning-page thread failed");
  }
  return nullptr;
}

}  // namespace

size_t Conn::read(char* out, size_t n) {
  if (replayed < replay.size()) {
    const size_t take = std::min(n, replay.size() - replayed);
    std::memcpy(out, replay.data() + replayed, take);
    replayed += take;
    return take;
  }
  for (;;) {
    if (!readable(fd.get(), deadline)) return 0;
    const ssize_t got = ::recv(fd.get(), out, n, 0);
    if (got >= 0) return static_cast<size_t>(got);
    if (errno != EINTR && errno != EAGAIN) return 0;
  }
}

void PlainStream::write(std::string_view bytes) {
  (void)write_all(conn_.fd.get(), bytes);
}

size_t TlsStream::read(char* out, size_t n) {
  const int got = SSL_read(ssl_, out, static_cast<int>(std::min<size_t>(n, 1 << 20)));
  return got > 0 ? static_cast<size_t>(got) : 0;
}

void TlsStream::write(std::string_view bytes) {
  size_t written = 0;
  (void)SSL_write_ex(ssl_, bytes.data(), bytes.size(), &written);
}

void TlsStream::finish() {
  (void)SSL_shutdown(ssl_);
}

BIO* conn_bio(Conn& conn) {
  BIO* bio = BIO_new(conn_method());
  if (bio == nullptr) return nullptr;
  BIO_set_data(bio, &conn);
  BIO_set_init(bio, 1);
  return bio;
}

bool start_thread(size_t stack, std::function<void()> body) {
  auto* arg = new std::function<void()>(std::move(body));
  pthread_attr_t attr;
  if (pthread_attr_init(&attr) != 0) {
    delete arg;
    return false;
  }
  pthread_attr_setdetachstate(&attr, PTHREAD_CREATE_DETACHED);
  pthread_attr_setstacksize(&attr, std::max<size_t>(stack, PTHREAD_STACK_MIN));
  pthread_t thread;
  const int started = pthread_create(&thread, &attr, thread_main, arg);
  pthread_attr_destroy(&attr);
  if (started != 0) delete arg;
  return started == 0;
}

bool Workers::run(std::function<void()> job) {
  {
    std::lock_guard lock(mutex_);
    if (idle_ > jobs_.size()) {
      jobs_.push_back(std::move(job));
      wake_.notify_one();
      return true;
    }
  }
  return start_thread(stack_, [self = shared_from_this(), first = std::move(job)]() mutable {
    first();
    first = nullptr;  // what the job owned goes before the thread waits
    self->serve();
  });
}

void Workers::serve() {
  std::unique_lock lock(mutex_);
  for (;;) {
    ++idle_;
    const bool woken = wake_.wait_for(lock, idle_time_, [this] { return !jobs_.empty(); });
    --idle_;
    if (!woken) return;
    std::function<void()> job = std::move(jobs_.front());
    jobs_.pop_front();
    lock.unlock();
    try {
      job();
    } catch (const std::exception& e) {
      daemon::log_line(e.what());
    }
    job = nullptr;
    lock.lock();
  }
}

void send_timeout(int fd, std::chrono::milliseconds timeout) {
  timeval tv{static_cast<time_t>(timeout.count() / 1000),
             static_cast<suseconds_t>((timeout.count() % 1000) * 1000)};
  (void)::setsockopt(fd, SOL_SOCKET, SO_SNDTIMEO, &tv, sizeof tv);
}

}  // namespace vexo::warning
