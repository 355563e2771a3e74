#include "builder/mapnik/xml_writer.h"

#include "base/utf8.h"

namespace quorbel::builder::mapnik {

namespace {

bool inCharacterRange(char32_t r) {
  return r == 0x09 || r == 0x0A || r == 0x0D || (r >= 0x20 && r <= 0xD7FF) ||
         (r >= 0xE000 && r <= 0xFFFD) || (r >= 0x10000 && r <= 0x10FFFF);
}

}  // namespace

void AppendEscaped(std::string& out, std::string_view s) {
  size_t i = 0;
  while (i < s.size()) {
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
    size_t n = d.size == 0 ? 1 : d.size;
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

void XmlWriter::Start(std::string_view name, const std::vector<XmlAttr>& attrs) {
  if (!stack_.empty()) stack_.back().hasChild = true;
  newLine(stack_.size());
  out_ += '<';
  out_ += name;
  for (const XmlAttr& a : attrs) {
    if (!a.value->has_value()) continue;
    out_ += ' ';
    out_ += a.name;
    out_ += "=\"";
    AppendEscaped(out_, **a.value);
    out_ += '"';
  }
  out_ += '>';
  stack_.push_back({std::string(name), false});
}

void XmlWriter::StartPlain(
    std::string_view name,
    const std::vector<std::pair<std::string_view, std::string_view>>& attrs) {
  std::vector<std::optional<std::string>> values;
  values.reserve(attrs.size());
  for (const auto& a : attrs) values.emplace_back(std::string(a.second));
  std::vector<XmlAttr> list;
  list.reserve(attrs.size());
  for (size_t i = 0; i < attrs.size(); ++i) list.push_back({attrs[i].first, &values[i]});
  Start(name, list);
}

void XmlWriter::Text(std::string_view text) { AppendEscaped(out_, text); }

void XmlWriter::Comment(std::string_view text) {
  newLine(stack_.size());
  out_ += "<!--";
  out_ += text;
  out_ += "-->";
}

void XmlWriter::End() {
  open e = std::move(stack_.back());
  stack_.pop_back();
  if (e.hasChild) newLine(stack_.size());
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
