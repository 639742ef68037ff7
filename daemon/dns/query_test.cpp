#include "daemon/dns/query.h"

#include <arpa/inet.h>
#include <sys/socket.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <atomic>
#include <functional>
#include <set>
#include <string>
#include <thread>

#include "daemon/dns/dns.h"

namespace vexo::dns {
namespace {

using namespace std::string_literals;

// Takes ints because a value such as 0xc0 in a braced list of signed chars would be a narrowing
// error.
std::string bytes(std::initializer_list<int> values) {
  std::string out;
  for (int v : values) out.push_back(static_cast<char>(v));
  return out;
}

// The s suffix keeps the zero bytes: a plain C string would end at the first one, after "com". The
// literal is split after \x07 and \x03 because a hex escape takes in every hex digit that follows,
// and both "e" and "c" are hex digits. The whole is 17 bytes.
const std::string kQuestion =
    "\x07"
    "example\x03"
    "com\x00\x00\x01\x00\x01"s;

// Builds the 12-byte reply header: id with the high byte first, then 0x81 (a response, recursion
// desired) and 0x80 (recursion available) joined with the response code. The counts fill only the
// low byte of their fields, so they must stay below 256.
std::string header(uint16_t id, int rcode, int questions, int answers) {
  return bytes({id >> 8, id & 0xff, 0x81, 0x80 | rcode, 0, questions, 0, answers, 0, 0, 0, 0});
}

// A record pointing back at the question name (0xC00C), with `type` and `data`.
std::string record(int type, const std::string& data) {
  // Twelve fixed bytes come before the data: pointer, type, class 1, a four-byte lifetime (0x0e10
  // is 3600 seconds) and the data length. The pointer's 0x0c is offset 12, where the question
  // starts right after the header.
  return bytes({0xc0, 0x0c, 0, type, 0, 1, 0, 0, 0x0e, 0x10, 0, static_cast<int>(data.size())}) +
         data;
}

std::string address_text(const std::optional<in_addr>& a) {
  if (!a) return "none";
  char text[INET_ADDRSTRLEN];
  return ::inet_ntop(AF_INET, &*a, text, sizeof text);
}

TEST(DnsQuery, EncodesLabelsTypeAndClass) {
  EXPECT_EQ(encode_question("example.com"), kQuestion);
  EXPECT_EQ(encode_question("example.com."), kQuestion);
  // The flag bytes 0x01 0x00 set recursion desired and nothing else; the following 0, 1 is the
  // question count.
  EXPECT_EQ(encode_query(0xBEEF, kQuestion),
            bytes({0xbe, 0xef, 0x01, 0x00, 0, 1, 0, 0, 0, 0, 0, 0}) + kQuestion);
}

TEST(DnsQuery, RefusesNamesThatCannotBeEncoded) {
  // The last name is 255 characters as text, but encoded it takes four labels of 64 bytes and a
  // closing zero, 257 in all, so it is refused although no single label is too long.
  for (std::string name : {""s, "."s, "a..b"s, ".a"s, std::string(64, 'a') + ".com",
                           (std::string(63, 'a') + ".") + (std::string(63, 'a') + ".") +
                               (std::string(63, 'a') + ".") + std::string(63, 'a')}) {
    EXPECT_FALSE(encode_question(name)) << name;
  }
  // 63 is the longest label allowed, the other side of the 64-byte case above: the top two bits of
  // a length byte are reserved for marking pointers.
  EXPECT_TRUE(encode_question(std::string(63, 'a') + ".com"));
}

TEST(DnsQuery, ReadsTheFirstARecordAfterACname) {
  // Type 5 is a CNAME whose data is the label "www" and a pointer to the question name. The reader
  // has to step over it by its data length to reach the A record behind it.
  const std::string reply = header(7, 0, 1, 2) + kQuestion +
                            record(5,
                                   "\x03"
                                   "www\xc0\x0c"s) +
                            record(1, bytes({192, 0, 2, 9}));
  EXPECT_EQ(address_text(read_answer(reply, 7, kQuestion)), "192.0.2.9");
}

TEST(DnsQuery, RefusesRepliesThatDoNotAnswerOurQuestion) {
  const std::string good_answer = record(1, bytes({192, 0, 2, 9}));
  const std::string other =
      "\x05"
      "other\x03"
      "com\x00\x00\x01\x00\x01"s;
  const std::string upper =
      "\x07"
      "EXAMPLE\x03"
      "com\x00\x00\x01\x00\x01"s;
  // Each case is read with id 7 and kQuestion, and most differ from the good reply in one respect.
  // The truncated ones stop at different points of a record: substr(0, 14) keeps the 12 fixed
  // bytes and two of the four address bytes, while the 0x09 label promises nine bytes and has one.
  struct Case {
    const char* what;
    std::string reply;
    bool answers;
  } cases[] = {
      {"good", header(7, 0, 1, 1) + kQuestion + good_answer, true},
      {"letter case of the question", header(7, 0, 1, 1) + upper + good_answer, true},
      {"other id", header(8, 0, 1, 1) + kQuestion + good_answer, false},
      {"name error", header(7, 3, 1, 1) + kQuestion + good_answer, false},
      {"short", header(7, 0, 1, 1).substr(0, 11), false},
      {"other question", header(7, 0, 1, 1) + other + good_answer, false},
      {"no question", header(7, 0, 0, 1) + good_answer, false},
      {"no answers", header(7, 0, 1, 0) + kQuestion, false},
      {"AAAA only", header(7, 0, 1, 1) + kQuestion + record(28, std::string(16, '\1')), false},
      {"A with 3 bytes", header(7, 0, 1, 1) + kQuestion + record(1, bytes({1, 2, 3})), false},
      {"data past the end", header(7, 0, 1, 1) + kQuestion + good_answer.substr(0, 14), false},
      {"fixed fields past the end", header(7, 0, 1, 1) + kQuestion + bytes({0xc0, 0x0c, 0, 1}),
       false},
      {"name past the end", header(7, 0, 1, 1) + kQuestion + bytes({0x09, 'a'}), false},
      {"half a pointer", header(7, 0, 1, 1) + kQuestion + bytes({0xc0}), false},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(read_answer(c.reply, 7, kQuestion).has_value(), c.answers) << c.what;
  }
}

TEST(DnsQuery, QueryIdsAreNotPredictable) {
  // 16 ids in a row from the random source: equal ones would mean a fixed or clock-bound id.
  std::set<uint16_t> seen;
  for (int i = 0; i < 16; ++i) seen.insert(random_query_id().value());
  EXPECT_GE(seen.size(), 14u);
}

// A resolver on a loopback port that answers each query with what `answer` makes of it.
class LoopbackResolver {
 public:
  using Answer = std::function<std::string(const std::string&, const sockaddr_storage&)>;
  // Binds to port 0 so that the kernel picks a free port, then reads the chosen one back into
  // address_ for the test to aim at. The thread starts last, once the socket and its time-out are
  // ready.
  explicit LoopbackResolver(Answer answer) : answer_(std::move(answer)) {
    fd_ = ::socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    ::bind(fd_, reinterpret_cast<sockaddr*>(&a), sizeof a);
    socklen_t length = sizeof address_;
    ::getsockname(fd_, reinterpret_cast<sockaddr*>(&address_), &length);
    // 100,000 microseconds: an idle receive gives up after a tenth of a second, which lets serve()
    // look at stop_ again.
    timeval tv{0, 100'000};
    ::setsockopt(fd_, SOL_SOCKET, SO_RCVTIMEO, &tv, sizeof tv);
    thread_ = std::thread([this] { serve(); });
  }
  // The order matters: the flag ends the loop, join waits for the thread to leave it, and only
  // then is the descriptor closed, so serve() never uses a closed or reused one.
  ~LoopbackResolver() {
    stop_ = true;
    thread_.join();
    ::close(fd_);
  }
  const sockaddr_storage& address() const { return address_; }

 private:
  // Runs on thread_, and so does answer_. An empty string from answer_ means no reply is sent.
  void serve() {
    while (!stop_) {
      char buffer[1500];
      sockaddr_storage from{};
      socklen_t length = sizeof from;
      const ssize_t n =
          ::recvfrom(fd_, buffer, sizeof buffer, 0, reinterpret_cast<sockaddr*>(&from), &length);
      // A time-out also lands here, as -1, and leads back to the check of stop_.
      if (n <= 0) continue;
      const std::string reply = answer_(std::string(buffer, static_cast<size_t>(n)), from);
      if (!reply.empty()) {
        ::sendto(fd_, reply.data(), reply.size(), 0, reinterpret_cast<sockaddr*>(&from), length);
      }
    }
  }

  Answer answer_;
  int fd_ = -1;
  sockaddr_storage address_{};
  std::atomic<bool> stop_{false};
  std::thread thread_;
};

// Turns a query into its reply by keeping the id and question, setting the response flags and
// writing 1 into the low byte of the answer count. The record can simply be appended because the
// query ends with its question. `address` holds raw bytes, not text.
std::string answer_with(const std::string& query, const std::string& address) {
  std::string reply = query;
  reply[2] = static_cast<char>(0x81);
  reply[3] = static_cast<char>(0x80);
  reply[7] = 1;
  return reply + record(1, address);
}

TEST(DnsResolve, AsksOnceAndReadsTheAnswer) {
  std::atomic<int> queries{0};
  LoopbackResolver resolver([&](const std::string& q, const sockaddr_storage&) {
    ++queries;
    return answer_with(q, bytes({198, 51, 100, 4}));
  });
  auto a =
      resolve_a_at("example.com", resolver.address(), sizeof(sockaddr_in), std::chrono::seconds(2));
  EXPECT_EQ(address_text(a), "198.51.100.4");
  // One query shows that a prompt answer leads to no resend.
  EXPECT_EQ(queries.load(), 1);
}

TEST(DnsResolve, IgnoresADatagramFromAnotherSource) {
  // The resolver stays silent; a second socket on another port sends the right answer (id and
  // question taken from the query) to the query's source. Only the resolver's own reply counts.
  const int forger = ::socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
  std::atomic<int> forged{0};
  LoopbackResolver resolver([&](const std::string& q, const sockaddr_storage& from) {
    const std::string reply = answer_with(q, bytes({203, 0, 113, 66}));
    if (::sendto(forger, reply.data(), reply.size(), 0, reinterpret_cast<const sockaddr*>(&from),
                 sizeof(sockaddr_in)) > 0) {
      ++forged;
    }
    return std::string();
  });
  EXPECT_FALSE(resolve_a_at("example.com", resolver.address(), sizeof(sockaddr_in),
                            std::chrono::milliseconds(300)));
  // Shows that the other socket's datagram really went out, so the empty result above comes from
  // ignoring it and not from its absence.
  EXPECT_EQ(forged.load(), 1);
  ::close(forger);
}

TEST(DnsResolve, NoReplyInTimeIsNone) {
  LoopbackResolver resolver(
      [](const std::string&, const sockaddr_storage&) { return std::string(); });
  EXPECT_FALSE(resolve_a_at("example.com", resolver.address(), sizeof(sockaddr_in),
                            std::chrono::milliseconds(200)));
}

TEST(DnsResolve, RefusesBadInputWithoutSending) {
  EXPECT_FALSE(resolve_a("example.com", "not an address"));
  // The string has a zero byte after a valid address; a parser that stopped there would accept it.
  EXPECT_FALSE(resolve_a("example.com", "127.0.0.1\0"s + "x"));
  std::atomic<int> queries{0};
  LoopbackResolver resolver([&](const std::string&, const sockaddr_storage&) {
    ++queries;
    return std::string();
  });
  // The empty label makes the name impossible to encode, so the call must end before anything
  // reaches the socket.
  EXPECT_FALSE(resolve_a_at("a..b", resolver.address(), sizeof(sockaddr_in),
                            std::chrono::milliseconds(100)));
  EXPECT_EQ(queries.load(), 0);
}

}  // namespace
}  // namespace vexo::dns
