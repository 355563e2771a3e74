/*
 * Keeps a set of zoom levels as bits 0 to 30 of an integer and narrows it by comparisons.
 * newZoomRange starts from all levels and calls add, which intersects the range with a mask for
 * the comparison, so chained conditions can remove levels but not bring them back. The text form
 * relies on simplify, which finds the ends of the range by probing single bits with validFor.
 */
#include "mss/zoom.h"

#include <bit>
#include <stdexcept>

namespace quorbel::mss {

namespace {

constexpr uint32_t kAll = 0x7FFFFFFFu;

// A left shift that is defined for every count: 32 places or more, and any
// negative count, push every bit out. Levels reach add() as signed 8-bit
// numbers, so a negative level must not turn into a huge or undefined shift.
uint32_t shl(uint32_t v, int n) {
  if (n < 0 || n >= 32) return 0;
  return v << n;
}

}  // namespace

std::string String(CompOp op) {
  switch (op) {
    case GT:
      return ">";
    case LT:
      return "<";
    case GTE:
      return ">=";
    case LTE:
      return "<=";
    case EQ:
      return "=";
    case NEQ:
      return "!=";
  }
  return "?";
}

base::Result<CompOp> parseCompOp(std::string_view text) {
  if (text == ">") return GT;
  if (text == "<") return LT;
  if (text == ">=") return GTE;
  if (text == "<=") return LTE;
  if (text == "=") return EQ;
  if (text == "!=") return NEQ;
  return base::Error("unknown comparsion '" + std::string(text) + "'");
}

ZoomRange ZoomRange::add(CompOp op, int8_t v) const {
  const uint32_t z = static_cast<uint32_t>(bits);
  const int n = v;
  uint32_t r;
  switch (op) {
    case GT:
      // For "> 5" the mask is kAll shifted by 6, so bits 6 and up survive. The shift may set bit
      // 31 in the mask, but the AND with z drops it again.
      r = z & shl(kAll, n + 1);
      break;
    case LT:
      r = z & ~shl(kAll, n);
      break;
    case GTE:
      r = z & shl(kAll, n);
      break;
    case LTE:
      r = z & ~shl(kAll, n + 1);
      break;
    case EQ:
      r = z & shl(1, n);
      break;
    case NEQ:
      r = z & ~shl(1, n);
      break;
    default:
      throw std::invalid_argument("unknown CompOp");
  }
  return {static_cast<int32_t>(r)};
}

bool ZoomRange::validFor(int level) const {
  const unsigned l = static_cast<unsigned>(level) & 0xFFu;
  // The bound is tested first because shifting a 32-bit value by 32 or more is undefined.
  return l < 32 && (static_cast<uint32_t>(bits) >> l & 1u) != 0;
}

int ZoomRange::Levels() const { return std::popcount(static_cast<uint32_t>(bits)); }

int ZoomRange::First() const {
  for (int l = 0; l <= 30; ++l) {
    if (validFor(l)) return l;
  }
  return 0;
}

int ZoomRange::Last() const {
  for (int l = 30; l >= 0; --l) {
    if (validFor(l)) return l;
  }
  return 30;
}

std::pair<CompOp, int> ZoomRange::simplify() const {
  // These two go first: the empty range reports First 0 and Last 30 and would otherwise come out
  // as "<= 30". Operator 0 means no single comparison is given.
  if (*this == InvalidZoom || *this == AllZoom) return {CompOp(0), 0};
  const int f = First();
  const int l = Last();
  if (f == l) return {EQ, l};
  if (f == 0) return {LTE, l};
  if (l == 30) return {GTE, f};
  return {CompOp(0), 0};
}

std::string ZoomRange::String() const {
  if (*this == AllZoom) return "Zoom{*}";
  const auto [op, level] = simplify();
  // The qualifier is needed because the member String hides the free function of the same name.
  if (op != 0) return "Zoom{" + mss::String(op) + std::to_string(level) + "}";
  std::string out = "Zoom{";
  bool first = true;
  for (int l = 0; l <= 30; ++l) {
    if (!validFor(l)) continue;
    if (!first) out += ' ';
    out += std::to_string(l);
    first = false;
  }
  out += '}';
  return out;
}

ZoomRange newZoomRange(CompOp op, int64_t v) {
  // Checked before the narrowing to 8 bits, which would turn 263 into the valid level 7.
  if (v < 0 || v > 30) return InvalidZoom;
  return AllZoom.add(op, static_cast<int8_t>(v));
}

}  // namespace quorbel::mss
