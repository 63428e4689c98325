// Generic parameters, `for<...>` lifetimes and where clauses.
#include "support/parse/parser.h"

namespace qarn {
namespace {

// Reads generic parameters, `for<...>` lifetimes and where clauses from one shared cursor that
// each function leaves just past its node. List readers pass an element parser to
// `parse_separated_until` together with a predicate that tells where the list ends.
// `parse_generics` and `parse_where_clause` peek first and consume nothing when their construct is
// absent. Most nodes note the cursor position before their first token, so that `slice_since` can
// store the source tokens beside the parsed parts.
bool peek_lifetime_start(const ParseCursor& c) { return c.peek_punct('\''); }

bool at_closing_angle(const ParseCursor& c) { return c.peek_punct('>'); }

// `'b + 'c`, a trailing `+` allowed; empty when no lifetime follows.
std::vector<Lifetime> parse_lifetime_bounds(ParseCursor& c) {
  std::vector<Lifetime> bounds;
  // A trailing `+` needs no special case: for `'b + 'c +` the second `+` is consumed, the test
  // finds no lifetime, and the loop ends.
  while (peek_lifetime_start(c)) {
    bounds.push_back(parse_lifetime(c));
    if (!c.peek_punct('+')) break;
    c.advance();
  }
  return bounds;
}

// A const parameter's default: a const argument, or a path.
void parse_const_default(ParseCursor& c) {
  if (peek_const_value(c)) {
    // The value is dropped here, since `parse_param_default` keeps the default as a token slice.
    parse_const_value(c);
    return;
  }
  parse_type_path(c);
}

void parse_type_param_rest(ParseCursor& c, GenericParamDecl& p) {
  p.kind = GenericParamDecl::Kind::Type;
  p.ident = c.parse_ident();
  if (c.peek_punct(':')) {
    c.advance();
    p.bounds = parse_bound_list(c);
  }
}

void parse_const_param_rest(ParseCursor& c, GenericParamDecl& p) {
  p.kind = GenericParamDecl::Kind::Const;
  c.parse_keyword("const");
  p.ident = c.parse_ident();
  c.parse_punct(':');
  p.const_type = std::make_shared<TypeExpr>(parse_type(c));
}

// `= default` after a type or const parameter, if present.
void parse_param_default(ParseCursor& c, GenericParamDecl& p) {
  if (!c.peek_punct('=')) return;
  // Taken before the `=`, so for `N: usize = 3` the stored default is `= 3`, not `3`.
  const uint32_t start = c.position();
  c.advance();
  // `kind` must already be set, because it decides which grammar the default is read with.
  if (p.kind == GenericParamDecl::Kind::Const)
    parse_const_default(c);
  else
    parse_type(c);
  p.default_value = c.slice_since(start);
}

}  // namespace

namespace {

// A lifetime parameter whose attributes (from `start` on) were read already.
LifetimeParam parse_lifetime_param_after(ParseCursor& c, uint32_t start, std::vector<AttrItem> attrs) {
  LifetimeParam p;
  p.attrs = std::move(attrs);
  p.lifetime = parse_lifetime(c);
  if (c.peek_punct(':') && !c.peek_op("::")) {
    c.advance();
    p.bounds = parse_lifetime_bounds(c);
  }
  // `start` lies before the attributes, so these tokens include them.
  p.tokens = c.slice_since(start);
  return p;
}

}  // namespace

LifetimeParam parse_lifetime_param(ParseCursor& c) {
  const uint32_t start = c.position();
  std::vector<AttrItem> attrs = parse_outer_attrs(c);
  return parse_lifetime_param_after(c, start, std::move(attrs));
}

std::vector<LifetimeParam> parse_bound_lifetimes(ParseCursor& c) {
  c.parse_keyword("for");
  c.parse_punct('<');
  SeparatedList<LifetimeParam> lifetimes = c.parse_separated_until<LifetimeParam>(at_closing_angle, parse_lifetime_param);
  c.parse_punct('>');
  return std::move(lifetimes.items);
}

GenericParamDecl parse_generic_param(ParseCursor& c) {
  const uint32_t start = c.position();
  GenericParamDecl p;
  p.attrs = parse_outer_attrs(c);
  if (peek_lifetime_start(c)) {
    p.kind = GenericParamDecl::Kind::Lifetime;
    // `attrs` is copied, not moved, because both the outer parameter and its lifetime part keep
    // them.
    p.lifetime = parse_lifetime_param_after(c, start, p.attrs);
    // A lifetime parameter has no default, so both slices are the same.
    p.tokens = p.without_default = c.slice_since(start);
    return p;
  }
  // `const` is an identifier token too, so it has to be tested before the general identifier case.
  if (c.peek_ident("const"))
    parse_const_param_rest(c, p);
  else if (c.peek() && c.peek()->is_ident())
    parse_type_param_rest(c, p);
  else
    c.fail("expected generic parameter");
  // This slice must be taken before the default is read: `T: Copy = u8` gives `T: Copy` here and
  // the whole text in `tokens`.
  p.without_default = c.slice_since(start);
  parse_param_default(c, p);
  p.tokens = c.slice_since(start);
  return p;
}

// The where clause is not filled in here; the item parsers add it, as its place depends on the
// item.
Generics parse_generics(ParseCursor& c) {
  Generics g;
  if (!c.peek_punct('<')) return g;
  g.lt = c.parse_punct('<');
  g.params = c.parse_separated_until<GenericParamDecl>(at_closing_angle, parse_generic_param);
  g.gt = c.parse_punct('>');
  return g;
}

WhereBound parse_where_bound(ParseCursor& c) {
  const uint32_t start = c.position();
  WhereBound b;
  if (peek_lifetime_start(c)) {
    b.kind = WhereBound::Kind::Lifetime;
    b.lifetime = parse_lifetime(c);
    c.parse_punct(':');
    // The bounds are checked for syntax but not stored; they remain available through `tokens`.
    parse_lifetime_bounds(c);
  } else {
    b.kind = WhereBound::Kind::Type;
    if (c.peek_ident("for")) parse_bound_lifetimes(c);
    b.bounded = std::make_shared<TypeExpr>(parse_type(c));
    c.parse_punct(':');
    parse_bound_list(c);
  }
  b.tokens = c.slice_since(start);
  return b;
}

std::optional<WhereClause> parse_where_clause(ParseCursor& c) {
  if (!c.peek_ident("where")) return std::nullopt;
  WhereClause w;
  w.where_token = c.advance().ident();
  // The clause ends before an item's body or its `;`.
  w.predicates = c.parse_separated_until<WhereBound>(
      [](const ParseCursor& p) { return p.is_at_end() || p.peek_punct(';') || p.peek_group(Delimiter::Brace); },
      parse_where_bound);
  return w;
}

}  // namespace qarn
