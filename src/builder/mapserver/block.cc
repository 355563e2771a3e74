#include "builder/mapserver/block.h"

#include <algorithm>
#include <limits>
#include <string>

#include "base/file.h"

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
  // Into r, as if depth blocks were open around it.
  indentedWriter(Rendered& r, int depth, const std::vector<std::string>* slotValues)
      : out_(r.text),
        prefix_(static_cast<size_t>(2 * depth), ' '),
        quotedLines_(&r.quotedLines),
        slots_(&r.slots),
        parts_(&r.parts),
        slotValues_(slotValues) {}

  // Appends text, the prefix going before every line that is not empty.
  // A line break inside a quoted string (a layer id or path from the
  // project) is part of the string, which MapServer reads as written, so no
  // prefix goes there; every text opens and closes its own quotes.
  void write(std::string_view text) {
    char quote = 0;
    const bool multiLine = text.find('\n') != std::string_view::npos;
    lines(text, [&](size_t i, size_t end) {
      if (lineStart_) lineStartAt(quote != 0);
      lineStart_ = false;
      out_.append(text.data() + i, end - i);
      if (multiLine) quote = quoteAfter(text.substr(i, end - i), quote);
    });
  }
  // Writes the line feeds of text and calls segment with the bounds of
  // each run of text between them.
  template <class Segment>
  void lines(std::string_view text, Segment segment) {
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
      segment(i, end);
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
      if (*b) block(**b);
    } else if (auto s = std::get_if<Slot>(&item.Value)) {
      slot(s->id);
    } else if (auto r = std::get_if<std::shared_ptr<const Rendered>>(&item.Value)) {
      if (*r) rendered(**r);
    }
  }

  // The text as write() would have put it here when it was rendered, the
  // prefix going where the text's own indent starts.
  void rendered(const Rendered& r) {
    const std::string& t = r.text;
    auto quoted = r.quotedLines.begin();
    auto s = r.slots.begin();
    lines(t, [&](size_t i, size_t end) {
      const bool inQuotes = quoted != r.quotedLines.end() && *quoted == i;
      if (inQuotes) ++quoted;
      if (lineStart_) lineStartAt(inQuotes);
      lineStart_ = false;
      for (; s != r.slots.end() && s->first <= end; ++s) {
        out_.append(t, i, s->first - i);
        i = s->first;
        slot(s->second);
      }
      out_.append(t, i, end - i);
      // A large layer's text leaves in parts as any other.
      drained();
    });
    for (; s != r.slots.end(); ++s) slot(s->second);  // at the very end
  }

  void block(const Block& b) {
    if (b.Name.empty()) {
      for (size_t i = 0; i < b.items.size(); ++i) {
        itemLine(b.items[i], i > 0);
        drained();
      }
      return;
    }
    upper(b.Name);
    prefix_ += "  ";
    for (const Item& i : b.items) {
      itemLine(i, true);
      drained();
    }
    prefix_.resize(prefix_.size() - 2);
    write("\nEND");
  }

  // The item, after a line feed when it is not the first; what a variant
  // does not have is noted as a part.
  void itemLine(const Item& i, bool lineFeed) {
    size_t part = 0;
    const bool some = i.Variants != kEveryVariant && parts_;
    if (some) {
      part = parts_->size();
      parts_->push_back({out_.size(), 0, i.Variants});
    }
    if (lineFeed) write("\n");
    item(i);
    if (some) (*parts_)[part].end = out_.size();
  }

 private:
  // At the start of a line that is not empty: its indent, unless it begins
  // inside a quoted string.
  void lineStartAt(bool inQuotes) {
    if (!inQuotes) {
      out_ += prefix_;
    } else if (quotedLines_) {
      quotedLines_->push_back(out_.size());
    }
  }
  void slot(uint32_t id) {
    if (slotValues_) {
      out_ += (*slotValues_)[id];
    } else if (slots_) {
      slots_->emplace_back(out_.size(), id);
    }
  }
  void drained() {
    if (drain_ && out_.size() >= base::kPartSize) (*drain_)(out_);
  }

  std::string& out_;
  std::string prefix_;
  bool lineStart_ = false;  // text appended to out_ goes on the line there is
  // Where a rendering notes what Rendered keeps, and the slots' values.
  std::vector<size_t>* quotedLines_ = nullptr;
  std::vector<std::pair<size_t, uint32_t>>* slots_ = nullptr;
  std::vector<Rendered::part>* parts_ = nullptr;
  const std::vector<std::string>* slotValues_ = nullptr;

 public:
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

void Block::Add(std::string name, Slot s) { items.push_back(Item{std::move(name), s}); }

void Block::Add(std::string name, std::shared_ptr<const Rendered> r) {
  items.push_back(Item{std::move(name), std::move(r)});
}

void Block::AddNonNil(std::string name, std::optional<std::string> text) {
  if (text) Add(std::move(name), std::move(*text));
}

void Block::AddNonNil(std::string name, std::shared_ptr<const Block> b) {
  if (b) Add(std::move(name), std::move(b));
}

void Block::AddIn(uint8_t variants, std::string name, std::optional<std::string> text) {
  if (!text) return;
  Add(std::move(name), std::move(*text));
  items.back().Variants = variants;
}

void Block::AddDefault(std::string name, std::optional<std::string> text, std::string def) {
  Add(std::move(name), text ? std::move(*text) : std::move(def));
}

void Block::AppendTo(std::string& out) const { indentedWriter(out).block(*this); }

void Block::AppendTo(std::string& out, const base::Drain& drain) const {
  indentedWriter w(out);
  if (drain) w.drain_ = &drain;
  w.block(*this);
}

Rendered Block::Render(const std::vector<std::string>* slotValues) const {
  Rendered r;
  indentedWriter(r, 0, slotValues).block(*this);
  return r;
}

void BlockWriter::Open(std::string_view name) {
  indentedWriter w(out_, depth_, slotValues_);
  if (depth_++ > 0) w.write("\n");
  w.upper(name);
}

void BlockWriter::Add(const Item& item) {
  indentedWriter(out_, depth_, slotValues_).itemLine(item, true);
}

void BlockWriter::Close() { indentedWriter(out_, --depth_, slotValues_).write("\nEND"); }

namespace {
// Calls kept(begin, end) for the runs of [begin, end) that the variant has.
template <class Kept>
void keptRuns(const Rendered& from, size_t begin, size_t end, uint8_t variant, Kept kept) {
  auto part = std::lower_bound(from.parts.begin(), from.parts.end(), begin,
                               [](const Rendered::part& p, size_t at) { return p.begin < at; });
  for (; part != from.parts.end() && part->begin < end; ++part) {
    // A part inside one left out goes with it.
    if (part->begin < begin || (part->variants & variant) != 0) continue;
    kept(begin, part->begin);
    begin = part->end;
  }
  kept(begin, end);
}

// The first of from's slots after begin. A slot at a boundary belongs to
// the text before it, the value it stands for coming after that text.
auto slotsAfter(const Rendered& from, size_t begin) {
  return std::upper_bound(from.slots.begin(), from.slots.end(),
                          std::make_pair(begin, std::numeric_limits<uint32_t>::max()));
}
}  // namespace

void BlockWriter::Copy(const Rendered& from, size_t begin, size_t end, uint8_t variant) {
  keptRuns(from, begin, end, variant, [&](size_t b, size_t e) { copyAll(from, b, e); });
}

size_t BlockWriter::CopySize(const Rendered& from, size_t begin, size_t end,
                             uint8_t variant) const {
  size_t size = 0;
  keptRuns(from, begin, end, variant, [&](size_t b, size_t e) {
    if (b >= e) return;
    size += e - b;
    if (!slotValues_) return;
    for (auto s = slotsAfter(from, b); s != from.slots.end() && s->first <= e; ++s) {
      size += (*slotValues_)[s->second].size();
    }
  });
  return size;
}

void BlockWriter::copyAll(const Rendered& from, size_t begin, size_t end) {
  if (begin >= end) return;
  const size_t shift = out_.text.size() - begin;
  auto lines = std::lower_bound(from.quotedLines.begin(), from.quotedLines.end(), begin);
  for (; lines != from.quotedLines.end() && *lines < end; ++lines) {
    out_.quotedLines.push_back(*lines + shift);
  }
  for (auto s = slotsAfter(from, begin); s != from.slots.end() && s->first <= end; ++s) {
    out_.text.append(from.text, begin, s->first - begin);
    begin = s->first;
    if (slotValues_) {
      out_.text += (*slotValues_)[s->second];
    } else {
      out_.slots.emplace_back(out_.text.size(), s->second);
    }
  }
  out_.text.append(from.text, begin, end - begin);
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
