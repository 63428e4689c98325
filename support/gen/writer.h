// The token writer: builds generated code as token streams.
//
// Fixed code is written as a template, tokenized at compile time:
//
//   constexpr auto FOLD_CALL =
//       qarn_template("::qarn_middle::ty::fold::TypeFoldable::fold_with(#BINDING, __folder)");
//   TokenStream call = expand(FOLD_CALL, {{"BINDING", binding.name}});
//
// A template is host-language source with holes `#NAME` (NAME an upper-case
// identifier); a `#` followed by anything else (`#[`, `#!`) is an ordinary
// `#`. Spacing follows the lexer: a punctuation character is Joint when the
// next character of the text is punctuation (so `::`, `->`, `||`, `>>` come
// out Joint then Alone, and `, >` needs the space to give an Alone `,`); a
// lifetime `'tcx` is `'` Joint and the identifier, and never makes the
// punctuation before it Joint. A text that does not
// tokenize (unbalanced delimiters, a character outside the language) fails to
// compile.
//
// Every token a template writes carries the call-site span (or the span given
// to expand_at); what fills a hole keeps its own spans. What templates cannot
// say (loops, separators) is written with TokenWriter.
#pragma once

#include <array>
#include <concepts>
#include <cstddef>
#include <cstdint>
#include <initializer_list>
#include <optional>
#include <span>
#include <string>
#include <string_view>

#include "support/tokens/tokens.h"

namespace qarn {

// ---------------------------------------------------------------------------
// Compile-time templates
// ---------------------------------------------------------------------------

namespace tmpl {

enum class Kind : uint8_t { Ident, Punct, Literal, Open, Close, Hole };

// One token of a template. Texts (identifier, literal, literal suffix, hole
// name) are byte ranges of the template's text.
struct Token {
  Kind kind = Kind::Ident;
  char ch = 0;                          // Punct
  Spacing spacing = Spacing::Alone;     // Punct
  Delimiter delimiter = Delimiter::None;  // Open, Close
  LitKind lit_kind = LitKind::Integer;  // Literal
  uint32_t begin = 0, len = 0;          // Ident, Literal, Hole: the text
  uint32_t suffix_begin = 0, suffix_len = 0;  // Literal
};

// A template without its size in the type: what expansion works on.
struct Ref {
  std::span<const Token> tokens;
  std::string_view text;
};

constexpr bool is_punct_char(char c) {
  switch (c) {
    case '=': case '<': case '>': case '!': case '~': case '+': case '-': case '*':
    case '/': case '%': case '^': case '&': case '|': case '@': case '.': case ',':
    case ';': case ':': case '#': case '$': case '?': case '\'':
      return true;
    default:
      return false;
  }
}
constexpr bool is_ident_start(char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || c == '_'; }
constexpr bool is_ident_continue(char c) { return is_ident_start(c) || (c >= '0' && c <= '9'); }
constexpr bool is_digit(char c) { return c >= '0' && c <= '9'; }
constexpr bool is_space(char c) { return c == ' ' || c == '\n' || c == '\t' || c == '\r'; }
constexpr bool is_hole_char(char c) { return (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '_'; }

template <size_t N>
struct Template {
  std::array<char, N> text{};
  std::array<Token, N> tokens{};
  size_t count = 0;

  constexpr operator Ref() const { return Ref{std::span<const Token>(tokens.data(), count), std::string_view(text.data(), N - 1)}; }
};

// Tokenizes `s` (N - 1 characters) at compile time. Any failure is a throw,
// which makes the constant evaluation, and so the program, ill-formed.
template <size_t N>
consteval Template<N> tokenize(const char (&s)[N]) {
  Template<N> t;
  for (size_t i = 0; i < N; ++i) t.text[i] = s[i];
  const uint32_t n = N - 1;
  std::array<Delimiter, N> open{};
  size_t depth = 0;
  auto push = [&](Token tok) { t.tokens[t.count++] = tok; };
  uint32_t i = 0;
  while (i < n) {
    const char c = s[i];
    if (is_space(c)) {
      ++i;
    } else if (c == '(' || c == '[' || c == '{') {
      Delimiter d = c == '(' ? Delimiter::Parenthesis : c == '[' ? Delimiter::Bracket : Delimiter::Brace;
      open[depth++] = d;
      push(Token{Kind::Open, 0, Spacing::Alone, d});
      ++i;
    } else if (c == ')' || c == ']' || c == '}') {
      Delimiter d = c == ')' ? Delimiter::Parenthesis : c == ']' ? Delimiter::Bracket : Delimiter::Brace;
      if (depth == 0 || open[depth - 1] != d) throw "template: unbalanced delimiter";
      --depth;
      push(Token{Kind::Close, 0, Spacing::Alone, d});
      ++i;
    } else if (c == '#' && i + 1 < n && is_hole_char(s[i + 1]) && !is_digit(s[i + 1])) {
      uint32_t b = i + 1, e = b;
      while (e < n && is_ident_continue(s[e])) {
        if (!is_hole_char(s[e])) throw "template: a hole name is upper case";
        ++e;
      }
      push(Token{Kind::Hole, 0, Spacing::Alone, Delimiter::None, LitKind::Integer, b, e - b});
      i = e;
    } else if (c == '\'' && i + 2 < n && s[i + 2] == '\'' && s[i + 1] != '\\') {
      push(Token{Kind::Literal, 0, Spacing::Alone, Delimiter::None, LitKind::Char, i, 3});
      i += 3;
    } else if (c == '\'') {
      if (i + 1 >= n || !is_ident_start(s[i + 1])) throw "template: a lifetime needs a name";
      push(Token{Kind::Punct, '\'', Spacing::Joint});
      ++i;
    } else if (is_punct_char(c)) {
      // Joint before another punctuation character, but not before a hole or
      // the apostrophe of a lifetime or character literal (`<'tcx` is an
      // Alone `<`, as the lexer makes it).
      const bool joint = i + 1 < n && is_punct_char(s[i + 1]) && s[i + 1] != '\'' &&
                         !(s[i + 1] == '#' && i + 2 < n && is_hole_char(s[i + 2]) && !is_digit(s[i + 2]));
      push(Token{Kind::Punct, c, joint ? Spacing::Joint : Spacing::Alone});
      ++i;
    } else if (is_ident_start(c)) {
      uint32_t e = i;
      while (e < n && is_ident_continue(s[e])) ++e;
      // Raw identifiers and raw or byte literals are beyond this tokenizer;
      // refuse them rather than read them as other tokens.
      const bool prefix = (e - i == 1 && (c == 'r' || c == 'b')) || (e - i == 2 && c == 'b' && s[i + 1] == 'r');
      if (prefix && e < n && (s[e] == '"' || s[e] == '#' || s[e] == '\'')) throw "template: raw or byte form";
      push(Token{Kind::Ident, 0, Spacing::Alone, Delimiter::None, LitKind::Integer, i, e - i});
      i = e;
    } else if (is_digit(c)) {
      uint32_t e = i;
      while (e < n && is_digit(s[e])) ++e;
      // Plain decimal integers only, with an optional suffix.
      if (e < n && (s[e] == '_' || s[e] == '.' || s[e] == 'e' || s[e] == 'E' || s[e] == 'x' || s[e] == 'o' ||
                    s[e] == 'b')) {
        throw "template: only plain decimal integers";
      }
      uint32_t se = e;
      while (se < n && is_ident_continue(s[se])) ++se;
      push(Token{Kind::Literal, 0, Spacing::Alone, Delimiter::None, LitKind::Integer, i, e - i, e, se - e});
      i = se;
    } else if (c == '"') {
      uint32_t e = i + 1;
      while (e < n && s[e] != '"') e += (s[e] == '\\') ? 2 : 1;
      if (e >= n) throw "template: unterminated string";
      push(Token{Kind::Literal, 0, Spacing::Alone, Delimiter::None, LitKind::Str, i, e + 1 - i});
      i = e + 1;
    } else {
      throw "template: character outside the language";
    }
  }
  if (depth != 0) throw "template: unclosed delimiter";
  return t;
}

}  // namespace tmpl

// `constexpr auto NAME = qarn_template("...");`
template <size_t N>
consteval tmpl::Template<N> qarn_template(const char (&text)[N]) {
  return tmpl::tokenize(text);
}

// ---------------------------------------------------------------------------
// Hole values
// ---------------------------------------------------------------------------

// What fills a hole: a token stream, converted from the usual pieces. Syntax
// nodes convert through their to_tokens, or through the tokens they keep.
class Tokens {
 public:
  Tokens() = default;
  Tokens(TokenStream s) : s_(std::move(s)) {}
  Tokens(const TokenTree& t) { s_.push(t); }
  Tokens(const Ident& i) { s_.push(TokenTree(i)); }
  Tokens(const Punct& p) { s_.push(TokenTree(p)); }
  Tokens(const Literal& l) { s_.push(TokenTree(l)); }
  template <class T>
    requires requires(const T& node, TokenStream& out) { node.to_tokens(out); }
  Tokens(const T& node) {
    node.to_tokens(s_);
  }
  template <class T>
    requires(!requires(const T& node, TokenStream& out) { node.to_tokens(out); }) &&
            requires(const T& node, TokenStream& out) { node.tokens.to_tokens(out); }
  Tokens(const T& node) {
    node.tokens.to_tokens(s_);
  }

  const TokenStream& stream() const& { return s_; }
  TokenStream stream() && { return std::move(s_); }

 private:
  TokenStream s_;
};

struct Hole {
  std::string_view name;
  Tokens value;
};

// The template's tokens with the call-site span, holes filled. A hole without
// a value is a programming error (std::logic_error).
TokenStream expand(tmpl::Ref t, std::initializer_list<Hole> holes = {});
// The same with an explicit span for the template's tokens.
TokenStream expand_at(Span span, tmpl::Ref t, std::initializer_list<Hole> holes = {});

// ---------------------------------------------------------------------------
// The imperative writer
// ---------------------------------------------------------------------------

class TokenWriter {
 public:
  // Template tokens get the call site of the invocation in progress.
  TokenWriter();
  explicit TokenWriter(Span call_site) : span_(call_site) {}

  Span call_site() const { return span_; }

  // An identifier with the call-site span / with its own span.
  TokenWriter& ident(std::string_view text);
  TokenWriter& ident(const Ident& id);
  // An operator: one Punct per character, each Joint but the last.
  TokenWriter& op(std::string_view chars);
  TokenWriter& punct(char c, Spacing spacing = Spacing::Alone);
  TokenWriter& group(Delimiter delimiter, TokenStream inner);
  TokenWriter& append(Tokens tokens);
  TokenWriter& append(tmpl::Ref t, std::initializer_list<Hole> holes = {});

  // Interpolated values: `5usize`, `5u32`, `5` (a positional index), `"text"`.
  TokenWriter& usize(uint64_t n);
  TokenWriter& u32(uint32_t n);
  TokenWriter& index(uint64_t n);
  TokenWriter& str(std::string_view text);

  // Source text known only at run time, lexed with the call-site span
  // (`'tcx` becomes `'` Joint and `tcx`; `$` one Alone Punct). Text that does
  // not lex stops the expansion with the lexer's message.
  TokenWriter& append_source(std::string_view text);

  bool empty() const { return out_.empty(); }
  const TokenStream& stream() const& { return out_; }
  TokenStream take() { return std::move(out_); }

 private:
  Span span_;
  TokenStream out_;
};

// One identifier formatted from `text`, with `span` (the span of the first
// identifier it was formed from) or else the call site.
Ident make_ident(std::string_view text, std::optional<Span> span = std::nullopt);

}  // namespace qarn
