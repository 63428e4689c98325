// Literal constructors and the value of string literals.
#include <string>

#include "support/tokens/tokens.h"

namespace qarn {
namespace {

// Converts between string values and the literal text that denotes them. Literal::string escapes a
// value byte by byte into quoted text, and string_value goes the other way, choosing a cooked or
// raw decoder by literal kind. The cooked decoder steps through the body with read_escape, whose
// helpers return the number of bytes consumed, 0 meaning malformed, and append_utf8 encodes each
// decoded code point. Both decoders write their output only after the whole text has been
// accepted.
int hex_digit(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

bool is_continuation_space(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r'; }

// `\` newline (or CR LF) and all the whitespace after it; 0 when `pos` starts none.
size_t read_line_continuation(std::string_view text, size_t pos) {
  size_t i = pos + 1;
  if (i < text.size() && text[i] == '\r') ++i;
  // A lone CR after the backslash is no continuation; an LF must follow it.
  if (i >= text.size() || text[i] != '\n') return 0;
  while (i < text.size() && is_continuation_space(text[i])) ++i;
  return i - pos;
}

// `\xHH`: two hex digits, at most 7F outside byte literals.
size_t read_hex_escape(std::string_view text, size_t pos, bool bytes, uint32_t& value) {
  if (pos + 3 >= text.size()) return 0;
  int hi = hex_digit(text[pos + 2]);
  int lo = hex_digit(text[pos + 3]);
  if (hi < 0 || lo < 0) return 0;
  value = static_cast<uint32_t>(hi * 16 + lo);
  // `\x41` gives 4 * 16 + 1 = 65, while `\x80` passes only when `bytes` is set. `value` is already
  // overwritten here, so callers must go by the returned length.
  if (!bytes && value > 0x7F) return 0;
  return 4;
}

// `\u{H...}`: one to six hex digits (underscores allowed after the first), a
// Unicode scalar value.
size_t read_unicode_escape(std::string_view text, size_t pos, uint32_t& value) {
  size_t i = pos + 2;
  if (i >= text.size() || text[i] != '{') return 0;
  ++i;
  uint32_t v = 0;
  int digits = 0;
  for (; i < text.size() && text[i] != '}'; ++i) {
    if (text[i] == '_' && digits > 0) continue;
    int d = hex_digit(text[i]);
    // The six-digit cap keeps `v` at or below 0xFFFFFF, so the shift below cannot overflow; the
    // scalar range is checked after the loop.
    if (d < 0 || ++digits > 6) return 0;
    v = v * 16 + static_cast<uint32_t>(d);
  }
  if (i >= text.size() || digits == 0) return 0;
  if (v > 0x10FFFF || (v >= 0xD800 && v <= 0xDFFF)) return 0;
  value = v;
  return i + 1 - pos;
}

// Expects a scalar value and does not check it. U+00E9 takes the two-byte branch: 0xC0 | 3 and
// 0x80 | 0x29 give C3 A9.
void append_utf8(std::string& out, uint32_t c) {
  if (c < 0x80) {
    out += static_cast<char>(c);
  } else if (c < 0x800) {
    out += static_cast<char>(0xC0 | (c >> 6));
    out += static_cast<char>(0x80 | (c & 0x3F));
  } else if (c < 0x10000) {
    out += static_cast<char>(0xE0 | (c >> 12));
    out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (c & 0x3F));
  } else {
    out += static_cast<char>(0xF0 | (c >> 18));
    out += static_cast<char>(0x80 | ((c >> 12) & 0x3F));
    out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (c & 0x3F));
  }
}

void append_unicode_escape(std::string& out, uint32_t c) {
  static constexpr char kHex[] = "0123456789abcdef";
  out += "\\u{";
  bool started = false;
  for (int shift = 20; shift >= 0; shift -= 4) {
    unsigned d = (c >> shift) & 0xF;
    if (d != 0 || started || shift == 0) {
      out += kHex[d];
      started = true;
    }
  }
  out += '}';
}

// The escaped form of one byte of a string value, or empty when it passes
// through as it is.
std::string_view simple_escape(char c) {
  switch (c) {
    case '\\': return "\\\\";
    case '"': return "\\\"";
    case '\n': return "\\n";
    case '\r': return "\\r";
    case '\t': return "\\t";
    case '\0': return "\\0";
    default: return {};
  }
}

// U+0080 to U+009F are encoded as C2 followed by a byte equal to the code point itself, so two
// bytes are enough to recognise one.
bool is_c1_control(std::string_view value, size_t i) {
  return static_cast<unsigned char>(value[i]) == 0xC2 && i + 1 < value.size() &&
         static_cast<unsigned char>(value[i + 1]) >= 0x80 && static_cast<unsigned char>(value[i + 1]) <= 0x9F;
}

Literal integer(uint64_t value, std::string suffix, Span span) {
  return Literal{LitKind::Integer, std::to_string(value), std::move(suffix), span};
}

// Takes the text with its quotes. A body ending in a lone backslash fails in read_escape, so
// `"a\"` is rejected.
bool cooked_string_value(std::string_view text, std::string& out) {
  if (text.size() < 2 || text.front() != '"' || text.back() != '"') return false;
  std::string_view body = text.substr(1, text.size() - 2);
  std::string value;
  value.reserve(body.size());
  for (size_t i = 0; i < body.size();) {
    char c = body[i];
    if (c == '"') return false;
    if (c != '\\') {
      value += c;
      ++i;
      continue;
    }
    uint32_t code = 0;
    size_t len = read_escape(body, i, false, code);
    if (len == 0) return false;
    // A continuation consumes input but adds nothing to the value.
    if (code != kLineContinuation) append_utf8(value, code);
    i += len;
  }
  out = std::move(value);
  return true;
}

bool raw_string_value(std::string_view text, std::string& out) {
  if (text.empty() || text.front() != 'r') return false;
  size_t hashes = 0;
  while (1 + hashes < text.size() && text[1 + hashes] == '#') ++hashes;
  size_t open = 1 + hashes;       // the opening quote
  size_t close = text.size() - hashes - 1;  // the closing quote
  // The length check comes first, so `text[open]` is not read past the end. For `r#"a"#`, hashes
  // is 1, open 2, close 4, and the value is the one byte between.
  if (text.size() < 2 * hashes + 3 || text[open] != '"' || text[close] != '"') return false;
  for (size_t i = close + 1; i < text.size(); ++i)
    if (text[i] != '#') return false;
  out.assign(text.substr(open + 1, close - open - 1));
  return true;
}

}  // namespace

// Failure is told by length 0, not by `value`, since `\0` validly yields 0 with length 2.
size_t read_escape(std::string_view text, size_t pos, bool bytes, uint32_t& value) {
  if (pos + 1 >= text.size() || text[pos] != '\\') return 0;
  switch (text[pos + 1]) {
    case 'n': value = '\n'; return 2;
    case 'r': value = '\r'; return 2;
    case 't': value = '\t'; return 2;
    case '\\': value = '\\'; return 2;
    case '0': value = 0; return 2;
    case '\'': value = '\''; return 2;
    case '"': value = '"'; return 2;
    case 'x': return read_hex_escape(text, pos, bytes, value);
    case 'u': return bytes ? 0 : read_unicode_escape(text, pos, value);
    case '\n':
    case '\r': {
      size_t len = read_line_continuation(text, pos);
      if (len != 0) value = kLineContinuation;
      return len;
    }
    default: return 0;
  }
}

Literal Literal::string(std::string_view value, Span span) {
  std::string text;
  text.reserve(value.size() + 2);
  text += '"';
  for (size_t i = 0; i < value.size(); ++i) {
    char c = value[i];
    if (std::string_view e = simple_escape(c); !e.empty()) {
      text += e;
    } else if (static_cast<unsigned char>(c) < 0x20 || c == 0x7F) {
      append_unicode_escape(text, static_cast<unsigned char>(c));
    } else if (is_c1_control(value, i)) {
      append_unicode_escape(text, static_cast<unsigned char>(value[++i]));
    } else {
      // Other bytes, including those of multi-byte characters, are copied unchanged and without
      // UTF-8 validation.
      text += c;
    }
  }
  text += '"';
  return Literal{LitKind::Str, std::move(text), {}, span};
}

Literal Literal::usize(uint64_t value, Span span) { return integer(value, "usize", span); }
Literal Literal::u32(uint32_t value, Span span) { return integer(value, "u32", span); }
Literal Literal::unsuffixed(uint64_t value, Span span) { return integer(value, {}, span); }

// Returns false for kinds other than Str and StrRaw, and leaves `out` untouched on failure.
bool string_value(const Literal& lit, std::string& out) {
  switch (lit.kind) {
    case LitKind::Str: return cooked_string_value(lit.text, out);
    case LitKind::StrRaw: return raw_string_value(lit.text, out);
    default: return false;
  }
}

}  // namespace qarn
