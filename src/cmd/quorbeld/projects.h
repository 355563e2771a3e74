// The project listing of the editor: the project files at the top of the
// styles directory and one directory level down, with their style sheets
// and the time of their newest change, as JSON.
#pragma once

#include <optional>
#include <string>
#include <vector>

#include "base/error.h"
#include "cmd/quorbeld/time_text.h"

namespace quorbel::quorbeld {

struct project {
  std::string Name;  // the project file's Name
  std::string Base;  // its directory relative to the styles directory; "." at the top
  std::string MML;   // "p.mml"
  std::string QBP;   // "p.qbp"
  // The newest modification time of the project file and the listed style
  // sheets; none (the zero time) when no status could be read.
  std::optional<Clock::time_point> LastChange;
  // Every ".mss" file below the project's directory, relative to it; none
  // (null) when there is none.
  std::optional<std::vector<std::string>> AvailableMSS;
  // The project's style-sheet list as written; none (null) when empty.
  std::optional<std::vector<std::string>> SelectedMSS;
};

// Entry i changed strictly before entry j.
struct byLastChange {
  bool operator()(const project& i, const project& j) const;
};

// The projects below dir in listing order (the top level first, each level
// by name); empty, never an error, when there are none. A project file
// that is unreadable or unparsable, or whose directory cannot be walked, is
// left out with one log line; one that a symbolic link leads out of dir to
// is left out, as are such style sheets.
base::Result<std::vector<project>> findProjects(const std::string& dir);

// Every file (not directory) below dir whose name ends in ".mss", as dir
// joined with its path below dir; the root first, then each directory's
// entries by name. Symbolic links below the root are not followed.
base::Result<std::vector<std::string>> findMSS(const std::string& dir);

// The newest modification time among the paths whose status can be read.
std::optional<Clock::time_point> lastModTime(const std::vector<std::string>& paths);

// Newest change first.
void sortNewestFirst(std::vector<project>& projects);

// {"projects":[...]} followed by a line feed.
std::string projectsJSON(const std::vector<project>& projects);

}  // namespace quorbel::quorbeld
