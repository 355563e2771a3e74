// Points in time as the editor's JSON carries them.
#pragma once

#include <chrono>
#include <ctime>
#include <optional>
#include <string>

namespace quorbel::quorbeld {

using Clock = std::chrono::system_clock;

// RFC 3339 with the fraction of a second to nanoseconds (trailing zeros and
// an all-zero fraction dropped) and the zone offset of the local zone, "Z"
// when it is zero: "2015-09-01T14:03:07.25+02:00".
std::string RFC3339Nano(Clock::time_point t);

// The text of a time that was never set: the zero time, in UTC.
inline constexpr const char* kZeroTimeText = "0001-01-01T00:00:00Z";

// RFC3339Nano of the time, or the zero time's text when there is none.
std::string RFC3339Nano(const std::optional<Clock::time_point>& t);

// The same with the zone offset given (seconds east of UTC), for tests.
std::string RFC3339NanoIn(Clock::time_point t, long offsetSeconds);

}  // namespace quorbel::quorbeld
