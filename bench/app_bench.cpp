// The app's idle cost, against an empty Qt Quick window measured in the same run: CPU while the
// home screen polls the daemon every second (disconnected, then connected with the clock and the
// tray ticking), frames drawn while nothing changes, resident memory and its growth, and the
// time from start to the first frame with a live daemon.
//
//   app_bench [SECONDS]      each idle phase lasts SECONDS (default 10); memory is sampled
//                            over six times that (100 gives the 10-minute run).
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <QElapsedTimer>
#include <QGuiApplication>
#include <QQmlComponent>
#include <QQmlEngine>
#include <QQuickItem>
#include <QQuickWindow>

#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>

#include "app/core/base/process.h"
#include "ui/app/app_harness.h"
#include "ui/quick/quick.h"

namespace {

using vexo::ui::app::AppHarness;
using vexo::ui::app::waitFor;

// User and system time of this process with all its threads. RUSAGE_SELF leaves out child
// processes, so neither the daemon nor the empty window's process is charged to the app. The
// microseconds are divided as a double: 1 s and 250000 us give 1.25.
double cpuSeconds() {
  rusage u{};
  getrusage(RUSAGE_SELF, &u);
  return u.ru_utime.tv_sec + u.ru_stime.tv_sec + (u.ru_utime.tv_usec + u.ru_stime.tv_usec) / 1e6;
}

// Resident memory from Linux's /proc, as a number of kB. The loop reads the first word of each
// line and skips the rest, until it meets the wanted key. The result is 0 when the file cannot be
// read or has no such line.
long rssKb() {
  std::ifstream status("/proc/self/status");
  std::string key;
  while (status >> key) {
    if (key == "VmRSS:") {
      long kb = 0;
      status >> kb;
      return kb;
    }
    // Without this the next word read would be a value from the same line instead of the next
    // line's key.
    status.ignore(1 << 12, '\n');
  }
  return 0;
}

struct Idle {
  double cpuPercent = 0;
  double framesPerSecond = 0;
  long rss = 0;
};

/// CPU and frames of `window` over `seconds` of the event loop.
Idle idle(QQuickWindow& window, int seconds) {
  int frames = 0;
  // The lambda holds a reference to a local variable, so the connection must be cut before this
  // function returns.
  auto counter = QObject::connect(&window, &QQuickWindow::afterRendering, [&frames] { ++frames; });
  const double cpu0 = cpuSeconds();
  QElapsedTimer t;
  t.start();
  // A condition that never comes true makes waitFor last its full time while events are still
  // handled, so timers and polling go on as usual.
  waitFor([] { return false; }, seconds * 1000);
  // The rates use the time that really passed, since the wait can overrun the seconds asked for.
  const double wall = t.elapsed() / 1000.0;
  QObject::disconnect(counter);
  // CPU time over wall time, as a percentage of one core: 0.05 s used in 10 s is 0.5. More than
  // one busy thread can take it above 100.
  return {100.0 * (cpuSeconds() - cpu0) / wall, frames / wall, rssKb()};
}

/// The floor: an empty window, in a process of its own so that nothing of the app is loaded.
int emptyWindow(int seconds) {
  QQmlEngine engine;
  vexo::ui::setUpQml(engine);
  QQmlComponent component(&engine);
  component.setData("import QtQuick\nRectangle { color: \"#0B0A0C\" }", QUrl());
  std::unique_ptr<QObject> root(component.create());
  QQuickWindow window;
  window.resize(460, 760);
  auto* item = qobject_cast<QQuickItem*>(root.get());
  // Sets the visual parent, which makes the item part of the window's scene. Ownership stays with
  // root.
  item->setParentItem(window.contentItem());
  item->setSize(window.size());
  window.show();
  // Lets the start-up work and the first frames pass, so that they do not count as idle cost.
  waitFor([] { return false; }, 1000);
  const Idle i = idle(window, seconds);
  // measureEmpty reads this line back with fscanf, so the order and the number types must match
  // there: memory, CPU, frames.
  std::printf("%ld %.3f %.3f\n", i.rss, i.cpuPercent, i.framesPerSecond);
  return 0;
}

// Starts this same program again with --empty and reads its one line of results. The call blocks
// until that process has finished, so the two measurements never compete for the CPU.
Idle measureEmpty(const char* self, int seconds) {
  const std::string command = std::string(self) + " --empty " + std::to_string(seconds);
  Idle i;
  if (FILE* p = popen(command.c_str(), "r")) {
    // A partial read could leave some fields set, so anything but three numbers resets the whole
    // result to zeros.
    if (std::fscanf(p, "%ld %lf %lf", &i.rss, &i.cpuPercent, &i.framesPerSecond) != 3) i = {};
    pclose(p);
  }
  return i;
}

/// vexo-daemon --simulated on a private socket, for the life of the benchmark.
class Daemon {
 public:
  explicit Daemon(const std::filesystem::path& dir) : socket_((dir / "vexo.sock").string()) {
    vexo::process::Spawn spawn;
    const auto started = spawn.start({{VEXO_DAEMON_PATH, "--simulated", "--socket", socket_,
                                       "--settings", (dir / "settings").string()},
                                      VEXO_DAEMON_PATH,
                                      std::nullopt});
    pid_ = started ? *started : -1;
    // The socket's file appearing is taken as the sign that the daemon is up. The wait is at most
    // 200 steps of 10 ms, about 2 s, and then the constructor returns either way; a daemon that
    // did not start shows later, when the harness fails.
    for (int i = 0; i < 200 && !std::filesystem::exists(socket_); ++i) usleep(10'000);
  }
  ~Daemon() {
    if (pid_ <= 0) return;  // kill(-1) would reach every process
    kill(pid_, SIGTERM);
    // Waits for the process to end and reaps it, so the daemon no longer uses its folder when main
    // removes it.
    waitpid(pid_, nullptr, 0);
  }
  const std::string& socket() const { return socket_; }

 private:
  std::string socket_;
  pid_t pid_ = -1;
};

}  // namespace

int main(int argc, char** argv) {
  // Has to be set before QGuiApplication is constructed, which is when the platform plugin is
  // chosen. With the software renderer below, the benchmark needs neither a display nor a GPU.
  qputenv("QT_QPA_PLATFORM", "offscreen");
  QQuickWindow::setGraphicsApi(QSGRendererInterface::Software);
  const bool empty = argc >= 2 && std::string(argv[1]) == "--empty";
  // The number follows --empty when that is given and is the first argument otherwise. atoi gives
  // 0 for text that is no number, and the lower bound turns that into 2 s, so the rates never rest
  // on an empty interval.
  const int seconds = std::max(2, std::atoi(argc >= 2 ? argv[empty ? 2 : 1] : "10"));
  QGuiApplication app(argc, argv);
  vexo::ui::setUpApplicationFont();
  if (empty) return emptyWindow(seconds);

  // Measured before the daemon and the app exist, so that neither disturbs the floor.
  const Idle floor = measureEmpty(argv[0], seconds);
  const std::filesystem::path dir =
      std::filesystem::temp_directory_path() / ("vexo-app-bench-" + std::to_string(getpid()));
  std::filesystem::create_directories(dir);
  {
    // Declared before the harness and so destroyed after it: the app shuts down while its daemon
    // still answers. The constructor has already waited for the socket, which keeps the daemon's
    // own start out of the timer below.
    Daemon daemon(dir);
    QElapsedTimer started;
    started.start();
    AppHarness harness(daemon.socket());
    qint64 firstFrame = -1;
    // Connected before the harness starts, so that no early frame is missed.
    QObject::connect(&harness.window(), &QQuickWindow::afterRendering, [&] {
      // A frame counts once the root object exists and its "app" property is set; earlier ones
      // would show a window without the app's content. The test for a negative value keeps the
      // first such time.
      if (firstFrame < 0 && harness.window().rootObject() &&
          harness.window().rootObject()->property("app").value<QObject*>()) {
        firstFrame = started.elapsed();
      }
    });
    if (std::optional<std::string> failed = harness.start()) {
      std::fprintf(stderr, "app_bench: %s\n", failed->c_str());
      return 1;
    }
    waitFor([&] { return firstFrame >= 0; });
    if (!harness.signUp() || !harness.showsTitle("Not connected")) {
      std::fprintf(stderr, "app_bench: the home screen did not come\n");
      return 1;
    }
    // Leaves time for the change of screen to finish, so that its animation is not counted as idle
    // drawing. The wait after connecting does the same.
    waitFor([] { return false; }, 1500);
    const Idle disconnected = idle(harness.window(), seconds);
    harness.home()->pressPower();
    if (!harness.showsTitle("Connected")) {
      std::fprintf(stderr, "app_bench: the tunnel did not connect (%s)\n",
                   qPrintable(harness.title()));
      return 1;
    }
    waitFor([] { return false; }, 1500);
    const Idle connected = idle(harness.window(), seconds);
    const long rssStart = rssKb();
    // Six times the phase length, 60 s by default. The growth printed below is the plain
    // difference of the two samples, so it is negative when memory was given back.
    waitFor([] { return false; }, seconds * 6 * 1000);
    const long rssEnd = rssKb();

    std::printf("app_bench: idle phases of %d s, memory over %d s\n", seconds, seconds * 6);
    // The empty window's figure is printed beside the app's for comparison and is not subtracted;
    // the goal is held against the app's full CPU share.
    auto cpu = [&](const char* label, const Idle& i, double goal) {
      std::printf("%-52s %7.3f %% of a core (empty window %.3f %%; goal <= %.0f %%: %s)\n", label,
                  i.cpuPercent, floor.cpuPercent, goal, i.cpuPercent <= goal ? "met" : "missed");
    };
    cpu("idle CPU, home screen disconnected, 1 s poll", disconnected, 1);
    cpu("idle CPU, home screen connected, clock and tray", connected, 2);
    // The rate is exactly 0 when no frame was drawn, so a single frame in the whole phase misses
    // the goal.
    std::printf("%-52s %7.3f per s (empty window %.3f; goal 0: %s)\n",
                "frames while nothing changes (disconnected)", disconnected.framesPerSecond,
                floor.framesPerSecond, disconnected.framesPerSecond == 0 ? "met" : "missed");
    std::printf("%-52s %7.3f per s (the clock shows only with a server)\n",
                "frames while connected", connected.framesPerSecond);
    // A floor of 0 means that the empty window gave no figure, and the check avoids dividing by
    // it.
    const double memory = floor.rss > 0 ? static_cast<double>(connected.rss) / floor.rss : 0;
    std::printf("%-52s %7ld kB (empty window %ld kB; ratio %.2f, goal <= 2: %s)\n",
                "resident memory", connected.rss, floor.rss, memory,
                memory <= 2 ? "met" : "missed");
    std::printf("%-52s %7ld kB (from %ld to %ld kB)\n", "resident memory growth while polling",
                rssEnd - rssStart, rssStart, rssEnd);
    std::printf("%-52s %7lld ms (goal <= 300: %s)\n", "start to first frame, live daemon",
                static_cast<long long>(firstFrame), firstFrame <= 300 ? "met" : "missed");
  }
  // Comes after the inner block, whose end has stopped the daemon that kept its socket and
  // settings here.
  std::filesystem::remove_all(dir);
  return 0;
}
