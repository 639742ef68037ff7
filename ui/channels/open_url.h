// Opening a web page in the user's browser. The addresses come from outside the app (an invoice's
// pay page, a release's page, a stopped site's name), so only plain https pages are opened.
#pragma once

#include <optional>
#include <string>

#include "ui/channels/tool_runner.h"

namespace vexo::ui {

/// The address to hand to the browser when `url` is an absolute https address with a valid host
/// name or IP address and no white space or control characters anywhere; none otherwise.
std::optional<std::string> openableUrl(const std::string& url);

/// Opens `url` with `open URL`, detached, when openableUrl accepts it; false otherwise or when the
/// tool cannot be started.
bool openUrl(ToolRunner& runner, const std::string& url);

}  // namespace vexo::ui
