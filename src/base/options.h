// Command-line options in the single-dash form of both programs:
//   -name value, -name=value, --name value; switches as -name or -name=false
//   (a switch never takes the next argument); "-h" and "-help" ask for the
//   usage text; parsing stops at the first argument that is not an option,
//   at a lone "-", or after "--".
#pragma once

#include <functional>
#include <iosfwd>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace quorbel::base {

class Options {
 public:
  enum class Outcome { kOk, kHelp, kError };

  explicit Options(std::string program) : program_(std::move(program)) {}

  // Registration; the pointers must outlive Parse. The current value of
  // each target is its default.
  void String(std::string name, std::string* target, std::string help);
  void Bool(std::string name, bool* target, std::string help);
  // A repeatable option: every occurrence appends its value. Its default
  // shows as "[a b]" (nothing for an empty list).
  void List(std::string name, std::vector<std::string>* target, std::string help);

  // Parses argv[1..]. On kError, error() holds the message; on kHelp and
  // kError the caller prints Usage() and exits with status 2.
  Outcome Parse(int argc, const char* const* argv);
  Outcome Parse(const std::vector<std::string>& args);
  const std::string& error() const { return error_; }
  // The arguments after the options.
  const std::vector<std::string>& args() const { return rest_; }

  // "Usage of PROGRAM:" and, for every option in name order,
  // "  -name type" and the help text indented on the next line, followed by
  // " (default ...)" when the default is not empty or false.
  std::string Usage() const;

 private:
  enum class Kind { kString, kBool, kList };
  struct Option {
    std::string name;
    Kind kind;
    void* target;
    std::string help;
    std::string defaultText;
  };
  Option* find(const std::string& name);
  bool set(Option& o, const std::string& value);

  std::string program_;
  std::vector<Option> options_;
  std::vector<std::string> rest_;
  std::string error_;
};

}  // namespace quorbel::base
