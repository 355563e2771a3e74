/*
 * Parses command-line options into variables the caller owns, and prints their usage text. String,
 * Bool and List register a name with a pointer to its target; Parse then looks up each name and
 * has set() convert the value and store it through that pointer. Options must be registered before
 * parsing, and their targets must still exist then. Parsing stops at the first argument that is
 * not an option, and the remainder goes to rest_, while a failure leaves its message in error_.
 */
#include "base/options.h"

#include <algorithm>

#include "base/text.h"

namespace quorbel::base {

namespace {

std::optional<bool> parseBool(const std::string& s) {
  if (s == "1" || s == "t" || s == "T" || s == "true" || s == "TRUE" || s == "True") return true;
  if (s == "0" || s == "f" || s == "F" || s == "false" || s == "FALSE" || s == "False") {
    return false;
  }
  return std::nullopt;
}

std::string listText(const std::vector<std::string>& v) {
  std::string s = "[";
  for (size_t i = 0; i < v.size(); ++i) {
    if (i) s += ' ';
    s += v[i];
  }
  return s + "]";
}

}  // namespace

// The default shown by Usage is the target's content at this moment, so the target must be given
// its default before it is registered.
void Options::String(std::string name, std::string* target, std::string help) {
  options_.push_back({std::move(name), Kind::kString, target, std::move(help),
                      target->empty() ? "" : Quote(*target)});
}

void Options::Bool(std::string name, bool* target, std::string help) {
  options_.push_back(
      {std::move(name), Kind::kBool, target, std::move(help), *target ? "true" : ""});
}

void Options::List(std::string name, std::vector<std::string>* target, std::string help) {
  options_.push_back({std::move(name), Kind::kList, target, std::move(help),
                      target->empty() ? "" : listText(*target)});
}

Options::Option* Options::find(const std::string& name) {
  for (auto& o : options_) {
    if (o.name == name) return &o;
  }
  return nullptr;
}

// The casts rely on o.kind matching the type the target was registered with. A repeated list
// option appends, after any initial content, while a repeated string or boolean keeps the last
// value.
bool Options::set(Option& o, const std::string& value) {
  switch (o.kind) {
    case Kind::kString:
      *static_cast<std::string*>(o.target) = value;
      return true;
    case Kind::kBool: {
      auto b = parseBool(value);
      if (!b) {
        error_ = "invalid boolean value " + Quote(value) + " for -" + o.name + ": parse error";
        return false;
      }
      *static_cast<bool*>(o.target) = *b;
      return true;
    }
    case Kind::kList:
      static_cast<std::vector<std::string>*>(o.target)->push_back(value);
      return true;
  }
  return false;
}

Options::Outcome Options::Parse(int argc, const char* const* argv) {
  std::vector<std::string> args;
  for (int i = 1; i < argc; ++i) args.emplace_back(argv[i]);
  return Parse(args);
}

Options::Outcome Options::Parse(const std::vector<std::string>& args) {
  // Clearing lets the object parse again, and leaves rest_ empty on help or an error. Targets set
  // before an error keep their new values.
  rest_.clear();
  error_.clear();
  size_t i = 0;
  for (; i < args.size(); ++i) {
    const std::string& arg = args[i];
    // A lone "-" counts as an ordinary argument and ends the options.
    if (arg.size() < 2 || arg[0] != '-') break;
    size_t dashes = arg[1] == '-' ? 2 : 1;
    if (dashes == 2 && arg.size() == 2) {  // "--" ends the options
      ++i;
      break;
    }
    std::string name = arg.substr(dashes);
    if (name.empty() || name[0] == '-' || name[0] == '=') {
      error_ = "bad flag syntax: " + arg;
      return Outcome::kError;
    }
    std::optional<std::string> value;
    // Only the first '=' splits: -a=b=c gives a the value "b=c", and -a= gives an empty value,
    // which is not the same as none.
    if (auto eq = name.find('='); eq != std::string::npos) {
      value = name.substr(eq + 1);
      name.resize(eq);
    }
    Option* o = find(name);
    if (!o) {
      // Tested after the lookup, so a registered option named help or h takes precedence.
      if (name == "help" || name == "h") return Outcome::kHelp;
      error_ = "flag provided but not defined: -" + name;
      return Outcome::kError;
    }
    // A boolean never takes the next argument: in "-v false", v becomes true and "false" ends the
    // options. Turning it off needs -v=false.
    if (o->kind == Kind::kBool) {
      if (!set(*o, value.value_or("true"))) return Outcome::kError;
      continue;
    }
    if (!value) {
      if (i + 1 >= args.size()) {
        error_ = "flag needs an argument: -" + name;
        return Outcome::kError;
      }
      // The next argument is taken as it stands, even when it begins with a dash.
      value = args[++i];
    }
    if (!set(*o, *value)) return Outcome::kError;
  }
  rest_.assign(args.begin() + static_cast<std::ptrdiff_t>(i), args.end());
  return Outcome::kOk;
}

std::string Options::Usage() const {
  std::vector<const Option*> sorted;
  for (const auto& o : options_) sorted.push_back(&o);
  std::sort(sorted.begin(), sorted.end(),
            [](const Option* a, const Option* b) { return a->name < b->name; });
  std::string s = "Usage of " + program_ + ":\n";
  for (const Option* o : sorted) {
    s += "  -" + o->name;
    if (o->kind == Kind::kString) s += " string";
    if (o->kind == Kind::kList) s += " value";
    s += "\n    \t" + o->help;
    if (!o->defaultText.empty()) s += " (default " + o->defaultText + ")";
    s += "\n";
  }
  return s;
}

}  // namespace quorbel::base
