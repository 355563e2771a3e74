/*
 * Compares keys byte by byte with only A to Z lowered, whatever the locale, and picks the field
 * that a key names.
 */
#include "base/fold.h"

namespace quorbel::base {

namespace {

char lower(char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; }

}  // namespace

bool EqualFold(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (size_t i = 0; i < a.size(); ++i) {
    if (lower(a[i]) != lower(b[i])) return false;
  }
  return true;
}

FieldMatch MatchField(std::string_view key, std::initializer_list<std::string_view> fields) {
  FieldMatch fold;
  int i = 0;
  for (std::string_view f : fields) {
    if (f == key) return {i, true};
    // The first folded match is remembered but the scan goes on, since an exact spelling may still
    // follow.
    if (fold.field < 0 && EqualFold(f, key)) fold.field = i;
    ++i;
  }
  return fold;
}

}  // namespace quorbel::base
