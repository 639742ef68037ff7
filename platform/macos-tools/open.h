// The open form the UI runs, as a pure translation into an xdg-open command line.
#pragma once

#include "platform/macos-tools/ifconfig.h"

namespace vexo::macos_tools {

/// {"xdg-open", URL} for `open URL` with an https address; empty for any other form.
Argv plan_open(const Args& args);

}  // namespace vexo::macos_tools
