// The DNS message pieces behind dns::resolve_a: the question encoder and the answer reader, pure
// functions over bytes, and the exchange itself with its address and time-out open for tests.
#pragma once

#include <netinet/in.h>
#include <sys/socket.h>

#include <chrono>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "app/core/api/api_net.h"
#include "app/core/base/ip.h"

namespace vexo::dns {

/// The question section for `name`, type A, class IN: each label as one length byte and its
/// bytes, a zero byte, then type and class. A trailing "." adds no label. None for an empty name,
/// an empty label other than a trailing one, a label over 63 bytes or a name over 255 bytes.
std::optional<std::string> encode_question(std::string_view name);

/// A whole query: the 12-byte header (`id`, recursion desired, one question) and `question`.
std::string encode_query(uint16_t id, std::string_view question);

/// The first A record of `reply` with 4 data bytes, provided the reply is at least 12 bytes long,
/// carries `id` and response code 0, holds exactly one question equal to `question` (ASCII letter
/// case aside) and every record walked lies inside it. Otherwise none.
std::optional<in_addr> read_answer(std::string_view reply, uint16_t id, std::string_view question);

/// A query id from the system's random source; none when it fails.
std::optional<uint16_t> random_query_id();

/// `address` and `port` as a socket address for connect and sendto.
api::net::Address socket_address(const ip::Address& address, uint16_t port);

/// One exchange with `server` (address and port), waiting at most `timeout` for the reply.
std::optional<in_addr> resolve_a_at(std::string_view name, const sockaddr_storage& server,
                                    socklen_t server_length, std::chrono::milliseconds timeout);

}  // namespace vexo::dns
