// The bridge's costs against floors measured in the same run: a synchronous call through the
// exported dispatcher against a direct call that copies its answer out; an asynchronous call
// posted and received against a bare two-thread queue handoff; the DaemonStatus codec against a
// hand-written straight-line codec of the same bytes.
#include <benchmark/benchmark.h>

#include <condition_variable>
#include <cstdlib>
#include <cstring>
#include <deque>
#include <mutex>
#include <thread>

#include "bench_ratio.h"
#include "native/codec.h"
#include "native/include/vexo_native.h"
#include "native/operations.h"

namespace {

using namespace vexo::bridge;

// --- Synchronous call ------------------------------------------------------------------------

void BM_SyncCallThroughDispatcher(benchmark::State& state) {
  for (auto _ : state) {
    // The request carries no arguments, so its buffer is empty. Releasing the answer is part of
    // the timed work, as the free is in the direct version below.
    BridgeResult r =
        bridge_dispatcher_sync(static_cast<int32_t>(OpId::countries), bridge_buffer_new(0), 0, 0);
    benchmark::DoNotOptimize(r.ptr);
    bridge_result_free(r.ptr, r.len);
  }
}
BENCHMARK(BM_SyncCallThroughDispatcher);

// The floor for the call above: the same list, copied into one block whose size is added up first,
// with no lengths or other framing between the texts.
void BM_SyncDirectCallAndCopy(benchmark::State& state) {
  for (auto _ : state) {
    List<CountryView> answer = ops::countries({});
    size_t size = 0;
    for (const CountryView& c : answer) size += c.code.size() + c.name.size();
    auto* out = static_cast<char*>(std::malloc(size));
    char* p = out;
    for (const CountryView& c : answer) {
      // memcpy returns its destination, so adding the size moves p to the next free byte.
      p = static_cast<char*>(std::memcpy(p, c.code.data(), c.code.size())) + c.code.size();
      p = static_cast<char*>(std::memcpy(p, c.name.data(), c.name.size())) + c.name.size();
    }
    benchmark::DoNotOptimize(out);
    std::free(out);
  }
}
BENCHMARK(BM_SyncDirectCallAndCopy);

// --- Asynchronous call -----------------------------------------------------------------------

std::mutex inbox_mutex;
std::condition_variable inbox_ready;
// A mailbox with a single slot, guarded by inbox_mutex; null means empty. One slot is enough
// because the benchmark starts the next call only after it has emptied the slot.
uint8_t* inbox = nullptr;
int32_t inbox_len = 0;
// Arrives with each message; the receiver calls it with the pointer and length once it is done
// with the buffer.
bridge_release_fn inbox_release = nullptr;

// The bridge hands its answers to this function. It keeps the pointer without copying the bytes,
// so the buffer must stay untouched until the receiver releases it.
bool post(int64_t, uint8_t* data, int32_t len, bridge_release_fn release) {
  std::lock_guard lock(inbox_mutex);
  inbox = data;
  inbox_len = len;
  inbox_release = release;
  inbox_ready.notify_one();
  return true;
}

void BM_AsyncCallPostedAndReceived(benchmark::State& state) {
  bridge_register_poster(post);
  for (auto _ : state) {
    bridge_dispatcher_primary(static_cast<int32_t>(OpId::init_app), 1, bridge_buffer_new(0), 0, 0);
    // The lock is taken after the dispatcher call has returned, so post() can run during that call
    // on either thread without a deadlock. If the answer is already there, the wait ends at once,
    // so an early notification is not lost.
    std::unique_lock lock(inbox_mutex);
    inbox_ready.wait(lock, [] { return inbox != nullptr; });
    benchmark::DoNotOptimize(inbox[0]);
    inbox_release(inbox, inbox_len);
    // Cleared while the lock is still held; otherwise the next round would take the released
    // buffer for its answer.
    inbox = nullptr;
  }
}
// Measured in wall-clock time, because the CPU time of this thread would leave out its waiting for
// the answer.
BENCHMARK(BM_AsyncCallPostedAndReceived)->UseRealTime();

// The floor: a job queued to a worker thread under a mutex and condition variable, and its answer
// handed back the same way.
void BM_BareTwoThreadHandoff(benchmark::State& state) {
  std::mutex m;
  // One condition for each direction, so a notification wakes the side it is meant for. jobs,
  // answered and stop are all guarded by m.
  std::condition_variable job_ready, answer_ready;
  std::deque<int> jobs;
  bool answered = false, stop = false;
  std::thread worker([&] {
    for (;;) {
      std::unique_lock lock(m);
      job_ready.wait(lock, [&] { return stop || !jobs.empty(); });
      // stop goes before queued jobs. No job is lost by that, since stop is set only after the
      // last answer has been received.
      if (stop) return;
      jobs.pop_front();
      answered = true;
      answer_ready.notify_one();
    }
  });
  for (auto _ : state) {
    {
      std::lock_guard lock(m);
      jobs.push_back(1);
      job_ready.notify_one();
    }
    std::unique_lock lock(m);
    answer_ready.wait(lock, [&] { return answered; });
    // Reset under the same lock, or the next wait would pass on the answer of this round.
    answered = false;
  }
  {
    // Without stop and its notification the worker would wait for another job forever, and join()
    // with it.
    std::lock_guard lock(m);
    stop = true;
    job_ready.notify_one();
  }
  worker.join();
}
BENCHMARK(BM_BareTwoThreadHandoff)->UseRealTime();

// --- DaemonStatus codec ----------------------------------------------------------------------

DaemonStatus full_status() {
  // Sets every optional field of the status that write() below handles, except error, so both
  // codecs handle real values and not just marks for absent ones.
  DaemonStatus s;
  s.state = "connected";
  s.protocol = "WireGuard";
  s.kill_switch = s.kill_switch_enabled = s.allow_lan = s.simulated = true;
  s.endpoint = "198.51.100.7:51820";
  s.country = "Switzerland";
  // The built-in countries, one location each, as a full server list would give them.
  for (const CountryView& c : ops::countries({})) {
    // A country {"SE", "Sweden"} becomes the location {"SE-1", "Sweden", "Sweden City", "SE"}; the
    // chosen location below uses an id of this form.
    s.locations.push_back({c.code + "-1", c.name, c.name + " City", c.code});
  }
  s.location = "SE-1";
  s.block_ads = s.block_ads_available = true;
  s.version = "0.8.30";
  s.warn_threats_available = true;
  s.stopped_domain = "bad.example";
  s.stopped_at = 1700000000;
  s.warning_certificate = "/var/lib/vexo-warnings/ca.pem";
  s.connected_since = 1700000000;
  s.always_require_available = true;
  s.disconnect_after = 60;
  s.disconnect_at = 1700003600;
  s.account_number = "1234567890123456";
  s.paid_until = 1800000000;
  s.coming = List<CountryView>{{"BR", "Brazil"}, {"IN", "India"}};
  return s;
}

// One iteration is a whole round trip into a new Writer and a new status, so their allocations are
// timed too. The input is built once, outside the loop.
void BM_DaemonStatusCodec(benchmark::State& state) {
  const DaemonStatus s = full_status();
  for (auto _ : state) {
    Writer w;
    encode(w, s);
    Reader r(w.data(), static_cast<int64_t>(w.size()));
    DaemonStatus back;
    bool ok = decode(r, back);
    // Keeps the compiler from dropping the decoding as unused work.
    benchmark::DoNotOptimize(ok);
    benchmark::DoNotOptimize(back);
  }
}
BENCHMARK(BM_DaemonStatusCodec);

// The floor: every field written and read by hand, in order, with the same checks a careful hand
// would make (bounds, negative lengths, UTF-8).
namespace straight {

// Appends values without padding, in the byte order of the machine: a bool takes 1 byte, a text a
// 4-byte length and then its bytes. "SE" takes 4 + 2 = 6 bytes.
struct Out {
  std::vector<uint8_t> bytes;
  void raw(const void* p, size_t n) {
    const auto* b = static_cast<const uint8_t*>(p);
    bytes.insert(bytes.end(), b, b + n);
  }
  void b(bool v) { bytes.push_back(v ? 1 : 0); }
  void u32(uint32_t v) { raw(&v, 4); }
  void u64(uint64_t v) { raw(&v, 8); }
  void text(const std::string& s) {
    u32(static_cast<uint32_t>(s.size()));
    raw(s.data(), s.size());
  }
  // An optional is a presence byte, followed by the value only if there is one: absent takes 1
  // byte, "SE" takes 7.
  void opt_text(const std::optional<std::string>& s) {
    b(s.has_value());
    if (s) text(*s);
  }
  void opt_u32(const std::optional<uint32_t>& v) {
    b(v.has_value());
    if (v) u32(*v);
  }
  void opt_u64(const std::optional<uint64_t>& v) {
    b(v.has_value());
    if (v) u64(*v);
  }
};

// Reads from bytes it does not own, which must outlive it. ok is sticky: after the first failure
// take() gives null and each reader returns a zero, empty or absent value, so read() need not
// check after every field.
struct In {
  const uint8_t* p;
  size_t left;
  bool ok = true;
  const uint8_t* take(size_t n) {
    // n is compared with what is left before the pointer moves, so an oversized length can neither
    // overflow it nor lead past the end.
    if (!ok || n > left) {
      ok = false;
      return nullptr;
    }
    const uint8_t* at = p;
    p += n;
    left -= n;
    return at;
  }
  bool b() {
    const uint8_t* at = take(1);
    return at != nullptr && *at != 0;
  }
  uint32_t u32() {
    uint32_t v = 0;
    // Copied with memcpy because the value can start at any address, aligned or not.
    if (const uint8_t* at = take(4)) std::memcpy(&v, at, 4);
    return v;
  }
  uint64_t u64() {
    uint64_t v = 0;
    if (const uint8_t* at = take(8)) std::memcpy(&v, at, 8);
    return v;
  }
  // Written as unsigned, read as signed: the bytes FF FF FF FF become -1 and count as a failure.
  // After a failure the result is 0, so no caller works with a meaningless size.
  int32_t count() {
    const auto n = static_cast<int32_t>(u32());
    if (n < 0) ok = false;
    return ok ? n : 0;
  }
  std::string text() {
    const int32_t n = count();
    const uint8_t* at = take(static_cast<size_t>(n));
    if (at == nullptr) return {};
    std::string_view s(reinterpret_cast<const char*>(at), static_cast<size_t>(n));
    // Text that is not valid UTF-8 is still returned, so the caller has to go by ok and not by the
    // string.
    if (!vexo::text::valid_utf8(s)) ok = false;
    return std::string(s);
  }
  std::optional<std::string> opt_text() {
    if (!b()) return std::nullopt;
    return text();
  }
  std::optional<uint32_t> opt_u32() {
    if (!b()) return std::nullopt;
    return u32();
  }
  std::optional<uint64_t> opt_u64() {
    if (!b()) return std::nullopt;
    return u64();
  }
};

// The order of the fields is the format, since neither names nor tags are written. It must match
// read() below and encode(); main compares the bytes with those of encode() before the benchmarks
// run.
void write(Out& o, const DaemonStatus& s) {
  o.text(s.state);
  o.opt_text(s.error);
  o.text(s.protocol);
  o.b(s.blocking);
  o.b(s.kill_switch);
  o.b(s.simulated);
  o.b(s.kill_switch_enabled);
  o.b(s.allow_lan);
  o.opt_text(s.endpoint);
  o.opt_text(s.country);
  o.u32(static_cast<uint32_t>(s.locations.size()));
  for (const LocationView& l : s.locations) {
    o.text(l.id);
    o.opt_text(l.country);
    o.opt_text(l.city);
    o.opt_text(l.country_code);
  }
  o.opt_text(s.location);
  o.b(s.block_ads);
  o.b(s.block_ads_available);
  o.text(s.version);
  o.b(s.warn_threats);
  o.b(s.warn_threats_available);
  o.opt_text(s.stopped_domain);
  o.opt_u64(s.stopped_at);
  o.opt_text(s.warning_certificate);
  o.opt_u64(s.connected_since);
  o.b(s.always_require);
  o.b(s.always_require_available);
  o.b(s.auto_connect);
  o.opt_u32(s.disconnect_after);
  o.opt_u64(s.disconnect_at);
  o.opt_text(s.account_number);
  o.opt_u64(s.paid_until);
  o.b(s.coming.has_value());
  if (s.coming) {
    o.u32(static_cast<uint32_t>(s.coming->size()));
    for (const CountryView& c : *s.coming) {
      o.text(c.code);
      o.text(c.name);
    }
  }
}

// The mirror of write(). On bad input the remaining fields are left zero, empty or absent, and the
// status is returned all the same; in.ok tells whether it is complete.
DaemonStatus read(In& in) {
  DaemonStatus s;
  s.state = in.text();
  s.error = in.opt_text();
  s.protocol = in.text();
  s.blocking = in.b();
  s.kill_switch = in.b();
  s.simulated = in.b();
  s.kill_switch_enabled = in.b();
  s.allow_lan = in.b();
  s.endpoint = in.opt_text();
  s.country = in.opt_text();
  // Testing in.ok stops at the first failure. Without it, a count of 2000000000 in a short input
  // would append that many empty locations.
  for (int32_t i = 0, n = in.count(); i < n && in.ok; ++i) {
    LocationView l;
    l.id = in.text();
    l.country = in.opt_text();
    l.city = in.opt_text();
    l.country_code = in.opt_text();
    s.locations.push_back(std::move(l));
  }
  s.location = in.opt_text();
  s.block_ads = in.b();
  s.block_ads_available = in.b();
  s.version = in.text();
  s.warn_threats = in.b();
  s.warn_threats_available = in.b();
  s.stopped_domain = in.opt_text();
  s.stopped_at = in.opt_u64();
  s.warning_certificate = in.opt_text();
  s.connected_since = in.opt_u64();
  s.always_require = in.b();
  s.always_require_available = in.b();
  s.auto_connect = in.b();
  s.disconnect_after = in.opt_u32();
  s.disconnect_at = in.opt_u64();
  s.account_number = in.opt_text();
  s.paid_until = in.opt_u64();
  if (in.b()) {
    // Created before the count is read, so a present but empty list stays different from an absent
    // one.
    s.coming.emplace();
    for (int32_t i = 0, n = in.count(); i < n && in.ok; ++i) {
      CountryView c;
      c.code = in.text();
      c.name = in.text();
      s.coming->push_back(std::move(c));
    }
  }
  return s;
}

}  // namespace straight

// The same input and the same round trip as BM_DaemonStatusCodec, with new buffers each time, so
// the difference lies in the codecs.
void BM_DaemonStatusStraightLineCodec(benchmark::State& state) {
  const DaemonStatus s = full_status();
  for (auto _ : state) {
    straight::Out o;
    straight::write(o, s);
    straight::In in{o.bytes.data(), o.bytes.size()};
    DaemonStatus back = straight::read(in);
    benchmark::DoNotOptimize(in.ok);
    benchmark::DoNotOptimize(back);
  }
}
BENCHMARK(BM_DaemonStatusStraightLineCodec);

}  // namespace

int main(int argc, char** argv) {
  // Both codecs must agree on the bytes, or the comparison means nothing.
  const DaemonStatus s = full_status();
  Writer w;
  encode(w, s);
  straight::Out o;
  straight::write(o, s);
  // The sizes are compared first, so memcmp does not read past the end of a shorter buffer.
  if (w.size() != o.bytes.size() || std::memcmp(w.data(), o.bytes.data(), w.size()) != 0) {
    std::fprintf(stderr, "the two DaemonStatus codecs disagree\n");
    return 1;
  }
  // The names must equal those of the functions registered above, because a pair with an unknown
  // name is skipped without a message. The last number is the goal: 300 ns against 200 ns gives
  // 1.50x, which meets 2.0 and just meets 1.5.
  return vexo::bench::run_with_ratios(
      argc, argv,
      {{"sync call through the dispatcher + result_free vs direct call + copy",
        "BM_SyncCallThroughDispatcher", "BM_SyncDirectCallAndCopy", 2.0},
       {"async call posted and received vs bare two-thread handoff",
        "BM_AsyncCallPostedAndReceived", "BM_BareTwoThreadHandoff", 2.0},
       {"DaemonStatus encode+decode vs straight-line codec", "BM_DaemonStatusCodec",
        "BM_DaemonStatusStraightLineCodec", 1.5}});
}
