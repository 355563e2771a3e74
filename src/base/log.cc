#include "base/log.h"

#include <unistd.h>

#include "base/file.h"
#include "base/text.h"

namespace quorbel::base {

namespace {

void two(std::string& out, int v) {
  out += static_cast<char>('0' + v / 10 % 10);
  out += static_cast<char>('0' + v % 10);
}

}  // namespace

std::string LogLine(std::string_view message, std::time_t t) {
  std::tm tm{};
  localtime_r(&t, &tm);
  std::string line;
  line.reserve(20 + message.size() + 1);
  int year = tm.tm_year + 1900;
  // Four digits, zero-padded, as long as the year has no more.
  if (year >= 0 && year < 10000) {
    two(line, year / 100);
    two(line, year % 100);
  } else {
    line += std::to_string(year);
  }
  line += '/';
  two(line, tm.tm_mon + 1);
  line += '/';
  two(line, tm.tm_mday);
  line += ' ';
  two(line, tm.tm_hour);
  line += ':';
  two(line, tm.tm_min);
  line += ':';
  two(line, tm.tm_sec);
  line += ' ';
  // One line feed at the end is the line's own end, as a caller may write
  // it; every other one is escaped.
  if (message.ends_with('\n')) message.remove_suffix(1);
  // Control characters become escapes, so that text taken from a request
  // (a form value with a line break) can never start a line of its own.
  AppendControlsEscaped(line, message);
  line += '\n';
  return line;
}

// One write keeps the lines whole; a short write (a pipe under pressure)
// finishes the rest rather than losing it. A failure has nowhere to go.
void Log(std::string_view message) {
  (void)WriteAll(STDERR_FILENO, LogLine(message, std::time(nullptr)), "stderr");
}

void LogAll(std::span<const std::string> messages) {
  if (messages.empty()) return;
  const std::time_t now = std::time(nullptr);
  std::string lines;
  for (const std::string& m : messages) lines += LogLine(m, now);
  (void)WriteAll(STDERR_FILENO, lines, "stderr");
}

}  // namespace quorbel::base
