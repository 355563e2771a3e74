// Whole files in and out.
//
// Failures are OS errors that name the operation ("open", "read", ...) and
// the path the caller gave.
#pragma once

#include <cstddef>
#include <functional>
#include <memory>
#include <ostream>
#include <string>
#include <string_view>

#include "base/error.h"

namespace quorbel::base {

// The whole content of the file at path.
Result<std::string> ReadFile(const std::string& path);

// Writes text into a new file beside path and renames it into place, so
// readers see the old file or the new one, never part of one, and a failed
// write leaves the old file whole and no temporary file behind. A replaced
// file keeps its mode; a new one gets 0666 less the umask. When path is a
// symbolic link, the file it points at is replaced and the link kept.
// Errors name path as given.
Status WriteFileAtomically(const std::string& path, const std::string& text);

// Text made in parts: a Drain takes the text made so far and clears it; a
// TextMaker appends its text to out and hands out to drain whenever about
// kPartSize of text is in it. What is left in out at the end is the last part.
using Drain = std::function<void(std::string&)>;
using TextMaker = std::function<void(std::string& out, const Drain& drain)>;
constexpr size_t kPartSize = 256 << 10;

// WriteFileAtomically for text made in parts, so that the whole text is
// never held at once.
Status WriteFileInParts(const std::string& path, const TextMaker& make);
// The text made in parts to a stream; false when the stream failed.
bool WriteInParts(std::ostream& out, const TextMaker& make);

// The same, with the text written in parts as it is made: Create makes the
// temporary file, Write adds to it, Commit puts it in place. Destroyed
// before a successful Commit, it removes the temporary file and leaves the
// old file whole. Errors name the path given to Create.
class AtomicFile {
 public:
  static Result<std::unique_ptr<AtomicFile>> Create(const std::string& path);
  ~AtomicFile();
  AtomicFile(const AtomicFile&) = delete;
  AtomicFile& operator=(const AtomicFile&) = delete;

  // After a failure every later call answers the same error.
  Status Write(std::string_view text);
  Status Commit();

 private:
  AtomicFile(std::string path, std::string target, std::string tmp, int fd)
      : path_(std::move(path)), target_(std::move(target)), tmp_(std::move(tmp)), fd_(fd) {}

  std::string path_;
  std::string target_;
  std::string tmp_;
  int fd_;
  Status err_;
  bool done_ = false;
};

}  // namespace quorbel::base
