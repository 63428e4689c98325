// Token model shared by the library, its generators and the host stand-in.
//
// A token stream is an ordered sequence of token trees: identifiers,
// punctuation characters, literals and delimited groups. Every token carries a
// Span, an opaque handle that the host numbers and resolves (file, line,
// column); the library never looks inside one.
//
// Streams are immutable values with shared storage: copying a stream or a group
// is constant-time, and a stream is detached (copied) only when one of several
// owners appends to it. Generated code repeats input fragments many times, so
// this keeps expansion linear.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

namespace qarn {

// Deepest nesting of delimited groups that the lexer and the bridge accept.
// Every recursive walk over token trees (printing, encoding, destruction,
// comparison) is bounded by it.
inline constexpr unsigned kMaxGroupNesting = 1024;

// A host span handle. 0 is "no span" and only appears in default-constructed
// tokens; everything the host or the library hands out is non-zero.
struct Span {
  uint32_t id = 0;
  friend bool operator==(Span, Span) = default;
};

enum class Spacing : uint8_t { Alone, Joint };
enum class Delimiter : uint8_t { Parenthesis, Brace, Bracket, None };

struct Ident {
  std::string text;  // a raw identifier keeps its "r#" prefix
  Span span;

  bool is_raw() const { return text.size() > 2 && text[0] == 'r' && text[1] == '#'; }
  bool operator==(std::string_view s) const { return text == s; }
};

struct Punct {
  char ch = 0;
  Spacing spacing = Spacing::Alone;
  Span span;
};

enum class LitKind : uint8_t { Byte, Char, Integer, Float, Str, StrRaw, ByteStr, ByteStrRaw };

// A literal in source form: `text` is exactly what the source wrote before the
// suffix (quotes, escapes, `r#"` and all); `suffix` is the identifier that
// follows it (`u32`, `usize`, ...) or empty.
struct Literal {
  LitKind kind = LitKind::Integer;
  std::string text;
  std::string suffix;
  Span span;

  bool is_string() const { return kind == LitKind::Str || kind == LitKind::StrRaw; }

  // A string literal whose value is `value`, with the escapes the printer needs.
  static Literal string(std::string_view value, Span span);
  static Literal usize(uint64_t value, Span span);
  static Literal u32(uint32_t value, Span span);
  static Literal unsuffixed(uint64_t value, Span span);
};

// The value of a string literal (plain or raw, escapes resolved, suffix
// dropped); false when `lit` is not a string literal or its escapes are bad.
bool string_value(const Literal& lit, std::string& out);

// One escape sequence in the body of a literal, starting at the backslash
// `text[pos]`. `bytes` selects the rules of byte and byte string literals
// (`\xHH` up to FF, no `\u{...}`). Returns the number of bytes it takes, or 0
// when it is malformed; `value` is the code point (or byte) it stands for, or
// kLineContinuation for a backslash-newline that skips the following
// whitespace. Shared by the lexer (which checks literals) and string_value.
inline constexpr uint32_t kLineContinuation = 0xFFFFFFFF;
size_t read_escape(std::string_view text, size_t pos, bool bytes, uint32_t& value);

class TokenTree;

class TokenStream {
 public:
  using Data = std::vector<TokenTree>;

  TokenStream() = default;
  explicit TokenStream(Data data);

  size_t size() const;
  bool empty() const { return size() == 0; }
  const TokenTree& operator[](size_t i) const;
  const TokenTree* begin() const;
  const TokenTree* end() const;

  void push(TokenTree tree);
  void append(const TokenStream& other);
  void reserve(size_t n);

  // The shared storage, for syntax nodes that keep a range of these tokens.
  const std::shared_ptr<const Data>& storage() const { return data_; }

 private:
  Data& mutable_data();
  std::shared_ptr<const Data> data_;
};

struct Group {
  Delimiter delimiter = Delimiter::None;
  TokenStream stream;
  Span span;   // the whole group, open to close
  Span open;   // the opening delimiter
  Span close;  // the closing delimiter
};

class TokenTree {
 public:
  enum class Kind : uint8_t { Group, Ident, Punct, Literal };

  TokenTree(Group g) : v_(std::move(g)) {}
  TokenTree(Ident i) : v_(std::move(i)) {}
  TokenTree(Punct p) : v_(p) {}
  TokenTree(Literal l) : v_(std::move(l)) {}

  Kind kind() const { return static_cast<Kind>(v_.index()); }
  bool is_group() const { return kind() == Kind::Group; }
  bool is_ident() const { return kind() == Kind::Ident; }
  bool is_punct() const { return kind() == Kind::Punct; }
  bool is_literal() const { return kind() == Kind::Literal; }

  const Group& group() const { return std::get<Group>(v_); }
  const Ident& ident() const { return std::get<Ident>(v_); }
  const Punct& punct() const { return std::get<Punct>(v_); }
  const Literal& literal() const { return std::get<Literal>(v_); }
  Group& group() { return std::get<Group>(v_); }
  Ident& ident() { return std::get<Ident>(v_); }
  Punct& punct() { return std::get<Punct>(v_); }
  Literal& literal() { return std::get<Literal>(v_); }

  bool is_punct(char c) const { return is_punct() && punct().ch == c; }
  bool is_ident(std::string_view text) const { return is_ident() && ident().text == text; }
  bool is_group(Delimiter d) const { return is_group() && group().delimiter == d; }

  // The token's span; for a group, the span of the whole group.
  Span span() const;
  // Where an error "at this token" goes: a group's opening delimiter, else span().
  Span error_span() const;
  void set_span(Span s);

 private:
  std::variant<Group, Ident, Punct, Literal> v_;
};

// Streams compared as syntax: spans are ignored, and so is the spacing of a
// punctuation character except where it changes how the tokens read (a pair
// that forms a multi-character operator such as `::`, `->` or `>>`, and the
// apostrophe of a lifetime). Two streams that print to the same tokens are
// equal.
bool syntax_equal(const TokenStream& a, const TokenStream& b);
bool syntax_equal(const TokenTree& a, const TokenTree& b);

// Whether the spacing of the punctuation `first` matters when `second` follows
// it directly (they could form one operator).
bool spacing_significant(char first, char second);

}  // namespace qarn
