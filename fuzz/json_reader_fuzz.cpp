// The JSON reader over arbitrary bytes: records read directly, and the error-member lookup.
// Whatever it reads must write back into text that reads back the same.
#include <cstdint>
#include <cstdlib>
#include <string_view>

#include "app/core/ipc/ipc.h"

namespace {

template <class T>
void check_round_trip(std::string_view text) {
  auto first = vexo::json::parse<T>(text);
  if (!first) return;
  std::string written = vexo::json::to_string(*first);
  auto second = vexo::json::parse<T>(written);
  if (!second || !(*second == *first)) std::abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  std::string_view text(reinterpret_cast<const char*>(data), size);
  check_round_trip<vexo::ipc::AccountView>(text);
  check_round_trip<vexo::ipc::Status>(text);
  check_round_trip<std::vector<vexo::ipc::Country>>(text);
  check_round_trip<vexo::api::Invoice>(text);
  check_round_trip<vexo::ipc::Location>(text);
  (void)vexo::json::string_member(text, "error");
  return 0;
}
