#include "daemon/dns/query.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "app/core/api/api_net.h"
#include "app/core/base/fd.h"
#include "app/core/base/ip.h"
#include "app/core/base/random.h"
#include "app/core/base/text.h"
#include "daemon/dns/dns.h"

namespace vexo::dns {
namespace {

constexpr size_t kHeader = 12;
constexpr size_t kReplyBuffer = 1500;
constexpr uint16_t kDnsPort = 53;
constexpr auto kTimeout = std::chrono::seconds(3);

uint16_t read16(std::string_view bytes, size_t at) {
  return static_cast<uint16_t>((static_cast<unsigned char>(bytes[at]) << 8) |
                               static_cast<unsigned char>(bytes[at + 1]));
}

void put16(std::string& out, uint16_t value) {
  out.push_back(static_cast<char>(value >> 8));
  out.push_back(static_cast<char>(value & 0xff));
}

/// Moves `at` past the name that starts there: labels up to a zero byte, or a compression
/// pointer. False when the name runs past the end of `reply`.
bool skip_name(std::string_view reply, size_t& at) {
  while (true) {
    if (at >= reply.size()) return false;
    const auto length = static_cast<unsigned char>(reply[at]);
    if (length == 0) {
      at += 1;
      return true;
    }
    if (length >= 0xC0) {
      if (at + 2 > reply.size()) return false;
      at += 2;
      return true;
    }
    at += 1 + length;
  }
}

}  // namespace

std::optional<std::string> encode_question(std::string_view name) {
  if (name.empty()) return std::nullopt;
  if (name.size() > 1 && name.back() == '.') name.remove_suffix(1);
  std::string out;
  while (true) {
    const size_t dot = name.find('.');
    const std::string_view label = name.substr(0, dot);
    if (label.empty() || label.size() > 63) return std::nullopt;
    out.push_back(static_cast<char>(label.size()));
    out.append(label);
    if (dot == std::string_view::npos) break;
    name.remove_prefix(dot + 1);
  }
  out.push_back('\0');
  if (out.size() > 255) return std::nullopt;
  put16(out, 1);  // type A
  put16(out, 1);  // class IN
  return out;
}

std::string encode_query(uint16_t id, std::string_view question) {
  std::string out;
  put16(out, id);
  put16(out, 0x0100);  // recursion desired
  put16(out, 1);       // one question
  put16(out, 0);
  put16(out, 0);
  put16(out, 0);
  out.append(question);
  return out;
}

std::optional<in_addr> read_answer(std::string_view reply, uint16_t id, std::string_view question) {
  if (reply.size() < kHeader) return std::nullopt;
  if (read16(reply, 0) != id) return std::nullopt;
  if ((static_cast<unsigned char>(reply[3]) & 0x0f) != 0) return std::nullopt;
  // The reply must repeat the one question we asked: an answer to another name is no answer.
  if (read16(reply, 4) != 1) return std::nullopt;
  if (reply.size() < kHeader + question.size()) return std::nullopt;
  if (!text::equal_ascii_case(reply.substr(kHeader, question.size()), question)) {
    return std::nullopt;
  }
  size_t at = kHeader + question.size();
  for (uint16_t answers = read16(reply, 6); answers > 0; --answers) {
    if (!skip_name(reply, at)) return std::nullopt;
    if (at + 10 > reply.size()) return std::nullopt;
    const uint16_t type = read16(reply, at);
    const uint16_t length = read16(reply, at + 8);
    at += 10;
    if (at + length > reply.size()) return std::nullopt;
    if (type == 1 && length == 4) {
      in_addr address{};
      std::memcpy(&address.s_addr, reply.data() + at, 4);
      return address;
    }
    at += length;
  }
  return std::nullopt;
}

std::optional<uint16_t> random_query_id() {
  // A guessable id would let an off-path sender forge the answer: without one, no question.
  const auto id = random::value<uint16_t>();
  if (!id) return std::nullopt;
  return *id;
}

std::optional<in_addr> resolve_a_at(std::string_view name, const sockaddr_storage& server,
                                    socklen_t server_length, std::chrono::milliseconds timeout) {
  const auto question = encode_question(name);
  if (!question) return std::nullopt;
  UniqueFd socket(::socket(server.ss_family, SOCK_DGRAM | SOCK_CLOEXEC, 0));
  if (!socket) return std::nullopt;
  const int fd = socket.get();
  // Connected: the kernel then delivers only datagrams from the resolver's address and port.
  if (::connect(fd, reinterpret_cast<const sockaddr*>(&server), server_length) != 0) {
    return std::nullopt;
  }
  if (!api::net::set_read_timeout(fd, timeout)) return std::nullopt;
  const auto random_id = random_query_id();
  if (!random_id) return std::nullopt;
  const uint16_t id = *random_id;
  const std::string query = encode_query(id, *question);
  if (::send(fd, query.data(), query.size(), MSG_NOSIGNAL) != static_cast<ssize_t>(query.size())) {
    return std::nullopt;
  }
  char buffer[kReplyBuffer];
  ssize_t n = -1;
  do {
    n = ::recv(fd, buffer, sizeof buffer, 0);
  } while (n < 0 && errno == EINTR);
  if (n < 0) return std::nullopt;
  return read_answer(std::string_view(buffer, static_cast<size_t>(n)), id, *question);
}

api::net::Address socket_address(const ip::Address& address, uint16_t port) {
  api::net::Address out;
  if (address.is_v4()) {
    auto* v4 = reinterpret_cast<sockaddr_in*>(&out.storage);
    v4->sin_family = AF_INET;
    v4->sin_port = htons(port);
    std::memcpy(&v4->sin_addr, address.bytes().data(), 4);
    out.length = sizeof(sockaddr_in);
  } else {
    auto* v6 = reinterpret_cast<sockaddr_in6*>(&out.storage);
    v6->sin6_family = AF_INET6;
    v6->sin6_port = htons(port);
    std::memcpy(&v6->sin6_addr, address.bytes().data(), 16);
    out.length = sizeof(sockaddr_in6);
  }
  return out;
}

std::optional<in_addr> resolve_a(std::string_view name, std::string_view server) {
  const auto address = ip::Address::parse(server);
  if (!address) return std::nullopt;
  const api::net::Address target = socket_address(*address, kDnsPort);
  return resolve_a_at(name, target.storage, target.length, kTimeout);
}

}  // namespace vexo::dns
