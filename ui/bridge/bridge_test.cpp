// The bridge client: against a library made of plain functions (arguments byte for byte, answers
// on the UI thread released once, malformed and non-UTF-8 answers, the state errors), and against
// the real libvexo_native with a scripted daemon socket.
#include <gtest/gtest.h>

#include <QThread>
#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <thread>

#include "app/core/base/text.h"
#include "native/codec.h"
#include "testing/qt_loop.h"
#include "testing/temp_dir.h"
#include "ui/bridge/native_lib.h"
#include "ui/bridge/port_registry.h"
#include "ui/bridge/scripted_daemon.h"

namespace vexo::ui::bridge {
namespace {

using vexo::testing::spinUntil;

// --- A library of plain functions ------------------------------------------------------------

namespace fake {
// Goes up in bufferNew and down in bufferFree or take. It is not reset between tests, so a leaked
// buffer also shows in later ones.
std::atomic<int> buffers{0};   // argument buffers alive
std::atomic<int> releases{0};  // posted answers given back
// Never reset, so tests compare it with the count they read beforehand.
std::atomic<int> resultFrees{0};
std::vector<uint8_t> arguments;
int32_t lastId = 0;
// The envelope that the next calls answer with. Its first byte is the kind: 0 for success, 1 for
// an error. A lone 0 is a success without a value.
std::vector<uint8_t> answer{0};
int32_t hash = kContentHash;
bridge_post_fn poster = nullptr;
std::vector<std::thread> posters;

// Allocates with malloc because release and resultFree use free. The extra byte keeps the request
// above zero, as malloc(0) may return null.
uint8_t* copy(const std::vector<uint8_t>& bytes) {
  auto* p = static_cast<uint8_t*>(std::malloc(bytes.size() + 1));
  std::memcpy(p, bytes.data(), bytes.size());
  return p;
}
// Takes over the argument buffer as the library does: it records the data_len bytes that were
// written, not the whole buffer_len, then frees the block. The caller must not free it again.
void take(int32_t id, uint8_t* args, int32_t buffer_len, int32_t data_len) {
  lastId = id;
  arguments.assign(args, args + data_len);
  if (args != nullptr && buffer_len > 0) {
    std::free(args);
    --buffers;
  }
}
void release(uint8_t* data, int32_t) noexcept {
  std::free(data);
  ++releases;
}
void primary(int32_t id, int64_t port, uint8_t* args, int32_t buffer_len,
             int32_t data_len) noexcept {
  take(id, args, buffer_len, data_len);
  // Copied on the calling thread, so a test can change `answer` for its next call without racing
  // the thread started below.
  const std::vector<uint8_t> bytes = answer;
  posters.emplace_back([port, bytes] {  // answers come from the library's own threads
    uint8_t* data = copy(bytes);
    // A refused post leaves the bytes with the library, so they are given back here. An accepted
    // one passes them on together with `release`.
    if (!poster(port, data, static_cast<int32_t>(bytes.size()), release)) release(data, 0);
  });
}
BridgeResult sync(int32_t id, uint8_t* args, int32_t buffer_len, int32_t data_len) noexcept {
  take(id, args, buffer_len, data_len);
  // The caller owns this copy and gives it back through resultFree.
  return {copy(answer), static_cast<int32_t>(answer.size())};
}
int32_t contentHash() noexcept {
  return hash;
}
uint8_t* bufferNew(int32_t len) noexcept {
  // Counts the buffer as alive until take or bufferFree lowers the number again.
  ++buffers;
  return static_cast<uint8_t*>(std::calloc(static_cast<size_t>(len) + 1, 1));
}
// Leaves `buffers` alone: the block may move, but it is still one buffer.
uint8_t* bufferResize(uint8_t* p, int32_t, int32_t len) noexcept {
  return static_cast<uint8_t*>(std::realloc(p, static_cast<size_t>(len) + 1));
}
void bufferFree(uint8_t* p, int32_t len) noexcept {
  // The same condition as in take, so both ways of ending a buffer count alike.
  if (len > 0) {
    std::free(p);
    --buffers;
  }
}
void resultFree(uint8_t* p, int32_t) noexcept {
  std::free(p);
  ++resultFrees;
}
void registerPoster(bridge_post_fn post) noexcept {
  poster = post;
}
intptr_t initEngineApi(void*) noexcept {
  return 0;
}
void gone() noexcept {}
bridge_shutdown_fn createShutdownCallback() noexcept {
  return gone;
}

// The entries are matched by position, so their order must follow the fields of NativeExports.
NativeExports exports() {
  return {primary,    sync,       contentHash,    bufferNew,     bufferResize,
          bufferFree, resultFree, registerPoster, initEngineApi, createShutdownCallback};
}
// Once this returns, each thread has made its post, though the event loop may not have handled it
// yet. The list is cleared because joining a thread twice throws.
void joinPosters() {
  for (auto& t : posters) t.join();
  posters.clear();
}
}  // namespace fake

// Encodes the value with the bridge's own codec, so a test can state an answer as a value and keep
// raw bytes for the malformed cases.
template <class T>
std::vector<uint8_t> success(const T& value) {
  Writer w;
  encode_success(w, value);
  return {w.data(), w.data() + w.size()};
}

// Builds the kinds that carry just a text, such as Error and Panic.
std::vector<uint8_t> textEnvelope(EnvelopeKind kind, std::string_view text) {
  Writer w;
  encode_text_envelope(w, kind, text);
  return {w.data(), w.data() + w.size()};
}

class FakeLibrary : public ::testing::Test {
 protected:
  // Puts back the global state that tests change, then waits for init to answer, since it does so
  // through the event loop. Every test of this fixture therefore starts with a bound library.
  void SetUp() override {
    vexo::testing::qtApp();
    fake::answer = {0};
    fake::hash = kContentHash;
    fake::releases = 0;
    bool done = false;
    lib_.init(NativeLibWire(fake::exports()), [&](auto r) {
      EXPECT_TRUE(r.ok());
      done = true;
    });
    ASSERT_TRUE(spinUntil([&] { return done; }));
    fake::joinPosters();
  }
  void TearDown() override {
    // Joined first, so no library thread is still running while the counts are checked. Zero open
    // ports means that no call is left waiting for an answer.
    fake::joinPosters();
    EXPECT_EQ(fake::buffers, 0);
    EXPECT_EQ(PortRegistry::instance().openPorts(), 0u);
  }

  // Runs one asynchronous call to its end and returns the reply. Id must be written out, as it
  // cannot be deduced from the lambda. It also checks that the continuation runs on the
  // application's thread although the post came from another one.
  template <OpId Id, class Call>
  Reply<Id> await(Call call) {
    std::optional<Reply<Id>> reply;
    call([&](Reply<Id> r) {
      EXPECT_TRUE(QThread::currentThread() == QCoreApplication::instance()->thread());
      reply.emplace(std::move(r));
    });
    EXPECT_TRUE(spinUntil([&] { return reply.has_value(); }));
    fake::joinPosters();
    return std::move(*reply);
  }

  NativeLib lib_;
};

TEST_F(FakeLibrary, DisconnectAfterWritesItsOptionalMinutes) {
  fake::answer = success(DaemonStatus{.state = "disconnected"});
  auto r = await<OpId::daemon_set_disconnect_after>(
      [&](auto done) { lib_.api().daemonSetDisconnectAfter(std::nullopt, done); });
  EXPECT_TRUE(r.ok());
  EXPECT_EQ(fake::lastId, 21);
  // An absent value is the single flag byte 0.
  EXPECT_EQ(fake::arguments, (std::vector<uint8_t>{0}));
  r = await<OpId::daemon_set_disconnect_after>(
      [&](auto done) { lib_.api().daemonSetDisconnectAfter(90, done); });
  // A present value is the flag 1 and then 90 as four bytes, lowest first: 90, 0, 0, 0.
  EXPECT_EQ(fake::arguments, (std::vector<uint8_t>{1, 90, 0, 0, 0}));
  EXPECT_EQ(r->state, "disconnected");
}

TEST_F(FakeLibrary, TextArgumentsAreLengthAndBytes) {
  fake::answer = success(std::string("VEXO 1234 5678 9012 3456"));
  auto r = lib_.api().formatAccountNumber("1234567890123456");
  ASSERT_TRUE(r.ok());
  EXPECT_EQ(*r, "VEXO 1234 5678 9012 3456");
  EXPECT_EQ(fake::lastId, 26);
  // The length 16 as four bytes, lowest first; the 16 digits follow, which makes 20 bytes in all.
  std::vector<uint8_t> expected{16, 0, 0, 0};
  for (char c : std::string("1234567890123456")) expected.push_back(static_cast<uint8_t>(c));
  EXPECT_EQ(fake::arguments, expected);
}

TEST_F(FakeLibrary, EveryAnswerIsReleasedExactlyOnce) {
  fake::answer = success(DaemonStatus{.state = "connected"});
  // Lets leftovers of init's answer be handled before the count is read, so they are not taken for
  // releases of this test.
  vexo::testing::spinOnce();
  const int before = fake::releases;
  std::vector<Reply<OpId::daemon_status>> replies;
  for (int i = 0; i < 20; ++i) {
    lib_.api().daemonStatus([&](auto r) { replies.push_back(std::move(r)); });
  }
  ASSERT_TRUE(spinUntil([&] { return replies.size() == 20; }));
  // The replies can be in before the last release is counted, so the threads are joined and the
  // loop is run once more.
  fake::joinPosters();
  vexo::testing::spinOnce();
  EXPECT_EQ(fake::releases, before + 20);
  // A post to a port that is gone is refused, and the library keeps the bytes.
  uint8_t* data = fake::copy({0});
  // No port has this number. The post returns false and must not call release, so the count stays
  // and the test frees the bytes itself.
  EXPECT_FALSE(PortRegistry::post(987654321, data, 1, fake::release));
  EXPECT_EQ(fake::releases, before + 20);
  std::free(data);
}

TEST_F(FakeLibrary, SyncAnswersAreFreedAlsoWhenMalformed) {
  // After the success byte a list needs a four-byte count, and three bytes are there.
  fake::answer = {0, 1, 0, 0};  // a list count cut short
  const int before = fake::resultFrees;
  auto r = lib_.api().protocols();
  ASSERT_FALSE(r.ok());
  EXPECT_EQ(r.error().kind, BridgeError::Kind::Format);
  // Decoding failed, yet the library's block was still given back, and just once.
  EXPECT_EQ(fake::resultFrees, before + 1);
}

TEST_F(FakeLibrary, TextsThatAreNotUtf8AreRefused) {
  // The length 2 is right, but 0xC3 must be followed by a byte from 0x80 to 0xBF and 0x28 is not
  // one. The bytes are refused for their content, not their size.
  fake::answer = {0, 2, 0, 0, 0, 0xC3, 0x28};  // a success text with a broken sequence
  auto sync = lib_.api().coreVersion();
  ASSERT_FALSE(sync.ok());
  EXPECT_EQ(sync.error().kind, BridgeError::Kind::Format);
  EXPECT_EQ(sync.error().text, "the answer of core_version is malformed: a text is not UTF-8");

  fake::answer = {1, 3, 0, 0, 0, 'n', 0xFF, 't'};  // an error text that is not UTF-8
  auto async =
      await<OpId::daemon_connect>([&](auto done) { lib_.api().daemonConnect("wireguard", done); });
  ASSERT_FALSE(async.ok());
  // Format rather than Failure: the envelope is an error, but its text cannot be passed on
  // unchanged.
  EXPECT_EQ(async.error().kind, BridgeError::Kind::Format);
}

TEST_F(FakeLibrary, FailuresPanicsAndUndecodableErrors) {
  // The same Error envelope gives two results in this test. daemon_status has a failure text, so
  // it becomes Failure with the text as it came; protocols has none, so it becomes General.
  fake::answer = textEnvelope(EnvelopeKind::Error, "the VEXO service is not running");
  auto failure = await<OpId::daemon_status>([&](auto done) { lib_.api().daemonStatus(done); });
  EXPECT_EQ(failure.error(),
            (BridgeError{BridgeError::Kind::Failure, "the VEXO service is not running"}));

  fake::answer = textEnvelope(EnvelopeKind::Panic, "bad arguments for daemon_status");
  auto panic = await<OpId::daemon_status>([&](auto done) { lib_.api().daemonStatus(done); });
  EXPECT_EQ(panic.error().kind, BridgeError::Kind::Panic);
  EXPECT_EQ(panic.error().text, "bad arguments for daemon_status");

  fake::answer = textEnvelope(EnvelopeKind::Error, "cannot happen");
  auto never = lib_.api().protocols();
  EXPECT_EQ(never.error().kind, BridgeError::Kind::General);
  // The client's own wording; the envelope's "cannot happen" is not passed on.
  EXPECT_EQ(never.error().text, "protocols received an error that it cannot decode");
}

TEST_F(FakeLibrary, ASecondInitFailsAndKeepsTheFirst) {
  std::optional<Result<void, BridgeError>> second;
  lib_.init(NativeLibWire(fake::exports()), [&](auto r) { second.emplace(std::move(r)); });
  ASSERT_TRUE(spinUntil([&] { return second.has_value(); }));
  ASSERT_FALSE(second->ok());
  EXPECT_EQ(second->error().kind, BridgeError::Kind::State);
  EXPECT_NE(second->error().text.find("twice"), std::string::npos);
  // A call after the refused init still gets its answer, so the first binding was left in place.
  fake::answer = success(std::vector<std::string>{"WireGuard"});
  EXPECT_EQ(*lib_.api().protocols(), std::vector<std::string>{"WireGuard"});
}

TEST(NativeLib, CallsBeforeInitAnswerTheStateErrorAndSendNothing) {
  vexo::testing::qtApp();
  NativeLib lib;
  // Cleared so that a call reaching the fake library would show as a changed id at the end.
  fake::lastId = 0;
  std::optional<Reply<OpId::daemon_status>> reply;
  lib.api().daemonStatus([&](auto r) { reply.emplace(std::move(r)); });
  EXPECT_FALSE(reply.has_value());  // answered from the event loop, not inside the call
  ASSERT_TRUE(spinUntil([&] { return reply.has_value(); }));
  EXPECT_EQ(reply->error(), notInitialised());
  // A synchronous call has no continuation to delay, so its state error is the return value.
  EXPECT_EQ(lib.api().coreVersion().error(), notInitialised());
  EXPECT_EQ(fake::lastId, 0);
}

TEST(NativeLib, RefusesALibraryOutOfSyncNamingBothHashes) {
  vexo::testing::qtApp();
  NativeLib lib;
  fake::hash = 12345;
  std::optional<Result<void, BridgeError>> result;
  lib.init(NativeLibWire(fake::exports()), [&](auto r) { result.emplace(std::move(r)); });
  ASSERT_TRUE(spinUntil([&] { return result.has_value(); }));
  // Put back before the assertions, because a failed ASSERT leaves the test at once and the hash
  // is shared by the whole program.
  fake::hash = kContentHash;
  ASSERT_FALSE(result->ok());
  // Pins the argument order as well: the library's hash first, the client's second.
  EXPECT_EQ(result->error(), outOfSync(12345, kContentHash));
  EXPECT_NE(result->error().text.find("12345"), std::string::npos);
  EXPECT_NE(result->error().text.find(std::to_string(kContentHash)), std::string::npos);
  EXPECT_FALSE(lib.initialised());
}

// --- Finding the library ---------------------------------------------------------------------

TEST(LibrarySearch, PrefersAnExistingDevelopmentFileElseTheFrameworks) {
  vexo::testing::TempDir dev;
  vexo::testing::TempDir frameworks;
  std::filesystem::copy_file(VEXO_NATIVE_LIB, frameworks.path() / kLibraryName);
  const LibrarySearch search{dev.path().string(), frameworks.path().string()};
  EXPECT_TRUE(NativeLibWire::find(search).ok());  // no development file: the frameworks

  // A development file that exists is taken, and its failure is reported with the attempt.
  // (A fresh frameworks folder: the loader keeps what it opened by its path.)
  vexo::testing::TempDir empty;
  // A text file under the library's name: it exists, so the search takes it, but it cannot be
  // loaded. The error must then name both places, this file and the empty frameworks folder.
  std::filesystem::copy_file("/etc/hostname", dev.path() / kLibraryName);
  auto none = NativeLibWire::find({dev.path().string(), empty.path().string()});
  ASSERT_FALSE(none.ok());
  EXPECT_NE(none.error().find(empty.path().string()), std::string::npos) << none.error();
  EXPECT_NE(none.error().find("also tried: " + (dev.path() / kLibraryName).string()),
            std::string::npos)
      << none.error();
}

TEST(LibrarySearch, ADevelopmentFileAnotherUserCouldChangeIsPassedOver) {
  vexo::testing::TempDir dev;
  vexo::testing::TempDir frameworks;
  std::filesystem::copy_file(VEXO_NATIVE_LIB, dev.path() / kLibraryName);
  std::filesystem::copy_file(VEXO_NATIVE_LIB, frameworks.path() / kLibraryName);
  // Opens the folder, not the file, to everyone: whoever can write to a folder can replace the
  // files in it. The library inside would load, so the refusal comes from the permissions.
  std::filesystem::permissions(dev.path(), std::filesystem::perms(0777));
  vexo::testing::TempDir empty;
  // With an empty frameworks folder there is nothing to fall back on, so the reason for passing
  // over the first folder ends up in the error.
  auto refused = NativeLibWire::find({dev.path().string(), empty.path().string()});
  ASSERT_FALSE(refused.ok());
  EXPECT_NE(refused.error().find(dev.path().string() + " is writable by group or others"),
            std::string::npos)
      << refused.error();
  // The same with a usable Frameworks copy: that copy is opened instead.
  EXPECT_TRUE(NativeLibWire::find({dev.path().string(), frameworks.path().string()}).ok());
}

/// What the probe prints, run from `program`.
std::string probeOutput(const std::filesystem::path& program) {
  std::string out;
  // The single quotes keep a path with spaces in one piece for the shell; the path must not
  // contain a single quote itself.
  if (FILE* pipe = ::popen(("'" + program.string() + "'").c_str(), "r")) {
    char buf[512];
    for (size_t n; (n = std::fread(buf, 1, sizeof buf, pipe)) > 0;) out.append(buf, n);
    ::pclose(pipe);
  }
  return out;
}

TEST(LibrarySearch, OnlyAProgramInItsBuildTreeLooksIntoTheTree) {
  const std::filesystem::path probe = VEXO_LIBRARY_SEARCH_PROBE;
  const std::string here = probeOutput(probe);
  // The probe prints "-" when it has no development folder, so in the build tree that line must be
  // absent.
  EXPECT_EQ(here.find("development: -\n"), std::string::npos) << here;
  // A copy in a bundle elsewhere, as an installed app is, has only its own Frameworks folder.
  vexo::testing::TempDir app;
  const std::filesystem::path macos = app.path() / "VEXO.app/Contents/MacOS";
  std::filesystem::create_directories(macos);
  // copy_file carries the permissions over, so the copy can be run.
  std::filesystem::copy_file(probe, macos / "VEXO");
  EXPECT_EQ(probeOutput(macos / "VEXO"),
            "development: -\nframeworks: " + macos.string() + "/../Frameworks\n");
}

TEST(LibrarySearch, NeverLooksInTheWorkingDirectory) {
  vexo::testing::TempDir cwd;
  std::filesystem::copy_file(VEXO_NATIVE_LIB, cwd.path() / kLibraryName);
  const auto before = std::filesystem::current_path();
  // The working directory belongs to the whole process, so it is put back right after the search
  // and before any assertion.
  std::filesystem::current_path(cwd.path());
  // Neither place given here can supply the library, so a success could come just from the copy in
  // the working directory.
  auto wire = NativeLibWire::find({std::nullopt, "/nonexistent/Frameworks"});
  std::filesystem::current_path(before);
  EXPECT_FALSE(wire.ok());
  const LibrarySearch places = defaultLibrarySearch();
  EXPECT_EQ(places.frameworksDir.rfind('/', 0), 0u);  // absolute
  if (places.developmentDir) {
    EXPECT_EQ(places.developmentDir->rfind('/', 0), 0u);
  }
}

// --- The real library ------------------------------------------------------------------------

class RealLibrary : public ::testing::Test {
 protected:
  // Binds the library once for the whole suite, because a second init on the same NativeLib is
  // refused.
  static void SetUpTestSuite() {
    vexo::testing::qtApp();
    auto wire = NativeLibWire::open(VEXO_NATIVE_LIB);
    ASSERT_TRUE(wire.ok()) << wire.error();
    bool done = false;
    lib().init(*wire, [&](auto r) {
      EXPECT_TRUE(r.ok()) << r.error().text;
      done = true;
    });
    ASSERT_TRUE(spinUntil([&] { return done; }));
  }
  static NativeLib& lib() {
    // Created on first use and never deleted, so no destructor runs for it at program exit.
    static NativeLib* l = new NativeLib;
    return *l;
  }
  template <OpId Id, class Call>
  Reply<Id> await(Call call) {
    std::optional<Reply<Id>> reply;
    call([&](Reply<Id> r) { reply.emplace(std::move(r)); });
    // Gives an explicit limit, as these answers come from the real library and, in most tests,
    // over the daemon's socket.
    EXPECT_TRUE(spinUntil([&] { return reply.has_value(); }, 10000));
    return std::move(*reply);
  }
};

TEST_F(RealLibrary, LargeTimesAndAbsentVersusEmptyLists) {
  // One bit above the signed 64-bit range, so a conversion to a signed number on the way would
  // show.
  constexpr uint64_t kHuge = (uint64_t{1} << 63) + 7;
  ipc::Status status;
  status.state = TunnelState::connected();
  status.connected_since = kHuge;
  status.disconnect_at = UINT64_MAX;
  // One less than disconnect_at, so mixing up the two fields would be noticed.
  status.account = ipc::AccountSummary{"VEXO 1234 5678 9012 3456", UINT64_MAX - 1};
  testing::ScriptedDaemon daemon([&](const ipc::Request& request) {
    // A status request gets no `coming` list and any other request gets an empty one, so the two
    // calls below tell absent from empty.
    if (request.get<ipc::Request::Status>()) return testing::ScriptedDaemon::statusLine(status);
    ipc::Status with = status;
    with.coming = std::vector<ipc::Country>{};
    return testing::ScriptedDaemon::statusLine(with);
  });
  auto absent = await<OpId::daemon_status>([](auto done) { lib().api().daemonStatus(done); });
  ASSERT_TRUE(absent.ok()) << absent.error().text;
  EXPECT_EQ(absent->state, "connected");
  EXPECT_EQ(absent->connected_since, kHuge);
  EXPECT_EQ(absent->disconnect_at, UINT64_MAX);
  EXPECT_EQ(absent->paid_until, UINT64_MAX - 1);
  EXPECT_FALSE(absent->coming.has_value());

  auto empty =
      await<OpId::daemon_disconnect>([](auto done) { lib().api().daemonDisconnect(done); });
  ASSERT_TRUE(empty.ok()) << empty.error().text;
  ASSERT_TRUE(empty->coming.has_value());
  EXPECT_TRUE(empty->coming->empty());
  // One request for each of the two calls, with no repeat and no extra status read.
  EXPECT_EQ(daemon.received().size(), 2u);
}

TEST_F(RealLibrary, DaemonFailuresArriveAsTheirText) {
  testing::ScriptedDaemon daemon(
      [](const ipc::Request&) { return testing::ScriptedDaemon::errorLine("no such location"); });
  auto r = await<OpId::daemon_select_location>(
      [](auto done) { lib().api().daemonSelectLocation("nowhere", done); });
  ASSERT_FALSE(r.ok());
  EXPECT_EQ(r.error().kind, BridgeError::Kind::Failure);
  // Looks for the daemon's words inside the text, which leaves room for the library to add its own
  // around them.
  EXPECT_NE(r.error().text.find("no such location"), std::string::npos) << r.error().text;
}

TEST_F(RealLibrary, ADaemonLineThatIsNotUtf8IsAFailureNotAReplacement) {
  testing::ScriptedDaemon daemon([](const ipc::Request&) {
    // 0xFF and 0xFE occur nowhere in valid UTF-8, so the line cannot be read as text at all.
    return std::string("{\"result\":\"error\",\"message\":\"bad \xff\xfe\"}\n");
  });
  auto r = await<OpId::daemon_status>([](auto done) { lib().api().daemonStatus(done); });
  ASSERT_FALSE(r.ok());
  // Failure and not Format: the library noticed the bad line itself and answered with a
  // well-formed error.
  EXPECT_EQ(r.error().kind, BridgeError::Kind::Failure);
  EXPECT_TRUE(text::valid_utf8(r.error().text)) << r.error().text;
  // The readable start of the message must not come through either, so the line is rejected whole
  // and not trimmed.
  EXPECT_EQ(r.error().text.find("bad "), std::string::npos) << r.error().text;
  EXPECT_EQ(r.error().text.find("\xEF\xBF\xBD"), std::string::npos);  // no U+FFFD stand-in
}

TEST_F(RealLibrary, SyncCallsAndTheParsersText) {
  auto version = lib().api().coreVersion();
  ASSERT_TRUE(version.ok());
  EXPECT_FALSE(version->empty());
  auto protocols = lib().api().protocols();
  ASSERT_TRUE(protocols.ok());
  EXPECT_FALSE(protocols->empty());
  // Too short for an account number; the parser's refusal arrives as a Failure with a text,
  // through a synchronous call.
  auto bad = lib().api().formatAccountNumber("12");
  ASSERT_FALSE(bad.ok());
  EXPECT_EQ(bad.error().kind, BridgeError::Kind::Failure);
  EXPECT_FALSE(bad.error().text.empty());
}

}  // namespace
}  // namespace vexo::ui::bridge
