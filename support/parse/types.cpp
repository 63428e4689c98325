// Paths, types, generic arguments and bounds.
//
// Every decision is made by peeking at the next tokens, so a type parses in
// time linear in its length. Punctuation arrives one character per token
// (`>>` is `>` Joint `>`), so the `>` that closes a generic list is always a
// token of its own, also where the source wrote `>>`, `>=` or `>>=`.
#include <utility>

#include "support/parse/parser.h"

namespace qarn {
namespace {

// Mod: a path without generic arguments (`pub(in a::b)`).
enum class PathStyle { Type, Expr, Mod };

// Path segments may be these keywords besides ordinary identifiers.
bool is_path_segment_keyword(std::string_view text) {
  return text == "self" || text == "super" || text == "crate" || text == "Self";
}

bool is_path_segment_ident(const TokenTree* t) {
  if (!t || !t->is_ident()) return false;
  const std::string& text = t->ident().text;
  return !is_reserved_word(text) || is_path_segment_keyword(text);
}

Ident parse_path_segment_ident(ParseCursor& c) {
  if (!is_path_segment_ident(c.peek())) c.fail("expected identifier");
  return c.advance().ident();
}

// `::` followed by something a path goes on with.
bool path_continues(const ParseCursor& c) {
  return c.peek_op("::") && is_path_segment_ident(c.peek(2));
}

bool at_closing_angle(const ParseCursor& c) { return c.peek_punct('>'); }

bool peek_turbofish(const ParseCursor& c) { return c.peek_op("::") && c.peek_punct('<', 2); }

// Whether the punctuation at `n` is `first` and stands on its own, not as the
// first half of one of the two-character operators `first` `second...`.
bool peek_single_punct(const ParseCursor& c, size_t n, char first, std::string_view seconds) {
  const TokenTree* t = c.peek(n);
  if (!t || !t->is_punct(first)) return false;
  const TokenTree* next = c.peek(n + 1);
  if (t->punct().spacing != Spacing::Joint || !next || !next->is_punct()) return true;
  return seconds.find(next->punct().ch) == std::string_view::npos;
}

// An identifier directly followed by a single `:` (not `::`).
bool peek_name_colon(const ParseCursor& c) {
  return c.peek() && c.peek()->is_ident() && peek_single_punct(c, 1, ':', ":");
}

// An identifier directly followed by a single `=` (not `==` or `=>`).
bool peek_name_eq(const ParseCursor& c) {
  return c.peek() && c.peek()->is_ident() && peek_single_punct(c, 1, '=', "=>");
}

// `<` opening generic arguments after a type path segment; `<=` and `<<=`
// are operators (`x as u8 <= y`), while `<<` opens two lists.
bool peek_generic_args_start(const ParseCursor& c) {
  return c.peek_punct('<') && !c.peek_op("<=") && !c.peek_op("<<=");
}

PathArguments parse_parenthesized_args(ParseCursor& c) {
  const uint32_t start = c.position();
  PathArguments args;
  args.kind = PathArguments::Kind::Parenthesized;
  {
    ParseCursor inner = c.parenthesized_content();
    SeparatedList<TypeExpr> inputs = inner.parse_separated<TypeExpr>(parse_type);
    args.inputs = std::move(inputs.items);
  }
  if (c.peek_op("->")) {
    c.parse_op("->");
    args.output = std::make_shared<TypeExpr>(parse_type_no_bounds(c));
  }
  args.tokens = c.slice_since(start);
  return args;
}

PathSegment parse_path_segment(ParseCursor& c, PathStyle style) {
  const uint32_t start = c.position();
  PathSegment seg;
  seg.ident = parse_path_segment_ident(c);
  const uint32_t args_start = c.position();
  const bool angle = style != PathStyle::Mod &&
                     (peek_turbofish(c) || (style == PathStyle::Type && peek_generic_args_start(c)));
  if (angle) {
    seg.args.kind = PathArguments::Kind::AngleBracketed;
    seg.args.angle = std::make_shared<GenericArgList>(parse_generic_arg_list(c));
    seg.args.tokens = c.slice_since(args_start);
  } else if (style == PathStyle::Type && c.peek_group(Delimiter::Parenthesis)) {
    seg.args = parse_parenthesized_args(c);
  }
  seg.tokens = c.slice_since(start);
  return seg;
}

// The segments of a path, from the first segment on (a leading `::` already taken).
void parse_path_segments(ParseCursor& c, SyntaxPath& path, PathStyle style) {
  path.segments.push_back(parse_path_segment(c, style));
  while (path_continues(c)) {
    c.parse_op("::");
    path.segments.push_back(parse_path_segment(c, style));
  }
}

SyntaxPath parse_path(ParseCursor& c, PathStyle style) {
  const uint32_t start = c.position();
  SyntaxPath path;
  if (c.peek_op("::")) {
    c.parse_op("::");
    path.leading_colons = true;
  }
  parse_path_segments(c, path, style);
  path.tokens = c.slice_since(start);
  return path;
}

bool peek_lifetime(const ParseCursor& c) { return c.peek_punct('\'') && c.peek(1) && c.peek(1)->is_ident(); }

// Whether the tokens from `n` on can begin a bound (after `+`, `dyn` or `impl`).
bool can_begin_bound(const ParseCursor& c, size_t n = 0) {
  const TokenTree* t = c.peek(n);
  if (!t) return false;
  if (t->is_punct('?') || t->is_punct('\'') || t->is_group(Delimiter::Parenthesis) || t->is_group(Delimiter::None))
    return true;
  if (t->is_ident("for") || (t->is_punct(':') && c.peek_punct(':', n + 1))) return true;
  if (t->is_ident("use")) return c.peek_punct('<', n + 1);
  return is_path_segment_ident(t);
}

// `use<'a, T, Self>`: lifetimes and parameter names, a trailing comma allowed.
TypeParamBound parse_use_bound(ParseCursor& c, uint32_t start) {
  TypeParamBound b;
  b.kind = TypeParamBound::Kind::Use;
  c.parse_keyword("use");
  c.parse_punct('<');
  c.parse_separated_until<int>(at_closing_angle, [](ParseCursor& p) {
    if (peek_lifetime(p)) {
      parse_lifetime(p);
    } else if (p.peek_ident("Self")) {
      p.advance();
    } else {
      p.parse_ident();
    }
    return 0;
  });
  c.parse_punct('>');
  b.tokens = c.slice_since(start);
  return b;
}

// Bounds separated by `+`, at least one; a trailing `+` is allowed. Without
// `allow_plus` only one bound is read.
std::vector<TypeParamBound> parse_bounds(ParseCursor& c, bool allow_plus) {
  std::vector<TypeParamBound> bounds;
  bounds.push_back(parse_type_param_bound(c));
  while (allow_plus && c.peek_punct('+')) {
    c.advance();
    if (!can_begin_bound(c)) break;
    bounds.push_back(parse_type_param_bound(c));
  }
  return bounds;
}

// The rest of a trait bound from the position after any `?` and `for<...>`.
TypeParamBound finish_trait_bound(ParseCursor& c, uint32_t start, bool maybe) {
  TypeParamBound b;
  b.kind = TypeParamBound::Kind::Trait;
  b.maybe = maybe;
  b.trait = parse_path(c, PathStyle::Type);
  b.tokens = c.slice_since(start);
  return b;
}

TypeExpr make_type(TypeExpr::Kind kind) {
  TypeExpr t;
  t.kind = kind;
  return t;
}

// `<T as Trait>::Assoc...`: the path holds the segments after `>::`.
TypeExpr parse_qualified_path_type(ParseCursor& c) {
  const uint32_t start = c.position();
  TypeExpr t = make_type(TypeExpr::Kind::Path);
  QualifiedSelf q;
  c.parse_punct('<');
  q.self_type = std::make_shared<TypeExpr>(parse_type(c));
  if (c.peek_ident("as")) {
    c.advance();
    q.as_trait = parse_path(c, PathStyle::Type);
  }
  c.parse_punct('>');
  q.tokens = c.slice_since(start);
  const uint32_t path_start = c.position();
  c.parse_op("::");
  parse_path_segments(c, t.path, PathStyle::Type);
  t.path.tokens = c.slice_since(path_start);
  t.qself = std::move(q);
  return t;
}

// A path type, a macro invocation, or (with `allow_plus`) bare trait-object bounds.
TypeExpr parse_path_like_type(ParseCursor& c, bool allow_plus) {
  const uint32_t start = c.position();
  SyntaxPath path = parse_path(c, PathStyle::Type);
  const bool plain = path.segments.back().args.kind == PathArguments::Kind::None;
  if (plain && c.peek_punct('!') && c.peek(1) && c.peek(1)->is_group()) {
    TypeExpr t = make_type(TypeExpr::Kind::Macro);
    c.advance();
    c.advance();
    t.path = std::move(path);
    return t;
  }
  if (allow_plus && c.peek_punct('+')) {
    TypeExpr t = make_type(TypeExpr::Kind::TraitObject);
    TypeParamBound first;
    first.trait = std::move(path);
    first.tokens = c.slice_since(start);
    t.bounds.push_back(std::move(first));
    c.advance();
    if (can_begin_bound(c)) {
      std::vector<TypeParamBound> rest = parse_bounds(c, true);
      for (TypeParamBound& b : rest) t.bounds.push_back(std::move(b));
    }
    return t;
  }
  TypeExpr t = make_type(TypeExpr::Kind::Path);
  t.path = std::move(path);
  return t;
}

TypeExpr parse_reference_type(ParseCursor& c) {
  TypeExpr t = make_type(TypeExpr::Kind::Reference);
  c.parse_punct('&');
  if (peek_lifetime(c)) t.lifetime = parse_lifetime(c);
  if (c.peek_ident("mut")) {
    c.advance();
    t.is_mut = true;
  }
  t.elems.push_back(parse_type_no_bounds(c));
  return t;
}

TypeExpr parse_pointer_type(ParseCursor& c) {
  TypeExpr t = make_type(TypeExpr::Kind::Pointer);
  c.parse_punct('*');
  if (c.peek_ident("mut")) {
    t.is_mut = true;
  } else if (!c.peek_ident("const")) {
    c.fail("expected `const` or `mut`");
  }
  c.advance();
  t.elems.push_back(parse_type_no_bounds(c));
  return t;
}

// `(Trait) + Send` and `(for<'a> Fn(&'a u8)) + Send`: a parenthesised
// trait path, or one bound without `dyn`, and `+` after it begin trait-object
// bounds; the parenthesised bound keeps its parentheses.
bool paren_begins_bounds(const TypeExpr& inner) {
  if (inner.kind == TypeExpr::Kind::Path) return !inner.qself;
  return inner.kind == TypeExpr::Kind::TraitObject && inner.bounds.size() == 1 && !inner.tokens.empty() &&
         !inner.tokens[0].is_ident("dyn");
}

TypeExpr paren_bounds_type(ParseCursor& c, uint32_t start, TypeExpr inner) {
  TypeExpr t = make_type(TypeExpr::Kind::TraitObject);
  TypeParamBound first;
  if (inner.kind == TypeExpr::Kind::Path) {
    first.trait = std::move(inner.path);
  } else {
    first = std::move(inner.bounds[0]);
  }
  first.tokens = c.slice_since(start);
  t.bounds.push_back(std::move(first));
  c.advance();  // `+`
  if (can_begin_bound(c)) {
    for (TypeParamBound& b : parse_bounds(c, true)) t.bounds.push_back(std::move(b));
  }
  return t;
}

// `(...)`: the unit type, a parenthesised type or a tuple.
TypeExpr parse_paren_type(ParseCursor& c, bool allow_plus) {
  const uint32_t start = c.position();
  SeparatedList<TypeExpr> elems;
  {
    ParseCursor inner = c.parenthesized_content();
    elems = inner.parse_separated<TypeExpr>(parse_type);
  }
  const bool paren = elems.size() == 1 && !elems.trailing_comma();
  if (paren && allow_plus && c.peek_punct('+') && paren_begins_bounds(elems.items[0]))
    return paren_bounds_type(c, start, std::move(elems.items[0]));
  TypeExpr t = make_type(paren ? TypeExpr::Kind::Paren : TypeExpr::Kind::Tuple);
  t.elems = std::move(elems.items);
  return t;
}

// `[T]` or `[T; N]`.
TypeExpr parse_bracket_type(ParseCursor& c) {
  ParseCursor inner = c.bracketed_content();
  TypeExpr elem = parse_type(inner);
  TypeExpr t = make_type(inner.is_at_end() ? TypeExpr::Kind::Slice : TypeExpr::Kind::Array);
  t.elems.push_back(std::move(elem));
  if (t.kind == TypeExpr::Kind::Array) {
    inner.parse_punct(';');
    parse_expr(inner);
  }
  return t;
}

TypeExpr parse_invisible_group_type(ParseCursor& c) {
  TypeExpr t = make_type(TypeExpr::Kind::Group);
  const Group* g = nullptr;
  ParseCursor inner = c.group_content(g);
  t.elems.push_back(parse_type(inner));
  return t;
}

bool peek_fn_qualifier(const ParseCursor& c) {
  return c.peek_ident("fn") || c.peek_ident("unsafe") || c.peek_ident("extern");
}

// One parameter of a function pointer: `name: T`, `_: T` or `T`.
TypeExpr parse_fn_ptr_param(ParseCursor& c) {
  if (peek_name_colon(c)) {
    c.advance();
    c.advance();
  }
  return parse_type(c);
}

// `[unsafe] [extern ["abi"]] fn (params) [-> T]`, after an optional `for<...>`.
TypeExpr parse_fn_ptr_rest(ParseCursor& c) {
  TypeExpr t = make_type(TypeExpr::Kind::FnPtr);
  if (c.peek_ident("unsafe")) c.advance();
  if (c.peek_ident("extern")) {
    c.advance();
    if (c.peek() && c.peek()->is_literal()) c.parse_string_literal();
  }
  c.parse_keyword("fn");
  {
    // A C-variadic `...` may stand among the parameters; it is no type.
    ParseCursor inner = c.parenthesized_content();
    SeparatedList<std::optional<TypeExpr>> params =
        inner.parse_separated<std::optional<TypeExpr>>([](ParseCursor& p) -> std::optional<TypeExpr> {
          if (p.peek_op("...")) {
            p.parse_op("...");
            return std::nullopt;
          }
          return parse_fn_ptr_param(p);
        });
    for (std::optional<TypeExpr>& param : params.items)
      if (param) t.elems.push_back(std::move(*param));
  }
  if (c.peek_op("->")) {
    c.parse_op("->");
    t.fn_output = std::make_shared<TypeExpr>(parse_type_no_bounds(c));
  }
  return t;
}

// `for<...>` then a function pointer or (bare) trait-object bounds.
TypeExpr parse_for_type(ParseCursor& c, bool allow_plus) {
  const uint32_t start = c.position();
  parse_bound_lifetimes(c);
  if (peek_fn_qualifier(c)) return parse_fn_ptr_rest(c);
  TypeExpr t = make_type(TypeExpr::Kind::TraitObject);
  t.bounds.push_back(finish_trait_bound(c, start, false));
  while (allow_plus && c.peek_punct('+')) {
    c.advance();
    if (!can_begin_bound(c)) break;
    t.bounds.push_back(parse_type_param_bound(c));
  }
  return t;
}

TypeExpr parse_bounds_type(ParseCursor& c, TypeExpr::Kind kind, bool allow_plus) {
  TypeExpr t = make_type(kind);
  c.advance();  // `dyn` or `impl`
  t.bounds = parse_bounds(c, allow_plus);
  return t;
}

TypeExpr parse_type_kind(ParseCursor& c, bool allow_plus) {
  const TokenTree* t = c.peek();
  if (!t) c.fail("expected type");
  if (t->is_group(Delimiter::None)) return parse_invisible_group_type(c);
  if (t->is_group(Delimiter::Parenthesis)) return parse_paren_type(c, allow_plus);
  if (t->is_group(Delimiter::Bracket)) return parse_bracket_type(c);
  if (t->is_punct('&')) return parse_reference_type(c);
  if (t->is_punct('*')) return parse_pointer_type(c);
  if (t->is_punct('<')) return parse_qualified_path_type(c);
  // `'a + Trait`: trait-object bounds without `dyn` that start with a lifetime.
  if (allow_plus && peek_lifetime(c) && c.peek_punct('+', 2)) {
    TypeExpr obj = make_type(TypeExpr::Kind::TraitObject);
    obj.bounds = parse_bounds(c, allow_plus);
    return obj;
  }
  if (t->is_punct('!')) {
    c.advance();
    return make_type(TypeExpr::Kind::Never);
  }
  if (t->is_ident("_")) {
    c.advance();
    return make_type(TypeExpr::Kind::Infer);
  }
  if (t->is_ident("for")) return parse_for_type(c, allow_plus);
  if (peek_fn_qualifier(c)) return parse_fn_ptr_rest(c);
  if (t->is_ident("impl")) return parse_bounds_type(c, TypeExpr::Kind::ImplTrait, allow_plus);
  // `dyn` is a keyword only where bounds follow; `dyn::x` is a path.
  if (t->is_ident("dyn") && !c.peek_punct(':', 1) && can_begin_bound(c, 1))
    return parse_bounds_type(c, TypeExpr::Kind::TraitObject, allow_plus);
  if (c.peek_op("::") || is_path_segment_ident(t)) return parse_path_like_type(c, allow_plus);
  c.fail("expected type");
}

TypeExpr parse_type_with(ParseCursor& c, bool allow_plus) {
  ParseCursor::DepthGuard depth(c);
  const uint32_t start = c.position();
  TypeExpr t = parse_type_kind(c, allow_plus);
  t.tokens = c.slice_since(start);
  return t;
}

// A const generic argument: a literal (also negated), `true`/`false`, or a block.
bool peek_const_arg(const ParseCursor& c) {
  const TokenTree* t = c.peek();
  if (!t) return false;
  if (t->is_literal() || t->is_group(Delimiter::Brace) || t->is_ident("true") || t->is_ident("false")) return true;
  return t->is_punct('-') && c.peek(1) && c.peek(1)->is_literal();
}

// `Item<'a>` read as a type, and `=` or a single `:` after it: the name of
// an associated type with generic arguments, bound (`Item<'a> = T`) or
// constrained (`Item<T>: Bound`). Deciding after the type was read keeps the
// parse free of rewinds.
bool is_generic_assoc_name(const TypeExpr& t) {
  return t.kind == TypeExpr::Kind::Path && !t.qself && !t.path.leading_colons && t.path.segments.size() == 1 &&
         t.path.segments[0].args.kind == PathArguments::Kind::AngleBracketed;
}

void finish_generic_assoc_arg(ParseCursor& c, GenericArg& arg) {
  const bool binding = peek_single_punct(c, 0, '=', "=>");
  if (!binding && !peek_single_punct(c, 0, ':', ":")) return;
  arg.name = arg.type->path.segments[0].ident;
  c.advance();
  if (binding) {
    arg.kind = GenericArg::Kind::Binding;
    arg.type = std::make_shared<TypeExpr>(parse_type(c));
  } else {
    arg.kind = GenericArg::Kind::Constraint;
    arg.type.reset();
    arg.bounds = parse_bounds(c, true);
  }
}

}  // namespace

bool peek_const_value(const ParseCursor& c) { return peek_const_arg(c); }

// A block is read as statements, so a malformed one is refused here.
void parse_const_value(ParseCursor& c) {
  if (c.peek_group(Delimiter::Brace)) {
    parse_block(c);
    return;
  }
  if (c.peek_punct('-')) c.advance();
  c.advance();
}

Lifetime parse_lifetime(ParseCursor& c) {
  const uint32_t start = c.position();
  if (!peek_lifetime(c)) c.fail("expected lifetime");
  Lifetime lt;
  lt.apostrophe = c.advance().punct();
  lt.ident = c.advance().ident();
  lt.tokens = c.slice_since(start);
  return lt;
}

SyntaxPath parse_type_path(ParseCursor& c) { return parse_path(c, PathStyle::Type); }
SyntaxPath parse_expr_path(ParseCursor& c) { return parse_path(c, PathStyle::Expr); }
SyntaxPath parse_mod_path(ParseCursor& c) { return parse_path(c, PathStyle::Mod); }

TypeExpr parse_type(ParseCursor& c) { return parse_type_with(c, true); }
TypeExpr parse_type_no_bounds(ParseCursor& c) { return parse_type_with(c, false); }

std::optional<std::pair<std::vector<Punct>, TypeExpr>> parse_return_type(ParseCursor& c) {
  if (!c.peek_op("->")) return std::nullopt;
  std::vector<Punct> arrow = c.parse_op("->");
  TypeExpr type = parse_type(c);
  return std::make_pair(std::move(arrow), std::move(type));
}

TypeParamBound parse_type_param_bound(ParseCursor& c) {
  ParseCursor::DepthGuard depth(c);
  const uint32_t start = c.position();
  if (peek_lifetime(c)) {
    TypeParamBound b;
    b.kind = TypeParamBound::Kind::Lifetime;
    b.lifetime = parse_lifetime(c);
    b.tokens = c.slice_since(start);
    return b;
  }
  // `(Trait)`, or an invisible group holding a bound.
  if (c.peek_group(Delimiter::Parenthesis) || c.peek_group(Delimiter::None)) {
    TypeParamBound b;
    {
      const Group* g = nullptr;
      ParseCursor inner = c.group_content(g);
      b = parse_type_param_bound(inner);
    }
    b.tokens = c.slice_since(start);
    return b;
  }
  if (c.peek_ident("use") && c.peek_punct('<', 1)) return parse_use_bound(c, start);
  bool maybe = false;
  if (c.peek_punct('?')) {
    c.advance();
    maybe = true;
  }
  if (c.peek_ident("for")) parse_bound_lifetimes(c);
  if (!c.peek_op("::") && !is_path_segment_ident(c.peek())) c.fail("expected trait bound");
  return finish_trait_bound(c, start, maybe);
}

std::vector<TypeParamBound> parse_bound_list(ParseCursor& c) {
  std::vector<TypeParamBound> bounds;
  while (can_begin_bound(c)) {
    bounds.push_back(parse_type_param_bound(c));
    if (!c.peek_punct('+')) break;
    c.advance();
  }
  return bounds;
}

TypeParamBound parse_trait_bound(ParseCursor& c) {
  const uint32_t start = c.position();
  return finish_trait_bound(c, start, false);
}

GenericArg parse_generic_arg(ParseCursor& c) {
  const uint32_t start = c.position();
  GenericArg arg;
  // `'a + Trait` is a type: a lifetime with `+` after it begins trait-object bounds.
  if (peek_lifetime(c) && !c.peek_punct('+', 2)) {
    arg.kind = GenericArg::Kind::Lifetime;
    arg.lifetime = parse_lifetime(c);
  } else if (peek_const_arg(c)) {
    arg.kind = GenericArg::Kind::Const;
    parse_const_value(c);
  } else if (peek_name_eq(c)) {
    arg.kind = GenericArg::Kind::Binding;
    arg.name = c.parse_ident();
    c.advance();
    arg.type = std::make_shared<TypeExpr>(parse_type(c));
  } else if (peek_name_colon(c)) {
    arg.kind = GenericArg::Kind::Constraint;
    arg.name = c.parse_ident();
    c.advance();
    arg.bounds = parse_bounds(c, true);
  } else {
    arg.kind = GenericArg::Kind::Type;
    arg.type = std::make_shared<TypeExpr>(parse_type(c));
    if (is_generic_assoc_name(*arg.type)) finish_generic_assoc_arg(c, arg);
  }
  arg.tokens = c.slice_since(start);
  return arg;
}

GenericArgList parse_generic_arg_list(ParseCursor& c) {
  GenericArgList list;
  if (c.peek_op("::")) list.turbofish = c.parse_op("::");
  list.lt = c.parse_punct('<');
  list.args = c.parse_separated_until<GenericArg>(at_closing_angle, parse_generic_arg);
  list.gt = c.parse_punct('>');
  // The `>` may have been the first half of `>>`, `>=` or `>>=`; printed on its
  // own it must not fuse with what follows.
  list.gt.spacing = Spacing::Alone;
  return list;
}

}  // namespace qarn
