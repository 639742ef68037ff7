// Decoding and encoding a full status answer, with RapidJSON's DOM parse of the same line as the
// reference.
#include <benchmark/benchmark.h>
#include <rapidjson/document.h>

#include "app/core/ipc/ipc.h"
#include "bench_ratio.h"

namespace {

using namespace vexo;

// Times decoding and encoding of one populated status response, and a RapidJSON parse as the
// yardstick. The sample built here feeds both directions: it is encoded once into a shared line
// for the two parsing benchmarks, and kept as an object for the encoding one. Optional parts such
// as the stopped site, the account and the coming countries are filled in, so their cost is
// included. main then pairs the results by benchmark name.
ipc::Status full_status() {
  ipc::Status s;
  s.state = TunnelState::connected();
  s.kill_switch = true;
  s.kill_switch_enabled = true;
  s.allow_lan = true;
  s.endpoint = "198.51.100.7:51820";
  s.country = "Switzerland";
  const char* cities[][4] = {
      {"ch-zrh", "Switzerland", "Zurich", "CH"},     {"de-fra", "Germany", "Frankfurt", "DE"},
      {"nl-ams", "Netherlands", "Amsterdam", "NL"},  {"se-sto", "Sweden", "Stockholm", "SE"},
      {"us-nyc", "United States", "New York", "US"}, {"jp-tyo", "Japan", "Tokyo", "JP"}};
  for (auto& c : cities) s.locations.push_back({c[0], c[1], c[2], c[3]});
  s.location = "ch-zrh";
  s.block_ads = true;
  s.block_ads_available = true;
  s.version = "0.8.30";
  s.warn_threats_available = true;
  s.stopped = ipc::StoppedSite{"bad.example", 1700000000};
  s.warning_certificate = "/var/lib/vexo-warnings/ca.pem";
  s.connected_since = 1700000000;
  s.always_require_available = true;
  s.disconnect_after = 60;
  s.disconnect_at = 1700003600;
  s.account = ipc::AccountSummary{"1234567890123456", 1800000000};
  s.coming = std::vector<ipc::Country>{{"BR", "Brazil"}, {"IN", "India"}};
  return s;
}

// The static line is built on first use, before the caller's timed loop, so encoding never counts
// towards parsing. Both parsers read identical bytes.
const std::string& status_line() {
  static const std::string line = ipc::encode(ipc::Response{full_status()});
  return line;
}

void BM_DecodeStatus(benchmark::State& state) {
  const std::string& line = status_line();
  for (auto _ : state) {
    auto r = ipc::decode<ipc::Response>(line);
    benchmark::DoNotOptimize(r);
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * line.size()));
}
BENCHMARK(BM_DecodeStatus);

void BM_EncodeStatus(benchmark::State& state) {
  // Built once outside the loop, so only the encoding is timed.
  ipc::Response r{full_status()};
  for (auto _ : state) {
    std::string line = ipc::encode(r);
    benchmark::DoNotOptimize(line);
  }
}
BENCHMARK(BM_EncodeStatus);

void BM_RapidJsonParseStatus(benchmark::State& state) {
  const std::string& line = status_line();
  for (auto _ : state) {
    // A fresh document each time includes the cost of allocating and freeing the DOM, as the
    // decoder's result is also rebuilt on each pass.
    rapidjson::Document doc;
    doc.Parse(line.data(), line.size());
    benchmark::DoNotOptimize(doc);
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * line.size()));
}
BENCHMARK(BM_RapidJsonParseStatus);

}  // namespace

int main(int argc, char** argv) {
  // The names must match the registered functions exactly. Encoding is also set against the
  // RapidJSON parse, as no RapidJSON writer is measured here.
  return vexo::bench::run_with_ratios(argc, argv,
                                      {{"status read+bind vs RapidJSON DOM parse",
                                        "BM_DecodeStatus", "BM_RapidJsonParseStatus", 2.0},
                                       {"status encode vs RapidJSON DOM parse", "BM_EncodeStatus",
                                        "BM_RapidJsonParseStatus", 2.0}});
}
