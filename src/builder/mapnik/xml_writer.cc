/*
 * Writes XML text straight into the caller's string, with no tree in between. A start tag is
 * opened, given its attributes and closed, which pushes the element on a stack; End pops it and
 * takes the tag name from there, so each End needs an open element. The stack also remembers
 * whether a child was written, which decides if the end tag gets its own line. Attribute values
 * and text go through the escaping, while names and comments are written as given.
 */
#include "builder/mapnik/xml_writer.h"

#include "base/utf8.h"

namespace quorbel::builder::mapnik {

namespace {

// Leaves out the control characters other than tab, line feed and carriage return, the surrogates
// D800 to DFFF, and FFFE and FFFF.
bool inCharacterRange(char32_t r) {
  return r == 0x09 || r == 0x0A || r == 0x0D || (r >= 0x20 && r <= 0xD7FF) ||
         (r >= 0xE000 && r <= 0xFFFD) || (r >= 0x10000 && r <= 0x10FFFF);
}

}  // namespace

namespace {

// Printable ASCII other than the five markup characters, written as it is.
bool plain(unsigned char c) {
  // Takes an unsigned byte so that bytes from 0x80 up fail the range test and reach the UTF-8
  // decoding.
  return c >= 0x20 && c < 0x80 && c != '"' && c != '\'' && c != '&' && c != '<' && c != '>';
}

}  // namespace

void AppendEscaped(std::string& out, std::string_view s) {
  size_t i = 0;
  while (i < s.size()) {
    // Runs of plain characters, most of every document, go in whole.
    size_t run = i;
    while (run < s.size() && plain(static_cast<unsigned char>(s[run]))) ++run;
    if (run > i) {
      out.append(s.data() + i, run - i);
      i = run;
      continue;
    }
    unsigned char c = static_cast<unsigned char>(s[i]);
    if (c < 0x80) {
      switch (c) {
        case '"':
          out += "&#34;";
          break;
        case '\'':
          out += "&#39;";
          break;
        case '&':
          out += "&amp;";
          break;
        case '<':
          out += "&lt;";
          break;
        case '>':
          out += "&gt;";
          break;
        // A parser turns a literal tab or line break in an attribute value into a blank; as
        // references they survive.
        case '\t':
          out += "&#x9;";
          break;
        case '\n':
          out += "&#xA;";
          break;
        case '\r':
          out += "&#xD;";
          break;
        default:
          if (inCharacterRange(c)) {
            out += static_cast<char>(c);
          } else {
            base::AppendRune(out, base::kRuneError);
          }
      }
      ++i;
      continue;
    }
    base::Decoded d = base::DecodeRune(s, i);
    // Moves on by at least one byte, so the loop ends on any input.
    size_t n = d.size == 0 ? 1 : d.size;
    // A U+FFFD properly encoded in the input takes three bytes and is copied; only size 1 marks a
    // bad byte.
    bool invalid = d.rune == base::kRuneError && n == 1;
    if (invalid || !inCharacterRange(d.rune)) {
      base::AppendRune(out, base::kRuneError);
    } else {
      out.append(s.substr(i, n));
    }
    i += n;
  }
}

void XmlWriter::newLine(size_t depth) {
  if (started_) out_ += '\n';
  started_ = true;
  out_.append(2 * depth, ' ');
}

void XmlWriter::openTag(std::string_view name) {
  // Tells the enclosing element's End to put its tag on a new line.
  if (depth_ > 0) stack_[depth_ - 1].hasChild = true;
  newLine(depth_);
  out_ += '<';
  out_ += name;
}

void XmlWriter::attribute(std::string_view name, std::string_view value) {
  out_ += ' ';
  out_ += name;
  out_ += "=\"";
  AppendEscaped(out_, value);
  out_ += '"';
}

void XmlWriter::closeTag(std::string_view name) {
  out_ += '>';
  // Grows only at a new greatest depth; otherwise an entry left by a closed element is reused.
  if (depth_ == stack_.size()) stack_.emplace_back();
  stack_[depth_].name.assign(name);
  stack_[depth_].hasChild = false;
  ++depth_;
}

void XmlWriter::Start(std::string_view name, std::initializer_list<XmlAttr> attrs) {
  Start(name, std::span<const XmlAttr>(attrs.begin(), attrs.size()));
}

void XmlWriter::Start(std::string_view name, std::span<const XmlAttr> attrs) {
  openTag(name);
  for (const XmlAttr& a : attrs) {
    // Tested before the holes, so a field to be filled later must already hold some value, or its
    // attribute is not written.
    if (!a.value->has_value()) continue;
    if (holes_) {
      if (auto hole = holes_->fields.find(a.value); hole != holes_->fields.end()) {
        attribute(a.name, "");
        // The offset is that of the closing quote, so text inserted there lands between the
        // quotes.
        holes_->found.emplace_back(out_.size() - 1, hole->second);
        continue;
      }
    }
    attribute(a.name, **a.value);
  }
  closeTag(name);
}

void XmlWriter::StartPlain(
    std::string_view name,
    std::initializer_list<std::pair<std::string_view, std::string_view>> attrs) {
  openTag(name);
  for (const auto& [n, v] : attrs) attribute(n, v);
  closeTag(name);
}

void XmlWriter::Text(std::string_view text) { AppendEscaped(out_, text); }

// The text must not contain "--", which XML forbids inside a comment.
void XmlWriter::Comment(std::string_view text) {
  newLine(depth_);
  out_ += "<!--";
  out_ += text;
  out_ += "-->";
}

void XmlWriter::End() {
  const open& e = stack_[--depth_];
  if (e.hasChild) newLine(depth_);
  out_ += "</";
  out_ += e.name;
  out_ += '>';
}

void XmlWriter::Element(std::string_view name, std::string_view text) {
  Start(name);
  Text(text);
  End();
}

}  // namespace quorbel::builder::mapnik
