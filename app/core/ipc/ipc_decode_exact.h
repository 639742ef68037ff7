// The exact two-step reader of tagged messages on its own, without the single-pass read that
// decode() tries first when the tag leads the object. For tests that check the two agree.
#pragma once

#include <string>
#include <string_view>

#include "app/core/ipc/ipc.h"

namespace vexo::ipc::internal {

/// As decode<Request> and decode<Response>, always by the reader that fixes the messages.
Result<Request, std::string> decode_request_exact(std::string_view line);
Result<Response, std::string> decode_response_exact(std::string_view line);

}  // namespace vexo::ipc::internal
