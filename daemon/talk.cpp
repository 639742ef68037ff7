#include "daemon/talk.h"

#include <fcntl.h>
#include <malloc.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <map>
#include <mutex>
#include <optional>
#include <string>
#include <thread>

#include "app/core/base/fd.h"
#include "app/core/base/text.h"
#include "app/core/ipc/ipc.h"
#include "daemon/sys.h"
#include "daemon/threads.h"

namespace vexo::daemon {
namespace {

/// Bytes a connection may have buffered without a line feed: the longest line and its "\r\n".
constexpr size_t kMostBuffered = kLongestLine + 2;

/// Reads lines through a fixed buffer; a line may span many reads. Never holds more than
/// kMostBuffered bytes of a line that is still open.
class LineReader {
 public:
  explicit LineReader(int fd) : fd_(fd) {}

  enum class Got { kLine, kEnd, kTooLong };

  /// The next line without its line feed (and a carriage return before it); at the end of the
  /// stream, the rest when there is any. kEnd also for a read error.
  Got next(std::string& line) {
    line.clear();
    for (;;) {
      const size_t lf = buffered_.find('\n', scanned_);
      if (lf != std::string::npos) {
        line.assign(buffered_, 0, lf);
        buffered_.erase(0, lf + 1);
        scanned_ = 0;
        // A long line's room is given back once it is used, not kept by an idle connection.
        if (buffered_.empty() && buffered_.capacity() > kKeptRoom) buffered_ = std::string();
        if (!line.empty() && line.back() == '\r') line.pop_back();
        return line.size() > kLongestLine ? Got::kTooLong : Got::kLine;
      }
      scanned_ = buffered_.size();
      if (buffered_.size() >= kMostBuffered) return Got::kTooLong;
      char chunk[kReadBuffer];
      const size_t room = std::min(sizeof chunk, kMostBuffered - buffered_.size());
      const ssize_t n = ::read(fd_, chunk, room);
      if (n < 0 && errno == EINTR) continue;
      if (n <= 0) {
        if (n < 0 || buffered_.empty()) return Got::kEnd;
        line.swap(buffered_);
        scanned_ = 0;
        return Got::kLine;
      }
      const size_t needed = buffered_.size() + static_cast<size_t>(n);
      if (needed > buffered_.capacity()) {
        // Grown as usual, but never past the cap (doubling would hold up to twice of it).
        buffered_.reserve(std::min(kMostBuffered, std::max(needed, 2 * buffered_.capacity())));
      }
      buffered_.append(chunk, static_cast<size_t>(n));
    }
  }

 private:
  static constexpr size_t kKeptRoom = 64 * 1024;
  int fd_;
  std::string buffered_;
  size_t scanned_ = 0;  // bytes of buffered_ known to hold no line feed
};

/// A log line at most once per minute.
class Sometimes {
 public:
  bool now() {
    std::lock_guard lock(mutex_);
    const auto at = std::chrono::steady_clock::now();
    if (said_ && at - *said_ < std::chrono::minutes(1)) return false;
    said_ = at;
    return true;
  }

 private:
  std::mutex mutex_;
  std::optional<std::chrono::steady_clock::time_point> said_;
};

/// The open connections of every peer user.
class ConnectionCounts {
 public:
  /// Counts one more connection of `uid`; false (and nothing counted) when it has its fill.
  bool enter(uid_t uid) {
    std::lock_guard lock(mutex_);
    size_t& open = open_[uid];
    if (open >= kConnectionsPerUser) return false;
    ++open;
    return true;
  }
  void leave(uid_t uid) {
    std::lock_guard lock(mutex_);
    auto it = open_.find(uid);
    if (it != open_.end() && --it->second == 0) open_.erase(it);
  }

 private:
  std::mutex mutex_;
  std::map<uid_t, size_t> open_;
};

/// The user at the other end of a connection, or of a listening socket at connect time.
std::optional<uid_t> peer_user(int fd) {
  ucred peer{};
  socklen_t size = sizeof peer;
  if (::getsockopt(fd, SOL_SOCKET, SO_PEERCRED, &peer, &size) != 0) return std::nullopt;
  return peer.uid;
}

/// True when a daemon of root or of our own user answers on the socket at `address`. A listener
/// that does not take the connection within a second counts as nobody.
bool daemon_answers(const sockaddr* address, socklen_t size) {
  UniqueFd probe(::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0));
  if (!probe) return false;
  const timeval bound{1, 0};
  (void)::setsockopt(probe.get(), SOL_SOCKET, SO_SNDTIMEO, &bound, sizeof bound);
  if (::connect(probe.get(), address, size) != 0) return false;
  const auto uid = peer_user(probe.get());
  return uid && (*uid == 0 || *uid == ::geteuid());
}

}  // namespace

bool daemon_answers_at(const std::string& path) {
  sockaddr_un address{};
  address.sun_family = AF_UNIX;
  if (path.empty() || path.size() >= sizeof address.sun_path) return false;
  path.copy(address.sun_path, path.size());
  struct stat st {};
  if (::lstat(path.c_str(), &st) != 0 || !S_ISSOCK(st.st_mode)) return false;
  return daemon_answers(reinterpret_cast<const sockaddr*>(&address), sizeof address);
}

Result<int, std::string> listen_at(const std::string& path, std::optional<uid_t> owner) {
  sockaddr_un address{};
  address.sun_family = AF_UNIX;
  // No file can be bound at an empty path; a path longer than the address holds is too long.
  if (path.empty()) return Err(error_text(ENOENT));
  if (path.size() >= sizeof address.sun_path) return Err(error_text(ENAMETOOLONG));
  path.copy(address.sun_path, path.size());
  const auto* addr = reinterpret_cast<const sockaddr*>(&address);

  // Whatever name is in the way goes (unlink never follows a link), unless a daemon that is
  // ours answers on it; a socket someone else listens on is just another name in the way.
  struct stat st {};
  if (::lstat(path.c_str(), &st) == 0 && !S_ISDIR(st.st_mode)) {
    if (S_ISSOCK(st.st_mode) && daemon_answers(addr, sizeof address)) {
      return Err("another daemon is running on " + path);
    }
    (void)::unlink(path.c_str());
  }

  UniqueFd fd(::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0));
  if (!fd) return Err(error_text(errno));
  // Created owner-only by the umask: a later chmod by path could follow a link swapped in.
  const mode_t old_mask = ::umask(0177);
  const int bound = ::bind(fd.get(), addr, sizeof address);
  const int bind_error = errno;
  ::umask(old_mask);
  if (bound != 0) return Err(error_text(bind_error));
  if (::listen(fd.get(), SOMAXCONN) != 0) return Err(error_text(errno));
  if (owner) {
    // Only our own socket is given away; lchown would otherwise hand over whatever took its name.
    if (::lstat(path.c_str(), &st) != 0 || !S_ISSOCK(st.st_mode) || st.st_uid != ::geteuid()) {
      return Err(path + " changed while it was set up");
    }
    if (::lchown(path.c_str(), *owner, static_cast<gid_t>(-1)) != 0) return Err(error_text(errno));
  }
  return fd.release();
}

void talk(const service::Service& service, int read_fd, int write_fd) {
  // Closed on every way out, also when handling a request throws: the client then sees the
  // connection end instead of waiting on an answer that never comes.
  struct CloseBoth {
    int read_fd, write_fd;
    ~CloseBoth() {
      ::close(read_fd);
      ::close(write_fd);
    }
  } closer{read_fd, write_fd};
  LineReader reader(read_fd);
  std::string line;
  for (;;) {
    const auto got = reader.next(line);
    if (got == LineReader::Got::kEnd) break;
    if (got == LineReader::Got::kTooLong) {
      (void)write_all(write_fd, ipc::encode(ipc::Response::error(kTooLong)));
      break;
    }
    if (!text::valid_utf8(line)) break;
    auto request = ipc::decode<ipc::Request>(line);
    const ipc::Response answer = request ? service.handle(request.value())
                                         : ipc::Response::error("bad request: " + request.error());
    if (!write_all(write_fd, ipc::encode(answer))) break;
  }
}

void serve(const service::Service& service, int listen_fd) {
  // Line buffers above this size are mapped for each connection and unmapped when it ends, so
  // that the memory of a flood of long lines goes back to the system afterwards.
  (void)::mallopt(M_MMAP_THRESHOLD, 128 * 1024);
  static ConnectionCounts counts;
  static Sometimes crowded_said, thread_said;
  for (;;) {
    const int fd = ::accept4(listen_fd, nullptr, nullptr, SOCK_CLOEXEC);
    if (fd < 0) {
      // Out of descriptors or memory: pause briefly instead of spinning on the same failure.
      if (errno == EMFILE || errno == ENFILE || errno == ENOBUFS || errno == ENOMEM) {
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
      }
      continue;
    }
    const auto peer = peer_user(fd);
    // Without credentials the connection cannot be counted against anyone: it is not served.
    const uid_t uid = peer ? *peer : static_cast<uid_t>(-1);
    if (!peer || !counts.enter(uid)) {
      ::close(fd);
      if (crowded_said.now()) {
        log_line("too many connections from user " + std::to_string(static_cast<int64_t>(uid)) +
                 "; closing new ones");
      }
      continue;
    }
    const bool started = try_spawn("connection", [service, fd, uid] {
      struct Leave {
        uid_t uid;
        ~Leave() { counts.leave(uid); }
      } leave{uid};
      const int writer = ::fcntl(fd, F_DUPFD_CLOEXEC, 0);
      if (writer < 0) {
        ::close(fd);
        return;
      }
      talk(service, fd, writer);
    });
    if (!started) {
      ::close(fd);
      counts.leave(uid);
      if (thread_said.now()) log_line("cannot start a connection thread; closing connections");
    }
  }
}

}  // namespace vexo::daemon
