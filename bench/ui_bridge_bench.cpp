// A call through the bridge client (encode, library, decode, delivery on the UI thread) against
// the library's own call measured in the same run: the synchronous protocol list, and the
// daemon status against a scripted daemon socket.
#include <benchmark/benchmark.h>

#include <QCoreApplication>
#include <QEventLoop>
#include <condition_variable>
#include <mutex>

#include "bench_ratio.h"
#include "ui/bridge/native_lib.h"
#include "ui/bridge/port_registry.h"
#include "ui/bridge/scripted_daemon.h"

namespace {

using namespace vexo::ui::bridge;

// Compares calls made straight through the native library's exported functions with the same kinds
// of call made through NativeLib. main loads the library once, hands its exports to both sides,
// and finishes initialising the client before any benchmark runs. Asynchronous replies reach
// whichever poster is registered, so the raw benchmark swaps in its own and puts the client's back
// afterwards.
NativeExports exports;
NativeLib* lib = nullptr;

void BM_LibrarySyncProtocols(benchmark::State& state) {
  for (auto _ : state) {
    BridgeResult r = exports.dispatcherSync(30, nullptr, 0, 0);
    benchmark::DoNotOptimize(r.ptr);
    // The caller owns the returned buffer and must free it; this is part of the cost of a raw
    // call.
    exports.resultFree(r.ptr, r.len);
  }
}
BENCHMARK(BM_LibrarySyncProtocols);

void BM_ClientSyncProtocols(benchmark::State& state) {
  for (auto _ : state) {
    auto r = lib->api().protocols();
    benchmark::DoNotOptimize(r);
  }
}
BENCHMARK(BM_ClientSyncProtocols);

// The library's own asynchronous call: a plain poster that wakes the waiting caller.
std::mutex raw_mutex;
std::condition_variable raw_ready;
bool raw_done = false;
// Releases the buffer without decoding it, so the raw figure holds only the call and the wake-up.
// The flag is set under the mutex, so the waiter cannot miss it.
bool rawPost(int64_t, uint8_t* data, int32_t len, bridge_release_fn release) noexcept {
  release(data, len);
  std::lock_guard lock(raw_mutex);
  raw_done = true;
  raw_ready.notify_one();
  return true;
}

void BM_LibraryAsyncStatus(benchmark::State& state) {
  exports.registerPoster(rawPost);
  for (auto _ : state) {
    {
      // Cleared before the call goes out: clearing it later could wipe out a fast reply and leave
      // the wait below hanging.
      std::lock_guard lock(raw_mutex);
      raw_done = false;
    }
    exports.dispatcherPrimary(25, 1, nullptr, 0, 0);
    std::unique_lock lock(raw_mutex);
    raw_ready.wait(lock, [] { return raw_done; });
  }
  // Client calls get their replies through this poster, so it must be back before
  // BM_ClientAsyncStatus runs.
  exports.registerPoster(&PortRegistry::post);
}
BENCHMARK(BM_LibraryAsyncStatus)->UseRealTime();

void BM_ClientAsyncStatus(benchmark::State& state) {
  QEventLoop loop;
  for (auto _ : state) {
    bool ok = false;
    // The callback refers to ok and loop on this stack frame; exec keeps the frame alive until the
    // callback calls quit.
    lib->api().daemonStatus([&](Reply<OpId::daemon_status> r) {
      ok = r.ok();
      loop.quit();
    });
    loop.exec();
    if (!ok) state.SkipWithError("the status call failed");
  }
}
BENCHMARK(BM_ClientAsyncStatus)->UseRealTime();

}  // namespace

int main(int argc, char** argv) {
  QCoreApplication app(argc, argv);
  auto wire = NativeLibWire::open(VEXO_NATIVE_LIB);
  if (!wire) {
    std::fprintf(stderr, "%s\n", wire.error().c_str());
    return 1;
  }
  exports = wire->exports();
  lib = new NativeLib;
  // The init callback needs a running event loop, so events are processed here until it reports
  // success.
  bool ready = false;
  lib->init(*wire, [&](auto r) { ready = r.ok(); });
  while (!ready) QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents);
  vexo::ipc::Status status;
  status.state = vexo::TunnelState::connected();
  // Encoded once in advance, so the scripted daemon adds no encoding time per request. The handler
  // holds line by reference, so line must outlive the daemon, as this declaration order ensures.
  const std::string line = vexo::ui::testing::ScriptedDaemon::statusLine(status);
  vexo::ui::testing::ScriptedDaemon daemon([&](const vexo::ipc::Request&) { return line; });
  return vexo::bench::run_with_ratios(
      argc, argv,
      {{"bridge client sync call vs the library's own", "BM_ClientSyncProtocols",
        "BM_LibrarySyncProtocols", 2.0},
       {"bridge client status call (encode, library, decode, UI-thread delivery) vs the "
        "library's own",
        "BM_ClientAsyncStatus", "BM_LibraryAsyncStatus", 2.0}});
}
