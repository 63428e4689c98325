// Token model shared by the library, its generators and the host stand-in.
//
// A token stream is an ordered sequence of token trees: identifiers,
// punctuation characters, literals and delimited groups. Every token carries a
// Span, an opaque handle that the host numbers and resolves (file, line,
// column); the library never looks inside one.
//
// Streams are values with shared storage: copying a stream or a group is
// constant-time, and a stream is detached (copied) only when one of several
// owners appends to it. Generated code repeats input fragments many times, so
// this keeps expansion linear. Token text is interned in the thread's current
// TextTable (text_table.h), so a tree is a small fixed-size record.
#pragma once

#include <cstdint>
#include <cstring>
#include <initializer_list>
#include <new>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

#include "support/tokens/text_table.h"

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

// Which alternative a TokenTree holds. Every alternative begins with it, so
// that a tree is a plain union of the four records.
enum class TreeKind : uint8_t { Group, Ident, Punct, Literal };

struct Ident {
  Ident() = default;
  Ident(Symbol text, Span span) : text(text), span(span) {}
  Ident(std::string_view text, Span span) : text(text), span(span) {}

  TreeKind kind_ = TreeKind::Ident;
  Symbol text;  // a raw identifier keeps its "r#" prefix
  Span span;

  bool is_raw() const { return text.starts_with("r#") && text.size() > 2; }
  bool operator==(std::string_view s) const { return text == s; }
};

struct Punct {
  Punct() = default;
  Punct(char ch, Spacing spacing, Span span) : ch(ch), spacing(spacing), span(span) {}

  TreeKind kind_ = TreeKind::Punct;
  char ch = 0;
  Spacing spacing = Spacing::Alone;
  Span span;
};

enum class LitKind : uint8_t { Byte, Char, Integer, Float, Str, StrRaw, ByteStr, ByteStrRaw, CStr, CStrRaw };

// A literal in source form: `text` is exactly what the source wrote before the
// suffix (quotes, escapes, `r#"` and all); `suffix` is the identifier that
// follows it (`u32`, `usize`, ...) or empty.
struct Literal {
  Literal() = default;
  Literal(LitKind kind, Symbol text, Symbol suffix, Span span) : kind(kind), text(text), suffix(suffix), span(span) {}
  Literal(LitKind kind, std::string_view text, std::string_view suffix, Span span)
      : kind(kind), text(text), suffix(suffix), span(span) {}

  TreeKind kind_ = TreeKind::Literal;
  LitKind kind = LitKind::Integer;
  Symbol text;
  Symbol suffix;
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

// The storage of a stream: a header and its trees, in one allocation.
struct StreamNode {
  uint32_t refs;
  uint32_t size;
  uint32_t capacity;
  uint32_t reserved;
  TokenTree* trees() { return reinterpret_cast<TokenTree*>(this + 1); }
};

// A sequence of token trees in one allocation shared by every copy: copying
// a stream is a reference count, and a stream is detached (copied) only when
// one of several owners changes it. The counts are not atomic: a stream and
// its copies belong to one thread at a time, as the session whose text table
// holds their text does.
class TokenStream {
 public:
  using Data = std::vector<TokenTree>;

  TokenStream() = default;
  explicit TokenStream(Data data);
  TokenStream(std::initializer_list<TokenTree> trees);
  TokenStream(const TokenTree* first, const TokenTree* last);
  // The trees of [first, last) moved into a new stream; they are left as
  // placeholders that own nothing.
  static TokenStream moved_from(TokenTree* first, TokenTree* last);
  TokenStream(const TokenStream& other) noexcept;
  TokenStream(TokenStream&& other) noexcept : node_(other.node_) { other.node_ = nullptr; }
  TokenStream& operator=(const TokenStream& other) noexcept;
  TokenStream& operator=(TokenStream&& other) noexcept;
  ~TokenStream();

  size_t size() const { return node_ ? node_->size : 0; }
  bool empty() const { return size() == 0; }
  inline const TokenTree& operator[](size_t i) const;
  inline const TokenTree* begin() const;
  inline const TokenTree* end() const;

  inline void push(TokenTree tree);
  void append(const TokenStream& other);
  void append(const TokenTree* first, const TokenTree* last);
  void reserve(size_t n);

  // The shared storage, for syntax nodes that keep a range of these tokens:
  // the stream itself, whose copies share it.
  const TokenStream& storage() const { return *this; }

  // Whether the two share one storage (a copy of the other, unchanged since).
  bool same_storage(const TokenStream& other) const { return node_ == other.node_; }

 private:
  // Makes the storage this stream's own with room for `extra` more trees.
  void make_room(size_t extra);
  StreamNode* node_ = nullptr;
};

struct Group {
  Group() = default;
  Group(Delimiter delimiter, TokenStream stream, Span span, Span open, Span close)
      : delimiter(delimiter), span(span), stream(std::move(stream)), open(open), close(close) {}

  TreeKind kind_ = TreeKind::Group;
  Delimiter delimiter = Delimiter::None;
  Span span;  // the whole group, open to close
  TokenStream stream;
  Span open;   // the opening delimiter
  Span close;  // the closing delimiter
};

// A token tree: one of the four records, 24 bytes. The text of identifiers
// and literals lives in the TextTable; a group's trees in their stream.
class TokenTree {
 public:
  using Kind = TreeKind;

  TokenTree(const Group& g) { new (&u_.group) Group(g); }
  TokenTree(Group&& g) { new (&u_.group) Group(std::move(g)); }
  TokenTree(Ident i) { new (&u_.ident) Ident(i); }
  TokenTree(Punct p) { new (&u_.punct) Punct(p); }
  TokenTree(Literal l) { new (&u_.literal) Literal(l); }
  TokenTree(const TokenTree& other) { copy_from(other); }
  TokenTree(TokenTree&& other) noexcept { move_from(std::move(other)); }
  TokenTree& operator=(const TokenTree& other) {
    if (this != &other) {
      TokenTree copy(other);
      destroy();
      move_from(std::move(copy));
    }
    return *this;
  }
  TokenTree& operator=(TokenTree&& other) noexcept {
    if (this != &other) {
      destroy();
      move_from(std::move(other));
    }
    return *this;
  }
  ~TokenTree() { destroy(); }

  Kind kind() const { return u_.punct.kind_; }
  bool is_group() const { return kind() == Kind::Group; }
  bool is_ident() const { return kind() == Kind::Ident; }
  bool is_punct() const { return kind() == Kind::Punct; }
  bool is_literal() const { return kind() == Kind::Literal; }

  const Group& group() const { return checked(Kind::Group), u_.group; }
  const Ident& ident() const { return checked(Kind::Ident), u_.ident; }
  const Punct& punct() const { return checked(Kind::Punct), u_.punct; }
  const Literal& literal() const { return checked(Kind::Literal), u_.literal; }
  Group& group() { return checked(Kind::Group), u_.group; }
  Ident& ident() { return checked(Kind::Ident), u_.ident; }
  Punct& punct() { return checked(Kind::Punct), u_.punct; }
  Literal& literal() { return checked(Kind::Literal), u_.literal; }

  bool is_punct(char c) const { return is_punct() && u_.punct.ch == c; }
  bool is_ident(std::string_view text) const { return is_ident() && u_.ident.text == text; }
  bool is_group(Delimiter d) const { return is_group() && u_.group.delimiter == d; }

  // The token's span; for a group, the span of the whole group.
  Span span() const;
  // Where an error "at this token" goes: a group's opening delimiter, else span().
  Span error_span() const;
  void set_span(Span s);

 private:
  // The wrong alternative is a fault of the caller, as std::get makes it.
  void checked(Kind k) const {
    if (kind() != k) throw std::logic_error("token tree of another kind");
  }
  void copy_from(const TokenTree& other) {
    if (other.is_group()) new (&u_.group) Group(other.u_.group);
    else std::memcpy(static_cast<void*>(&u_), &other.u_, sizeof u_);
  }
  // A group's stream is one pointer, so any tree moves as its bytes.
  void move_from(TokenTree&& other) noexcept {
    std::memcpy(static_cast<void*>(&u_), &other.u_, sizeof u_);
    new (&other.u_.punct) Punct();
  }
  void destroy() noexcept {
    if (is_group()) u_.group.~Group();
  }

  union Storage {
    Storage() {}
    ~Storage() {}
    Group group;
    Ident ident;
    Punct punct;
    Literal literal;
  } u_;
};

static_assert(sizeof(TokenTree) == 24, "a token tree is a 24-byte record");
static_assert(sizeof(StreamNode) % alignof(TokenTree) == 0);

const TokenTree& TokenStream::operator[](size_t i) const { return node_->trees()[i]; }
const TokenTree* TokenStream::begin() const { return node_ ? node_->trees() : nullptr; }
const TokenTree* TokenStream::end() const { return node_ ? node_->trees() + node_->size : nullptr; }

// Appending to a stream this one owns alone, with room left, is the common
// case: it stays inline.
void TokenStream::push(TokenTree tree) {
  if (!node_ || node_->refs != 1 || node_->size == node_->capacity) make_room(1);
  new (node_->trees() + node_->size) TokenTree(std::move(tree));
  ++node_->size;
}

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
