// Storing the editor's uploads: project files and settings files are
// written to a temporary file beside the target, checked, and renamed into
// place, so a refused or interrupted upload never damages the stored file.
#pragma once

#include <functional>
#include <istream>
#include <string>
#include <string_view>

#include "base/error.h"
#include "http/message.h"

namespace quorbel::quorbeld {

// Refuses content with an error; handed a reader at the start of the
// freshly written temporary file.
using fileChecker = std::function<base::Status(std::istream&)>;

// Writes body to target + ".tmp-" + a random hexadecimal number, runs check
// on it, and renames it to target when the check passes. The temporary file
// is gone on every way out; a refused body leaves target untouched.
base::Status writeCheckedFile(std::string_view body, const std::string& target,
                              const fileChecker& check);
// Accepts what the project file reader accepts.
base::Status writeCheckedMML(std::string_view body, const std::string& target);
// Accepts a JSON object (or null) as the first value; what follows it is
// not examined.
base::Status writeCheckedJSON(std::string_view body, const std::string& target);

// The ".mml" and ".qbp" routes: the route variable "path" names the file
// below stylesDir (suffix ".mml" or ".qbp" appended). POST stores the body,
// any other method reads. A file outside stylesDir gets the not-found
// answer and is neither read nor written.
void serveProjectFile(const std::string& stylesDir, const std::string& suffix,
                      http::Request& request, http::Response& response);

// The project listing route.
void serveProjects(const std::string& stylesDir, http::Request& request, http::Response& response);

}  // namespace quorbel::quorbeld
