/*
 * Stamps a message with the local date and time and sends it to standard error, joined into one
 * string first so it goes out in one insertion.
 */
#include "builder/mapserver/log_line.h"

#include <ctime>
#include <iostream>
#include <string>

namespace quorbel::builder::mapserver {

void logLine(std::string_view message) {
  std::time_t now = std::time(nullptr);
  std::tm local{};
  localtime_r(&now, &local);
  char stamp[32];
  size_t n = std::strftime(stamp, sizeof stamp, "%Y/%m/%d %H:%M:%S ", &local);
  std::string line(stamp, n);
  line += message;
  line += '\n';
  std::cerr << line << std::flush;
}

}  // namespace quorbel::builder::mapserver
