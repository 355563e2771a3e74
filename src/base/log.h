// Log lines on standard error: "YYYY/MM/DD HH:MM:SS " (local time) and the
// message, written with one system call so that lines of concurrent tasks
// never interleave. A line is always one line: control characters in the
// message are written as escapes (\n, \t, \x1b, ... as the quoted form
// writes them), one line feed at its end aside.
#pragma once

#include <ctime>
#include <span>
#include <string>
#include <string_view>

namespace quorbel::base {

void Log(std::string_view message);
// Each message as Log writes it, all in one system call: a run that reports
// hundreds of missing files spends one write on them, not hundreds.
void LogAll(std::span<const std::string> messages);

// The pieces joined without separators: Logs("File not found: ", name).
template <class... Parts>
void Logs(const Parts&... parts) {
  std::string line;
  (line.append(std::string_view(parts)), ...);
  Log(line);
}

// The full line for the local time t, line end included; line feeds and
// carriage returns of the message are written as \n and \r, so every
// message is one line.
std::string LogLine(std::string_view message, std::time_t t);

}  // namespace quorbel::base
