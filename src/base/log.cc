#include "base/log.h"

#include <unistd.h>

#include <cerrno>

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
  // Messages carry input text (layer ids, paths); a line break in it must
  // not split the line, so it is written as a backslash escape.
  for (char c : message) {
    if (c == '\n') {
      line += "\\n";
    } else if (c == '\r') {
      line += "\\r";
    } else {
      line += c;
    }
  }
  line += '\n';
  return line;
}

void Log(std::string_view message) {
  std::string line = LogLine(message, std::time(nullptr));
  // One write keeps the line whole; a short write (a pipe under pressure)
  // finishes the rest rather than losing it.
  const char* p = line.data();
  size_t n = line.size();
  while (n > 0) {
    ssize_t w = ::write(STDERR_FILENO, p, n);
    if (w < 0) {
      if (errno == EINTR) continue;
      return;
    }
    p += w;
    n -= static_cast<size_t>(w);
  }
}

}  // namespace quorbel::base
