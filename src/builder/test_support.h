// Helpers shared by the test programs of the build driver and of the
// writers built on it.
#pragma once

#include <algorithm>
#include <filesystem>
#include <vector>

namespace quorbel::builder::testing {

// The project files (.mml) anywhere below dir, sorted by path.
inline std::vector<std::filesystem::path> ProjectFiles(const std::filesystem::path& dir) {
  std::vector<std::filesystem::path> projects;
  for (const auto& e : std::filesystem::recursive_directory_iterator(dir)) {
    if (e.path().extension() == ".mml") projects.push_back(e.path());
  }
  std::sort(projects.begin(), projects.end());
  return projects;
}

}  // namespace quorbel::builder::testing
