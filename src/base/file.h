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

// Writes text into a new file beside path and renames it into place, so
// readers see the old file or the new one, never part of one, and a failed
// write leaves the old file whole and no temporary file behind. A replaced
// file keeps its mode; a new one gets 0666 less the umask. When path is a
// symbolic link, the file it points at is replaced and the link kept.
// Errors name path as given.
Status WriteFileAtomically(const std::string& path, const std::string& text);

}  // namespace quorbel::base
