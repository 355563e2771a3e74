// The fixed text form of Mapnik documents: start and end tags with
// attributes in the order given, two blanks of indentation per level, no
// empty-element form, and the escaping that renderers read back unchanged.
#pragma once

#include <cstdint>
#include <initializer_list>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <unordered_map>
#include <utility>
#include <vector>

namespace quorbel::builder::mapnik {

// One attribute of a start tag; an absent value is not written, a present
// one is written even when empty.
struct XmlAttr {
  std::string_view name;
  const std::optional<std::string>* value;
};

// Appends s escaped for attribute values and text content: the five markup
// characters as character references, tab, line feed and carriage return as
// numeric references, and U+FFFD for every invalid UTF-8 byte and every code
// point outside the XML 1.0 character range.
void AppendEscaped(std::string& out, std::string_view s);

// Attribute values to be filled in later, made elsewhere: an attribute whose
// value is one of these fields is written with nothing between its quotes,
// and where its value goes noted with the field's number, in text order.
struct XmlHoles {
  std::unordered_map<const std::optional<std::string>*, uint32_t> fields;
  std::vector<std::pair<size_t, uint32_t>> found;  // (offset in the text, number)
};

// Serialises elements into a text in document order. The first start tag
// begins the text; every later start tag and every comment begins a new
// line indented by its depth. An end tag stays on the line of its element's
// start tag, text or last comment unless a child element was written.
class XmlWriter {
 public:
  explicit XmlWriter(std::string& out) : out_(out) {}
  // Continues a document inside its outermost element, named parent, which
  // already has a child: out then takes what the document's own writer
  // would have written there next.
  XmlWriter(std::string& out, std::string_view parent)
      : out_(out), stack_{{std::string(parent), true}}, depth_(1), started_(true) {}

  void Start(std::string_view name, std::initializer_list<XmlAttr> attrs = {});
  void Start(std::string_view name, std::span<const XmlAttr> attrs);
  // Attributes whose values are always present.
  void StartPlain(std::string_view name,
                  std::initializer_list<std::pair<std::string_view, std::string_view>> attrs);
  void Text(std::string_view text);
  // Written unescaped.
  void Comment(std::string_view text);
  void End();

  // Start, text, end on one line.
  void Element(std::string_view name, std::string_view text);

  // Leaves out the values of the holes' fields from now on (nullptr: none).
  void SetHoles(XmlHoles* holes) { holes_ = holes; }

 private:
  void newLine(size_t depth);
  void openTag(std::string_view name);
  void attribute(std::string_view name, std::string_view value);
  void closeTag(std::string_view name);

  struct open {
    std::string name;
    bool hasChild = false;
  };
  std::string& out_;
  // The open elements are the first depth_ entries; the others keep their
  // names' storage for the next elements.
  std::vector<open> stack_;
  size_t depth_ = 0;
  bool started_ = false;
  XmlHoles* holes_ = nullptr;
};

}  // namespace quorbel::builder::mapnik
