/*
 * Formats clock readings as RFC 3339 text. The local form finds the zone offset in force at that
 * instant and hands it to the offset form, which shifts the seconds and derives date and time by
 * integer arithmetic. An absent time gives a fixed text.
 */
#include "cmd/quorbeld/time_text.h"

#include <cstdint>
#include <cstdio>

namespace quorbel::quorbeld {

namespace {

// Days since 1970-01-01 to a civil date (proleptic Gregorian).
void civilFromDays(int64_t z, int64_t& y, unsigned& m, unsigned& d) {
  // Counting from 0000-03-01 puts a leap day last in its year. Day 0 becomes 719468: era 4, year
  // of era 369, day of year 306, so 1 January, and the final step turns 1969 into 1970.
  z += 719468;
  const int64_t era = (z >= 0 ? z : z - 146096) / 146097;
  const unsigned doe = static_cast<unsigned>(z - era * 146097);
  const unsigned yoe = (doe - doe / 1460 + doe / 36524 - doe / 146096) / 365;
  y = static_cast<int64_t>(yoe) + era * 400;
  const unsigned doy = doe - (365 * yoe + yoe / 4 - yoe / 100);
  const unsigned mp = (5 * doy + 2) / 153;
  d = doy - (153 * mp + 2) / 5 + 1;
  m = mp < 10 ? mp + 3 : mp - 9;
  if (m <= 2) ++y;
}

// Rounds down where plain division rounds toward zero: -1 by 86400 gives -1, so the remainder
// taken from it stays non-negative.
int64_t floorDiv(int64_t a, int64_t b) { return a / b - ((a % b != 0) && ((a < 0) != (b < 0))); }

}  // namespace

std::string RFC3339NanoIn(Clock::time_point t, long offset) {
  const int64_t ns =
      std::chrono::duration_cast<std::chrono::nanoseconds>(t.time_since_epoch()).count();
  // One nanosecond before the epoch gives second -1 and fraction 999999999.
  const int64_t secs = floorDiv(ns, 1000000000) + offset;
  const int64_t frac = ns - floorDiv(ns, 1000000000) * 1000000000;
  const int64_t days = floorDiv(secs, 86400);
  const int64_t rem = secs - days * 86400;
  int64_t year;
  unsigned month, day;
  civilFromDays(days, year, month, day);
  char buf[64];
  std::snprintf(buf, sizeof buf, "%04lld-%02u-%02uT%02d:%02d:%02d", static_cast<long long>(year),
                month, day, static_cast<int>(rem / 3600), static_cast<int>(rem / 60 % 60),
                static_cast<int>(rem % 60));
  std::string out = buf;
  if (frac != 0) {
    std::snprintf(buf, sizeof buf, ".%09lld", static_cast<long long>(frac));
    // A nonzero fraction has a nonzero digit, which ends the trimming: ".250000000" becomes ".25".
    std::string f = buf;
    while (f.back() == '0') f.pop_back();
    out += f;
  }
  if (offset == 0) {
    out += 'Z';
  } else {
    const long a = offset < 0 ? -offset : offset;
    std::snprintf(buf, sizeof buf, "%c%02ld:%02ld", offset < 0 ? '-' : '+', a / 3600, a / 60 % 60);
    out += buf;
  }
  return out;
}

std::string RFC3339Nano(Clock::time_point t) {
  const std::time_t s = std::chrono::floor<std::chrono::seconds>(t).time_since_epoch().count();
  std::tm tm{};
  localtime_r(&s, &tm);
  return RFC3339NanoIn(t, tm.tm_gmtoff);
}

std::string RFC3339Nano(const std::optional<Clock::time_point>& t) {
  return t ? RFC3339Nano(*t) : std::string(kZeroTimeText);
}

}  // namespace quorbel::quorbeld
