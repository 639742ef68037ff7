// The power button on the software renderer, offscreen, at the home screen's size: frames drawn
// by an idle button (none) and by a spinning one, and the work of one animating frame against
// the 16.7 ms a frame may take at 60 frames per second.
#include <benchmark/benchmark.h>

#include <QElapsedTimer>
#include <QGuiApplication>
#include <QQmlComponent>
#include <QQmlEngine>
#include <QQuickItem>
#include <QQuickWindow>
#include <memory>

#include "bench_ratio.h"
#include "ui/quick/quick.h"

namespace {

struct Scene {
  QQmlEngine engine;
  QQuickWindow window;
  std::unique_ptr<QObject> button;
  int frames = 0;
  qint64 work_ns = 0;
  QElapsedTimer frame;

  explicit Scene(int look) {
    vexo::ui::setUpQml(engine);
    window.resize(312, 312);
    window.show();
    QQmlComponent c(&engine);
    c.setData(QStringLiteral("import Vexo.Widgets\nPowerButton { look: %1; label: \"Connect\" }")
                  .arg(look)
                  .toUtf8(),
              QUrl(QStringLiteral("qrc:/bench.qml")));
    button.reset(c.create());
    if (auto* item = qobject_cast<QQuickItem*>(button.get())) {
      item->setParentItem(window.contentItem());
      item->setPosition({100, 100});  // away from the offscreen cursor at the origin
    }
    QObject::connect(
        &window, &QQuickWindow::beforeSynchronizing, &window, [this] { frame.start(); },
        Qt::DirectConnection);
    QObject::connect(
        &window, &QQuickWindow::afterRendering, &window,
        [this] {
          ++frames;
          work_ns += frame.nsecsElapsed();
        },
        Qt::DirectConnection);
    run(300);  // shown and settled
    frames = 0;
    work_ns = 0;
  }

  static void run(int ms) {
    QElapsedTimer t;
    t.start();
    while (t.elapsed() < ms) QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
  }
};

void frames(benchmark::State& state, int look) {
  Scene scene(look);
  for (auto _ : state) Scene::run(1000);
  state.counters["frames_per_s"] = scene.frames / static_cast<double>(state.iterations());
}

void BM_IdleButtonFrames(benchmark::State& state) {
  frames(state, 0);
}
BENCHMARK(BM_IdleButtonFrames)->Iterations(1)->Unit(benchmark::kMillisecond);

void BM_SpinningButtonFrames(benchmark::State& state) {
  frames(state, 1);
}
BENCHMARK(BM_SpinningButtonFrames)->Iterations(1)->Unit(benchmark::kMillisecond);

// One animating frame's synchronisation and rendering (the painted layers and the arc).
void BM_AnimatingFrameWork(benchmark::State& state) {
  Scene scene(1);
  for (auto _ : state) {
    const int before = scene.frames;
    const qint64 work = scene.work_ns;
    while (scene.frames == before) QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
    state.SetIterationTime(static_cast<double>(scene.work_ns - work) / 1e9);
  }
}
BENCHMARK(BM_AnimatingFrameWork)->UseManualTime()->Iterations(120)->Unit(benchmark::kMicrosecond);

// The reference: the time one frame may take at 60 frames per second.
void BM_FrameBudget60(benchmark::State& state) {
  for (auto _ : state) state.SetIterationTime(1.0 / 60);
}
BENCHMARK(BM_FrameBudget60)->UseManualTime()->Iterations(10)->Unit(benchmark::kMicrosecond);

}  // namespace

int main(int argc, char** argv) {
  qputenv("QT_QPA_PLATFORM", "offscreen");
  QQuickWindow::setGraphicsApi(QSGRendererInterface::Software);
  QGuiApplication app(argc, argv);
  return vexo::bench::run_with_ratios(
      argc, argv,
      {{"animating power button: one frame's work vs the 60 fps budget", "BM_AnimatingFrameWork",
        "BM_FrameBudget60", 1.0}});
}
