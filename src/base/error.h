// Error values handed up unchanged from the operation that failed.
//
// An operation that can fail returns Result<T> (a value or one Error) or
// Status (no error, or one Error). Callers tell the kinds apart by kind(),
// never by parsing the text.
#pragma once

#include <optional>
#include <string>
#include <utility>
#include <variant>
#include <vector>

namespace quorbel::base {

enum class ErrorKind {
  kText,          // a plain message
  kOS,            // an operating-system failure on a path: "open a.mss: no such file or directory"
  kParse,         // a style-sheet syntax error with its position
  kFilesMissing,  // files a build needs were not found
};

class Error {
 public:
  // A plain message.
  explicit Error(std::string message) : kind_(ErrorKind::kText), err_(std::move(message)) {}

  // op and path of a failed system call, and its errno.
  static Error OS(std::string op, std::string path, int errnum);
  // A syntax error: filename ("" for text parsed from a string), 1-based line and column.
  static Error Parse(std::string filename, int line, int column, std::string err);
  // Files that were not found, in the order given.
  static Error FilesMissing(std::vector<std::string> files);

  ErrorKind kind() const { return kind_; }
  // The full text: "%s in %s line: %d col: %d" for a parse error (an empty
  // file name prints "?"), "missing files: [a b]" for missing files,
  // "op path: reason" for an OS error, the message otherwise.
  std::string text() const;

  // Parse errors: the parts of the position and the bare message.
  const std::string& filename() const { return filename_; }
  int line() const { return line_; }
  int column() const { return column_; }
  // The bare message (Err of a parse error, the reason of an OS error, the text otherwise).
  const std::string& err() const { return err_; }
  // OS errors.
  const std::string& op() const { return op_; }
  const std::string& path() const { return path_; }
  int errnum() const { return errnum_; }
  // Missing-files errors.
  const std::vector<std::string>& files() const { return files_; }

  bool operator==(const Error&) const = default;

 private:
  Error() = default;
  ErrorKind kind_ = ErrorKind::kText;
  std::string err_;
  std::string filename_;
  int line_ = 0;
  int column_ = 0;
  std::string op_;
  std::string path_;
  int errnum_ = 0;
  std::vector<std::string> files_;
};

// No error, or the first error of an operation.
using Status = std::optional<Error>;

// A value or the error that prevented it.
template <class T>
class Result {
 public:
  Result(T value) : v_(std::move(value)) {}  // NOLINT: implicit by design
  Result(Error error) : v_(std::move(error)) {}  // NOLINT

  bool ok() const { return v_.index() == 0; }
  explicit operator bool() const { return ok(); }
  T& value() & { return std::get<0>(v_); }
  const T& value() const& { return std::get<0>(v_); }
  T&& value() && { return std::get<0>(std::move(v_)); }
  T* operator->() { return &value(); }
  const T* operator->() const { return &value(); }
  T& operator*() & { return value(); }
  const T& operator*() const& { return value(); }
  const Error& error() const { return std::get<1>(v_); }

 private:
  std::variant<T, Error> v_;
};

}  // namespace quorbel::base
