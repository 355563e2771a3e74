// Static files.
//
// FileServer answers a request for its path below a root directory; a
// request path that holds a ".." element, or that reaches outside the root
// through a symbolic link, gets the not-found answer and nothing outside the
// root is read. A directory path without a trailing slash is redirected to
// one; a directory is answered by its "index.html", else by a listing.
// Files carry a content type by suffix (else by a look at their first
// bytes), "Last-Modified", and honour "If-Modified-Since" (304) and a
// single "Range" of bytes (206, or 416 when it lies outside the file).
#pragma once

#include <string>
#include <string_view>

#include "http/message.h"

namespace quorbel::http {

// Serves request.path below root ("/" being root itself).
Handler FileServer(std::string root);

// Removes prefix from request.path (and passes the rest, which may be "",
// to next); a path without the prefix gets the not-found answer.
Handler StripPrefix(std::string prefix, Handler next);

// FileServer(root) for the paths below prefix: StripPrefix(prefix, ...).
Handler StaticFiles(std::string prefix, std::string root);

// Answers the file (or directory) at path, as FileServer does, without any
// root check: the caller has already decided that path may be read. A
// missing file gets the not-found answer.
void ServeFile(const Request& request, Response& response, const std::string& path);

// The content type for a file name's suffix ("text/css; charset=utf-8");
// "" when the suffix is unknown.
std::string ContentTypeBySuffix(std::string_view name);

// The content type of data by its first bytes (HTML, PNG, JPEG, GIF, PDF,
// plain text, else "application/octet-stream").
std::string DetectContentType(std::string_view data);

}  // namespace quorbel::http
