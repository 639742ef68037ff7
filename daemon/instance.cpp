#include "daemon/instance.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>

#include "app/core/base/fd.h"
#include "app/core/base/files.h"
#include "daemon/sys.h"

namespace vexo::daemon {
namespace {

/// Longest socket path kept in the lock file (a socket path is far shorter).
constexpr size_t kMostHolderText = 4096;

std::string holder_of(int fd, const std::string& fallback) {
  char text[kMostHolderText];
  const ssize_t n = ::pread(fd, text, sizeof text, 0);
  if (n <= 0) return fallback;
  return std::string(text, static_cast<size_t>(n));
}

}  // namespace

Result<void, std::string> claim_system(const std::filesystem::path& run_dir,
                                       const std::string& socket) {
  if (auto made = sys::make_dir(run_dir, false); !made) return made;
  auto folder = files::open_owned_folder(run_dir);
  if (!folder) return Err(std::move(folder).error());
  UniqueFd lock(::openat(folder->get(), kLockName,
                         O_RDWR | O_CREAT | O_NOFOLLOW | O_CLOEXEC | O_NONBLOCK, 0600));
  const std::string path = sys::path_text(run_dir / kLockName);
  if (!lock) return Err("cannot open " + path + ": " + error_text(errno));
  struct stat st {};
  if (::fstat(lock.get(), &st) != 0 || !S_ISREG(st.st_mode) || st.st_uid != ::geteuid()) {
    return Err(path + " is not a file of this service");
  }
  if (::flock(lock.get(), LOCK_EX | LOCK_NB) != 0) {
    if (errno != EWOULDBLOCK) return Err("cannot lock " + path + ": " + error_text(errno));
    return Err("another daemon is running on " + holder_of(lock.get(), socket));
  }
  // A daemon refused meanwhile may read an empty text: it then names its own socket.
  if (::ftruncate(lock.get(), 0) != 0 || ::pwrite(lock.get(), socket.data(), socket.size(), 0) !=
                                             static_cast<ssize_t>(socket.size())) {
    return Err("cannot write " + path + ": " + error_text(errno));
  }
  // Held until the process ends.
  (void)lock.release();
  return {};
}

}  // namespace vexo::daemon
