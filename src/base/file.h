// Whole files in and out.
//
// Failures are OS errors that name the operation ("open", "read", ...) and
// the path the caller gave.
#pragma once

#include <string>

#include "base/error.h"

namespace quorbel::base {

// The whole content of the file at path.
Result<std::string> ReadFile(const std::string& path);

}  // namespace quorbel::base
