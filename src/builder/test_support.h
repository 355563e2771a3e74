// Helpers shared by the test programs of the build driver and of the
// writers built on it.
#pragma once

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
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

// The whole file; "" when it cannot be read.
inline std::string ReadFile(const std::filesystem::path& p) {
  std::ifstream in(p, std::ios::binary);
  std::stringstream ss;
  ss << in.rdbuf();
  return ss.str();
}

}  // namespace quorbel::builder::testing
