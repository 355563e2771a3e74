// Keeping request-named paths inside the styles directory.
#pragma once

#include <string>

namespace quorbel::maps {

// Whether path lies in root or below it, both lexically (after making them
// absolute and clean) and once the symbolic links of their existing parts
// are followed, so that neither ".." elements nor a link can lead out.
// A path holding a NUL byte never does; anything that cannot be checked
// counts as outside.
bool InsideDir(const std::string& root, const std::string& path);

}  // namespace quorbel::maps
