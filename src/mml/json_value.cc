/*
 * Turns text from a stream into a tree of jsonValue nodes, and such a tree back into text.
 * readJSON hands a builder to the JSON library, which calls it back as it reads. The builder keeps
 * a stack of pointers to the containers still open and puts a new value into the one on top, or
 * into root when none is open. valueText walks the finished tree recursively, so the depth limit
 * applied while building also bounds that walk.
 */
#include "mml/json_value.h"

#include <map>
#include <nlohmann/json.hpp>
#include <string_view>

#include "base/text.h"

namespace quorbel::mml {

const char* jsonValue::kindName() const {
  switch (kind) {
    case Kind::kNull:
      return "null";
    case Kind::kBool:
      return "a boolean";
    case Kind::kNumber:
      return "a number";
    case Kind::kString:
      return "a string";
    case Kind::kArray:
      return "a list";
    case Kind::kObject:
      return "an object";
  }
  return "?";
}

namespace {

// Builds a jsonValue from the reader's events. The library's own document
// type keeps objects sorted and its parser rejects trailing text, neither of
// which a project file wants.
class builder {
 public:
  using json = nlohmann::json;

  bool null() { return add(jsonValue{}); }
  bool boolean(bool b) {
    jsonValue v;
    v.kind = jsonValue::Kind::kBool;
    v.boolean = b;
    return add(std::move(v));
  }
  // Numbers are held as double however they are spelled, so integers beyond 2^53 may be rounded:
  // 9007199254740993 is stored as 9007199254740992.
  bool number_integer(json::number_integer_t n) { return number(static_cast<double>(n)); }
  bool number_unsigned(json::number_unsigned_t n) { return number(static_cast<double>(n)); }
  bool number_float(json::number_float_t n, const json::string_t&) { return number(n); }
  bool string(json::string_t& s) {
    jsonValue v;
    v.kind = jsonValue::Kind::kString;
    v.string = std::move(s);
    return add(std::move(v));
  }
  bool binary(json::binary_t&) { return fail("binary values are not JSON"); }
  bool start_object(std::size_t) { return open(jsonValue::Kind::kObject); }
  bool key(json::string_t& k) {
    // The member goes in with a null placeholder, and the next value event overwrites it through
    // place(), which relies on the last member being the one just named. Appending without a
    // lookup is what keeps duplicates.
    stack_.back()->object.emplace_back(std::move(k), jsonValue{});
    return true;
  }
  bool end_object() {
    stack_.pop_back();
    return true;
  }
  bool start_array(std::size_t) { return open(jsonValue::Kind::kArray); }
  bool end_array() {
    stack_.pop_back();
    return true;
  }
  bool parse_error(std::size_t, const std::string&, const json::exception& e) {
    std::string_view what = e.what();
    // Drop the library's "[json.exception.parse_error.101] " tag.
    if (!what.empty() && what[0] == '[') {
      size_t close = what.find("] ");
      if (close != std::string_view::npos) what.remove_prefix(close + 2);
    }
    return fail(std::string(what));
  }

  jsonValue root;
  std::string error;
  bool failed = false;

 private:
  bool fail(std::string message) {
    // The first message stays. Returning false tells the library to stop reading.
    if (!failed) error = std::move(message);
    failed = true;
    return false;
  }
  bool number(double n) {
    jsonValue v;
    v.kind = jsonValue::Kind::kNumber;
    v.number = n;
    return add(std::move(v));
  }
  // Returns the address of the stored value, not of the argument, so open() can push it and have
  // it filled in later.
  jsonValue* place(jsonValue v) {
    if (stack_.empty()) {
      root = std::move(v);
      return &root;
    }
    jsonValue* top = stack_.back();
    if (top->kind == jsonValue::Kind::kArray) {
      top->array.push_back(std::move(v));
      return &top->array.back();
    }
    top->object.back().second = std::move(v);
    return &top->object.back().second;
  }
  bool add(jsonValue v) {
    place(std::move(v));
    return true;
  }
  bool open(jsonValue::Kind kind) {
    // The check runs before the push, so 512 open containers are accepted and the 513th is
    // refused.
    if (stack_.size() >= kMaxJSONDepth) return fail("JSON nesting deeper than 512 levels");
    jsonValue v;
    v.kind = kind;
    // Children are added only while this container is on top, so the
    // pointer stays valid until it is popped.
    stack_.push_back(place(std::move(v)));
    return true;
  }

  std::vector<jsonValue*> stack_;
};

void appendText(std::string& out, const jsonValue& v, bool mask) {
  switch (v.kind) {
    case jsonValue::Kind::kNull:
      out += "<nil>";
      return;
    case jsonValue::Kind::kBool:
      out += v.boolean ? "true" : "false";
      return;
    case jsonValue::Kind::kNumber:
      base::AppendNumber(out, v.number);
      return;
    case jsonValue::Kind::kString:
      out += v.string;
      return;
    case jsonValue::Kind::kArray:
      out += '[';
      for (size_t i = 0; i < v.array.size(); ++i) {
        if (i) out += ' ';
        appendText(out, v.array[i], mask);
      }
      out += ']';
      return;
    case jsonValue::Kind::kObject: {
      std::map<std::string_view, const jsonValue*> sorted;
      // A later duplicate overwrites the earlier pointer, so {"a":1,"a":2} prints as map[a:2]. The
      // views and pointers refer into v, which outlives this map.
      for (const auto& [k, e] : v.object) sorted[k] = &e;
      out += "map[";
      bool first = true;
      for (const auto& [k, e] : sorted) {
        if (!first) out += ' ';
        first = false;
        out += k;
        out += ':';
        // The whole value is replaced, even a list or an object, and mask is handed down so that
        // nested objects are covered too.
        if (mask && isSecretKey(k)) {
          out += "***";
        } else {
          appendText(out, *e, mask);
        }
      }
      out += ']';
      return;
    }
  }
}

}  // namespace

bool isSecretKey(std::string_view key) {
  static constexpr std::string_view kPassword = "password";
  if (key.size() != kPassword.size()) return false;
  for (size_t i = 0; i < key.size(); ++i) {
    char c = key[i];
    // Folds ASCII letters by hand, so the locale has no say: "PassWord" matches, while a longer
    // key is already out by its length.
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    if (c != kPassword[i]) return false;
  }
  return true;
}

base::Result<jsonValue> readJSON(std::istream& in) {
  builder b;
  bool ok = false;
  try {
    ok = nlohmann::json::sax_parse(in, &b, nlohmann::json::input_format_t::json,
                                   /*strict=*/false);
  } catch (const nlohmann::json::exception& e) {
    // The reader reports through parse_error; anything thrown is a failure all the same.
    return base::Error(e.what());
  }
  if (!ok || b.failed) return base::Error(b.error.empty() ? "invalid JSON" : b.error);
  return std::move(b.root);
}

std::string valueText(const jsonValue& v, bool maskSecrets) {
  std::string out;
  appendText(out, v, maskSecrets);
  return out;
}

}  // namespace quorbel::mml
