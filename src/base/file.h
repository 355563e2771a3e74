// Whole files in and out.
//
// Failures are OS errors that name the operation ("open", "read", ...) and
// the path the caller gave.
#pragma once

#include <cstddef>
#include <functional>
#include <initializer_list>
#include <memory>
#include <ostream>
#include <string>
#include <string_view>

#include "base/error.h"

namespace quorbel::base {

// Input files (projects, style sheets, configuration) are read whole, so
// anything larger is refused rather than filling the memory.
constexpr size_t kMaxInputSize = size_t{64} << 20;

// The whole content of the regular file at path. Anything else (a device, a
// FIFO, a directory) and a file of more than kMaxInputSize bytes are refused:
// "read PATH: not a regular file", "read PATH: larger than 64 MiB".
Result<std::string> ReadFile(const std::string& path);

// All of text written to the open file, a write cut short or interrupted
// going on where it stopped; an error names the path.
Status WriteAll(int fd, std::string_view text, const std::string& path);

// Output files. A regular file, or a path where nothing exists yet, gets a
// new file beside it that is renamed into place, so readers see the old
// file or the new one, never part of one, and a failed write leaves the old
// file whole and no temporary file behind. A replaced file keeps its mode; a
// new one gets 0666 less the umask. A symbolic link is followed: the file it
// points at is replaced or, when it dangles, created, and the link kept.
// Anything else at the path (a device, a FIFO, a socket, a link into /proc
// such as /dev/stdout) is opened and written in place, never replaced.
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
// temporary file (or opens the path in place), Write adds to it, Commit puts
// it in place. Destroyed before a successful Commit, it removes the
// temporary file and leaves the old file whole. Errors name the path given
// to Create.
class AtomicFile {
 public:
  static Result<std::unique_ptr<AtomicFile>> Create(const std::string& path);
  ~AtomicFile();
  AtomicFile(const AtomicFile&) = delete;
  AtomicFile& operator=(const AtomicFile&) = delete;

  // After a failure every later call answers the same error.
  Status Write(std::string_view text);
  // Everything but the rename: the data reaches the disk and the file is
  // closed, so that afterwards only Commit's rename can fail.
  Status Sync();
  Status Commit();
  // The path is written in place rather than replaced.
  bool InPlace() const { return tmp_.empty(); }

 private:
  AtomicFile(std::string path, std::string target, std::string tmp, int fd);

  std::string path_;
  std::string target_;
  std::string tmp_;  // empty when written in place
  int fd_;
  int slot_;  // in the list of temporary files removed on a signal; -1 for none
  Status err_;
  bool synced_ = false;
  bool done_ = false;
};

// The files put in place together, in the order given: every write is
// finished and synced before the first rename, so that a failure before
// that point leaves every old file as it was.
Status CommitTogether(std::initializer_list<AtomicFile*> files);

// The parts of make written into file as they come; the first failure is
// the answer (the rest is made and dropped).
Status WriteParts(AtomicFile& file, const TextMaker& make);

// For a program that writes output files: SIGINT and SIGTERM remove the
// temporary files of uncommitted AtomicFiles and then end the process as the
// signal would; SIGPIPE and SIGXFSZ are ignored, so that a closed pipe or
// the file size limit reach the writer as write errors.
void HandleOutputSignals();

}  // namespace quorbel::base
