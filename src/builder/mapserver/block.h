// The in-memory mapfile tree: every translator builds Block and Item values,
// rendered to text as soon as they are complete. Text rendered ahead
// (Rendered) goes into a later block as an item, at whatever depth.
//
// Keywords are stored as the writer spells them ("MaxScaleDenom") and
// printed upper-cased. A named block renders as its keyword, its items two
// blanks in, and "END"; an unnamed block renders as its items alone. The
// rendering never ends with a line feed.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <variant>
#include <vector>

#include "base/file.h"

namespace quorbel::builder::mapserver {

struct Block;

// A value known only after the text around it is rendered (an image
// symbol's name, given in document order): rendering notes where it goes,
// or writes the value given for its id.
struct Slot {
  uint32_t id;
};

// Text may be made for several variants of a document at once (the kinds
// of layer a style sheet's rules may be drawn on): an item can be in some
// of them only, as bits.
inline constexpr uint8_t kEveryVariant = 0xff;

// Text rendered ahead at the outermost level, as an item's text. Put into a
// block, it takes that block's indent: every line but those that begin
// inside a quoted string, which are noted here, as are the slots not yet
// filled and the parts of the text that only some variants have.
struct Rendered {
  struct part {
    size_t begin, end;
    uint8_t variants;
  };
  std::string text;
  std::vector<size_t> quotedLines;  // offsets of such lines
  // Offset and id, ascending; the value goes after the text before offset.
  std::vector<std::pair<size_t, uint32_t>> slots;
  std::vector<part> parts;  // ascending begin
};

// One mapfile entry. A text value is written verbatim, so a value that needs
// quotes carries them already. A nested block is held through a pointer to a
// block that no longer changes: a copy taken when the item is made, or a
// finished block shared with its producer.
struct Item {
  std::string Name;  // may be empty
  std::variant<std::string, int64_t, std::shared_ptr<const Block>, Slot,
               std::shared_ptr<const Rendered>>
      Value;
  uint8_t Variants = kEveryVariant;

  // The keyword upper-cased, one blank and the value's text; the value's
  // text alone for an unnamed item. May span several lines.
  std::string String() const;
};

struct Block {
  std::string Name;  // empty for an unnamed block
  std::vector<Item> items;

  void Add(std::string name, std::string text);
  void Add(std::string name, const char* text) { Add(std::move(name), std::string(text)); }
  void Add(std::string name, int64_t v);
  // Copies the block into the item.
  void Add(std::string name, const Block& b);
  void Add(std::string name, std::shared_ptr<const Block> b);
  void Add(std::string name, Slot s);
  void Add(std::string name, std::shared_ptr<const Rendered> r);
  // Appends the item only when the text is present.
  void AddNonNil(std::string name, std::optional<std::string> text);
  // Appends the item only when the block is present (not null).
  void AddNonNil(std::string name, std::shared_ptr<const Block> b);
  // Appends the text when present, else the default.
  void AddDefault(std::string name, std::optional<std::string> text, std::string def);
  // Appends the item, in those variants only, when the text is present.
  void AddIn(uint8_t variants, std::string name, std::optional<std::string> text);

  std::string String() const;
  void AppendTo(std::string& out) const;
  // As AppendTo; drain, when given, is called with out whenever a large part
  // of the text is in it, and takes and clears it.
  void AppendTo(std::string& out, const base::Drain& drain) const;
  // The text, to be put into another block later. slotValues, when given,
  // fill the slots (by id), those of rendered items too; else they are noted.
  Rendered Render(const std::vector<std::string>* slotValues = nullptr) const;
};

Block NewBlock(std::string name, std::vector<Item> items = {});

// Writes a document's text a line at a time into a Rendered, for text put
// together from parts made apart. The depth is the number of blocks open
// around the next line; at depth 0 only the outermost block's first line.
class BlockWriter {
 public:
  // slotValues, when given, fill the slots (by id); else they are noted.
  BlockWriter(Rendered& out, int depth, const std::vector<std::string>* slotValues = nullptr)
      : out_(out), depth_(depth), slotValues_(slotValues) {}

  // A named block's first line; the lines up to its Close go one deeper.
  void Open(std::string_view name);
  // One item of the block open around it, on the lines that follow.
  void Add(const Item& item);
  // The last line of the block opened last.
  void Close();
  // The text of from in [begin, end), written by a writer at this depth, as
  // it is, without the parts the variant does not have; its quoted lines
  // come along, its slots are filled or noted.
  void Copy(const Rendered& from, size_t begin, size_t end, uint8_t variant = kEveryVariant);
  // The bytes that Copy would append.
  size_t CopySize(const Rendered& from, size_t begin, size_t end,
                  uint8_t variant = kEveryVariant) const;

 private:
  void copyAll(const Rendered& from, size_t begin, size_t end);

  Rendered& out_;
  int depth_;
  const std::vector<std::string>* slotValues_;
};

// The text with the prefix inserted at the start of every non-empty line:
// empty lines stay empty, blank-only lines are prefixed, nothing is added
// after a final line feed.
std::string Indent(std::string_view text, std::string_view prefix);
void IndentBytes(std::string& out, std::string_view text, std::string_view prefix);

}  // namespace quorbel::builder::mapserver
