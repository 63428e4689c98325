// The parse cursor and syntax errors that every grammar of the library reads
// its input with.
//
// Parse operations throw SyntaxError; the entry points parse_whole and
// parse_macro_arguments catch it and hand it back as a ParseResult, so no
// SyntaxError ever leaves the parser as an exception.
#pragma once

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <variant>
#include <vector>

#include "support/bridge/client.h"
#include "support/tokens/tokens.h"

namespace qarn {

// One or more messages, each with a span.
class SyntaxError {
 public:
  struct Message {
    Span span;
    std::string text;
  };

  static SyntaxError at_span(Span span, std::string message);
  void combine(SyntaxError other);

  const std::vector<Message>& messages() const { return messages_; }
  // Per message: `compile_error`, `!` and a brace group holding the message as
  // a string literal, all at the message's span.
  TokenStream to_error_tokens() const;

 private:
  std::vector<Message> messages_;
};

inline constexpr std::string_view kEndOfInputPrefix = "unexpected end of input, ";

// Deepest nesting of types, expressions, patterns and groups that the parser
// follows; past it the parse fails at the token where the limit is crossed.
inline constexpr unsigned kMaxParseDepth = 256;

// A range of tokens of one stream level, kept by syntax nodes so that they
// print as the tokens they were parsed from (with the input's spans).
class TokenSlice {
 public:
  TokenSlice() = default;
  TokenSlice(TokenStream data, uint32_t begin, uint32_t end)
      : data_(std::move(data)), begin_(begin), end_(end) {}

  const TokenTree* begin() const { return data_.begin() + begin_; }
  const TokenTree* end() const { return data_.begin() + end_; }
  size_t size() const { return end_ - begin_; }
  bool empty() const { return begin_ == end_; }
  const TokenTree& operator[](size_t i) const { return data_[begin_ + i]; }

  void to_tokens(TokenStream& out) const;
  TokenStream to_stream() const;

  // The span of the first token (for a group, its whole span) and of the last.
  std::optional<Span> first_span() const;
  std::optional<Span> last_span() const;

 private:
  TokenStream data_;
  uint32_t begin_ = 0, end_ = 0;
};

template <class T>
struct SeparatedList;

// Shared by every cursor of one parse: the leftover-token record, the nesting
// depth and the call site.
struct ParseState {
  Span call_site;
  std::optional<Span> leftover;  // the first token left in a group
  unsigned depth = 0;
};

// A position in one stream level under parse (the whole input, or the content
// of one delimited group).
class ParseCursor {
 public:
  // A cursor over a whole input; end-of-input errors go to the state's call site.
  ParseCursor(const TokenStream& stream, ParseState& state);
  ParseCursor(ParseCursor&& other) noexcept;
  ParseCursor& operator=(ParseCursor&&) = delete;
  ParseCursor(const ParseCursor&) = delete;
  // A group cursor that still holds tokens records the first of them as the
  // parse's leftover token (lookahead copies record nothing).
  ~ParseCursor();

  // --- looking ---
  bool is_at_end() const { return pos_ == end_; }
  // The token n positions ahead, or null past the end.
  const TokenTree* peek(size_t n = 0) const;
  bool peek_punct(char c, size_t n = 0) const;
  bool peek_ident(std::string_view text, size_t n = 0) const;
  // Punctuation `op` (one or more characters) next, its characters joint.
  bool peek_op(std::string_view op) const;
  bool peek_group(Delimiter d) const;
  // The token at position `pos` of this stream level, or null at or past the end.
  const TokenTree* token_at(uint32_t pos) const;

  // --- moving ---
  const TokenTree& advance();  // the next token tree; the caller checked !is_at_end()
  // The next token tree, whatever it is; else "expected token tree".
  const TokenTree& parse_token_tree();
  // An independent copy on which a parse can be tried while this cursor stays.
  ParseCursor lookahead_copy() const;
  // Moves this cursor to where `copy` (made by lookahead_copy) stands.
  void advance_to(const ParseCursor& copy);

  // --- errors ---
  // "msg" at the next token (a group: its opening delimiter); at the end of
  // the content, "unexpected end of input, msg" at the closing delimiter (the
  // call site at the end of the whole input).
  SyntaxError error(std::string_view message) const;
  // The same placement, never with the prefix (missing punctuation).
  SyntaxError error_no_prefix(std::string_view message) const;
  [[noreturn]] void fail(std::string_view message) const { throw error(message); }
  // Where an error at the current position goes.
  Span error_span() const;
  Span end_span() const { return end_span_; }
  // The same rules for an error at position `pos` of this cursor's stream level.
  SyntaxError error_at(uint32_t pos, std::string_view message, bool end_prefix = true) const;

  // --- common reads ---
  // An identifier under the identifier rule (raw identifiers allowed, the 48
  // reserved words and `_` refused with "expected identifier").
  Ident parse_ident();
  // Any identifier token, reserved words included.
  Ident parse_any_ident();
  // An identifier of exactly this text; else "expected `WORD`".
  Ident parse_keyword(std::string_view word);
  // Punctuation `op`; else "expected `op`" (never with the end prefix).
  std::vector<Punct> parse_op(std::string_view op);
  Punct parse_punct(char c);
  // The next token as a literal ("expected literal").
  Literal parse_literal();
  // The next token as a string literal ("expected literal" / "expected string literal").
  Literal parse_string_literal();

  // A cursor over the content of the brace / parenthesis / bracket group that
  // must come next; else "expected curly braces" / "expected parentheses" /
  // "expected square brackets".
  ParseCursor braced_content();
  ParseCursor parenthesized_content();
  ParseCursor bracketed_content();
  // Same, any delimiter; `out` receives the group token.
  ParseCursor group_content(const Group*& out);

  // Zero or more items separated by commas until the content ends, a trailing
  // comma allowed; between two items a comma is required ("expected `,`").
  template <class T, class F>
  auto parse_separated(F&& parse_item);
  // Items separated by commas, within a group's content, up to where
  // `at_stop(*this)` holds before an item or no comma follows one (a trailing
  // comma allowed); the caller then reads what closes the list (`>`, ...).
  template <class T, class Stop, class F>
  SeparatedList<T> parse_separated_until(Stop&& at_stop, F&& parse_item);

  // Runs `f` on a TokenCursor at this position; on success moves past what it
  // took.
  template <class F>
  auto step_tokens(F&& f);

  // Nesting guard: counts one level for the lifetime of the guard. Every
  // recursive parse (types, bounds, attribute lists, expressions, patterns)
  // holds one; the level past kMaxParseDepth fails with "nesting deeper than
  // 256 levels" at the cursor's next token.
  class DepthGuard {
   public:
    explicit DepthGuard(const ParseCursor& c);
    ~DepthGuard() { --state_.depth; }
    DepthGuard(const DepthGuard&) = delete;
    DepthGuard& operator=(const DepthGuard&) = delete;

   private:
    ParseState& state_;
  };

  // The tokens from `from` (an earlier position of this cursor) to here.
  TokenSlice slice_since(uint32_t from) const;
  uint32_t position() const { return pos_; }
  ParseState& state() const { return *state_; }
  const TokenStream& storage() const { return data_; }

  // Marks the content as read: the leftover check runs now rather than when
  // the cursor is destroyed.
  void finish();

 private:
  ParseCursor(TokenStream data, ParseState& state, Span end_span, bool records);
  ParseCursor content_of(const Group& g);
  ParseCursor content_or_fail(Delimiter d, std::string_view message);
  void record_leftover();

  TokenStream data_;
  ParseState* state_;
  uint32_t pos_ = 0, end_ = 0;
  Span end_span_;
  bool records_leftover_ = false;  // group content, not read from a lookahead copy
  bool speculative_ = false;       // a lookahead copy, or content read from one
  bool finished_ = false;
  bool moved_from_ = false;
};

// A cursor over single tokens, for grammars that match one token at a time.
class TokenCursor {
 public:
  TokenCursor(const ParseCursor& c, uint32_t pos) : c_(&c), pos_(pos) {}
  // The next token if it is an identifier, looking through invisible groups
  // that hold nothing else; moves past it (and the groups around it). Null,
  // without moving, when the next token is no such identifier.
  const Ident* next_ident();
  // An error at this position, under the cursor's placement rules.
  SyntaxError error(std::string_view message) const { return c_->error_at(pos_, message); }
  uint32_t position() const { return pos_; }

 private:
  const ParseCursor* c_;
  uint32_t pos_;
};

template <class T>
struct SeparatedList {
  std::vector<T> items;
  // The comma after item i; only the last item may lack one.
  std::vector<std::optional<Punct>> commas;

  size_t size() const { return items.size(); }
  bool empty() const { return items.empty(); }
  bool trailing_comma() const { return !commas.empty() && commas.back().has_value(); }
  void push(T item, std::optional<Punct> comma) {
    items.push_back(std::move(item));
    commas.push_back(std::move(comma));
  }
};

template <class T, class F>
auto ParseCursor::parse_separated(F&& parse_item) {
  SeparatedList<T> list;
  while (!is_at_end()) {
    T item = parse_item(*this);
    if (is_at_end()) {
      list.push(std::move(item), std::nullopt);
      break;
    }
    Punct comma = parse_punct(',');
    list.push(std::move(item), comma);
  }
  return list;
}

template <class T, class Stop, class F>
SeparatedList<T> ParseCursor::parse_separated_until(Stop&& at_stop, F&& parse_item) {
  SeparatedList<T> list;
  while (!at_stop(*this)) {
    T item = parse_item(*this);
    if (!peek_punct(',')) {
      list.push(std::move(item), std::nullopt);
      break;
    }
    list.push(std::move(item), parse_punct(','));
  }
  return list;
}

template <class F>
auto ParseCursor::step_tokens(F&& f) {
  TokenCursor tc(*this, pos_);
  auto result = f(tc);
  pos_ = tc.position();
  return result;
}

// The result of an entry-point parse: the node, or the syntax error.
template <class T>
class ParseResult {
 public:
  ParseResult(T value) : v_(std::move(value)) {}
  ParseResult(SyntaxError error) : v_(std::move(error)) {}
  bool ok() const { return v_.index() == 0; }
  T& value() { return std::get<0>(v_); }
  const SyntaxError& error() const { return std::get<1>(v_); }

 private:
  std::variant<T, SyntaxError> v_;
};

// Parses a whole stream as one node; a token left after it gives "unexpected
// token" at the first such token, and so does a leftover token remembered in a
// group. `call_site` is where end-of-input errors go.
template <class T, class F>
ParseResult<T> parse_whole_with(const TokenStream& stream, Span call_site, F&& parse) {
  ParseState state{call_site, std::nullopt, 0};
  try {
    ParseCursor c(stream, state);
    T node = parse(c);
    if (state.leftover) return SyntaxError::at_span(*state.leftover, "unexpected token");
    if (!c.is_at_end()) return SyntaxError::at_span(c.peek()->error_span(), "unexpected token");
    return node;
  } catch (SyntaxError& e) {
    return std::move(e);
  }
}

// parse_whole with the call site of the invocation in progress.
template <class T, class F>
ParseResult<T> parse_whole(const TokenStream& stream, F&& parse) {
  return parse_whole_with<T>(stream, bridge::call_site(), std::forward<F>(parse));
}

// The reserved words refused by the identifier rule.
bool is_reserved_word(std::string_view text);

}  // namespace qarn
