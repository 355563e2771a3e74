// The version text both programs print for their version option.
#pragma once

#include <string>

namespace quorbel {

// "0.1" followed directly by the build label chosen when the programs are
// built (the CMake cache variable QUORBEL_BUILD_LABEL).
extern const std::string Version;

}  // namespace quorbel
