// The writer's log lines: standard error, each line prefixed with the local
// date and time.
#pragma once

#include <string_view>

namespace quorbel::builder::mapserver {

void logLine(std::string_view message);

}  // namespace quorbel::builder::mapserver
