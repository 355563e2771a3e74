/*
 * Builds Error values through a factory for each kind that carries extra detail, and turns any of
 * them into text. A factory fills just the fields of its kind and leaves the others at their
 * defaults, so text() switches on kind_ to choose which fields to join. An OS failure gets its
 * reason worded when it is created, while the rest of the text is put together on demand.
 */
#include "base/error.h"

#include <cctype>
#include <cstring>

namespace quorbel::base {

namespace {

// System messages are written in lower case, like every other message here.
std::string reason(int errnum) {
  std::string s = std::strerror(errnum);
  // The cast to unsigned char is needed because tolower is undefined for negative char values.
  if (!s.empty()) s[0] = static_cast<char>(std::tolower(static_cast<unsigned char>(s[0])));
  return s;
}

}  // namespace

Error Error::OS(std::string op, std::string path, int errnum) {
  Error e;
  e.kind_ = ErrorKind::kOS;
  e.op_ = std::move(op);
  e.path_ = std::move(path);
  e.errnum_ = errnum;
  e.err_ = reason(errnum);
  return e;
}

Error Error::Parse(std::string filename, int line, int column, std::string err) {
  Error e;
  e.kind_ = ErrorKind::kParse;
  e.filename_ = std::move(filename);
  e.line_ = line;
  e.column_ = column;
  e.err_ = std::move(err);
  return e;
}

Error Error::FilesMissing(std::vector<std::string> files) {
  Error e;
  e.kind_ = ErrorKind::kFilesMissing;
  e.files_ = std::move(files);
  return e;
}

std::string Error::text() const {
  switch (kind_) {
    case ErrorKind::kText:
      return err_;
    case ErrorKind::kOS:
      return op_ + " " + path_ + ": " + err_;
    case ErrorKind::kParse:
      return err_ + " in " + (filename_.empty() ? std::string("?") : filename_) +
             " line: " + std::to_string(line_) + " col: " + std::to_string(column_);
    case ErrorKind::kFilesMissing: {
      std::string s = "missing files: [";
      for (size_t i = 0; i < files_.size(); ++i) {
        if (i) s += ' ';
        s += files_[i];
      }
      return s + "]";
    }
  }
  return err_;
}

}  // namespace quorbel::base
