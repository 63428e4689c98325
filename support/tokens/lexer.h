// Lexer of the host language: source text to a token stream.
//
// Used by the host stand-in to read source files and by the token writer's
// append_source for fixed template text. Comments are dropped, except doc
// comments, which become the attribute tokens the compiler hands macros:
// `///x` is `#[doc = "x"]`, `//!x` is `#![doc = "x"]`, and likewise `/**x*/`
// and `/*!x*/`.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "support/tokens/tokens.h"

namespace qarn {

// Turns a byte range of the text into a span. The host records file and
// offsets; the token writer gives every token the call site.
class SpanSource {
 public:
  virtual ~SpanSource() = default;
  virtual Span span(uint32_t lo, uint32_t hi) = 0;
};

// Every token gets the same span.
class UniformSpan final : public SpanSource {
 public:
  explicit UniformSpan(Span s) : s_(s) {}
  Span span(uint32_t, uint32_t) override { return s_; }

 private:
  Span s_;
};

struct LexError {
  uint32_t offset = 0;  // byte offset of the offending character
  uint32_t line = 1;    // 1-based
  uint32_t column = 1;  // 1-based, in characters
  std::string message;
};

// Lexes `text`; on failure returns false and fills `error` (nothing is
// appended to `out` then). Groups nest at most kMaxGroupNesting deep.
bool lex(std::string_view text, SpanSource& spans, TokenStream& out, LexError& error);

// Decodes the UTF-8 sequence at `text[pos]`; returns its length, or 0 when it
// is malformed (truncated, overlong, a surrogate or above U+10FFFF).
size_t decode_utf8(std::string_view text, size_t pos, char32_t& out);

// Unicode identifier classes (XID_Start, XID_Continue).
bool is_xid_start(char32_t c);
bool is_xid_continue(char32_t c);

}  // namespace qarn
