// The one search path for the system tools that the daemon and the UI run.
#pragma once

#include <string>

namespace vexo {

/// The fixed tool path (a build setting: root-owned folders, the installed stand-ins first). A
/// program running from the build tree it was built in puts the tree's stand-ins before them; an
/// installed or packaged copy never looks into a build tree.
const std::string& tool_path();

/// True when the running program lies inside the build tree it was built in.
bool runs_from_build_tree();

}  // namespace vexo
