// The parse cursor: looking at and taking tokens of one stream level, and
// placing syntax errors the same way for every grammar.
#include "support/parse/cursor.h"

#include <array>

#include "support/bridge/client.h"

namespace qarn {

// --- SyntaxError ---

SyntaxError SyntaxError::at_span(Span span, std::string message) {
  SyntaxError e;
  e.messages_.push_back(Message{span, std::move(message)});
  return e;
}

// The other error's messages go after the ones already here, and to_error_tokens later writes one
// compile_error call for each, in that order.
void SyntaxError::combine(SyntaxError other) {
  for (Message& m : other.messages_) messages_.push_back(std::move(m));
}

TokenStream SyntaxError::to_error_tokens() const {
  TokenStream out;
  // Three trees per message: the identifier, the `!` and the group.
  out.reserve(messages_.size() * 3);
  for (const Message& m : messages_) {
    out.push(Ident{"compile_error", m.span});
    out.push(Punct{'!', Spacing::Alone, m.span});
    TokenStream body;
    body.push(Literal::string(m.text, m.span));
    // Braces let the call stand as an item without a semicolon after it.
    out.push(Group{Delimiter::Brace, std::move(body), m.span, m.span, m.span});
  }
  return out;
}

// --- reserved words ---

namespace {

// Keep the size equal to the number of entries. Too many entries do not compile, while too few
// leave empty views at the end, and is_reserved_word would then accept an empty text.
constexpr std::array<std::string_view, 48> kReservedWords = {
    "_",      "abstract", "as",      "become", "box",      "break",  "const",   "continue",
    "crate",  "do",       "else",    "enum",   "extern",   "false",  "final",   "fn",
    "for",    "if",       "impl",    "in",     "let",      "loop",   "macro",   "match",
    "mod",    "move",     "mut",     "override", "priv",   "pub",    "ref",     "return",
    "Self",   "self",     "static",  "struct", "super",    "trait",  "true",    "type",
    "typeof", "unsafe",   "unsized", "use",    "virtual",  "where",  "while",   "yield",
};

}  // namespace

bool is_reserved_word(std::string_view text) {
  for (std::string_view w : kReservedWords)
    if (w == text) return true;
  return false;
}

// --- ParseCursor: construction and the leftover record ---

ParseCursor::ParseCursor(const TokenStream& stream, ParseState& state)
    : ParseCursor(stream.storage(), state, state.call_site, false) {}

// end_ is computed from data_, not from the parameter, which has been moved from by then. This
// relies on data_ being declared before end_ in the class.
ParseCursor::ParseCursor(TokenStream data, ParseState& state, Span end_span,
                         bool records)
    : data_(std::move(data)),
      state_(&state),
      end_(static_cast<uint32_t>(data_.size())),
      end_span_(end_span),
      records_leftover_(records) {}

ParseCursor::ParseCursor(ParseCursor&& other) noexcept
    : data_(other.data_),
      state_(other.state_),
      pos_(other.pos_),
      end_(other.end_),
      end_span_(other.end_span_),
      records_leftover_(other.records_leftover_),
      speculative_(other.speculative_),
      finished_(other.finished_) {
  // Without this flag the source's destructor would run the leftover check too, at the position
  // where the move happened, and report tokens that the new cursor goes on to read.
  other.moved_from_ = true;
}

ParseCursor::~ParseCursor() {
  if (!moved_from_ && !finished_) record_leftover();
}

void ParseCursor::finish() {
  if (!finished_) record_leftover();
  // Set after the check so that neither a second finish nor the destructor repeats it.
  finished_ = true;
}

void ParseCursor::record_leftover() {
  // The first record wins. Content cursors are normally destroyed before the cursor of the group
  // around them, so a token left in an inner group is reported ahead of one left in the outer
  // group.
  if (records_leftover_ && !speculative_ && !is_at_end() && !state_->leftover)
    state_->leftover = peek()->error_span();
}

// --- looking ---

const TokenTree* ParseCursor::peek(size_t n) const {
  // Compares n with what remains instead of adding it to pos_, so a huge n cannot wrap around.
  // With pos_ 3 and end_ 5, n of 0 or 1 gives a token and 2 gives null.
  if (n >= end_ - pos_) return nullptr;
  return &data_[pos_ + n];
}

const TokenTree* ParseCursor::token_at(uint32_t pos) const { return pos < end_ ? &data_[pos] : nullptr; }

bool ParseCursor::peek_punct(char c, size_t n) const {
  const TokenTree* t = peek(n);
  return t && t->is_punct(c);
}

bool ParseCursor::peek_ident(std::string_view text, size_t n) const {
  const TokenTree* t = peek(n);
  return t && t->is_ident(text);
}

bool ParseCursor::peek_op(std::string_view op) const {
  for (size_t i = 0; i < op.size(); ++i) {
    const TokenTree* t = peek(i);
    if (!t || !t->is_punct(op[i])) return false;
    // Each character but the last must be Joint, so `: :` is not taken for `::`. The last one's
    // spacing is not examined: peek_op("=") also holds at the start of `==`, and callers that care
    // must rule out the longer operator themselves.
    if (i + 1 < op.size() && t->punct().spacing != Spacing::Joint) return false;
  }
  return !op.empty();
}

bool ParseCursor::peek_group(Delimiter d) const {
  const TokenTree* t = peek();
  return t && t->is_group(d);
}

// --- moving ---

const TokenTree& ParseCursor::advance() { return data_[pos_++]; }

const TokenTree& ParseCursor::parse_token_tree() {
  if (is_at_end()) fail("expected token tree");
  return advance();
}

ParseCursor ParseCursor::lookahead_copy() const {
  ParseCursor copy(data_, *state_, end_span_, records_leftover_);
  copy.pos_ = pos_;
  copy.end_ = end_;
  // content_of hands this flag on, so groups opened during a trial parse record nothing either.
  // The parse state itself is shared with the original, which means nesting depth counts across
  // both.
  copy.speculative_ = true;
  return copy;
}

// Only the position is taken over, so the copy must stand on the same stream level as this cursor.
void ParseCursor::advance_to(const ParseCursor& copy) { pos_ = copy.pos_; }

// --- errors ---

SyntaxError ParseCursor::error_at(uint32_t pos, std::string_view message, bool end_prefix) const {
  // end_prefix matters only in this branch. At the end of `(a` content closed by `)`,
  // error("expected type") reads "unexpected end of input, expected type" and is placed at the
  // `)`.
  if (pos >= end_) {
    std::string text = end_prefix ? std::string(kEndOfInputPrefix) : std::string();
    text += message;
    return SyntaxError::at_span(end_span_, std::move(text));
  }
  return SyntaxError::at_span(data_[pos].error_span(), std::string(message));
}

SyntaxError ParseCursor::error(std::string_view message) const { return error_at(pos_, message, true); }

SyntaxError ParseCursor::error_no_prefix(std::string_view message) const { return error_at(pos_, message, false); }

Span ParseCursor::error_span() const { return is_at_end() ? end_span_ : peek()->error_span(); }

// --- common reads ---

Ident ParseCursor::parse_ident() {
  const TokenTree* t = peek();
  // fail does not return, so past this line t is not null and advance stays in bounds. The other
  // reads below rely on the same pattern.
  if (!t || !t->is_ident() || is_reserved_word(t->ident().text)) fail("expected identifier");
  return advance().ident();
}

Ident ParseCursor::parse_any_ident() {
  const TokenTree* t = peek();
  if (!t || !t->is_ident()) fail("expected identifier");
  return advance().ident();
}

Ident ParseCursor::parse_keyword(std::string_view word) {
  if (!peek_ident(word)) fail("expected `" + std::string(word) + "`");
  return advance().ident();
}

std::vector<Punct> ParseCursor::parse_op(std::string_view op) {
  // The whole operator is checked before any character is taken, so a failed call leaves the
  // cursor where it was.
  if (!peek_op(op)) throw error_no_prefix("expected `" + std::string(op) + "`");
  std::vector<Punct> out;
  out.reserve(op.size());
  for (size_t i = 0; i < op.size(); ++i) out.push_back(advance().punct());
  return out;
}

Punct ParseCursor::parse_punct(char c) {
  if (!peek_punct(c)) throw error_no_prefix(std::string("expected `") + c + "`");
  return advance().punct();
}

Literal ParseCursor::parse_literal() {
  const TokenTree* t = peek();
  if (!t || !t->is_literal()) fail("expected literal");
  return advance().literal();
}

Literal ParseCursor::parse_string_literal() {
  const TokenTree* t = peek();
  if (!t || !t->is_literal()) fail("expected literal");
  if (!t->literal().is_string()) fail("expected string literal");
  return advance().literal();
}

// --- groups ---

ParseCursor ParseCursor::content_of(const Group& g) {
  // Errors at the end of the content go to the group's closing delimiter. Recording is on because
  // nobody else checks that a group was read completely, unlike the whole input, whose end
  // parse_whole_with tests itself.
  ParseCursor inner(g.stream.storage(), *state_, g.close, true);
  inner.speculative_ = speculative_;
  return inner;
}

ParseCursor ParseCursor::content_or_fail(Delimiter d, std::string_view message) {
  if (!peek_group(d)) fail(message);
  return content_of(advance().group());
}

ParseCursor ParseCursor::braced_content() { return content_or_fail(Delimiter::Brace, "expected curly braces"); }

ParseCursor ParseCursor::parenthesized_content() {
  return content_or_fail(Delimiter::Parenthesis, "expected parentheses");
}

ParseCursor ParseCursor::bracketed_content() {
  return content_or_fail(Delimiter::Bracket, "expected square brackets");
}

ParseCursor ParseCursor::group_content(const Group*& out) {
  const TokenTree* t = peek();
  if (!t || !t->is_group()) fail("expected delimited group");
  // The pointer refers to the group inside this cursor's token storage, so it must not be used
  // after that storage is gone.
  out = &advance().group();
  return content_of(*out);
}

TokenSlice ParseCursor::slice_since(uint32_t from) const { return TokenSlice(data_, from, pos_); }

// --- nesting ---

ParseCursor::DepthGuard::DepthGuard(const ParseCursor& c) : state_(c.state()) {
  // The test comes before the increment because a constructor that throws gets no destructor call
  // to undo it. Depth 255 still passes and becomes 256; the next guard throws.
  if (state_.depth >= kMaxParseDepth) throw c.error_no_prefix("nesting deeper than 256 levels");
  ++state_.depth;
}

// --- TokenCursor ---

namespace {

// The identifier that `t` is, or that the invisible groups around it hold alone.
const Ident* ident_through_invisible(const TokenTree& t) {
  const TokenTree* cur = &t;
  for (unsigned level = 0; level < kMaxGroupNesting; ++level) {
    if (cur->is_ident()) return &cur->ident();
    // A group is looked through only if it holds exactly one tree: an invisible group around an
    // invisible group around `x` yields `x`, while one holding `a b` yields null.
    if (!cur->is_group(Delimiter::None) || cur->group().stream.size() != 1) return nullptr;
    cur = &cur->group().stream[0];
  }
  return nullptr;
}

}  // namespace

const Ident* TokenCursor::next_ident() {
  const TokenTree* t = c_->token_at(pos_);
  const Ident* id = t ? ident_through_invisible(*t) : nullptr;
  // One step is enough however deeply the identifier was wrapped, since the outermost group is a
  // single token at this level.
  if (id) ++pos_;
  return id;
}

// --- TokenSlice ---

void TokenSlice::to_tokens(TokenStream& out) const {
  out.append(begin(), end());
}

TokenStream TokenSlice::to_stream() const {
  if (empty()) return {};
  return TokenStream(begin(), end());
}

std::optional<Span> TokenSlice::first_span() const {
  // An empty slice has no token to take a span from, so callers must supply a fallback, as
  // AttrItem::parse_meta does with value_or.
  if (empty()) return std::nullopt;
  return (*this)[0].span();
}

std::optional<Span> TokenSlice::last_span() const {
  if (empty()) return std::nullopt;
  return (*this)[size() - 1].span();
}

}  // namespace qarn
