// selfupdate::install: from the offer to the started update script.
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <thread>

#include "app/core/base/fd.h"
#include "app/core/base/files.h"
#include "app/core/base/text.h"
#include "daemon/selfupdate/selfupdate.h"
#include "daemon/selfupdate/selfupdate_imp.h"
#include "daemon/selfupdate/selfupdate_process.h"
#include "daemon/sys.h"
#include "daemon/threads.h"
#include "vexo/build_settings.h"

namespace vexo::selfupdate {

namespace fs = std::filesystem;

namespace imp {

namespace {

constexpr char kBundleId[] = "vexo.vexo";
// Unpacking the whole application takes far longer than a system tool's answer.
constexpr std::chrono::milliseconds kUnpackBound = std::chrono::minutes(5);

using Fd = UniqueFd;

/// A real folder or regular file at `path`, not a symbolic link: what the daemon checks is what
/// it later runs, so nothing in the checked part of the bundle may point elsewhere.
bool is_real(const fs::path& path, bool folder) {
  struct stat st {};
  if (::lstat(path.c_str(), &st) != 0) return false;
  return folder ? S_ISDIR(st.st_mode) : S_ISREG(st.st_mode);
}

/// The update script replaces the whole app and then opens its executable, so a bundle without
/// the executable or the library it loads would leave the user with no app at all.
bool bundle_complete(const fs::path& app) {
  const fs::path contents = app / "Contents";
  const fs::path resources = contents / "Resources";
  return is_real(app, true) && is_real(contents, true) && is_real(resources, true) &&
         is_real(resources / "vexo-daemon", false) &&
         is_real(resources / "install_service.sh", false) && is_real(contents / "MacOS", true) &&
         is_real(contents / "MacOS" / "VEXO", false) && is_real(contents / "Frameworks", true) &&
         is_real(contents / "Frameworks" / "libvexo_native.so", false);
}

/// Opens `path` for the script, at a descriptor above the ones the script is given, so that
/// passing it on never collides with them.
Fd open_high(const fs::path& path, int flags, mode_t mode) {
  Fd fd(::open(path.c_str(), flags | O_CLOEXEC | O_NOFOLLOW, mode));
  if (!fd.valid()) return Fd();
  return Fd(::fcntl(fd.get(), F_DUPFD_CLOEXEC, kHeldDescriptor + 1));
}

}  // namespace

NamedMutex& busy() {
  static NamedMutex mutex("update busy");
  return mutex;
}

bool script_running(const fs::path& work) {
  Fd fd(::open((work / kScriptLock).c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW));
  if (!fd.valid()) return false;
  if (::flock(fd.get(), LOCK_EX | LOCK_NB) == 0) return false;  // released again on close
  return errno == EWOULDBLOCK;
}

std::optional<std::string> user_id(const std::vector<std::string>& command_line) {
  for (size_t i = 0; i < command_line.size(); ++i) {
    if (command_line[i] != "--socket-user") continue;
    if (i + 1 >= command_line.size()) return std::nullopt;
    const std::string& value = command_line[i + 1];
    if (value.empty()) return std::nullopt;
    for (char c : value) {
      if (c < '0' || c > '9') return std::nullopt;
    }
    return value;
  }
  return std::nullopt;
}

std::vector<std::string> own_command_line() {
  auto read = files::read_file("/proc/self/cmdline", 1 << 20);
  const std::string all = read ? std::move(*read) : std::string();
  std::vector<std::string> args;
  size_t start = 0;
  while (start < all.size()) {
    size_t end = all.find('\0', start);
    if (end == std::string::npos) end = all.size();
    args.push_back(all.substr(start, end - start));
    start = end + 1;
  }
  return args;
}

std::optional<std::string> plist_value(const fs::path& app, std::string_view key) {
  auto plutil = find_tool("plutil");
  if (!plutil) return std::nullopt;
  auto out = capture_output(*plutil, {"-extract", std::string(key), "raw", "-o", "-",
                                      (app / "Contents" / "Info.plist").string()});
  if (!out) return std::nullopt;
  return std::string(text::trim_space(text::lossy_utf8(*out)));
}

Installer standard() {
  return Installer{sys::state_dir(), build::kApplicationsDir, own_command_line(),
                   api::Client::standard()};
}

Result<void, std::string> install(const Installer& installer, const std::string& version,
                                  const update::Package& package,
                                  const std::optional<std::string>& reconnect) {
  const fs::path work = installer.state_dir / kWorkFolder;

  // 1. One install at a time. A script of an earlier install that still runs counts too: this
  // install would delete the application it is copying and the installer it is about to run.
  NamedLock lock(busy(), std::try_to_lock);
  if (!lock.owns() || script_running(work)) {
    return Err(std::string("an update is already being installed"));
  }

  // 2. The user the app is reopened for.
  auto user = user_id(installer.command_line);
  if (!user) return Err(std::string("this service has no user to open the app for"));

  // 3. A fresh root-only work folder.
  std::error_code ec;
  fs::remove_all(work, ec);
  if (auto made = sys::make_dir(work, /*is_public=*/false); !made) return Err(made.error());

  // 4. The package, checked for size and digest as it arrives.
  const fs::path archive = work / package.file;
  if (auto got = installer.client.download_package(package, archive.string()); !got) {
    return Err(got.error());
  }

  // 5.-6. Unpacked beside it, then the package goes.
  const fs::path unpacked = work / "app";
  if (auto run = sys::run("ditto", {"-x", "-k", archive.string(), unpacked.string()}, std::nullopt,
                          kUnpackBound);
      !run) {
    return Err("the update could not be unpacked: " + run.error());
  }
  fs::remove(archive, ec);

  // 7.-8. The application that was signed for.
  const fs::path app = unpacked / "VEXO.app";
  if (!bundle_complete(app)) return Err(std::string("the update is incomplete"));
  if (plist_value(app, "CFBundleIdentifier") != kBundleId ||
      plist_value(app, "CFBundleShortVersionString") != version) {
    return Err(std::string("the update is not the version VEXO signed"));
  }

  // 9. The script.
  const fs::path script = work / "update.sh";
  if (auto written = sys::write_file(script, script_text(installer.applications_dir), false);
      !written) {
    return Err(written.error());
  }

  // 10. Its log, and the lock it holds while it runs.
  Fd log = open_high(work / "update.log", O_WRONLY | O_CREAT | O_TRUNC, 0666);
  if (!log.valid()) return Err(error_text(errno));
  Fd held = open_high(work / kScriptLock, O_RDWR | O_CREAT | O_TRUNC, 0600);
  if (!held.valid()) return Err(error_text(errno));
  if (::flock(held.get(), LOCK_EX | LOCK_NB) != 0) return Err(error_text(errno));

  // 11. The connection to restore once the new daemon runs.
  if (reconnect) mark_reconnect(installer.state_dir, *reconnect);

  // 12.-13. Started, and left to run; the daemon keeps no handle on it.
  auto started = start_detached(Detached{installer.shell,
                                         {script.string(), app.string(), *user},
                                         work.string(),
                                         log.get(),
                                         held.get()});
  if (!started) {
    (void)take_reconnect(installer.state_dir);
    return Err("the update could not be started: " + started.error());
  }
  return {};
}

Result<std::string, std::string> install_offer(const Installer& installer,
                                               const std::optional<std::string>& reconnect) {
  auto offer = installer.client.update();
  if (!offer) return Err(offer.error().text());
  if (!offer->has_value()) return Err(std::string("VEXO is up to date"));
  const update::UpdateOffer& found = **offer;
  if (!found.package) return Err(std::string("this update installs from the download page"));
  if (auto done = install(installer, found.version, *found.package, reconnect); !done) {
    return Err(done.error());
  }
  return found.version;
}

}  // namespace imp

Result<std::string, std::string> install(std::optional<std::string> reconnect) {
  return imp::install_offer(imp::standard(), reconnect);
}

void clean_up(const fs::path& state_dir) {
  NamedLock lock(imp::busy(), std::try_to_lock);
  if (!lock.owns()) return;
  const fs::path work = state_dir / kWorkFolder;
  if (imp::script_running(work)) return;
  std::error_code ec;
  fs::remove_all(work, ec);
}

void clean_up_later() {
  daemon::spawn("update clean-up", [] {
    std::this_thread::sleep_for(kCleanUpAfter);
    clean_up(sys::state_dir());
  });
}

}  // namespace vexo::selfupdate
