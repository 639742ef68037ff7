// The packaged install and uninstall scripts, run for real as root in a private root folder (a
// mount namespace and a chroot with its own /usr/local, /etc, /run and /var), where systemd is
// not running: the job file and the polkit action are written and the daemon started directly,
// replaced by a second install and stopped and removed by the uninstall; resources that another
// user could have changed are refused.
#include <gtest/gtest.h>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <thread>

#include <vexo/dev_keys.h>

#include "app/core/base/process.h"
#include "testing/temp_dir.h"

namespace {

namespace fs = std::filesystem;

// Sets up the private root in $1 with the resources folder $2 as /res and runs the steps in it.
constexpr const char kDriver[] = R"sh(
set -eu
R=$1
mkdir -p "$R/usr" "$R/proc" "$R/dev" "$R/run" "$R/etc" "$R/var/log" "$R/tmp" "$R/res"
for d in bin sbin lib lib64; do ln -s "usr/$d" "$R/$d"; done
mount --rbind /usr "$R/usr"
mount -t tmpfs tmpfs "$R/usr/local"
mount -t tmpfs tmpfs "$R/usr/share/polkit-1"
mount --rbind /dev "$R/dev"
mount -t proc proc "$R/proc"
mount --bind "$2" "$R/res"
exec chroot "$R" /bin/sh -eu -c '
  settle() { n=0; while [ ! -f /run/vexo-fake.args ] && [ $n -lt 100 ]; do sleep 0.05; n=$((n+1)); done; }
  sh /res/install_service.sh 1000 /res
  settle
  pid=$(cat /run/vexo-daemon.pid)
  echo "unit: $(grep ^ExecStart= /etc/systemd/system/vexo.daemon.service)"
  cmp -s /res/vexo-daemon /usr/local/libexec/vexo-daemon && echo "copy: same"
  echo "stand-in: $(readlink /usr/local/libexec/vexo/bin/security)"
  echo "prompt: $(grep -c "<message>VEXO needs your password to install its VPN service.</message>" /usr/share/polkit-1/actions/vexo.daemon.policy)"
  grep -o "argv1\">[^<]*" /usr/share/polkit-1/actions/vexo.daemon.policy
  echo "running: $(readlink /proc/$pid/exe) $(cat /run/vexo-fake.args)"
  rm /run/vexo-fake.args
  sh /res/install_service.sh 1001 /res
  settle
  pid2=$(cat /run/vexo-daemon.pid)
  [ "$pid2" != "$pid" ] && [ ! -e /proc/$pid/exe ] && echo "replaced: $(cat /run/vexo-fake.args)"
  sh /res/uninstall_service.sh
  n=0; while [ -e /proc/$pid2/exe ] && [ $n -lt 100 ]; do sleep 0.05; n=$((n+1)); done
  [ -e /proc/$pid2/exe ] || echo "stopped"
  for f in /etc/systemd/system/vexo.daemon.service /usr/local/libexec/vexo-daemon /run/vexo-daemon.pid /usr/local/libexec/vexo; do
    [ -e "$f" ] && echo "left: $f"
  done
  [ -e /usr/share/polkit-1/actions/vexo.daemon.policy ] && echo "left: the polkit action"
  sh /res/install_service.sh x /res 2>&1 || echo "bad id: $?"
  # A copy of the resources that another user owns, or that lies below a folder others can
  # write, is refused before anything is copied.
  mkdir -p /srv/open /srv/att
  chmod 0777 /srv/open
  cp -a /res /srv/open/Resources
  cp -a /res /srv/att/Resources
  chown 65534:65534 /srv/att/Resources
  sh /srv/att/Resources/install_service.sh 1000 /srv/att/Resources 2>&1 || echo "refused: $?"
  sh /srv/open/Resources/install_service.sh 1000 /srv/open/Resources 2>&1 || echo "refused: $?"
  chmod 0755 /srv/open
  chmod 0757 /srv/open/Resources/macos-tools/macos-tools
  sh /srv/open/Resources/install_service.sh 1000 /srv/open/Resources 2>&1 || echo "refused: $?"
  PKEXEC_UID=1001 sh /res/install_service.sh 1000 /res 2>&1 || echo "refused: $?"
  [ -e /usr/local/libexec/vexo-daemon ] && echo "installed after a refusal"
  echo done
'
)sh";

// The driver's whole output is compared as one text, so a missing, extra or reordered line fails
// the test, and so does anything a script prints when it succeeds.
TEST(ServiceScripts, InstallReplaceAndRemoveWithoutSystemd) {
  if (::geteuid() != 0) GTEST_SKIP() << "needs root for a mount namespace and a chroot";
  // F_OK only asks whether the path exists, so it also serves for the polkit-1 folder, which the
  // driver needs as the mount point of a tmpfs.
  for (const char* tool : {"/usr/bin/unshare", "/usr/sbin/chroot", "/usr/share/polkit-1"}) {
    if (::access(tool, F_OK) != 0) GTEST_SKIP() << tool << " missing";
  }
  vexo::testing::TempDir dir;
  const fs::path res = dir.path() / "Resources";
  fs::create_directories(res);
  for (const char* script : {"install_service.sh", "uninstall_service.sh", "vexo.daemon.policy"}) {
    fs::copy_file(fs::path(vexo::dev::kSourceDir) / "packaging" / script, res / script);
  }
  // This executable takes the daemon's place; the driver waits for /run/vexo-fake.args and reads
  // the daemon's arguments from it.
  fs::copy_file(VEXO_FAKE_DAEMON, res / "vexo-daemon");
  fs::create_directories(res / "macos-tools" / "bin");
  fs::copy_file(VEXO_MACOS_TOOLS, res / "macos-tools" / "macos-tools");
  // The link's text is relative to bin, so it still resolves under /res and after the folder is
  // copied; an absolute link would name a path that does not exist inside the chroot.
  fs::create_symlink("../macos-tools", res / "macos-tools" / "bin" / "security");
  // Only the path is formed here; the driver creates the folder. Its mounts live in the child's
  // namespace, so removing the temporary folder later cannot reach the real /usr or /dev.
  const fs::path root = dir.path() / "root";

  // Daemons that the scripts leave behind are reparented here and reaped as they end, so the
  // scripts see a stopped one go at once.
  ASSERT_EQ(::prctl(PR_SET_CHILD_SUBREAPER, 1), 0);
  // O_CLOEXEC closes both pipe ends in the started program, which keeps only the copies made as
  // its standard output and error.
  int out[2];
  ASSERT_EQ(::pipe2(out, O_CLOEXEC), 0);
  vexo::process::Spawn spawn;
  spawn.dup(out[1], STDOUT_FILENO);
  spawn.dup(out[1], STDERR_FILENO);
  // After -c and the script, "driver" becomes $0, the root $1 and the resources $2. Private
  // propagation keeps the driver's mounts from spreading to the host.
  const auto started = spawn.start({{"unshare", "--mount", "--propagation", "private", "sh", "-c",
                                     kDriver, "driver", root.string(), res.string()},
                                    "/usr/bin/unshare",
                                    std::nullopt});
  ::close(out[1]);
  ASSERT_TRUE(started);
  const pid_t child = *started;
  // If the child is never collected, -1 stays: its low seven bits are all set, so WIFEXITED is
  // false and the test fails.
  int status = -1;
  // Reaping has to run beside the read below, because the driver waits for stopped daemons while
  // it is still writing output.
  std::thread reaper([&] {
    while (true) {
      int st = 0;
      const pid_t p = ::waitpid(-1, &st, 0);
      // Other processes are only reaped; the driver's status alone is kept, and the thread ends
      // with it.
      if (p == child) {
        status = st;
        return;
      }
      // An interrupted wait is tried again; any other failure, such as having no children left,
      // ends the thread.
      if (p < 0 && errno != EINTR) return;
    }
  });
  std::string text;
  char buf[4096];
  // The read ends when the last copy of the write end is closed, which is why this process closed
  // its own after the start. A daemon that still held one would block here.
  for (ssize_t n; (n = ::read(out[0], buf, sizeof buf)) > 0;) text.append(buf, size_t(n));
  ::close(out[0]);
  // The join makes the thread's write to status visible, so it needs no lock.
  reaper.join();
  // unshare, the outer shell and chroot each replace themselves by exec, so this is the inner
  // shell's own status.
  ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << text;
  // "prompt: 2" counts the lines with the message, and no "left:" line means the uninstall removed
  // each listed file. A wrong user id ends with 2, refused resources with 1.
  EXPECT_EQ(text,
            "unit: ExecStart=/usr/local/libexec/vexo-daemon --socket-user 1000\n"
            "copy: same\n"
            "stand-in: ../macos-tools\n"
            "prompt: 2\n"
            "argv1\">/res/install_service.sh\n"
            "argv1\">/res/uninstall_service.sh\n"
            "running: /usr/local/libexec/vexo-daemon --socket-user 1000\n"
            "replaced: --socket-user 1001\n"
            "stopped\n"
            "install_service.sh: bad user id\n"
            "bad id: 2\n"
            "install_service.sh: /srv/att/Resources belongs to another user\n"
            "refused: 1\n"
            "install_service.sh: /srv/open is writable by group or others\n"
            "refused: 1\n"
            "install_service.sh: /srv/open/Resources/macos-tools/macos-tools is writable by group "
            "or others\n"
            "refused: 1\n"
            "install_service.sh: user 1000 is not the user who asked (1001)\n"
            "refused: 2\n"
            "done\n");
}

}  // namespace
