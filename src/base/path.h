// Lexical path arithmetic on Unix rules ("/" separates elements).
//
// Nothing here touches the file system except Abs, which reads the working
// directory. std::filesystem's lexically_* functions differ in details
// (trailing separators, "" for ".") and are not used for these.
#pragma once

#include <initializer_list>
#include <string>
#include <string_view>
#include <vector>

#include "base/error.h"

namespace quorbel::base {

// The shortest equivalent path: repeated separators collapse, "." elements
// go, ".." cancels the element before it (and is dropped after the root),
// no trailing separator except for "/" itself. "" gives ".", "/.." gives "/",
// "a/../.." gives "..".
std::string Clean(std::string_view path);

// The non-empty parts joined with "/" and cleaned; "" when there are none.
// An absolute part after the first is joined below the parts before it.
std::string Join(std::initializer_list<std::string_view> parts);
std::string Join(const std::vector<std::string>& parts);

// Everything before the last separator, cleaned; "." when there is none.
// "a/b/" gives "a/b", "/a" gives "/".
std::string Dir(std::string_view path);

// The last element, trailing separators removed; "" gives ".", "///" gives "/".
std::string Base(std::string_view path);

bool IsAbs(std::string_view path);

// The path made absolute against the working directory and cleaned; an error
// when the working directory cannot be read.
Result<std::string> Abs(std::string_view path);

// A path that, joined below base, reaches target lexically. An error when
// one of the two is absolute and the other not, or when base climbs out with
// ".." elements that target does not have.
Result<std::string> Rel(std::string_view base, std::string_view target);

}  // namespace quorbel::base
