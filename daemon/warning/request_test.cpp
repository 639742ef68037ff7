/*
 * Checks the warning server's building blocks one by one, without starting a listener: request
 * heads, continue links, ClientHello scanning, tokens, relay targets, public suffixes, the
 * connection budget and the worker threads. Most tests run a table of cases through one function,
 * and a failing row prints its label or input. Each test builds its own Tokens, Budget or Workers,
 * so no test depends on another having run first. The ClientHello tests start from the bytes
 * real_hello returns and then cut or change them at fixed TLS offsets.
 */
#include "daemon/warning/request.h"

#include <gtest/gtest.h>
#include <openssl/ssl.h>

#include <condition_variable>
#include <mutex>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "daemon/warning/hello_sample.h"
#include "daemon/warning/peer.h"
#include "daemon/warning/server_internal.h"
#include "daemon/warning/warning.h"

namespace vexo::warning {
namespace {

// A site of nullopt means that the head names no usable host, not that parsing failed:
// parse_request still returns a Request, with "/" as the path when it finds none.
struct HeadCase {
  std::string what;
  std::string head;
  std::optional<std::string> site;
  std::string path;
};

// The host comes back lower-cased and without its port, so "Bad.Example:8080 " gives
// "bad.example". An unusable first Host line is final: "-bad" gives no site even though
// "good.example" follows. A byte that is not UTF-8 becomes U+FFFD, the three bytes ef bf bd.
TEST(Request, ReadsTheSiteAndPathFromTheHead) {
  const std::vector<HeadCase> cases = {
      {"plain", "GET /a?b=1 HTTP/1.1\r\nHost: bad.example\r\n\r\n", "bad.example", "/a?b=1"},
      {"mixed case with a port", "GET / HTTP/1.1\r\nhOsT:  Bad.Example:8080 \r\n\r\n",
       "bad.example", "/"},
      {"colon without digits", "GET / HTTP/1.1\r\nHost: bad.example:\r\n\r\n", std::nullopt, "/"},
      {"no host header", "GET /x HTTP/1.1\r\nAccept: */*\r\n\r\n", std::nullopt, "/x"},
      {"space before the colon", "GET / HTTP/1.1\r\nHost : bad.example\r\n\r\n", std::nullopt, "/"},
      {"the first host line counts", "GET / HTTP/1.1\r\nHost: -bad\r\nHost: good.example\r\n\r\n",
       std::nullopt, "/"},
      {"bare line feeds", "GET /p HTTP/1.0\nHost: a.example\n\n", "a.example", "/p"},
      {"one word", "GET\r\nHost: a.example\r\n\r\n", "a.example", "/"},
      {"nothing", "", std::nullopt, "/"},
      {"absolute target", "GET http://a.example/x HTTP/1.1\r\nHost: a.example\r\n\r\n", "a.example",
       "http://a.example/x"},
      {"an address", "GET / HTTP/1.1\r\nHost: 192.0.2.1:80\r\n\r\n", "192.0.2.1", "/"},
      {"not UTF-8", "GET /\xff HTTP/1.1\r\nHost: a.example\r\n\r\n", "a.example", "/\xef\xbf\xbd"},
      {"cut short", "GET /half HTTP/1.1\r\nHo", std::nullopt, "/half"},
  };
  for (const HeadCase& c : cases) {
    const Request r = parse_request(c.head);
    EXPECT_EQ(r.site, c.site) << c.what;
    EXPECT_EQ(r.path, c.path) << c.what;
    // The raw head has to survive unchanged, since on_http sends it on to the real site when the
    // user has opened that site.
    EXPECT_EQ(r.head, c.head) << c.what;
  }
}

// read_request loops on head_done, so these are the ways its loop ends besides the end of the
// stream. The cap is exclusive: kMostHead bytes without an empty line still wait for more, and one
// further byte stops the reading.
TEST(Request, HeadReadingStopsAtTheEmptyLineOrPastTheCap) {
  EXPECT_FALSE(head_done(""));
  EXPECT_FALSE(head_done("\r\n\r"));
  EXPECT_TRUE(head_done("\r\n\r\n"));
  EXPECT_TRUE(head_done("GET / HTTP/1.1\r\n\r\nbody"));
  EXPECT_FALSE(head_done(std::string(kMostHead, 'a')));
  EXPECT_TRUE(head_done(std::string(kMostHead + 1, 'a')));
}

TEST(Request, ContinueLinks) {
  EXPECT_EQ(continue_token("/__vexo/continue?t=00ff"), "00ff");
  // A link with nothing after "t=" is still a continue link, so http answers it as an expired link
  // and not with a fresh warning.
  EXPECT_EQ(continue_token("/__vexo/continue?t="), "");
  EXPECT_EQ(continue_token("/__vexo/continue?t"), std::nullopt);
  // The link has to start the path; a path that merely contains it gets the usual answer.
  EXPECT_EQ(continue_token("/x/__vexo/continue?t=00"), std::nullopt);
}

// A doubtful path is replaced as a whole, never repaired in part. The leading slash matters
// because http appends the path straight to the host: "a.example" and "x/y" would join into
// "a.examplex/y". Escaped characters such as %3C pass untouched.
TEST(Request, ContinuePathFilter) {
  const std::vector<std::pair<std::string, std::string>> cases = {
      {"/a/b?c=d&e#f", "/a/b?c=d&e#f"},
      {"", "/"},
      {"x/y", "/"},
      {"http://a.example/", "/"},
      {"/it's", "/"},
      {"/a\"b", "/"},
      {"/<script>", "/"},
      {"/a>b", "/"},
      {"/a b", "/"},
      {"/%3Cok%3E", "/%3Cok%3E"},
  };
  for (const auto& [path, expected] : cases) EXPECT_EQ(continue_path(path), expected) << path;
}

TEST(ClientHello, FindsTheNameInRealHellos) {
  for (int version : {TLS1_2_VERSION, TLS1_3_VERSION}) {
    const std::string hello = real_hello("Bad.Example", version);
    // The name keeps the case the client sent, unlike the site from parse_request, which is
    // lower-cased.
    EXPECT_EQ(client_hello_name(hello), "Bad.Example") << version;
    // More bytes after the record change nothing.
    EXPECT_EQ(client_hello_name(hello + "extra"), "Bad.Example");
    // Every cut-short prefix has no name yet.
    for (size_t n = 0; n < hello.size(); ++n) {
      ASSERT_EQ(client_hello_name(hello.substr(0, n)), std::nullopt) << n;
    }
  }
  EXPECT_EQ(client_hello_name(real_hello(nullptr, TLS1_3_VERSION)), std::nullopt);
  EXPECT_EQ(client_hello_name(real_hello("a.example", TLS1_3_VERSION)), "a.example");
}

TEST(ClientHello, RefusesWhatIsNotAClientHello) {
  std::string hello = real_hello("a.example", TLS1_3_VERSION);
  struct Case {
    std::string what;
    std::string bytes;
  };
  std::vector<Case> cases = {{"HTTP", "GET / HTTP/1.1\r\nHost: a.example\r\n\r\n"},
                             {"zeros", std::string(100, '\0')},
                             {"ones", std::string(100, '\xff')}};
  std::string not_handshake = hello;
  // Byte 0 is the TLS record type: 22 is a handshake, 23 is application data.
  not_handshake[0] = 23;
  cases.push_back({"application data record", not_handshake});
  std::string server_hello = hello;
  // Byte 5, the first after the five-byte record header, is the handshake type: 1 is a
  // ClientHello, 2 a ServerHello.
  server_hello[5] = 2;
  cases.push_back({"another handshake message", server_hello});
  std::string short_record = hello;
  // Bytes 3 and 4 hold the record length, high byte first, so the record now claims 38 bytes. The
  // fixed start of a ClientHello takes 39: 4 of handshake header, 2 of version, 32 of random and 1
  // of session id length.
  short_record[3] = 0;
  short_record[4] = 38;
  cases.push_back({"record shorter than 39", short_record});
  std::string long_session = hello;
  // After the 5 bytes of record header, offset 38 is the session id length, since 4 + 2 + 32 bytes
  // come before it.
  long_session[5 + 38] = static_cast<char>(0xff);
  cases.push_back({"session id past the record", long_session});
  for (const Case& c : cases) EXPECT_EQ(client_hello_name(c.bytes), std::nullopt) << c.what;
}

// A scan can be done without a name. A proper prefix of a good hello is not done, because the rest
// may still arrive, while a wrong record type or a record length of 38 settles the matter at once.
TEST(ClientHello, TheWaitEndsOnceMoreBytesCannotBringAName) {
  const std::string named = real_hello("a.example", TLS1_3_VERSION);
  const std::string nameless = real_hello(nullptr, TLS1_3_VERSION);
  struct Case {
    std::string what;
    std::string bytes;
    bool done;
  };
  const std::vector<Case> cases = {
      {"nothing yet", "", false},
      {"a record head", named.substr(0, 5), false},
      {"all but the last byte", named.substr(0, named.size() - 1), false},
      {"a whole hello with a name", named, true},
      {"a whole hello without a name", nameless, true},
      {"not a handshake record", "GET / HTTP/1.1\r\n", true},
      {"a record too short to be a hello", std::string("\x16\x03\x01\x00\x26", 5), true},
  };
  for (const Case& c : cases) {
    const HelloScan scan = scan_client_hello(c.bytes);
    EXPECT_EQ(scan.done, c.done) << c.what;
    // The expected name hangs on the label text, so a change to that label in the table has to be
    // repeated here.
    EXPECT_EQ(scan.name.has_value(), c.what == "a whole hello with a name") << c.what;
  }
}

TEST(ClientHello, AnyBytesStayInsideTheBuffer) {
  // Flipping each byte of a real hello in turn must never read outside it (the sanitizer build
  // checks) and gives either no name or some name.
  const std::string hello = real_hello("a.example", TLS1_3_VERSION);
  for (size_t i = 0; i < hello.size(); ++i) {
    for (int v : {0, 1, 0x7f, 0xff}) {
      std::string changed = hello;
      changed[i] = static_cast<char>(v);
      (void)client_hello_name(std::string_view(changed));
    }
  }
}

TEST(Tokens, ATokenWorksOnceAndTheNewest64Stay) {
  Tokens tokens;
  // 65 links meet a cap of 64: t0 is pushed out, and t1 to t64 remain.
  for (int i = 0; i < 65; ++i) tokens.add(1000, {"t" + std::to_string(i), "a.example", "/"});
  EXPECT_EQ(tokens.take(1000, "t0"), std::nullopt);
  auto one = tokens.take(1000, "t1");
  ASSERT_TRUE(one);
  EXPECT_EQ(one->site, "a.example");
  EXPECT_EQ(tokens.take(1000, "t1"), std::nullopt);
  EXPECT_TRUE(tokens.take(1000, "t64"));
  EXPECT_EQ(tokens.take(1000, "T2"), std::nullopt);  // compared exactly
  EXPECT_TRUE(tokens.take(1000, "t2"));
}

TEST(Tokens, OneUsersLinksNeverPushOutAnothers) {
  Tokens tokens;
  tokens.add(1000, {"mine", "a.example", "/"});
  // Of these, x9936 to x9999 remain, the last 64 of the 10,000.
  for (int i = 0; i < 10'000; ++i) tokens.add(65534, {"x" + std::to_string(i), "b.example", "/"});
  // Nor can another user spend them.
  EXPECT_EQ(tokens.take(65534, "mine"), std::nullopt);
  EXPECT_TRUE(tokens.take(1000, "mine"));
  EXPECT_TRUE(tokens.take(65534, "x9999"));
  EXPECT_EQ(tokens.take(65534, "x0"), std::nullopt);
}

TEST(Relay, RefusedTargets) {
  struct Case {
    unsigned char a[4];
    bool refused;
  };
  const std::vector<Case> cases = {
      {{127, 77, 77, 77}, true},
      {{127, 0, 0, 1}, true},
      {{0, 0, 0, 0}, true},
      {{0, 1, 2, 3}, true},
      {{169, 254, 1, 1}, true},
      {{224, 0, 0, 1}, true},
      {{239, 1, 1, 1}, true},
      {{240, 0, 0, 1}, true},
      {{255, 255, 255, 255}, true},
      {{10, 1, 2, 3}, true},
      {{172, 16, 0, 1}, true},
      {{172, 31, 255, 1}, true},
      {{192, 168, 1, 1}, true},
      {{100, 64, 0, 1}, true},
      {{100, 127, 0, 1}, true},
      {{172, 32, 0, 1}, false},
      {{172, 15, 0, 1}, false},
      {{100, 128, 0, 1}, false},
      {{93, 184, 216, 34}, false},
      {{169, 253, 1, 1}, false},
      {{223, 255, 255, 255}, false},
      // Special-purpose blocks that are not globally reachable.
      {{192, 0, 0, 8}, true},
      {{192, 0, 2, 10}, true},
      {{192, 88, 99, 1}, true},
      {{198, 18, 0, 1}, true},
      {{198, 19, 255, 255}, true},
      {{198, 51, 100, 7}, true},
      {{203, 0, 113, 9}, true},
      // Their neighbours are ordinary addresses.
      {{192, 0, 1, 1}, false},
      {{192, 0, 3, 1}, false},
      {{198, 17, 255, 255}, false},
      {{198, 20, 0, 0}, false},
      {{198, 51, 101, 1}, false},
      {{203, 0, 112, 255}, false},
      {{192, 31, 196, 1}, false},
  };
  for (const Case& c : cases) {
    // Without the casts the bytes would be streamed as characters, not as numbers.
    EXPECT_EQ(refused_target(c.a), c.refused)
        << int(c.a[0]) << "." << int(c.a[1]) << "." << int(c.a[2]) << "." << int(c.a[3]);
  }
}

// stopped_here puts this question before any other. A trailing dot does not change the answer:
// "com." is a suffix and "example.com." is a site. A suffix may have more than one label, so
// github.io is refused while me.github.io is a site.
TEST(Continue, APublicSuffixIsNeverOneSite) {
  for (const char* suffix : {"co.uk", "com", "com.", "uk", "github.io", "example", ""}) {
    EXPECT_TRUE(public_suffix(suffix)) << suffix;
  }
  for (const char* site : {"bad.example", "bbc.co.uk", "example.com.", "me.github.io"}) {
    EXPECT_FALSE(public_suffix(site)) << site;
  }
}

TEST(Budget, RefusesPastItsMostAndRecovers) {
  Budget budget(2);
  EXPECT_TRUE(budget.take());
  EXPECT_TRUE(budget.take());
  EXPECT_FALSE(budget.take());
  budget.give();
  EXPECT_TRUE(budget.take());
  EXPECT_EQ(budget.live(), 2u);
}

// User 65534 is stopped by its share of 2 while three of the five places are still free. User 0 is
// later stopped by the total, although it holds only one place.
TEST(Budget, EachUserHoldsAtMostItsShare) {
  Budget budget(5, 2);
  EXPECT_TRUE(budget.take(65534));
  EXPECT_TRUE(budget.take(65534));
  EXPECT_FALSE(budget.take(65534));
  EXPECT_TRUE(budget.take(0));
  EXPECT_TRUE(budget.take(1000));
  EXPECT_TRUE(budget.take(1000));
  EXPECT_FALSE(budget.take(0));  // the whole budget is taken
  EXPECT_EQ(budget.live(), 5u);
  EXPECT_EQ(budget.live(65534), 2u);
  budget.give(65534);
  budget.give(42);  // holds nothing: changes nothing
  EXPECT_EQ(budget.live(), 4u);
  EXPECT_TRUE(budget.take(65534));
  EXPECT_FALSE(budget.take(65534));
}

TEST(Threads, AThreadThatCannotStartDropsItsBody) {
  auto held = std::make_shared<int>(1);
  // A stack larger than the address space cannot be had.
  EXPECT_FALSE(start_thread(size_t{1} << 62, [held] {}));
  // A count of 1 shows that the closure's copy is gone. start leans on this to close the listener
  // of a port whose thread did not start.
  EXPECT_EQ(held.use_count(), 1);
}

TEST(Workers, EveryJobHasAThreadOfItsOwnAndIdleThreadsAreReused) {
  auto workers = std::make_shared<Workers>(256 * 1024, std::chrono::seconds(5));
  // Shared with the jobs, which may still be unwinding when the test ends.
  struct Seen {
    std::mutex m;
    std::condition_variable cv;
    // Stays true once set, so the third job goes straight through its wait.
    bool release = false;
    int running = 0;
    int done = 0;
    std::set<std::thread::id> ids;
  };
  auto seen = std::make_shared<Seen>();
  auto job = [seen] {
    std::unique_lock lock(seen->m);
    seen->ids.insert(std::this_thread::get_id());
    ++seen->running;
    seen->cv.notify_all();
    // Waiting lets go of m, which is what allows the second job in to raise running to 2.
    seen->cv.wait(lock, [&] { return seen->release; });
    --seen->running;
    ++seen->done;
    seen->cv.notify_all();
  };
  auto until = [&](int running) {
    std::unique_lock lock(seen->m);
    // The time limit turns a job that never runs into a failed assertion instead of a hanging
    // test.
    return seen->cv.wait_for(lock, std::chrono::seconds(5),
                             [&] { return seen->running == running; });
  };
  ASSERT_TRUE(workers->run(job));
  ASSERT_TRUE(workers->run(job));
  // Both run at once: the second did not wait for the first.
  ASSERT_TRUE(until(2));
  {
    std::lock_guard lock(seen->m);
    seen->release = true;
    seen->cv.notify_all();
  }
  ASSERT_TRUE(until(0));
  // A job lowers running before its thread has returned to the workers. Without the pause the
  // third job could find no idle thread and get a new one, and ids would then hold three.
  std::this_thread::sleep_for(std::chrono::milliseconds(50));  // both back to waiting
  ASSERT_TRUE(workers->run(job));
  std::unique_lock lock(seen->m);
  ASSERT_TRUE(seen->cv.wait_for(lock, std::chrono::seconds(5), [&] { return seen->done == 3; }));
  EXPECT_EQ(seen->ids.size(), 2u);
}

}  // namespace
}  // namespace vexo::warning
