/*
 * Builds token streams from compile-time templates and from values known only at run time.
 * expand_at walks a template's flat token list once and rebuilds the nesting with a stack of open
 * groups, taking hole values from the caller's list. TokenWriter is the imperative counterpart:
 * its calls add to one output stream in call order, and its template overload goes back through
 * expand_at. Tokens made here get a single span, while identifiers and streams passed in are added
 * as they are.
 */
#include "support/gen/writer.h"

#include <stdexcept>
#include <vector>

#include "support/bridge/client.h"
#include "support/tokens/lexer.h"

namespace qarn {

namespace {

// The result refers into the caller's hole list, so it must not be kept beyond the expansion. The
// first entry with a matching name wins, and entries that no hole names are ignored.
const TokenStream& hole_value(std::string_view name, std::initializer_list<Hole> holes) {
  for (const Hole& h : holes) {
    if (h.name == name) return h.value.stream();
  }
  throw std::logic_error("template hole without a value: " + std::string(name));
}

TokenTree template_token(const tmpl::Token& tok, std::string_view text, Span span, TextTable& texts) {
  auto intern = [&](size_t begin, size_t len) { return Symbol::from_id(texts.intern(text.substr(begin, len))); };
  switch (tok.kind) {
    case tmpl::Kind::Ident:
      return Ident{intern(tok.begin, tok.len), span};
    case tmpl::Kind::Punct:
      return Punct{tok.ch, tok.spacing, span};
    case tmpl::Kind::Literal:
      // The suffix is a byte range of its own: for `5usize` at offset 10, the text is begin 10,
      // length 1 and the suffix is begin 11, length 5.
      return Literal{tok.lit_kind, intern(tok.begin, tok.len), intern(tok.suffix_begin, tok.suffix_len), span};
    default:
      throw std::logic_error("template: not a leaf token");
  }
}

}  // namespace

TokenStream expand_at(Span span, tmpl::Ref t, std::initializer_list<Hole> holes) {
  // The trees of every open group, innermost last, and where each group's
  // start; a group's trees move into its stream when it closes.
  struct Level {
    Delimiter delimiter;
    // An index rather than a pointer, because pending can reallocate while the group is still
    // open.
    size_t first;
  };
  TextTable& texts = TextTable::current();
  std::vector<TokenTree> pending;
  // Only a starting size: a hole may bring in more trees than the one token it replaces.
  pending.reserve(t.tokens.size());
  std::vector<Level> levels;
  // The bottom level stands for the template itself. tokenize rejects unbalanced delimiters, so a
  // Close from its output finds its own Open above this entry.
  levels.push_back({Delimiter::None, 0});
  for (size_t i = 0; i < t.tokens.size(); ++i) {
    const tmpl::Token& tok = t.tokens[i];
    switch (tok.kind) {
      case tmpl::Kind::Open:
        // A group that holds one hole and nothing else shares the hole's
        // stream (a constant-time copy) instead of copying its tokens.
        if (i + 2 < t.tokens.size() && t.tokens[i + 1].kind == tmpl::Kind::Hole &&
            t.tokens[i + 2].kind == tmpl::Kind::Close) {
          const tmpl::Token& hole = t.tokens[i + 1];
          const TokenStream& value = hole_value(t.text.substr(hole.begin, hole.len), holes);
          pending.emplace_back(Group{tok.delimiter, value, span, span, span});
          // Skips the Hole and the Close, and the loop's ++i then steps past them. No level was
          // pushed for this group, so its Close must not reach the case below.
          i += 2;
          break;
        }
        levels.push_back({tok.delimiter, pending.size()});
        break;
      case tmpl::Kind::Close: {
        const Level done = levels.back();
        levels.pop_back();
        TokenTree* first = pending.data() + done.first;
        // For `f(a, b)` the Open recorded first = 1, and pending now holds f, a, the comma and b.
        // The last three move into the group, the erase drops their emptied slots, and pending
        // ends as f and the group.
        Group g{done.delimiter, TokenStream::moved_from(first, pending.data() + pending.size()), span, span, span};
        pending.erase(pending.begin() + static_cast<std::ptrdiff_t>(done.first), pending.end());
        pending.emplace_back(std::move(g));
        break;
      }
      case tmpl::Kind::Hole: {
        const TokenStream& value = hole_value(t.text.substr(tok.begin, tok.len), holes);
        // The trees are copied, not moved, so a template may name the same hole more than once. An
        // empty value adds nothing.
        pending.insert(pending.end(), value.begin(), value.end());
        break;
      }
      default:
        pending.push_back(template_token(tok, t.text, span, texts));
        break;
    }
  }
  return TokenStream::moved_from(pending.data(), pending.data() + pending.size());
}

TokenStream expand(tmpl::Ref t, std::initializer_list<Hole> holes) {
  return expand_at(bridge::call_site(), t, holes);
}

TokenWriter::TokenWriter() : span_(bridge::call_site()) {}

TokenWriter& TokenWriter::ident(std::string_view text) {
  out_.push(Ident{text, span_});
  return *this;
}

TokenWriter& TokenWriter::ident(const Ident& id) {
  out_.push(id);
  return *this;
}

TokenWriter& TokenWriter::op(std::string_view chars) {
  for (size_t i = 0; i < chars.size(); ++i) {
    // For `->` this pushes `-` Joint and `>` Alone, the spacing that ParseCursor::peek_op needs to
    // see one operator.
    punct(chars[i], i + 1 < chars.size() ? Spacing::Joint : Spacing::Alone);
  }
  return *this;
}

TokenWriter& TokenWriter::punct(char c, Spacing spacing) {
  out_.push(Punct{c, spacing, span_});
  return *this;
}

TokenWriter& TokenWriter::group(Delimiter delimiter, TokenStream inner) {
  out_.push(Group{delimiter, std::move(inner), span_, span_, span_});
  return *this;
}

TokenWriter& TokenWriter::append(Tokens tokens) {
  out_.append(tokens.stream());
  return *this;
}

TokenWriter& TokenWriter::append(tmpl::Ref t, std::initializer_list<Hole> holes) {
  // Passes the writer's own span, since expand would take the call site even when the writer was
  // built with another span.
  out_.append(expand_at(span_, t, holes));
  return *this;
}

TokenWriter& TokenWriter::usize(uint64_t n) {
  out_.push(Literal::usize(n, span_));
  return *this;
}

TokenWriter& TokenWriter::u32(uint32_t n) {
  out_.push(Literal::u32(n, span_));
  return *this;
}

TokenWriter& TokenWriter::index(uint64_t n) {
  out_.push(Literal::unsuffixed(n, span_));
  return *this;
}

TokenWriter& TokenWriter::str(std::string_view text) {
  out_.push(Literal::string(text, span_));
  return *this;
}

TokenWriter& TokenWriter::append_source(std::string_view text) {
  UniformSpan spans(span_);
  TokenStream lexed;
  LexError error;
  if (!lex(text, spans, lexed, error)) stop(error.message);
  // The text is lexed into a separate stream, so out_ is touched only once the whole text has been
  // read.
  out_.append(lexed);
  return *this;
}

Ident make_ident(std::string_view text, std::optional<Span> span) {
  return Ident{text, span ? *span : bridge::call_site()};
}

}  // namespace qarn
