// Finding programs on the executable search path.
#pragma once

#include <string>
#include <string_view>

#include "base/error.h"

namespace quorbel::render {

// The path of the executable file named file, looked up in the directories
// of the PATH environment variable; a name with a "/" is checked as given.
// Fails with `exec: "NAME": executable file not found in $PATH`.
base::Result<std::string> LookPath(std::string_view file);

// LookPath over the given colon-separated directory list. Relative entries
// (an empty one means ".") are skipped: what they find depends on the working
// directory, and a server must not run a program planted there.
base::Result<std::string> lookPathIn(std::string_view file, std::string_view dirs);

// True when path names a regular file with an execute permission bit.
bool isExecutableFile(const std::string& path);

}  // namespace quorbel::render
