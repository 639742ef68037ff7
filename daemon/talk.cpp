#include "daemon/talk.h"

#include <fcntl.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <cerrno>
#include <string>
#include <thread>

#include "app/core/base/fd.h"
#include "app/core/base/text.h"
#include "app/core/ipc/ipc.h"
#include "daemon/sys.h"
#include "daemon/threads.h"

namespace vexo::daemon {
namespace {

/// Reads lines through a fixed buffer; a line may span many reads.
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
        if (!line.empty() && line.back() == '\r') line.pop_back();
        return line.size() > kLongestLine ? Got::kTooLong : Got::kLine;
      }
      scanned_ = buffered_.size();
      if (buffered_.size() > kLongestLine) return Got::kTooLong;
      char chunk[kReadBuffer];
      const ssize_t n = ::read(fd_, chunk, sizeof chunk);
      if (n < 0 && errno == EINTR) continue;
      if (n <= 0) {
        if (n < 0 || buffered_.empty()) return Got::kEnd;
        line.swap(buffered_);
        scanned_ = 0;
        return Got::kLine;
      }
      buffered_.append(chunk, static_cast<size_t>(n));
    }
  }

 private:
  int fd_;
  std::string buffered_;
  size_t scanned_ = 0;  // bytes of buffered_ known to hold no line feed
};

}  // namespace

Result<int, std::string> listen_at(const std::string& path, std::optional<uid_t> owner) {
  sockaddr_un address{};
  address.sun_family = AF_UNIX;
  // No file can be bound at an empty path; a path longer than the address holds is too long.
  if (path.empty()) return Err(error_text(ENOENT));
  if (path.size() >= sizeof address.sun_path) return Err(error_text(ENAMETOOLONG));
  path.copy(address.sun_path, path.size());
  const auto* addr = reinterpret_cast<const sockaddr*>(&address);

  // A socket left by a daemon that died is replaced; one that still answers belongs to a running
  // daemon, and anything else at the path is not ours to delete.
  struct stat st {};
  if (::lstat(path.c_str(), &st) == 0) {
    if (!S_ISSOCK(st.st_mode)) return Err(path + " is in the way: not a socket");
    const int probe = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
    if (probe >= 0) {
      const int rc = ::connect(probe, addr, sizeof address);
      const int e = errno;
      ::close(probe);
      if (rc == 0 || e == EAGAIN) return Err("another daemon is running on " + path);
    }
    (void)::unlink(path.c_str());
  }

  const int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (fd < 0) return Err(error_text(errno));
  // Created owner-only from the start, so nobody can connect before the mode is set below.
  const mode_t old_mask = ::umask(0177);
  const int bound = ::bind(fd, addr, sizeof address);
  const int bind_error = errno;
  ::umask(old_mask);
  if (bound != 0 || ::listen(fd, SOMAXCONN) != 0) {
    const int e = bound != 0 ? bind_error : errno;
    ::close(fd);
    return Err(error_text(e));
  }
  if (::chmod(path.c_str(), 0600) != 0 ||
      (owner && ::lchown(path.c_str(), *owner, static_cast<gid_t>(-1)) != 0)) {
    const int e = errno;
    ::close(fd);
    return Err(error_text(e));
  }
  return fd;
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
  for (;;) {
    const int fd = ::accept4(listen_fd, nullptr, nullptr, SOCK_CLOEXEC);
    if (fd < 0) {
      // Out of descriptors or memory: pause briefly instead of spinning on the same failure.
      if (errno == EMFILE || errno == ENFILE || errno == ENOBUFS || errno == ENOMEM) {
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
      }
      continue;
    }
    spawn("connection", [service, fd] {
      const int writer = ::fcntl(fd, F_DUPFD_CLOEXEC, 0);
      if (writer < 0) {
        ::close(fd);
        return;
      }
      talk(service, fd, writer);
    });
  }
}

}  // namespace vexo::daemon
