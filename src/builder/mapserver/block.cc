#include "builder/mapserver/block.h"

#include <string>

namespace quorbel::builder::mapserver {
namespace {

void appendUpper(std::string& out, std::string_view s) {
  for (char c : s) out += (c >= 'a' && c <= 'z') ? static_cast<char>(c - 'a' + 'A') : c;
}

void appendValue(std::string& out, const Item& item) {
  if (auto t = std::get_if<std::string>(&item.Value)) {
    out += *t;
  } else if (auto i = std::get_if<int64_t>(&item.Value)) {
    out += std::to_string(*i);
  } else if (auto b = std::get_if<std::shared_ptr<const Block>>(&item.Value)) {
    if (*b) (*b)->AppendTo(out);
  }
}

}  // namespace

std::string Item::String() const {
  std::string out;
  if (!Name.empty()) {
    appendUpper(out, Name);
    out += ' ';
  }
  appendValue(out, *this);
  return out;
}

void Block::Add(std::string name, std::string text) {
  items.push_back(Item{std::move(name), std::move(text)});
}

void Block::Add(std::string name, int64_t v) { items.push_back(Item{std::move(name), v}); }

void Block::Add(std::string name, const Block& b) {
  items.push_back(Item{std::move(name), std::make_shared<const Block>(b)});
}

void Block::Add(std::string name, std::shared_ptr<const Block> b) {
  items.push_back(Item{std::move(name), std::move(b)});
}

void Block::AddNonNil(std::string name, std::optional<std::string> text) {
  if (text) Add(std::move(name), std::move(*text));
}

void Block::AddNonNil(std::string name, std::shared_ptr<const Block> b) {
  if (b) Add(std::move(name), std::move(b));
}

void Block::AddDefault(std::string name, std::optional<std::string> text, std::string def) {
  Add(std::move(name), text ? std::move(*text) : std::move(def));
}

void Block::AppendTo(std::string& out) const {
  if (Name.empty()) {
    for (size_t i = 0; i < items.size(); ++i) {
      if (i > 0) out += '\n';
      out += items[i].String();
    }
    return;
  }
  appendUpper(out, Name);
  for (const Item& item : items) {
    out += '\n';
    IndentBytes(out, item.String(), "  ");
  }
  out += "\nEND";
}

std::string Block::String() const {
  std::string out;
  AppendTo(out);
  return out;
}

Block NewBlock(std::string name, std::vector<Item> items) {
  return Block{std::move(name), std::move(items)};
}

void IndentBytes(std::string& out, std::string_view text, std::string_view prefix) {
  bool lineStart = true;
  for (char c : text) {
    if (lineStart && c != '\n') out += prefix;
    out += c;
    lineStart = c == '\n';
  }
}

std::string Indent(std::string_view text, std::string_view prefix) {
  std::string out;
  IndentBytes(out, text, prefix);
  return out;
}

}  // namespace quorbel::builder::mapserver
