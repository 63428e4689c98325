// Patterns of the host language: bindings, literals, ranges, paths, tuple
// and struct patterns, slices, references and or-patterns.
#include "support/parse/parser.h"

namespace qarn {
namespace expr_syntax {
namespace {

// Reads a pattern into nodes of a `TreeBuilder`, with parent nodes built from the ids of their
// children. `pattern` handles `|` alternatives, while `pattern_no_alt` picks a reader by the next
// token; nested patterns come back through one of these two, which is why the latter is declared
// ahead. `allow_range` travels down to `maybe_range` and is false directly after `&`.
// `parse_pattern` is the outer entry, pairing the finished tree with the source tokens.
NodeId pattern_no_alt(ParseCursor& c, TreeBuilder& b, bool allow_range);

// A `|` that separates alternatives (not the first half of `||`).
bool peek_alternative_bar(const ParseCursor& c) { return c.peek_punct('|') && !c.peek_op("||"); }

// `n` is an offset from the cursor, so callers can look past a `-` without consuming it.
bool peek_numeric_literal(const ParseCursor& c, size_t n) {
  const TokenTree* t = c.peek(n);
  return t && t->is_literal() && (t->literal().kind == LitKind::Integer || t->literal().kind == LitKind::Float);
}

// A literal, a negative number or a path: what a range pattern may end with.
bool range_end_follows(const ParseCursor& c) {
  const TokenTree* t = c.peek();
  if (!t) return false;
  if (t->is_literal() || t->is_punct('<') || peek_colons_at(c, 0)) return true;
  // A `-` counts only with a number behind it, matching what `literal_pattern` accepts.
  if (t->is_punct('-')) return peek_numeric_literal(c, 1);
  return t->is_ident() && (t->ident().is_raw() || is_path_start_word(t->ident().text));
}

// The caller must have seen a literal, a `-`, `true` or `false`, as the last `advance` takes its
// token unchecked. For `-1` both tokens end up in one leaf.
NodeId literal_pattern(ParseCursor& c, TreeBuilder& b) {
  const uint32_t start = c.position();
  if (c.peek_punct('-')) {
    if (!peek_numeric_literal(c, 1)) c.fail("expected pattern");
    c.advance();
  }
  c.advance();
  return b.leaf(tokens_text(c, start));
}

NodeId range_end(ParseCursor& c, TreeBuilder& b) {
  if (c.peek_punct('-') || (c.peek() && c.peek()->is_literal())) return literal_pattern(c, b);
  return expr_path(c, b);
}

bool peek_exclusive_range(const ParseCursor& c) { return c.peek_op("..") && !c.peek_op("..="); }

// `start..=end`, `start..end` or `start..` after a literal or path; also the
// older editions' inclusive `start...end`.
NodeId maybe_range(ParseCursor& c, TreeBuilder& b, NodeId start, bool allow_range) {
  if (!c.peek_op("..")) return start;
  // The longer operators are tried first because `..` also matches at the start of `..=` and
  // `...`.
  const std::string_view op = c.peek_op("..=") ? "..=" : c.peek_op("...") ? "..." : "..";
  // `&a...b` is `&(a...b)`: the older editions read it so, and it stays.
  if (!allow_range && op != "...") c.fail("the range pattern here has ambiguous interpretation");
  const bool inclusive = op != "..";
  c.parse_op(op);
  if (inclusive && !range_end_follows(c)) c.fail("inclusive range with no end");
  // An open end becomes a `_` leaf, so a range node has two children: `1..` gives `range` with `1`
  // and `_`, and `1...5` gives `range=` with `1` and `5`.
  NodeId end = range_end_follows(c) ? range_end(c, b) : b.leaf("_");
  return b.node(inclusive ? "range=" : "range", {start, end});
}

// `..` (the rest of a tuple or slice), `..end` or `..=end`.
NodeId leading_range(ParseCursor& c, TreeBuilder& b) {
  const bool inclusive = c.peek_op("..=");
  c.parse_op(inclusive ? "..=" : "..");
  if (inclusive && !range_end_follows(c)) c.fail("inclusive range with no end");
  // A bare `..` stays a leaf, which `paren_pattern` relies on to tell `(..)` from `(..5)`.
  if (!inclusive && !range_end_follows(c)) return b.leaf("..");
  return b.node(inclusive ? "range=" : "range", {b.leaf("_"), range_end(c, b)});
}

// `name` or `name @ subpattern` after the binding mode words.
NodeId finish_binding(ParseCursor& c, TreeBuilder& b, NodeId binding) {
  if (!c.peek_punct('@')) return binding;
  c.advance();
  // Ranges are allowed after `@` but alternatives are not: in `n @ 1 | 2` the subpattern is `1`,
  // and `| 2` is left to the caller.
  return b.node("@", {binding, pattern_no_alt(c, b, true)});
}

// Callers have already seen `ref` or `mut`, so `mode` is not empty when it names the node. `ref
// mut x` gives a `ref mut` node over the leaf `x`.
NodeId binding_with_mode(ParseCursor& c, TreeBuilder& b) {
  std::string mode;
  if (c.peek_ident("ref")) {
    c.advance();
    mode = "ref";
  }
  if (c.peek_ident("mut")) {
    c.advance();
    mode += mode.empty() ? "mut" : " mut";
  }
  NodeId name = b.leaf(c.parse_ident().text);
  return finish_binding(c, b, b.node(mode, {name}));
}

// A lone identifier is a binding unless something after it makes it a path.
bool peek_plain_binding(const ParseCursor& c) {
  const TokenTree* t = c.peek();
  if (!t || !t->is_ident() || (!t->ident().is_raw() && is_reserved_word(t->ident().text))) return false;
  const TokenTree* next = c.peek(1);
  if (!next) return true;
  // `Some(...)` and `Point {...}` start with a path, not a binding.
  if (next->is_group(Delimiter::Parenthesis) || next->is_group(Delimiter::Brace)) return false;
  if (next->is_punct('!') && c.peek(2) && c.peek(2)->is_group()) return false;
  // Joint spacing separates `a::b` from a single `:`, so the name in `x: T` is still a binding.
  if (next->is_punct(':') && c.peek_punct(':', 2) && next->punct().spacing == Spacing::Joint) return false;
  // A name before `..`, as in `LOW..=9`, is the start of a range and must go through
  // `path_pattern`.
  return !(next->is_punct('.') && c.peek_punct('.', 2) && next->punct().spacing == Spacing::Joint);
}

std::vector<NodeId> pattern_list(ParseCursor& inner, TreeBuilder& b, bool& trailing_comma) {
  SeparatedList<NodeId> list = inner.parse_separated<NodeId>([&b](ParseCursor& p) { return pattern(p, b, true); });
  trailing_comma = list.trailing_comma();
  return std::move(list.items);
}

// `(...)`: unit, a parenthesised pattern or a tuple (`(..)` is a tuple).
NodeId paren_pattern(ParseCursor& c, TreeBuilder& b) {
  ParseCursor inner = c.parenthesized_content();
  bool trailing = false;
  std::vector<NodeId> elems = pattern_list(inner, b, trailing);
  // `(a)` is a `paren` node; `(a,)`, `()` and `(..)` are tuples, while `(..5)` is `paren` because
  // its element is a range node, not a `..` leaf.
  const bool paren = elems.size() == 1 && !trailing && !(b[elems[0]].leaf && b[elems[0]].head == "..");
  return paren ? b.node("paren", elems) : b.node("tuple", elems);
}

NodeId slice_pattern(ParseCursor& c, TreeBuilder& b) {
  ParseCursor inner = c.bracketed_content();
  // The flag is ignored, since `[a]` and `[a,]` mean the same slice.
  bool trailing = false;
  return b.node("slice", pattern_list(inner, b, trailing));
}

NodeId tuple_struct_pattern(ParseCursor& c, TreeBuilder& b, NodeId path) {
  ParseCursor inner = c.parenthesized_content();
  bool trailing = false;
  // The path is the first child, followed by the element patterns.
  std::vector<NodeId> kids = {path};
  for (NodeId e : pattern_list(inner, b, trailing)) kids.push_back(e);
  return b.node("tstruct", kids);
}

// One field of a struct pattern: `name: pattern`, `0: pattern` or a shorthand
// binding (`name`, `ref name`, `mut name`, `ref mut name`).
NodeId struct_pattern_field(ParseCursor& c, TreeBuilder& b) {
  parse_outer_attrs(c);
  if (c.peek() && c.peek()->is_literal() && c.peek()->literal().kind == LitKind::Integer) {
    std::string index = c.advance().literal().text;
    c.parse_punct(':');
    return b.node(std::move(index), {pattern(c, b, true)});
  }
  if (c.peek_ident("ref") || c.peek_ident("mut")) return binding_with_mode(c, b);
  std::string name = c.parse_ident().text;
  // A shorthand field becomes a leaf, whereas `x: p` becomes a node named `x` with the pattern as
  // its child.
  if (!c.peek_punct(':') || peek_colons_at(c, 0)) return b.leaf(std::move(name));
  c.advance();
  return b.node(std::move(name), {pattern(c, b, true)});
}

NodeId struct_pattern(ParseCursor& c, TreeBuilder& b, NodeId path) {
  ParseCursor inner = c.braced_content();
  std::vector<NodeId> kids = {path};
  while (!inner.is_at_end()) {
    // Attributes are read before the `..` test so that they may also stand before the rest marker.
    parse_outer_attrs(inner);
    if (peek_exclusive_range(inner)) {
      inner.parse_op("..");
      kids.push_back(b.leaf(".."));
      // The rest marker must come last, without even a comma after it.
      if (!inner.is_at_end()) inner.fail("expected `}`");
      break;
    }
    kids.push_back(struct_pattern_field(inner, b));
    if (inner.is_at_end()) break;
    inner.parse_punct(',');
  }
  return b.node("struct", kids);
}

NodeId path_pattern(ParseCursor& c, TreeBuilder& b, bool allow_range) {
  // Macros are tested first, before `expr_path` would consume the name.
  if (macro_group(c)) return macro_invocation(c, b);
  NodeId path = expr_path(c, b);
  if (c.peek_group(Delimiter::Parenthesis)) return tuple_struct_pattern(c, b, path);
  if (c.peek_group(Delimiter::Brace)) return struct_pattern(c, b, path);
  return maybe_range(c, b, path, allow_range);
}

// `&p`, `&mut p`, `&&p`: the pattern after it may not be a range (but for
// the older `a...b`).
NodeId reference_pattern(ParseCursor& c, TreeBuilder& b) {
  const bool twice = c.peek_op("&&");
  // `&&` is two punctuation tokens, hence the second `advance`. `&&mut x` becomes `&` over `&mut`
  // over `x`.
  c.advance();
  if (twice) c.advance();
  const bool is_mut = c.peek_ident("mut");
  if (is_mut) c.advance();
  NodeId ref = b.node(is_mut ? "&mut" : "&", {pattern_no_alt(c, b, false)});
  return twice ? b.node("&", {ref}) : ref;
}

NodeId invisible_group_pattern(ParseCursor& c, TreeBuilder& b) {
  const Group* g = nullptr;
  ParseCursor inner = c.group_content(g);
  // Starts afresh with ranges and alternatives allowed, so an invisible group holding `1..=5` is
  // accepted even after `&`.
  NodeId p = pattern(inner, b, true);
  if (!inner.is_at_end()) inner.fail("unexpected token");
  return b.node("group", {p});
}

NodeId group_pattern(ParseCursor& c, TreeBuilder& b, Delimiter d) {
  switch (d) {
    case Delimiter::Parenthesis: return paren_pattern(c, b);
    case Delimiter::Bracket: return slice_pattern(c, b);
    case Delimiter::None: return invisible_group_pattern(c, b);
    case Delimiter::Brace: break;
  }
  c.fail("expected pattern");
}

NodeId ident_pattern(ParseCursor& c, TreeBuilder& b, bool allow_range) {
  const Ident& id = c.peek()->ident();
  if (id.text == "_") {
    c.advance();
    return b.leaf("_");
  }
  // These return without `maybe_range`, so `true` and `false` cannot start a range.
  if (id.text == "true" || id.text == "false") return literal_pattern(c, b);
  if (id.text == "ref" || id.text == "mut") return binding_with_mode(c, b);
  // Must come before the path case; names that `peek_plain_binding` turns down because of what
  // follows them go on to the test below.
  if (peek_plain_binding(c)) return finish_binding(c, b, b.leaf(c.advance().ident().text));
  if (id.is_raw() || is_path_start_word(id.text)) return path_pattern(c, b, allow_range);
  c.fail("expected pattern");
}

// Every nested pattern passes through here, so the guard bounds them all.
NodeId pattern_no_alt(ParseCursor& c, TreeBuilder& b, bool allow_range) {
  ParseCursor::DepthGuard depth(c);
  const TokenTree* t = c.peek();
  if (!t) c.fail("expected pattern");
  if (t->is_group()) return group_pattern(c, b, t->group().delimiter);
  if (t->is_ident()) return ident_pattern(c, b, allow_range);
  if (t->is_literal() || t->is_punct('-')) return maybe_range(c, b, literal_pattern(c, b), allow_range);
  // A single `&` test also covers `&&`, which `reference_pattern` tells apart.
  if (t->is_punct('&')) return reference_pattern(c, b);
  if (c.peek_op("..")) return leading_range(c, b);
  if (t->is_punct('<') || peek_colons_at(c, 0)) return path_pattern(c, b, allow_range);
  c.fail("expected pattern");
}

}  // namespace

// With `allow_alt` false a `|` is left unread for the caller, as `fn_param` asks for. A leading
// `|` is accepted and dropped, a lone pattern is returned without a wrapper, and `a | b | c` gives
// one flat `|` node with three children.
NodeId pattern(ParseCursor& c, TreeBuilder& b, bool allow_alt) {
  if (allow_alt && peek_alternative_bar(c)) c.advance();
  NodeId first = pattern_no_alt(c, b, true);
  if (!allow_alt || !peek_alternative_bar(c)) return first;
  std::vector<NodeId> alts = {first};
  while (peek_alternative_bar(c)) {
    c.advance();
    alts.push_back(pattern_no_alt(c, b, true));
  }
  return b.node("|", alts);
}

}  // namespace expr_syntax

Pattern parse_pattern(ParseCursor& c) {
  const uint32_t start = c.position();
  expr_syntax::TreeBuilder b;
  const expr_syntax::NodeId root = expr_syntax::pattern(c, b, true);
  // The slice starts before any leading `|`, so the tokens keep it although the tree does not.
  return Pattern{c.slice_since(start), b.finish(root)};
}

}  // namespace qarn
