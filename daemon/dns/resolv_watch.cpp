#include "daemon/dns/resolv_watch.h"

#include <poll.h>
#include <sys/eventfd.h>
#include <sys/inotify.h>
#include <unistd.h>

#include <cerrno>
#include <deque>

#include "app/core/base/files.h"
#include "daemon/threads.h"

namespace vexo::dns {
namespace {

constexpr uint32_t kChanges = IN_CLOSE_WRITE | IN_MOVED_TO | IN_CREATE | IN_DELETE | IN_MOVED_FROM;
constexpr size_t kMostResolvConf = 1 << 20;

/// True when one of the events in `buffer` names a file called `name`.
bool names(const char* buffer, ssize_t length, const std::string& name) {
  bool hit = false;
  for (ssize_t at = 0; at < length;) {
    const auto* event = reinterpret_cast<const inotify_event*>(buffer + at);
    if (event->len > 0 && name == event->name) hit = true;
    if (event->mask & IN_Q_OVERFLOW) hit = true;
    at += static_cast<ssize_t>(sizeof(inotify_event) + event->len);
  }
  return hit;
}

}  // namespace

ResolvConfWatch::ResolvConfWatch(std::filesystem::path file, std::string marker,
                                 std::function<void()> reapply)
    : file_(std::move(file)), marker_(std::move(marker) + "\n"), reapply_(std::move(reapply)) {
  inotify_ = UniqueFd(::inotify_init1(IN_NONBLOCK | IN_CLOEXEC));
  stop_ = UniqueFd(::eventfd(0, EFD_NONBLOCK | EFD_CLOEXEC));
  if (!inotify_ || !stop_) return;
  if (::inotify_add_watch(inotify_.get(), file_.parent_path().c_str(), kChanges) < 0) return;
  names_.push_back(file_.filename().string());
  std::error_code ec;
  if (std::filesystem::is_symlink(file_, ec)) {
    const auto target = std::filesystem::canonical(file_, ec);
    if (!ec) {
      names_.push_back(target.filename().string());
      if (target.parent_path() != file_.parent_path()) {
        (void)::inotify_add_watch(inotify_.get(), target.parent_path().c_str(), kChanges);
      }
    }
  }
  try {
    thread_ = std::thread([this] { run(); });
  } catch (const std::system_error&) {
    // Without the thread the entry is only not kept; the tunnel works all the same.
  }
}

ResolvConfWatch::~ResolvConfWatch() {
  if (!thread_.joinable()) return;
  const uint64_t one = 1;
  (void)!::write(stop_.get(), &one, sizeof one);
  thread_.join();
}

bool ResolvConfWatch::foreign() const {
  auto text = files::read_file(file_, kMostResolvConf);
  if (!text) {
    // A link (read_file does not follow one) is read through its target.
    std::error_code ec;
    const auto target = std::filesystem::canonical(file_, ec);
    if (ec) return false;
    text = files::read_file(target, kMostResolvConf);
    if (!text) return false;
  }
  return text->compare(0, marker_.size(), marker_) != 0;
}

void ResolvConfWatch::run() {
  std::deque<std::chrono::steady_clock::time_point> recent;
  alignas(inotify_event) char buffer[16 * 1024];
  for (;;) {
    pollfd fds[2] = {{inotify_.get(), POLLIN, 0}, {stop_.get(), POLLIN, 0}};
    if (::poll(fds, 2, -1) < 0) {
      if (errno == EINTR) continue;
      return;
    }
    if (fds[1].revents != 0) return;
    // Everything queued at once: a burst of changes is one re-application.
    bool changed = false;
    for (;;) {
      const ssize_t n = ::read(inotify_.get(), buffer, sizeof buffer);
      if (n <= 0) break;
      for (const std::string& name : names_) changed = changed || names(buffer, n, name);
    }
    if (!changed || !foreign()) continue;
    const auto now = std::chrono::steady_clock::now();
    recent.push_back(now);
    while (recent.size() > static_cast<size_t>(kMostReapplies)) recent.pop_front();
    if (recent.size() == static_cast<size_t>(kMostReapplies) &&
        now - recent.front() < kFightWindow) {
      daemon::log_line(file_.string() +
                       " keeps being rewritten by another program; the tunnel's resolver is "
                       "no longer put back in it");
      return;
    }
    reapply_();
  }
}

}  // namespace vexo::dns
