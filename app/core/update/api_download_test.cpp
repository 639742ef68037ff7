// Streaming an update package to disk: exact size, digest, and nothing left behind on failure.
#include <dirent.h>
#include <gtest/gtest.h>

#include <openssl/evp.h>
#include <sys/stat.h>
#include <unistd.h>
#include <functional>

#include <filesystem>
#include <fstream>
#include <functional>
#include <sstream>

#include "app/core/api/api.h"
#include "app/core/base/sha256.h"
#include "testing/service_fixture.h"
#include "testing/temp_dir.h"

namespace vexo::api {
namespace {

using fixture::Ending;
using fixture::Reply;
using fixture::TestService;
using namespace std::chrono_literals;

std::string read_file(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream out;
  out << in.rdbuf();
  return out.str();
}

// Each test gets a fresh fixture with its own folder. package_ is computed from content_, so the
// two agree until a test changes one of them. The failure tests mostly keep package_ as it is and
// bend the service's reply instead, then look at the returned text and at what is left in the
// folder.
class Download : public ::testing::Test {
 protected:
  void SetUp() override {
    destination_ = dir_ + "/package.zip";
    // The bytes vary but are the same on every run: i = 1 gives 7919 >> 3 = 989, which is 221 as a
    // byte, and i = 2 gives 1979, which is 187.
    for (size_t i = 0; i < 300000; ++i) content_.push_back(static_cast<char>((i * 7919) >> 3));
    package_ = update::Package{"VEXO-0.9.0.zip", sha256_hex(content_), content_.size()};
  }

  // Names in the folder, so a test can tell that nothing was left behind.
  std::vector<std::string> left_behind() const {
    // Everything but "." and ".." is listed, so a partly written file under another name would
    // show up as well as the destination. readdir promises no order; the tests expect at most one
    // name, so they need no sorting.
    std::vector<std::string> names;
    DIR* d = ::opendir(dir_.c_str());
    while (dirent* e = ::readdir(d)) {
      const std::string name = e->d_name;
      if (name != "." && name != "..") names.push_back(name);
    }
    ::closedir(d);
    return names;
  }

  Reply package_reply(std::string body) const {
    Reply r;
    r.body = std::move(body);
    r.content_length = false;
    return r;
  }

  // Folds success and failure into one string, so that a single comparison checks both the outcome
  // and the exact error text. package_ is read at the time of the call, so a test must change it
  // first. The client is given the service's own pin; tests of a wrong pin or address build their
  // own Client.
  std::string download(TestService& service, const Limits& limits = {}) {
    Client client(service.base(), service.pin(), limits);
    auto done = client.download_package(package_, destination_);
    return done ? "ok" : done.error();
  }

  // Must stay above dir_, whose initializer reads its path. Members are destroyed in reverse
  // order, so scratch_ also goes last.
  testing::TempDir scratch_;
  const std::string dir_ = scratch_.path().string();
  std::string destination_;
  std::string content_;
  update::Package package_;
};

TEST_F(Download, StreamsAnExactPackageToAPrivateFile) {
  TestService service;
  service.on("GET", "/v1/updates/files/VEXO-0.9.0.zip", package_reply(content_));
  // An older file of that name, readable by others, is replaced and made private.
  { std::ofstream(destination_) << "old"; }
  ::chmod(destination_.c_str(), 0644);

  EXPECT_EQ(download(service), "ok");
  EXPECT_EQ(read_file(destination_), content_);
  struct stat st {};
  ASSERT_EQ(::stat(destination_.c_str(), &st), 0);
  // The mask drops the file type bits and keeps the permissions with the set-id and sticky bits.
  // The old file was 0644, so 0600 shows that its mode was not carried over.
  EXPECT_EQ(st.st_mode & 07777, 0600u);
  // The whole request is compared, so an added or reordered header fails here. The Host line
  // includes the port, unlike the one that the exposure check sends.
  EXPECT_EQ(service.last_request()->raw,
            "GET /v1/updates/files/VEXO-0.9.0.zip HTTP/1.0\r\nHost: 127.0.0.1:" +
                std::to_string(service.port()) + "\r\nConnection: close\r\n\r\n");
  // The server name is a fixed text and does not follow the address in the Host line.
  EXPECT_EQ(service.last_request()->server_name, "vexo-api");
}

TEST_F(Download, AcceptsADigestInUpperCase) {
  // Digits pass through unchanged and the letters a to f become capitals, so the digest keeps its
  // value and only its spelling differs.
  for (char& c : package_.sha256) c = static_cast<char>(std::toupper(c));
  TestService service;
  service.on("GET", "/v1/updates/files/VEXO-0.9.0.zip", package_reply(content_));
  EXPECT_EQ(download(service), "ok");
}

TEST_F(Download, RefusesATamperedPackageAndLeavesNothing) {
  std::string changed = content_;
  // Flipping the lowest bit of the middle byte, at index 150000, keeps the length at 300000. The
  // size check cannot notice it, which leaves the digest to refuse the package.
  changed[changed.size() / 2] ^= 1;
  // One row for each bad answer. The first five vary the body around the expected 300000 bytes,
  // the next two send an error status, and the last three break the head itself.
  struct Case {
    const char* what;
    Reply reply;
    std::string error;
  } cases[] = {
      {"one byte changed", package_reply(changed),
       "the update does not match the signed release list"},
      {"one byte short", package_reply(content_.substr(0, content_.size() - 1)),
       "the download was cut off"},
      {"one byte long", package_reply(content_ + "x"), "the update is bigger than it should be"},
      {"far too long", package_reply(content_ + content_),
       "the update is bigger than it should be"},
      {"empty body", package_reply(""), "the download was cut off"},
      {"not there", Reply::json(R"({"error":"gone"})", 404),
       "the update is not on the VEXO service"},
      {"refused", Reply::json("", 500), "the VEXO service answered 500"},
      {"status not a number",
       [] {
         Reply r;
         r.raw = "HTTP/1.1 abc\r\n\r\n";
         return r;
       }(),
       "no answer"},
      {"closed before the head ended",
       [] {
         Reply r;
         // The bytes stop inside a header name, so the blank line that ends a head never comes and
         // the 200 on the first line must not count as an answer.
         r.raw = "HTTP/1.1 200 OK\r\nContent-Le";
         return r;
       }(),
       "no answer"},
      {"endless head",
       [] {
         Reply r;
         // 40020 bytes of head with no blank line. The client has to stop collecting at some
         // point, and reports this differently from a head that was cut off.
         r.raw = "HTTP/1.1 200 OK\r\nX: " + std::string(40000, 'x');
         return r;
       }(),
       "unexpected answer"},
  };
  // The service is new for each row but the folder is shared, so a file left by one row would make
  // the later rows fail too.
  for (auto& c : cases) {
    TestService service;
    service.on("GET", "/v1/updates/files/VEXO-0.9.0.zip", c.reply);
    EXPECT_EQ(download(service), c.error) << c.what;
    EXPECT_EQ(left_behind(), std::vector<std::string>{}) << c.what;
  }
}

TEST_F(Download, AcceptsAHeadLongerThanTheLimitWhenItsEndArrivesInTheSameRead) {
  TestService service;
  Reply r;
  // The head is 20024 bytes including its blank line, and the package follows directly. Together
  // with the endless head above, this shows that a long head is refused for lacking its end and
  // not for its length alone.
  r.raw = "HTTP/1.1 200 OK\r\nX: " + std::string(20000, 'x') + "\r\n\r\n" + content_;
  service.on("GET", "/v1/updates/files/VEXO-0.9.0.zip", r);
  EXPECT_EQ(download(service), "ok");
}

TEST_F(Download, TheEndingMattersOnlyBeforeTheLastByte) {
  // The whole package followed by a reset is complete; a reset one byte early is a failure.
  Reply whole = package_reply(content_);
  whole.ending = Ending::Reset;
  // A reset can cost the peer data that it has not read yet. The pause before the ending gives the
  // client time to take in the bytes already sent, which keeps the result steady.
  whole.hold = 100ms;
  TestService service;
  service.on("GET", "/v1/updates/files/VEXO-0.9.0.zip", whole);
  // Once all 300000 bytes have arrived the package is complete, and the way the connection ends no
  // longer matters.
  EXPECT_EQ(download(service), "ok");

  Reply early = package_reply(content_.substr(0, content_.size() - 1));
  early.ending = Ending::Reset;
  early.hold = 100ms;
  TestService second;
  second.on("GET", "/v1/updates/files/VEXO-0.9.0.zip", early);
  // With 299999 bytes the client still has to read, and so meets the reset. The result is the
  // system's text, whereas a clean close at the same point gives "the download was cut off".
  EXPECT_EQ(download(second), "Connection reset by peer");
  EXPECT_EQ(left_behind(), std::vector<std::string>{});
}

TEST_F(Download, GivesUpOnASlowOrStalledServerAndLeavesNothing) {
  struct Case {
    const char* name;
    // Changes the reply and the limits together, since each case needs a slow server and a bound
    // short enough to trip. The second case captures the fixture, which a plain function pointer
    // could not hold.
    std::function<void(Reply&, Limits&)> set;
    const char* want;
  } cases[] = {
      // Bytes keep coming, too slowly for the whole download's limit.
      {"slow",
       [](Reply& r, Limits& l) {
         // 300000 bytes in pieces of 4096 make about 74 pieces; with 30 ms between them the body
         // takes over 2 s, some ten times the 200 ms allowed.
         r.chunk = 4096;
         r.pause = 30ms;
         l.download = 200ms;
       },
       "the download was too slow"},
      // The head and 1000 bytes, then nothing within one read's limit.
      {"stalled",
       [this](Reply& r, Limits& l) {
         // The full answer less the content is the length of the head, so the cut falls 1000 bytes
         // into the body.
         r.cut_after = r.bytes().size() - content_.size() + 1000;
         // Longer than the 200 ms read limit, so the client times out before the server ends the
         // connection. A shorter hold would test a cut-off download instead.
         r.hold = 2s;
         l.download_read = 200ms;
       },
       "the read timed out"},
  };
  for (const auto& c : cases) {
    Reply reply = package_reply(content_);
    Limits limits;
    // Must follow package_reply, because the stalled case works out the head's length from the
    // finished reply.
    c.set(reply, limits);
    TestService service;
    service.on("GET", "/v1/updates/files/VEXO-0.9.0.zip", reply);
    EXPECT_EQ(download(service, limits), c.want) << c.name;
    EXPECT_EQ(left_behind(), std::vector<std::string>{}) << c.name;
  }
}

TEST_F(Download, RefusesABadNameBeforeConnecting) {
  TestService service;
  // The slashes and the leading dot both break the rule for package names. Used unchecked, such a
  // name would alter the request's path.
  package_.file = "../../etc/passwd";
  EXPECT_EQ(download(service), "bad package name");
  // Zero connections shows that the name is checked before the network is touched, not merely that
  // the download failed.
  EXPECT_EQ(service.connections(), 0u);
}

TEST_F(Download, AFailedSetUpIsTheUnreachableTextAndLeavesNothing) {
  { std::ofstream(destination_) << "old"; }
  Client client("http://127.0.0.1:1", fixture::Certificate::development().pin);
  auto done = client.download_package(package_, destination_);
  ASSERT_FALSE(done.ok());
  EXPECT_EQ(done.error(), "the VEXO service could not be reached (only https)");
  // The destination held "old" before the call, so an empty folder means that even a download that
  // never starts removes the earlier file.
  EXPECT_EQ(left_behind(), std::vector<std::string>{});
}

TEST_F(Download, RefusesAnImpostor) {
  fixture::Options options;
  // The server shows a newly generated certificate while the client below pins the development
  // one, so the two cannot match.
  options.certificate = fixture::Certificate::generate();
  TestService service(options);
  service.on("GET", "/v1/updates/files/VEXO-0.9.0.zip", package_reply(content_));
  Client client(service.base(), fixture::Certificate::development().pin);
  auto done = client.download_package(package_, destination_);
  ASSERT_FALSE(done.ok());
  // The handshake runs with the request's write, so the TLS text comes alone.
  EXPECT_EQ(done.error(), "not the VEXO service's certificate");
  // The reply was registered, so a client that accepted the certificate would have got the
  // package. No request arriving shows that it stopped during the handshake.
  EXPECT_TRUE(service.requests().empty());
  EXPECT_EQ(left_behind(), std::vector<std::string>{});
}

TEST_F(Download, NeverWritesThroughASymbolicLink) {
  const std::string target = dir_ + "/elsewhere";
  { std::ofstream(target) << "keep me"; }
  ASSERT_EQ(::symlink(target.c_str(), destination_.c_str()), 0);
  TestService service;
  service.on("GET", "/v1/updates/files/VEXO-0.9.0.zip", package_reply(content_));
  // This is the system's text for ELOOP, the error that open gives under O_NOFOLLOW when the last
  // part of a path is a symbolic link.
  EXPECT_EQ(download(service), "Too many levels of symbolic links");
  EXPECT_EQ(read_file(target), "keep me");
  // The link was named package.zip and is gone from the list, while the file that it pointed to
  // remains with its text unchanged.
  EXPECT_EQ(left_behind(), std::vector<std::string>{"elsewhere"});
}

}  // namespace
}  // namespace vexo::api
