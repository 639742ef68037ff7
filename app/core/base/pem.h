// Reading the name out of a PEM certificate.
#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace vexo::pem {

/// The subject's first common name of the first certificate in the PEM text `pem`, as UTF-8;
/// none when the text holds no readable certificate or the subject has no common name.
std::optional<std::string> common_name(std::string_view pem);

}  // namespace vexo::pem
