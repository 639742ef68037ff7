// Memory of a package download: the daemon streams a 200 MiB update package from the account
// service into its work folder, hashing it as it passes, and its peak resident memory may grow by
// less than 16 MiB while it does. The service runs in a child process, so that only the
// downloading side is measured.
#include <benchmark/benchmark.h>
#include <openssl/evp.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>

#include "app/core/api/api.h"
#include "app/core/base/sha256.h"
#include "testing/service_fixture.h"
#include "testing/temp_dir.h"

namespace {

// 209,715,200 bytes. The size must stay a multiple of 8, because the fill loop in serve() writes 8
// bytes at a time.
constexpr uint64_t kPackageSize = 200ull << 20;
constexpr double kGoalMiB = 16;
constexpr char kFile[] = "VEXO-9.0.zip";

// What the child reports about its service, in the order of the words on its line.
struct Served {
  std::string base, pin, sha256;
};
Served served;
double worst_growth_mib = 0;

// The child: makes the package, serves it, and ends when the parent closes `control`.
[[noreturn]] void serve(int report, int control) {
  std::string package(kPackageSize, '\0');
  // A xorshift generator fills the package with the same varied bytes on every run. Its state must
  // not start at 0, or it would stay 0.
  uint64_t x = 0x9E3779B97F4A7C15ull;
  for (size_t i = 0; i < package.size(); i += 8) {
    x ^= x << 13;
    x ^= x >> 7;
    x ^= x << 17;
    std::memcpy(&package[i], &x, 8);
  }
  // Has to be taken before the package is moved into the reply.
  const std::string digest = vexo::sha256_hex(package);
  vexo::fixture::TestService service;
  vexo::fixture::Reply reply;
  reply.body = std::move(package);
  service.on("GET", std::string("/v1/updates/files/") + kFile, std::move(reply));
  // Sent only after the reply is registered, so a parent that has read this line can start
  // downloading at once.
  const std::string line = service.base() + " " + service.pin() + " " + digest + "\n";
  if (::write(report, line.data(), line.size()) != static_cast<ssize_t>(line.size())) _exit(1);
  char c;
  // Blocks until end of file, which also comes if the parent dies, so the child does not linger.
  while (::read(control, &c, 1) > 0) {
  }
  // Skips the destructors and the exit handlers inherited from the parent.
  _exit(0);
}

// A field of this process's status in KiB, or -1 when it is not there. strtol skips the blanks and
// stops at the unit: "VmHWM:   20480 kB" gives 20480.
long status_kib(const char* field) {
  std::ifstream in("/proc/self/status");
  std::string line;
  const std::string key = std::string(field) + ":";
  while (std::getline(in, line)) {
    if (line.rfind(key, 0) == 0) return std::strtol(line.c_str() + key.size(), nullptr, 10);
  }
  return -1;
}

// Writing 5 sets the kernel's peak mark (VmHWM) back to the current resident size. The explicit
// flush makes a refused write show up in the result.
bool reset_peak() {
  std::ofstream out("/proc/self/clear_refs");
  out << "5";
  return static_cast<bool>(out.flush());
}

void BM_DownloadPackage(benchmark::State& state) {
  const vexo::testing::TempDir scratch;
  const std::filesystem::path& dir = scratch.path();
  const std::string destination = (dir / kFile).string();
  const vexo::api::Client client(served.base, served.pin);
  const vexo::update::Package package{kFile, served.sha256, kPackageSize};

  for (auto _ : state) {
    // The reset and the memory readings stay outside the measured time.
    state.PauseTiming();
    if (!reset_peak()) {
      state.SkipWithError("cannot reset the peak resident memory (/proc/self/clear_refs)");
      break;
    }
    // Read after the reset and before the download, so the later peak belongs to this iteration
    // alone.
    const long before = status_kib("VmRSS");
    state.ResumeTiming();
    auto done = client.download_package(package, destination);
    state.PauseTiming();
    const long peak = status_kib("VmHWM");
    if (!done) {
      state.SkipWithError(done.error().c_str());
      break;
    }
    // KiB to MiB: 20480 before and a peak of 26624 give 6.0.
    const double growth = (peak - before) / 1024.0;
    worst_growth_mib = std::max(worst_growth_mib, growth);
    // Each iteration then downloads to a path where no file exists.
    std::filesystem::remove(destination);
    state.ResumeTiming();
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * kPackageSize));
  state.counters["package_MiB"] = static_cast<double>(kPackageSize >> 20);
  state.counters["peak_rss_growth_MiB"] = worst_growth_mib;
}
// The fixed count keeps the library from choosing its own; three rounds move 600 MiB.
BENCHMARK(BM_DownloadPackage)->Unit(benchmark::kMillisecond)->Iterations(3)->UseRealTime();

}  // namespace

int main(int argc, char** argv) {
  int report[2], control[2];
  if (::pipe(report) != 0 || ::pipe(control) != 0) return 1;
  // The fork comes before the package exists, so its 200 MiB belong to the child and never count
  // in this process's memory.
  const pid_t child = ::fork();
  if (child == 0) {
    ::close(report[0]);
    ::close(control[1]);
    // Does not return. The child has closed its copy of the control pipe's write end; holding it
    // would keep the read in serve() from ever ending.
    serve(report[1], control[0]);
  }
  ::close(report[1]);
  ::close(control[0]);
  std::string line;
  char c;
  while (::read(report[0], &c, 1) == 1 && c != '\n') line += c;
  std::istringstream words(line);
  words >> served.base >> served.pin >> served.sha256;
  // Fewer than three words means that the child ended before it could report.
  if (served.sha256.empty()) {
    std::fprintf(stderr, "download_bench: the package service did not start\n");
    return 1;
  }

  benchmark::Initialize(&argc, argv);
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  ::close(control[1]);
  ::waitpid(child, nullptr, 0);

  std::printf(
      "peak resident memory growth while downloading a %llu MiB package: %.1f MiB "
      "(goal < %.0f MiB; ratio %.2f)\n",
      static_cast<unsigned long long>(kPackageSize >> 20), worst_growth_mib, kGoalMiB,
      worst_growth_mib / kGoalMiB);
  // The goal decides the exit status, and exactly 16 MiB already fails.
  return worst_growth_mib < kGoalMiB ? 0 : 1;
}
