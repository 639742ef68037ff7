// The package as an administrator installs it: made from this build by make_package.sh, unzipped
// into /opt of a private root (mount and network namespaces with /opt, /tmp and the service's
// folders private), the build tree hidden from the app. The app's service channel from that
// bundle installs the service as root, the daemon answers from the installed path, the uninstall
// removes it; the self-update installs over that app.
#include <gtest/gtest.h>
#include <sched.h>
#include <sys/mount.h>
#include <sys/prctl.h>
#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <regex>

#include <vexo/build_settings.h>
#include <vexo/dev_keys.h>

#include "app/core/base/sha256.h"
#include "daemon/selfupdate/selfupdate_release.h"
#include "testing/temp_dir.h"

namespace {

namespace fs = std::filesystem;

const fs::path kApp = "/opt/VEXO.app";
const fs::path kWork = "/run/package-test";
// Covers the checkout named by $0 (unless the private /tmp already does).
constexpr const char kHide[] = "if [ -d \"$0\" ]; then mount -t tmpfs tmpfs \"$0\" || exit 1; fi;";

/// Standard output (and error) of `command` run by sh, with its exit status appended when not 0.
std::string sh(const std::string& command) {
  std::string out;
  FILE* pipe = ::popen(("exec 2>&1; " + command).c_str(), "r");
  if (pipe == nullptr) return "popen failed";
  char buf[4096];
  for (size_t n; (n = std::fread(buf, 1, sizeof buf, pipe)) > 0;) out.append(buf, n);
  const int status = ::pclose(pipe);
  if (status != 0) out += "[status " + std::to_string(status) + "]\n";
  return out;
}

std::string read_file(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), {}};
}

void program(const fs::path& path, const std::string& bytes) {
  std::ofstream(path, std::ios::binary) << bytes;
  fs::permissions(path, fs::perms(0755));
}

/// The files of a tree, each with its mode and its bytes' hash (a link with its target).
std::map<std::string, std::string> tree(const fs::path& root) {
  std::map<std::string, std::string> out;
  for (auto it = fs::recursive_directory_iterator(root); it != fs::recursive_directory_iterator();
       ++it) {
    const std::string name = it->path().lexically_relative(root).string();
    if (it->is_symlink()) {
      out[name] = "-> " + fs::read_symlink(it->path()).string();
    } else if (it->is_regular_file()) {
      const auto perms = unsigned(fs::status(it->path()).permissions()) & 07777;
      out[name] = std::to_string(perms) + " " + vexo::sha256_hex(read_file(it->path()));
    }
  }
  return out;
}

// The service's fixed folders, each replaced by an empty one of this namespace; the private
// resolver file keeps the daemon's hands off the machine's.
constexpr const char kPrivateRoot[] = R"sh(
set -eu
for d in /opt /usr/local /run /var/log /var/lib /etc/systemd /usr/share/polkit-1; do
  mount -t tmpfs -o mode=0755 tmpfs "$d"
done
# The checkout (given as $1) stays where it is, also when it lies in /tmp.
mkdir /run/checkout
mount --rbind "$1" /run/checkout
mount -t tmpfs -o mode=1777 tmpfs /tmp
if [ ! -d "$1" ]; then mkdir -p "$1" && mount --rbind /run/checkout "$1"; fi
[ -e /etc/resolv.conf ] && { : > /run/resolv.conf; mount --bind /run/resolv.conf /etc/resolv.conf; }
ip link set lo up
)sh";

class Package : public ::testing::Test {
 protected:
  void SetUp() override {
    if (::geteuid() != 0) GTEST_SKIP() << "installing the service needs root";
    for (const char* p : {"/usr/bin/unshare", "/usr/bin/unzip", "/usr/bin/zip", "/etc/systemd",
                          "/usr/share/polkit-1", "/usr/sbin/ip"}) {
      if (::access(p, F_OK) != 0) GTEST_SKIP() << p << " is missing";
    }
    {  // The package is made, and its scratch folder removed, before /tmp is covered.
      vexo::testing::TempDir scratch;
      const fs::path made = scratch.path() / "made";
      const std::string printed =
          sh("sh '" + std::string(vexo::dev::kSourceDir) + "/packaging/make_package.sh' '" +
             vexo::dev::kBuildDir + "' '" + made.string() + "'");
      ASSERT_NE(printed.find("{\"file\":\"VEXO-" + std::string(vexo::build::kVersion) + ".zip\""),
                std::string::npos)
          << printed;
      zip_ = read_file(made / ("VEXO-" + std::string(vexo::build::kVersion) + ".zip"));
      // Exactly what the install rules lay out, and the same as the build tree's bundle.
      EXPECT_EQ(tree(made / "VEXO.app"), tree(fs::path(vexo::dev::kBuildDir) / "VEXO.app"));
    }

    // Daemons that the installer starts are reparented here, and reaped.
    ASSERT_EQ(::prctl(PR_SET_CHILD_SUBREAPER, 1), 0);
    ASSERT_EQ(::unshare(CLONE_NEWNS | CLONE_NEWNET), 0);
    ASSERT_EQ(::mount("none", "/", nullptr, MS_REC | MS_PRIVATE, nullptr), 0);
    ASSERT_EQ(sh("set -- '" + std::string(vexo::dev::kSourceDir) + "'\n" + kPrivateRoot), "");
    fs::create_directories(kWork);
    std::ofstream(kWork / "package.zip", std::ios::binary) << zip_;
    ASSERT_EQ(sh("cd /opt && unzip -q " + (kWork / "package.zip").string()), "");
    program(kWork / "service_probe", read_file(VEXO_SERVICE_PROBE));
    program(kWork / "vexo-send", read_file(VEXO_SEND));
    fs::copy_file(kWork / "service_probe", kApp / "Contents/MacOS/service_probe");
    // The relaunched app finds no display platform and ends at once.
    ::setenv("QT_QPA_PLATFORM", "none", 1);
  }

  void TearDown() override {
    // A daemon left by a failed step is stopped; the namespaces go with this process.
    if (fs::exists("/run/vexo-daemon.pid"))
      sh("sh " + (kApp / "Contents/Resources").string() + "/uninstall_service.sh");
  }

  /// The app's channel from the bundle `app`, with the source and build trees hidden.
  static std::string channel(const std::string& method, const fs::path& app = kApp) {
    return sh("unshare --mount sh -c '" + std::string(kHide) + " exec \"$1\" \"$2\"' '" +
              std::string(vexo::dev::kSourceDir) + "' '" +
              (app / "Contents/MacOS/service_probe").string() + "' " + method);
  }

  /// The daemon's answer to `request` on its fixed socket, once it answers.
  static std::string ask(const std::string& request) {
    return sh(
        "n=0; while [ ! -S /tmp/vexo-daemon.sock ] && [ $n -lt 100 ]; do sleep 0.05; "
        "n=$((n+1)); done; " +
        (kWork / "vexo-send").string() + " --socket /tmp/vexo-daemon.sock '" + request + "'");
  }

  std::string zip_;
};

TEST_F(Package, InstallsTheServiceFromTheUnzippedBundleAndRemovesIt) {
  EXPECT_EQ(channel("check"), "missing\n");
  // The app itself starts from the bundle alone: it loads its own library and keeps running.
  EXPECT_EQ(
      sh("unshare --mount sh -c '" + std::string(kHide) +
         "mkdir -m 0700 /run/user-0; QT_QPA_PLATFORM=offscreen HOME=/run "
         "XDG_RUNTIME_DIR=/run/user-0 \"$1\" 2>/dev/null & p=$!; sleep 3; "
         "if kill -0 $p; then echo running; kill $p; fi; { wait $p; } 2>/dev/null || true' '" +
         std::string(vexo::dev::kSourceDir) + "' " + (kApp / "Contents/MacOS/VEXO").string()),
      "running\n");

  EXPECT_EQ(channel("install"), "ok\n");
  EXPECT_NE(ask(R"({"cmd":"status"})").find(R"("result":"status")"), std::string::npos);
  EXPECT_EQ(sh("readlink /proc/$(cat /run/vexo-daemon.pid)/exe"),
            "/usr/local/libexec/vexo-daemon\n");
  EXPECT_EQ(channel("check"), "installed\n");
  EXPECT_EQ(sh("grep -c '<message>VEXO needs your password to install its VPN service.</message>' "
               "/usr/share/polkit-1/actions/vexo.daemon.policy"),
            "2\n");

  // A copy that another user owns, or below a folder others can write: refused by the app and
  // by the installer itself.
  ASSERT_EQ(sh("mkdir -p /opt/att /opt/open && chmod 0777 /opt/open && "
               "cp -a /opt/VEXO.app /opt/att/ && cp -a /opt/VEXO.app /opt/open/ && "
               "chown -R 65534:65534 /opt/att/VEXO.app"),
            "");
  EXPECT_EQ(channel("install", "/opt/att/VEXO.app"),
            "failed: /opt/att/VEXO.app belongs to another user\n[status 256]\n");
  EXPECT_EQ(channel("install", "/opt/open/VEXO.app"),
            "failed: /opt/open is writable by group or others\n[status 256]\n");
  for (const char* app : {"/opt/att/VEXO.app", "/opt/open/VEXO.app"}) {
    const std::string res = std::string(app) + "/Contents/Resources";
    EXPECT_NE(sh("sh " + res + "/install_service.sh 0 " + res).find("install_service.sh: /opt/"),
              std::string::npos)
        << app;
  }

  const std::string pid = sh("cat /run/vexo-daemon.pid");
  EXPECT_EQ(channel("uninstall"), "ok\n");
  EXPECT_EQ(sh("n=0; while [ -e /proc/" + pid.substr(0, pid.size() - 1) +
               "/exe ] && [ $n -lt 100 ]; do sleep 0.05; n=$((n+1)); done; "
               "for f in /etc/systemd/system/vexo.daemon.service /usr/local/libexec/vexo-daemon "
               "/usr/local/libexec/vexo /usr/share/polkit-1/actions/vexo.daemon.policy "
               "/proc/" +
               pid.substr(0, pid.size() - 1) +
               "/exe; do "
               "[ -e $f ] && echo left: $f; done; true"),
            "");
  EXPECT_EQ(channel("check"), "missing\n");
}

/// The made package as release `version`, with `drop` (a path in the bundle) taken out.
std::string repackaged(const std::string& version, const std::string& drop = {}) {
  const fs::path dir = kWork / ("repack-" + version + (drop.empty() ? "" : "-part"));
  sh("rm -rf " + dir.string() + " && mkdir -p " + dir.string() + " && cd " + dir.string() +
     " && unzip -q " + (kWork / "package.zip").string() + " && sed -i 's|<string>" +
     vexo::build::kVersion + "</string>|<string>" + version +
     "</string>|' VEXO.app/Contents/Info.plist" +
     (drop.empty() ? "" : " && rm -rf VEXO.app/" + drop) + " && zip -qry p.zip VEXO.app");
  return read_file(dir / "p.zip");
}

TEST_F(Package, TheSelfUpdateInstallsOnlyACompleteBundleOverTheInstalledApp) {
  vexo::fixture::Options options;
  options.port = 8443;  // the built-in account service, in this network namespace
  vexo::fixture::TestService service(options);
  ASSERT_EQ(channel("install"), "ok\n");
  const auto publish = [&](const std::string& version, const std::string& bytes) {
    const vexo::update::Package package{"VEXO-" + version + ".zip", vexo::sha256_hex(bytes),
                                        bytes.size()};
    vexo::selfupdate::testing::publish(service, version, package, bytes);
  };
  const std::string before = read_file(kApp / "Contents/Info.plist");

  publish("99.0", repackaged("99.0", "Contents/MacOS/VEXO"));
  EXPECT_NE(ask(R"({"cmd":"install_update"})").find("the update is incomplete"), std::string::npos);
  EXPECT_EQ(read_file(kApp / "Contents/Info.plist"), before);
  EXPECT_TRUE(fs::is_regular_file(kApp / "Contents/MacOS/VEXO"));

  publish("99.1", repackaged("99.1"));
  EXPECT_NE(ask(R"({"cmd":"install_update"})").find("99.1"), std::string::npos);
  // The script swaps the app, reinstalls the service from it and opens it again.
  const fs::path log = fs::path(vexo::build::kStateDir) / "update/update.log";
  EXPECT_EQ(
      sh("n=0; while ! grep -q '^done$' " + log.string() +
         " 2>/dev/null && [ $n -lt 600 ]; do sleep 0.05; n=$((n+1)); done; cat " + log.string()),
      "quitting the app\nputting the new app in Applications\n"
      "installing the service from it\nopening the app\ndone\n");
  EXPECT_NE(read_file(kApp / "Contents/Info.plist").find("<string>99.1</string>"),
            std::string::npos);
  EXPECT_TRUE(fs::is_regular_file(kApp / "Contents/MacOS/VEXO"));
  EXPECT_TRUE(fs::is_regular_file(kApp / "Contents/Frameworks/libvexo_native.so"));
  EXPECT_FALSE(fs::exists("/opt/.VEXO-old.app"));
  fs::copy_file(kWork / "service_probe", kApp / "Contents/MacOS/service_probe");
  EXPECT_EQ(channel("check"), "installed\n");
}

}  // namespace
