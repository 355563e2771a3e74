#include "builder/mapserver/block.h"

#include <string>

#include "base/file.h"
#include "base/in_order.h"

namespace quorbel::builder::mapserver {
namespace {

void appendUpper(std::string& out, std::string_view s) {
  for (char c : s) out += (c >= 'a' && c <= 'z') ? static_cast<char>(c - 'a' + 'A') : c;
}

// Writes the text form of blocks and items straight into the document:
// what Indent does to an item's text at every level of nesting is done
// while writing it, with the prefixes of all levels at once, instead of
// each level copying the text of everything inside it.
class indentedWriter {
 public:
  explicit indentedWriter(std::string& out) : out_(out) {}

  // Appends text, the prefix going before every line that is not empty.
  // A line break inside a quoted string (a layer id or path from the
  // project) is part of the string, which MapServer reads as written, so no
  // prefix goes there; every text opens and closes its own quotes.
  void write(std::string_view text) {
    char quote = 0;
    const bool multiLine = text.find('\n') != std::string_view::npos;
    size_t i = 0;
    while (i < text.size()) {
      if (text[i] == '\n') {
        out_ += '\n';
        lineStart_ = true;
        ++i;
        continue;
      }
      size_t end = text.find('\n', i);
      if (end == std::string_view::npos) end = text.size();
      if (lineStart_ && quote == 0) out_ += prefix_;
      lineStart_ = false;
      out_.append(text.data() + i, end - i);
      if (multiLine) quote = quoteAfter(text.substr(i, end - i), quote);
      i = end;
    }
  }
  // The quote still open after the line, given the one open before it.
  static char quoteAfter(std::string_view line, char quote) {
    for (size_t i = 0; i < line.size(); ++i) {
      char c = line[i];
      if (quote == 0) {
        if (c == '"' || c == '\'') quote = c;
      } else if (c == '\\') {
        ++i;
      } else if (c == quote) {
        quote = 0;
      }
    }
    return quote;
  }
  void upper(std::string_view name) {
    if (name.empty()) return;
    if (lineStart_) out_ += prefix_;
    lineStart_ = false;
    appendUpper(out_, name);
  }

  void item(const Item& item) {
    if (!item.Name.empty()) {
      upper(item.Name);
      write(" ");
    }
    if (auto t = std::get_if<std::string>(&item.Value)) {
      write(*t);
    } else if (auto i = std::get_if<int64_t>(&item.Value)) {
      write(std::to_string(*i));
    } else if (auto b = std::get_if<std::shared_ptr<const Block>>(&item.Value)) {
      if (*b && b->get() == wide_ && wide_->Name.empty()) {
        inPieces(**b);
      } else if (*b) {
        block(**b);
      }
    }
  }

  // The items of an unnamed block, as block() writes them, in pieces of a
  // few hundred nested items written on several threads.
  void inPieces(const Block& b) {
    const std::vector<size_t> starts = base::RunStarts(b.items.size(), 400, [&](size_t i) {
      auto nested = std::get_if<std::shared_ptr<const Block>>(&b.items[i].Value);
      return 1 + (nested && *nested ? (*nested)->items.size() : 0);
    });
    const size_t pieces = starts.size() - 1;
    // Read by the threads while this writer takes their pieces.
    const std::string prefix = prefix_;
    const bool firstLineStart = lineStart_;
    struct piece {
      std::string text;
      bool lineStart;
    };
    base::ProduceInOrder(
        pieces, base::WorkerCount(pieces, 8), 16,
        [&](size_t p) {
          piece made;
          indentedWriter w(made.text);
          w.prefix_ = prefix;
          w.lineStart_ = firstLineStart;  // what the first item starts on
          for (size_t i = starts[p]; i < starts[p + 1]; ++i) {
            if (i > 0) w.write("\n");
            w.item(b.items[i]);
          }
          made.lineStart = w.lineStart_;
          return made;
        },
        [&](size_t, piece made) {
          out_ += made.text;
          lineStart_ = made.lineStart;
          if (drain_ && out_.size() >= base::kPartSize) (*drain_)(out_);
        });
  }

  void block(const Block& b) {
    if (b.Name.empty()) {
      for (size_t i = 0; i < b.items.size(); ++i) {
        if (i > 0) write("\n");
        item(b.items[i]);
      }
      return;
    }
    upper(b.Name);
    for (const Item& i : b.items) {
      write("\n");
      prefix_ += "  ";
      item(i);
      prefix_.resize(prefix_.size() - 2);
    }
    write("\nEND");
  }

 private:
  std::string& out_;
  std::string prefix_;
  bool lineStart_ = false;  // text appended to out_ goes on the line there is

 public:
  const Block* wide_ = nullptr;  // the block written in pieces
  const base::Drain* drain_ = nullptr;
};

}  // namespace

std::string Item::String() const {
  std::string out;
  indentedWriter(out).item(*this);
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

void Block::AppendTo(std::string& out) const { indentedWriter(out).block(*this); }

void Block::AppendTo(std::string& out, const Block* wide, const base::Drain& drain) const {
  indentedWriter w(out);
  w.wide_ = wide;
  if (drain) w.drain_ = &drain;
  w.block(*this);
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
