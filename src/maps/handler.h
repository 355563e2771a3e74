// The preview image route and what the web server's handlers share: the
// style paths named by a request's form values, and the answer to a
// failure inside a handler.
#pragma once

#include <optional>
#include <string>
#include <vector>

#include "base/error.h"
#include "http/message.h"

namespace quorbel::maps {

// The project file and style sheets a request names.
struct StylePaths {
  std::string MML;                              // "" when none was given
  std::optional<std::vector<std::string>> MSS;  // none when none was given
};

// The form values "base", "mml" and "mss" (exact names; a form body's
// values come before the query's) joined below stylesDir: mml below the
// base directory, mss split at "," with each part below it (an empty part
// naming the base directory itself). A value that is absolute, or that
// leads outside stylesDir through ".." or a symbolic link, fails.
base::Result<StylePaths> styleParams(const std::string& stylesDir, const http::Request& request);

// Logs text as one line and answers status 500 with the body
// "internal error" and no header of its own.
void internalError(http::Response& response, const http::Request& request, const std::string& text);

}  // namespace quorbel::maps
