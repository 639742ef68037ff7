// Whole files: reading one with a size cap, and replacing one so that a crash leaves either the
// old or the new file whole. Both refuse to follow a symbolic link in the last path component.
#pragma once

#include <sys/types.h>

#include <cstddef>
#include <filesystem>
#include <string>
#include <string_view>

#include "app/core/base/fd.h"
#include "app/core/base/result.h"

namespace vexo::files {

/// Why a file could not be read.
struct ReadError {
  enum class Kind { kSystem, kNotRegular, kTooBig };
  Kind kind = Kind::kSystem;
  int error = 0;  // the failed step's error number, for kSystem

  /// True when the file is simply not there.
  bool missing() const;
  /// The system's text, "not a regular file" or "too big".
  std::string text() const;
  friend bool operator==(const ReadError&, const ReadError&) = default;
};

/// The bytes of the regular file at `path`, at most `most` of them. Opens without following a
/// symbolic link and without blocking (a FIFO does not stall the caller); anything but a regular
/// file is refused, and so is a file longer than `most`, even one that grows while it is read.
Result<std::string, ReadError> read_file(const std::filesystem::path& path, size_t most);

/// Opens the folder `path` for the *at() calls, without following a symbolic link in its last
/// component. The error is the error number.
Result<UniqueFd, int> open_folder(const std::filesystem::path& path);

/// Replaces the file `name` (a plain name) in the open folder `folder` with `contents`: removes a
/// side file "{name}.new" left by an earlier attempt, creates it afresh (never through a link or
/// planted file) with exactly `mode`, writes and flushes it, renames it over `name` and flushes
/// the folder. On failure the side file is removed and `name` is as it was. The error is the
/// error number of the failed step.
Result<void, int> replace_file_at(int folder, std::string_view name, std::string_view contents,
                                  mode_t mode);

/// The same for the file `path`, opening its folder first. Errors: "cannot save {path}: {error}".
Result<void, std::string> replace_file(const std::filesystem::path& path, std::string_view contents,
                                       mode_t mode);

}  // namespace vexo::files
