// Attributes, their structured reading, and visibility.
#include "support/parse/parser.h"

namespace qarn {
namespace {

// An attribute or meta path: identifiers separated by `::`, reserved words
// included (`#[crate::x]`, `#[serde(crate = "x")]`), no generic arguments.
SyntaxPath parse_attr_path(ParseCursor& c) {
  // Positions are remembered so that the path and each segment can keep the exact tokens they were
  // read from.
  const uint32_t start = c.position();
  SyntaxPath path;
  if (c.peek_op("::")) {
    c.parse_op("::");
    path.leading_colons = true;
  }
  for (;;) {
    const uint32_t seg_start = c.position();
    PathSegment seg;
    seg.ident = c.parse_any_ident();
    seg.tokens = c.slice_since(seg_start);
    path.segments.push_back(std::move(seg));
    // Goes on only if an identifier follows the `::`, which takes up two tokens, hence peek(2).
    // After `a` in `a::b`, tokens 0 and 1 are the colons and token 2 is `b`. Otherwise the `::` is
    // left unread for the caller.
    if (!(c.peek_op("::") && c.peek(2) && c.peek(2)->is_ident())) break;
    c.parse_op("::");
  }
  path.tokens = c.slice_since(start);
  return path;
}

// `#`, then `!` for an inner attribute, then the bracket group.
AttrItem parse_attr(ParseCursor& c, AttrStyle style) {
  const uint32_t start = c.position();
  AttrItem attr;
  attr.style = style;
  c.parse_punct('#');
  if (style == AttrStyle::InnerAttr) c.parse_punct('!');
  ParseCursor inner = c.bracketed_content();
  attr.path = parse_attr_path(inner);
  // What follows the path is kept as raw tokens, without checking its grammar. Running inner to
  // its end also matters for its destructor, which would otherwise record a leftover token and
  // make the whole parse fail with "unexpected token".
  const uint32_t rest_start = inner.position();
  while (!inner.is_at_end()) inner.advance();
  attr.rest = inner.slice_since(rest_start);
  attr.tokens = c.slice_since(start);
  return attr;
}

AttrMetaItem parse_attr_meta_item(ParseCursor& c) {
  const uint32_t start = c.position();
  AttrMetaItem item;
  const TokenTree* t = c.peek();
  if (t && t->is_literal()) {
    item.literal = c.advance().literal();
  } else if (t && (t->is_ident() || c.peek_op("::"))) {
    // Recurses for nested lists such as `a(b(c))`. The guard in parse_attr_meta bounds the depth.
    // A leading `::` is accepted here because a path may begin with it.
    item.meta = std::make_shared<AttrMeta>(parse_attr_meta(c));
  } else {
    c.fail("expected identifier or literal");
  }
  item.tokens = c.slice_since(start);
  return item;
}

bool peek_visibility_restriction(const ParseCursor& c) {
  const TokenTree* t = c.peek();
  if (!t || !t->is_group(Delimiter::Parenthesis)) return false;
  const TokenStream& inner = t->group().stream;
  if (inner.empty()) return false;
  // `in` is reserved and cannot begin a type, so the first token alone decides.
  if (inner[0].is_ident("in")) return true;
  // The size test keeps tuple fields apart from restrictions: `(crate)` is a restriction, but
  // `(crate::A, B)` starts with the same word and holds more tokens, so it is left as a type.
  return inner.size() == 1 && (inner[0].is_ident("crate") || inner[0].is_ident("self") || inner[0].is_ident("super"));
}

// An invisible group that a macro substitution left around a visibility:
// empty for the inherited one, else starting with `pub` or holding `crate`.
bool peek_invisible_visibility(const ParseCursor& c) {
  if (!c.peek_group(Delimiter::None)) return false;
  const TokenStream& inner = c.peek()->group().stream;
  // `crate` must stand alone, since a substituted type such as `crate::T` starts with the same
  // word.
  return inner.empty() || inner[0].is_ident("pub") || (inner.size() == 1 && inner[0].is_ident("crate"));
}

}  // namespace

// Takes every `#` as an outer attribute, so on `#![x]` it fails at the `!` with "expected square
// brackets". Where both styles may occur, parse_inner_attrs has to run first.
std::vector<AttrItem> parse_outer_attrs(ParseCursor& c) {
  std::vector<AttrItem> attrs;
  while (c.peek_punct('#')) attrs.push_back(parse_attr(c, AttrStyle::OuterAttr));
  return attrs;
}

// Looks at both tokens before taking either, so it stops in front of an outer attribute without
// consuming its `#`.
std::vector<AttrItem> parse_inner_attrs(ParseCursor& c) {
  std::vector<AttrItem> attrs;
  while (c.peek_punct('#') && c.peek_punct('!', 1)) attrs.push_back(parse_attr(c, AttrStyle::InnerAttr));
  return attrs;
}

AttrMeta parse_attr_meta(ParseCursor& c) {
  ParseCursor::DepthGuard depth(c);
  const uint32_t start = c.position();
  AttrMeta meta;
  meta.path = parse_attr_path(c);
  if (c.peek_group(Delimiter::Parenthesis)) {
    meta.kind = AttrMeta::Kind::ArgList;
    const Group& g = c.peek()->group();
    meta.list_open = g.open;
    meta.list_close = g.close;
    ParseCursor inner = c.parenthesized_content();
    meta.items = inner.parse_separated<AttrMetaItem>(parse_attr_meta_item);
  } else if (c.peek_punct('=') && !c.peek_op("==") && !c.peek_op("=>")) {
    // Only a lone `=` introduces a value. In `a => b` or `a == b` the operator stays unread, and
    // the meta ends after its path.
    meta.kind = AttrMeta::Kind::WithValue;
    meta.eq = c.advance().punct();
    meta.value = c.parse_literal();
  }
  meta.tokens = c.slice_since(start);
  return meta;
}

AttrMeta AttrItem::parse_meta() const {
  if (tokens.empty() || !tokens[tokens.size() - 1].is_group())
    throw SyntaxError::at_span(tokens.first_span().value_or(Span{}), "expected attribute");
  const Group& brackets = tokens[tokens.size() - 1].group();
  // Parses the bracket content afresh, with its own parse state. The closing bracket serves as the
  // call site, so `#[name =]` reports "unexpected end of input, expected literal" at the `]`.
  ParseResult<AttrMeta> r = parse_whole_with<AttrMeta>(brackets.stream, brackets.close, parse_attr_meta);
  if (!r.ok()) throw r.error();
  return std::move(r.value());
}

Span AttrItem::joined_span() const { return qarn::joined_span(tokens); }

// Never fails for want of a visibility: if nothing matches, no token is taken, kind keeps its
// initial value and tokens is an empty slice.
Visibility parse_visibility(ParseCursor& c) {
  const uint32_t start = c.position();
  Visibility vis;
  if (peek_invisible_visibility(c)) {
    ParseCursor::DepthGuard depth(c);
    const Group* g = nullptr;
    ParseCursor inner = c.group_content(g);
    // The group may hold more than a visibility; whatever the inner parse leaves is recorded as
    // leftover when inner is destroyed. The slice taken at the end replaces the inner one, so
    // vis.tokens includes the invisible group itself.
    vis = parse_visibility(inner);
  } else if (c.peek_ident("pub")) {
    c.advance();
    vis.kind = Visibility::Kind::Public;
    // `pub (A, B)` in a tuple struct is `pub` and a type.
    if (peek_visibility_restriction(c)) {
      vis.kind = Visibility::Kind::Restricted;
      ParseCursor inner = c.parenthesized_content();
      if (inner.peek_ident("in")) {
        inner.advance();
        // The path is only checked here; its tokens survive as part of vis.tokens.
        parse_mod_path(inner);
      } else {
        inner.advance();
      }
    }
  } else if (c.peek_ident("crate") && !c.peek_punct(':', 1)) {
    // A `crate` followed by a colon is the start of a path such as `crate::T`, which the condition
    // leaves for the type parser.
    c.advance();
    vis.kind = Visibility::Kind::Crate;
  }
  vis.tokens = c.slice_since(start);
  return vis;
}

}  // namespace qarn
