// The lexer: one pass over the bytes of the text, with an explicit stack of
// open groups (so nesting depth costs heap, not call stack) and a byte class
// table for the ASCII fast paths.
#include "support/tokens/lexer.h"

#include <array>
#include <string>
#include <utility>
#include <vector>

namespace qarn {

size_t decode_utf8(std::string_view text, size_t pos, char32_t& out) {
  auto byte = [&](size_t i) { return static_cast<unsigned char>(text[i]); };
  unsigned char b0 = byte(pos);
  if (b0 < 0x80) {
    out = b0;
    return 1;
  }
  size_t len = b0 >= 0xF0 ? 4 : b0 >= 0xE0 ? 3 : b0 >= 0xC0 ? 2 : 0;
  if (len == 0 || pos + len > text.size()) return 0;
  char32_t c = b0 & (0x7F >> len);
  for (size_t i = 1; i < len; ++i) {
    if ((byte(pos + i) & 0xC0) != 0x80) return 0;
    c = (c << 6) | (byte(pos + i) & 0x3F);
  }
  static constexpr char32_t kMinForLength[] = {0, 0, 0x80, 0x800, 0x10000};
  if (c < kMinForLength[len] || c > 0x10FFFF || (c >= 0xD800 && c <= 0xDFFF)) return 0;
  out = c;
  return len;
}

namespace {

enum class ByteClass : uint8_t { Other, Space, IdentStart, Digit, Punct, Open, Close, Quote, Apostrophe, Slash, NonAscii };

constexpr std::array<ByteClass, 256> make_byte_classes() {
  std::array<ByteClass, 256> t{};
  for (unsigned c = 0x80; c < 256; ++c) t[c] = ByteClass::NonAscii;
  for (char c : {' ', '\t', '\n', '\r', '\v', '\f'}) t[static_cast<unsigned char>(c)] = ByteClass::Space;
  for (unsigned c = 'a'; c <= 'z'; ++c) t[c] = ByteClass::IdentStart;
  for (unsigned c = 'A'; c <= 'Z'; ++c) t[c] = ByteClass::IdentStart;
  t['_'] = ByteClass::IdentStart;
  for (unsigned c = '0'; c <= '9'; ++c) t[c] = ByteClass::Digit;
  for (char c : std::string_view("~!@#$%^&*-+=|\\:;,.<>?")) t[static_cast<unsigned char>(c)] = ByteClass::Punct;
  for (char c : {'(', '[', '{'}) t[static_cast<unsigned char>(c)] = ByteClass::Open;
  for (char c : {')', ']', '}'}) t[static_cast<unsigned char>(c)] = ByteClass::Close;
  t['"'] = ByteClass::Quote;
  t['\''] = ByteClass::Apostrophe;
  t['/'] = ByteClass::Slash;
  return t;
}

constexpr std::array<ByteClass, 256> kByteClass = make_byte_classes();

ByteClass byte_class(char c) { return kByteClass[static_cast<unsigned char>(c)]; }
bool is_ascii_ident_continue(char c) {
  ByteClass k = byte_class(c);
  return k == ByteClass::IdentStart || k == ByteClass::Digit;
}
bool is_dec_digit(char c) { return c >= '0' && c <= '9'; }
bool is_hex_digit(char c) { return is_dec_digit(c) || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F'); }

// Pattern_White_Space above ASCII.
bool is_unicode_space(char32_t c) { return c == 0x85 || c == 0x200E || c == 0x200F || c == 0x2028 || c == 0x2029; }

char closing_char(Delimiter d) {
  switch (d) {
    case Delimiter::Parenthesis: return ')';
    case Delimiter::Bracket: return ']';
    case Delimiter::Brace: return '}';
    case Delimiter::None: break;
  }
  return '?';
}

char opening_char(Delimiter d) {
  switch (d) {
    case Delimiter::Parenthesis: return '(';
    case Delimiter::Bracket: return '[';
    case Delimiter::Brace: return '{';
    case Delimiter::None: break;
  }
  return '?';
}

Delimiter delimiter_of(char c) {
  switch (c) {
    case '(': case ')': return Delimiter::Parenthesis;
    case '[': case ']': return Delimiter::Bracket;
    default: return Delimiter::Brace;
  }
}

// How a character is named in a message: itself, or `\u{..}` when it does
// not print.
std::string describe_char(std::string_view text, size_t pos, size_t len, char32_t c) {
  bool control = c < 0x20 || (c >= 0x7F && c <= 0x9F) || is_unicode_space(c) || c == 0xFEFF;
  if (!control) return std::string(text.substr(pos, len));
  static constexpr char kHex[] = "0123456789abcdef";
  std::string hex;
  for (char32_t v = c; v != 0 || hex.empty(); v >>= 4) hex.insert(hex.begin(), kHex[v & 0xF]);
  return "\\u{" + hex + "}";
}

bool is_reserved_raw_name(std::string_view name) {
  return name == "_" || name == "crate" || name == "self" || name == "super" || name == "Self";
}

// A group being read: its delimiter, where it opened, and where its tokens
// start among the pending ones.
struct Frame {
  Delimiter delimiter = Delimiter::None;
  uint32_t open = 0;
  size_t first = 0;
};

class Lexer {
 public:
  Lexer(std::string_view text, SpanSource& spans) : text_(text), spans_(spans), texts_(TextTable::current()) {
    stack_.emplace_back();
    pending_.reserve(1024);
  }

  bool run(TokenStream& out, LexError& error);

 private:
  struct Failure {};  // thrown by fail(); caught in run()

  [[noreturn]] void fail(size_t offset, std::string message);
  void fill_error(LexError& error) const;

  char at(size_t i) const { return i < text_.size() ? text_[i] : '\0'; }
  Span span(size_t lo, size_t hi) { return spans_.span(static_cast<uint32_t>(lo), static_cast<uint32_t>(hi)); }
  // The tokens of every open group, innermost last: a group's tokens move
  // into its stream when it closes, so no group needs a buffer of its own.
  std::vector<TokenTree>& tokens() { return pending_; }
  // The last token of the innermost open group, if it has any.
  TokenTree* last_token() { return pending_.size() > stack_.back().first ? &pending_.back() : nullptr; }

  void lex_token();
  void lex_non_ascii();
  void lex_slash();
  void lex_punct(size_t start, Spacing spacing);
  void lex_word();
  void lex_raw_ident(size_t start);
  void lex_apostrophe();
  void lex_number();
  void open_group(char c);
  void close_group(char c);
  void check_unclosed();

  bool ident_start_at(size_t pos, size_t* len = nullptr) const;
  size_t scan_ident(size_t pos) const;
  size_t scan_digits(size_t pos, bool hex) const;
  bool raw_string_follows(size_t pos) const;

  void skip_line_comment();
  void skip_block_comment();
  void push_doc(size_t lo, size_t hi, std::string_view body, bool inner);

  void lex_char_body(size_t start, size_t body, LitKind kind);
  void lex_string(size_t start, size_t body, LitKind kind);
  void lex_raw_string(size_t start, size_t hashes_at, LitKind kind);
  void check_body_char(size_t& i, bool bytes, bool in_string, std::string_view what);
  void check_utf8(size_t lo, size_t hi);
  void push_literal(size_t start, size_t end, LitKind kind);

  Symbol intern(std::string_view s) { return Symbol::from_id(texts_.intern(s)); }

  std::string_view text_;
  SpanSource& spans_;
  TextTable& texts_;
  size_t pos_ = 0;
  std::vector<Frame> stack_;   // stack_[0] is the top level
  std::vector<TokenTree> pending_;
  size_t last_punct_end_ = 0;  // end of the latest punctuation character read
  size_t error_offset_ = 0;
  std::string error_message_;
};

bool Lexer::run(TokenStream& out, LexError& error) {
  try {
    while (pos_ < text_.size()) lex_token();
    check_unclosed();
  } catch (const Failure&) {
    fill_error(error);
    return false;
  }
  out.append(TokenStream::moved_from(pending_.data(), pending_.data() + pending_.size()));
  return true;
}

void Lexer::fail(size_t offset, std::string message) {
  error_offset_ = offset;
  error_message_ = std::move(message);
  throw Failure{};
}

// Line and column are counted only here, so the fast paths never track them.
void Lexer::fill_error(LexError& error) const {
  error.offset = static_cast<uint32_t>(error_offset_);
  error.line = 1;
  error.column = 1;
  for (size_t i = 0; i < error_offset_ && i < text_.size(); ++i) {
    unsigned char b = static_cast<unsigned char>(text_[i]);
    if (b == '\n') {
      ++error.line;
      error.column = 1;
    } else if ((b & 0xC0) != 0x80) {
      ++error.column;
    }
  }
  error.message = error_message_;
}

void Lexer::lex_token() {
  char c = text_[pos_];
  switch (byte_class(c)) {
    case ByteClass::Space:
      do ++pos_;
      while (pos_ < text_.size() && byte_class(text_[pos_]) == ByteClass::Space);
      return;
    case ByteClass::IdentStart: lex_word(); return;
    case ByteClass::Digit: lex_number(); return;
    case ByteClass::Punct: lex_punct(pos_, Spacing::Alone); return;
    case ByteClass::Slash: lex_slash(); return;
    case ByteClass::Open: open_group(c); return;
    case ByteClass::Close: close_group(c); return;
    case ByteClass::Quote: lex_string(pos_, pos_ + 1, LitKind::Str); return;
    case ByteClass::Apostrophe: lex_apostrophe(); return;
    case ByteClass::NonAscii: lex_non_ascii(); return;
    case ByteClass::Other: break;
  }
  fail(pos_, "unknown start of token: " + describe_char(text_, pos_, 1, static_cast<unsigned char>(c)));
}

// Unicode whitespace, an identifier, or a byte order mark at the very start.
void Lexer::lex_non_ascii() {
  char32_t c = 0;
  size_t len = decode_utf8(text_, pos_, c);
  if (len == 0) fail(pos_, "invalid UTF-8");
  if (is_unicode_space(c) || (c == 0xFEFF && pos_ == 0)) {
    pos_ += len;
  } else if (is_xid_start(c)) {
    lex_word();
  } else {
    fail(pos_, "unknown start of token: " + describe_char(text_, pos_, len, c));
  }
}

// A punctuation character, Alone until another one follows it directly (then
// it becomes Joint); a lifetime's `'` comes in Joint and never joins the
// punctuation before it (`<'a` is an Alone `<`: a lifetime is no operator).
void Lexer::lex_punct(size_t start, Spacing spacing) {
  std::vector<TokenTree>& ts = tokens();
  TokenTree* last = last_token();
  if (last && last->is_punct() && last_punct_end_ == start) {
    Punct& previous = last->punct();
    if (previous.spacing == Spacing::Alone) previous.spacing = Spacing::Joint;
  }
  ts.emplace_back(Punct{text_[start], spacing, span(start, start + 1)});
  last_punct_end_ = start + 1;
  pos_ = start + 1;
}

void Lexer::lex_slash() {
  char next = at(pos_ + 1);
  if (next == '/') return skip_line_comment();
  if (next == '*') return skip_block_comment();
  lex_punct(pos_, Spacing::Alone);
}

bool Lexer::ident_start_at(size_t pos, size_t* len) const {
  if (pos >= text_.size()) return false;
  char c = text_[pos];
  if (byte_class(c) == ByteClass::IdentStart) {
    if (len) *len = 1;
    return true;
  }
  if (byte_class(c) != ByteClass::NonAscii) return false;
  char32_t cp = 0;
  size_t n = decode_utf8(text_, pos, cp);
  if (n == 0 || !is_xid_start(cp)) return false;
  if (len) *len = n;
  return true;
}

// The end of the identifier whose start character is at `pos`.
size_t Lexer::scan_ident(size_t pos) const {
  size_t len = 1;
  ident_start_at(pos, &len);
  size_t i = pos + len;
  while (i < text_.size()) {
    char c = text_[i];
    if (is_ascii_ident_continue(c)) {
      ++i;
      continue;
    }
    if (byte_class(c) != ByteClass::NonAscii) break;
    char32_t cp = 0;
    size_t n = decode_utf8(text_, i, cp);
    if (n == 0 || !is_xid_continue(cp)) break;
    i += n;
  }
  return i;
}

bool Lexer::raw_string_follows(size_t pos) const {
  while (pos < text_.size() && text_[pos] == '#') ++pos;
  return at(pos) == '"';
}

// An identifier, a keyword, or one of the literals that begin with a letter
// (`b'x'`, `b"x"`, `br"x"`, `c"x"`, `cr"x"`, `r"x"`) or a raw identifier `r#x`.
void Lexer::lex_word() {
  size_t start = pos_;
  char c = text_[start];
  if (c == 'b') {
    char next = at(start + 1);
    if (next == '\'') return lex_char_body(start, start + 2, LitKind::Byte);
    if (next == '"') return lex_string(start, start + 2, LitKind::ByteStr);
    if (next == 'r' && raw_string_follows(start + 2)) return lex_raw_string(start, start + 2, LitKind::ByteStrRaw);
  } else if (c == 'c') {
    char next = at(start + 1);
    if (next == '"') return lex_string(start, start + 2, LitKind::CStr);
    if (next == 'r' && raw_string_follows(start + 2)) return lex_raw_string(start, start + 2, LitKind::CStrRaw);
  } else if (c == 'r') {
    if (raw_string_follows(start + 1)) return lex_raw_string(start, start + 1, LitKind::StrRaw);
    if (at(start + 1) == '#' && ident_start_at(start + 2)) return lex_raw_ident(start);
  }
  size_t end = scan_ident(start);
  tokens().emplace_back(Ident{intern(text_.substr(start, end - start)), span(start, end)});
  pos_ = end;
}

void Lexer::lex_raw_ident(size_t start) {
  size_t end = scan_ident(start + 2);
  std::string_view name = text_.substr(start + 2, end - start - 2);
  if (is_reserved_raw_name(name)) fail(start, "`" + std::string(name) + "` cannot be a raw identifier");
  tokens().emplace_back(Ident{intern(text_.substr(start, end - start)), span(start, end)});
  pos_ = end;
}

// `'` starts a character literal (`'a'`, `'\n'`) or a lifetime (`'a`, `'ab`,
// `'static`, the raw `'r#a`), which is a Joint `'` and an identifier.
void Lexer::lex_apostrophe() {
  size_t start = pos_;
  size_t len = 0;
  if (at(start + 1) == 'r' && at(start + 2) == '#' && ident_start_at(start + 3)) {
    // A raw lifetime `'r#name`: the apostrophe and the raw identifier.
    size_t end = scan_ident(start + 3);
    std::string_view name = text_.substr(start + 3, end - start - 3);
    if (is_reserved_raw_name(name)) fail(start, "`" + std::string(name) + "` cannot be a raw lifetime");
    tokens().emplace_back(Punct{'\'', Spacing::Joint, span(start, start + 1)});
    tokens().emplace_back(Ident{intern(text_.substr(start + 1, end - start - 1)), span(start + 1, end)});
    pos_ = end;
    return;
  }
  if (ident_start_at(start + 1, &len) && at(start + 1 + len) != '\'') {
    size_t end = scan_ident(start + 1);
    if (at(end) == '\'') fail(start, "character literal may only contain one codepoint");
    tokens().emplace_back(Punct{'\'', Spacing::Joint, span(start, start + 1)});
    tokens().emplace_back(Ident{intern(text_.substr(start + 1, end - start - 1)), span(start + 1, end)});
    pos_ = end;
    return;
  }
  if (is_dec_digit(at(start + 1)) && at(start + 2) != '\'') fail(start, "lifetimes cannot start with a number");
  lex_char_body(start, start + 1, LitKind::Char);
}

// One character or escape of a character or string literal body at `i`, which
// it steps over; `what` names the literal in messages.
void Lexer::check_body_char(size_t& i, bool bytes, bool in_string, std::string_view what) {
  char c = text_[i];
  if (c == '\\') {
    uint32_t value = 0;
    size_t len = read_escape(text_, i, bytes, value);
    if (len == 0 || (value == kLineContinuation && !in_string)) fail(i, "invalid escape sequence in " + std::string(what));
    i += len;
    return;
  }
  if (static_cast<unsigned char>(c) < 0x80) {
    ++i;
    return;
  }
  if (bytes) fail(i, "non-ASCII character in " + std::string(what));
  char32_t cp = 0;
  size_t len = decode_utf8(text_, i, cp);
  if (len == 0) fail(i, "invalid UTF-8");
  i += len;
}

// The body of `'x'` or `b'x'` from `body`: exactly one character or escape.
void Lexer::lex_char_body(size_t start, size_t body, LitKind kind) {
  bool bytes = kind == LitKind::Byte;
  std::string_view what = bytes ? "byte literal" : "character literal";
  std::string unterminated = bytes ? "unterminated byte constant" : "unterminated character literal";
  char c = at(body);
  if (body >= text_.size() || c == '\n') fail(start, unterminated);
  if (c == '\'') fail(start, bytes ? "empty byte literal" : "empty character literal");
  size_t i = body;
  check_body_char(i, bytes, false, what);
  if (at(i) != '\'') {
    size_t quote = text_.find_first_of("'\n", i);
    bool closed_later = quote != std::string_view::npos && text_[quote] == '\'';
    fail(start, closed_later ? std::string(what) + " may only contain one codepoint" : unterminated);
  }
  push_literal(start, i + 1, kind);
}

// `"..."`, `b"..."` or `c"..."`, with its body starting at `body`. A C string
// holds any character and the escapes of both strings and byte strings.
void Lexer::lex_string(size_t start, size_t body, LitKind kind) {
  bool bytes = kind == LitKind::ByteStr;
  bool c_string = kind == LitKind::CStr;
  std::string_view what = bytes ? "byte string literal" : c_string ? "C string literal" : "string literal";
  std::string_view unterminated = bytes ? "unterminated double quote byte string" : "unterminated double quote string";
  size_t i = body;
  while (true) {
    if (i >= text_.size() || (text_[i] == '\\' && i + 1 == text_.size())) fail(start, std::string(unterminated));
    char c = text_[i];
    if (c == '"') break;
    if (c == '\\' || static_cast<unsigned char>(c) >= 0x80) {
      check_body_char(i, bytes || (c_string && at(i + 1) == 'x'), true, what);
    } else {
      ++i;
    }
  }
  push_literal(start, i + 1, kind);
}

// `r#"..."#` or `br#"..."#` with any number of `#`, starting at the first `#`
// or the quote.
void Lexer::lex_raw_string(size_t start, size_t hashes_at, LitKind kind) {
  bool bytes = kind == LitKind::ByteStrRaw;
  std::string_view what = bytes ? "raw byte string literal" : kind == LitKind::CStrRaw ? "raw C string literal" : "raw string literal";
  size_t hashes = 0;
  while (text_[hashes_at + hashes] == '#') ++hashes;
  size_t i = hashes_at + hashes + 1;
  while (true) {
    if (i >= text_.size()) fail(start, bytes ? "unterminated raw byte string" : "unterminated raw string");
    char c = text_[i];
    if (c == '"') {
      size_t n = 0;
      while (n < hashes && at(i + 1 + n) == '#') ++n;
      if (n == hashes) {
        i += 1 + hashes;
        break;
      }
      i += 1 + n;
    } else if (static_cast<unsigned char>(c) >= 0x80) {
      check_body_char(i, bytes, false, what);
    } else {
      ++i;
    }
  }
  push_literal(start, i, kind);
}

// A literal ending at `end`, with the identifier that follows it as suffix.
void Lexer::push_literal(size_t start, size_t end, LitKind kind) {
  size_t suffix_end = ident_start_at(end) ? scan_ident(end) : end;
  tokens().emplace_back(
      Literal{kind, intern(text_.substr(start, end - start)), intern(text_.substr(end, suffix_end - end)),
              span(start, suffix_end)});
  pos_ = suffix_end;
}

size_t Lexer::scan_digits(size_t pos, bool hex) const {
  while (pos < text_.size() && (text_[pos] == '_' || (hex ? is_hex_digit(text_[pos]) : is_dec_digit(text_[pos])))) ++pos;
  return pos;
}

// Integers in every base and decimal floats; what follows the digits as an
// identifier is the suffix, except that an `e` after decimal digits always
// begins an exponent (`1e` and `7em` are malformed floats). `1.` is a float unless a `.`, an identifier or `_`
// follows (`1..2`, `1.foo`); an integer with suffix `f32`/`f64` is a float.
void Lexer::lex_number() {
  size_t start = pos_;
  char base = text_[start] == '0' ? at(start + 1) : '\0';
  if (base == 'x' || base == 'o' || base == 'b') {
    size_t end = scan_digits(start + 2, base == 'x');
    int radix = base == 'x' ? 16 : base == 'o' ? 8 : 2;
    bool any_digit = false;
    for (size_t i = start + 2; i < end; ++i) {
      if (text_[i] == '_') continue;
      any_digit = true;
      if (radix < 16 && text_[i] - '0' >= radix) fail(i, "invalid digit for a base " + std::to_string(radix) + " literal");
    }
    if (!any_digit) fail(start, "no valid digits found for number");
    return push_literal(start, end, LitKind::Integer);
  }
  size_t end = scan_digits(start, false);
  bool is_float = false;
  if (at(end) == '.' && at(end + 1) != '.' && !ident_start_at(end + 1)) {
    is_float = true;
    end = is_dec_digit(at(end + 1)) ? scan_digits(end + 1, false) : end + 1;
  }
  if (at(end) == 'e' || at(end) == 'E') {
    size_t digits = at(end + 1) == '+' || at(end + 1) == '-' ? end + 2 : end + 1;
    size_t exponent_end = scan_digits(digits, false);
    bool has_digit = false;
    for (size_t i = digits; i < exponent_end; ++i) has_digit = has_digit || text_[i] != '_';
    if (!has_digit) fail(end, "expected at least one digit in exponent");
    is_float = true;
    end = exponent_end;
  }
  if (!is_float && (text_.substr(end, 3) == "f32" || text_.substr(end, 3) == "f64") && scan_ident(end) == end + 3) {
    is_float = true;
  }
  push_literal(start, end, is_float ? LitKind::Float : LitKind::Integer);
}

void Lexer::open_group(char c) {
  if (stack_.size() > kMaxGroupNesting) fail(pos_, "delimiters nested deeper than " + std::to_string(kMaxGroupNesting) + " levels");
  stack_.push_back(Frame{delimiter_of(c), static_cast<uint32_t>(pos_), pending_.size()});
  ++pos_;
}

void Lexer::close_group(char c) {
  if (stack_.size() == 1) fail(pos_, std::string("unexpected closing delimiter `") + c + "`");
  Frame& frame = stack_.back();
  if (closing_char(frame.delimiter) != c) fail(pos_, std::string("mismatched closing delimiter `") + c + "`");
  TokenTree* first = pending_.data() + frame.first;
  Group group{frame.delimiter, TokenStream::moved_from(first, pending_.data() + pending_.size()),
              span(frame.open, pos_ + 1), span(frame.open, frame.open + 1), span(pos_, pos_ + 1)};
  pending_.erase(pending_.begin() + static_cast<std::ptrdiff_t>(frame.first), pending_.end());
  stack_.pop_back();
  pending_.emplace_back(std::move(group));
  ++pos_;
}

void Lexer::check_unclosed() {
  if (stack_.size() == 1) return;
  const Frame& frame = stack_.back();
  fail(frame.open, std::string("unclosed delimiter `") + opening_char(frame.delimiter) + "`");
}

// `//...` up to the end of the line; `///x` and `//!x` are doc comments
// (but not `////x`).
void Lexer::skip_line_comment() {
  size_t start = pos_;
  size_t eol = text_.find('\n', start);
  if (eol == std::string_view::npos) eol = text_.size();
  char third = at(start + 2);
  bool outer = third == '/' && at(start + 3) != '/';
  bool inner = third == '!';
  if (outer || inner) {
    size_t body_end = eol > start + 3 && text_[eol - 1] == '\r' && eol < text_.size() ? eol - 1 : eol;
    push_doc(start, eol, text_.substr(start + 3, body_end - start - 3), inner);
  }
  pos_ = eol;
}

// `/* ... */`, nesting; `/**x*/` and `/*!x*/` are doc comments (but not
// `/***x*/` or `/**/`).
void Lexer::skip_block_comment() {
  size_t start = pos_;
  size_t depth = 1;
  size_t i = start + 2;
  while (depth > 0) {
    if (i + 1 >= text_.size()) fail(start, "unterminated block comment");
    char c = text_[i];
    if (c == '*' && text_[i + 1] == '/') {
      --depth;
      i += 2;
    } else if (c == '/' && text_[i + 1] == '*') {
      ++depth;
      i += 2;
    } else {
      ++i;
    }
  }
  char third = at(start + 2);
  bool outer = third == '*' && at(start + 3) != '*' && i - start > 4;
  bool inner = third == '!';
  if (outer || inner) push_doc(start, i, text_.substr(start + 3, i - start - 5), inner);
  pos_ = i;
}

void Lexer::check_utf8(size_t lo, size_t hi) {
  for (size_t i = lo; i < hi;) {
    char32_t cp = 0;
    size_t len = static_cast<unsigned char>(text_[i]) < 0x80 ? 1 : decode_utf8(text_, i, cp);
    if (len == 0) fail(i, "invalid UTF-8");
    i += len;
  }
}

// `#[doc = "body"]` (or `#![...]` for an inner comment), every token with the
// comment's span.
void Lexer::push_doc(size_t lo, size_t hi, std::string_view body, bool inner) {
  check_utf8(static_cast<size_t>(body.data() - text_.data()), static_cast<size_t>(body.data() - text_.data()) + body.size());
  Span s = span(lo, hi);
  std::vector<TokenTree> attr;
  attr.reserve(3);
  attr.emplace_back(Ident{"doc", s});
  attr.emplace_back(Punct{'=', Spacing::Alone, s});
  attr.emplace_back(Literal::string(body, s));
  std::vector<TokenTree>& ts = tokens();
  ts.emplace_back(Punct{'#', inner ? Spacing::Joint : Spacing::Alone, s});
  if (inner) ts.emplace_back(Punct{'!', Spacing::Alone, s});
  ts.emplace_back(Group{Delimiter::Bracket, TokenStream(std::move(attr)), s, s, s});
}

}  // namespace

bool lex(std::string_view text, SpanSource& spans, TokenStream& out, LexError& error) {
  if (text.size() > UINT32_MAX) {
    error = LexError{0, 1, 1, "source text too large"};
    return false;
  }
  return Lexer(text, spans).run(out, error);
}

}  // namespace qarn
