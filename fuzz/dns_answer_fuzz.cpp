// The DNS answer reader over any reply, whose address becomes a relay target: it must never read
// outside the reply, and an address it gives must come from an A record of 4 data bytes inside a
// reply that carries the query's id and repeats its question. The first input byte chooses the
// asked name's length, the name follows, the rest is the reply.
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>
#include <string_view>

#include "daemon/dns/query.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  using namespace vexo;
  std::string_view input(reinterpret_cast<const char*>(data), size);
  if (input.empty()) return 0;
  const size_t name_size = std::min<size_t>(static_cast<unsigned char>(input[0]), size - 1);
  const std::string_view name = input.substr(1, name_size);
  const std::string_view reply = input.substr(1 + name_size);
  const auto question = dns::encode_question(name);
  if (question && (question->size() > 259 || question->size() < 6)) std::abort();
  const std::string asked = question ? *question : *dns::encode_question("bad.example");
  const uint16_t id = reply.size() >= 2
                          ? static_cast<uint16_t>((static_cast<unsigned char>(reply[0]) << 8) |
                                                  static_cast<unsigned char>(reply[1]))
                          : 0;
  const auto address = dns::read_answer(reply, id, asked);
  if (address) {
    // The header, the question and at least one record's fixed part and data lie inside.
    if (reply.size() < 12 + asked.size() + 1 + 10 + 4) std::abort();
    const std::string_view bytes(reinterpret_cast<const char*>(&address->s_addr), 4);
    if (reply.find(bytes, 12 + asked.size()) == std::string_view::npos) std::abort();
  }
  // Another id is never answered.
  if (dns::read_answer(reply, static_cast<uint16_t>(id + 1), asked)) std::abort();
  return 0;
}
