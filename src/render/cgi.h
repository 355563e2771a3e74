// A CGI client: runs a program once for an HTTP request that exists only in
// memory, with the CGI environment of that request, and records the
// program's answer as an HTTP response.
#pragma once

#include <chrono>
#include <string>
#include <string_view>
#include <vector>

#include "base/error.h"
#include "render/response_recorder.h"

namespace quorbel::render {

// The parts of a request that reach the program's environment, checked when
// the request is made: a method token, a path and query of visible ASCII,
// a host name.
struct cgiRequest {
  std::string Method;
  std::string Path;      // begins with "/"
  std::string RawQuery;  // the text after "?", as encoded
  std::string Host;
};

// The request for method and target ("/?a=b"); an error when one of them has
// characters that a request line or a Host field cannot carry.
base::Result<cgiRequest> newCGIRequest(std::string_view method, std::string_view target,
                                       std::string_view host = "localhost");

// The program's environment: the CGI variables of req, and from parentEnv
// only what the program needs to run and to find its configuration (PATH,
// LD_LIBRARY_PATH, TZ, TMPDIR and the variables of MapServer, PROJ and GDAL:
// MAPSERVER_*, MS_*, PROJ_*, GDAL_*, CPL_*).
std::vector<std::string> cgiEnv(const std::string& bin, const cgiRequest& req,
                                const std::vector<std::string>& parentEnv);

// Reads the header block and body of a CGI program's output into rec: the
// "Status" field sets the status (200 without one, 302 for a "Location"
// without one), other fields go to the header map under their canonical
// names. Lines end with CRLF or LF; the block ends with an empty line and
// must hold at least one field. On an error (its text names the fault,
// without a prefix) nothing is recorded.
base::Status parseCGIResponse(std::string_view output, responseRecorder& rec);

struct cgiOptions {
  std::chrono::milliseconds timeout{std::chrono::minutes(2)};  // for the whole run
  size_t maxOutput = size_t(256) << 20;                        // bytes
};

// Runs bin with no arguments for req in the working directory dir (empty:
// ours), with standard input from /dev/null and our standard error, and
// records its response into rec. A run that cannot start, outlives the
// timeout (it is killed, with its process group), writes more than
// maxOutput, ends with a signal or a non-zero exit status, or whose output
// lacks a valid header block is recorded as status 500 with the reason
// ("cgi: ...") as the body.
void runCGI(const std::string& bin, const cgiRequest& req, const std::string& dir,
            responseRecorder& rec, const cgiOptions& options = {});

}  // namespace quorbel::render
