// Where a declaration, a value or a token stands in the style sheets.
#pragma once

#include <memory>
#include <string>

namespace quorbel::mss {

struct position {
  int line = 0;    // 1-based
  int column = 0;  // 1-based
  // The style sheet's path ("" for text parsed from a string); shared
  // because every declaration of a file carries it.
  std::shared_ptr<const std::string> filename;
  int filenum = 0;  // style sheets parsed so far by the decoder, this one included
  int index = 0;    // declaration number across all style sheets of one decoder

  const std::string& file() const {
    static const std::string empty;
    return filename ? *filename : empty;
  }
  // Orders by filenum, then by line.
  bool before(const position& o) const {
    return filenum != o.filenum ? filenum < o.filenum : line < o.line;
  }
};

}  // namespace quorbel::mss
