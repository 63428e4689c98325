// Parse operations of the host language's syntax. Each reads one node at the
// cursor, moves past it and returns it, or throws SyntaxError (the cursor is
// then unspecified). The entry points that catch are parse_whole (and
// parse_macro_arguments) in parse_cursor.h and parse_template below.
#pragma once

#include <optional>
#include <string_view>

#include "support/parse/cursor.h"
#include "support/parse/syntax.h"
#include "support/parse/syntax_expr.h"

namespace qarn {

// --- paths, types, generics (parse_types.cpp, parse_generics.cpp) ---
Lifetime parse_lifetime(ParseCursor& c);
// A path in type position (generic arguments without turbofish).
SyntaxPath parse_type_path(ParseCursor& c);
// A path in expression position (generic arguments need `::<`).
SyntaxPath parse_expr_path(ParseCursor& c);
// A path without generic arguments, as in `pub(in a::b)`.
SyntaxPath parse_mod_path(ParseCursor& c);
TypeExpr parse_type(ParseCursor& c);
// A type where `+` bounds are not allowed (after `&`, `as`, in `impl` heads, ...).
TypeExpr parse_type_no_bounds(ParseCursor& c);
// `-> T`, or nothing (nothing is consumed when no `->` follows).
std::optional<std::pair<std::vector<Punct>, TypeExpr>> parse_return_type(ParseCursor& c);
TypeParamBound parse_type_param_bound(ParseCursor& c);
// Zero or more bounds separated by `+` (a trailing `+` allowed), as after the
// `:` of a generic parameter or where predicate.
std::vector<TypeParamBound> parse_bound_list(ParseCursor& c);
// A trait bound: a path with optional generic arguments (as `wrap_impl` reads a trait path).
TypeParamBound parse_trait_bound(ParseCursor& c);
// A const generic argument: a literal (also negated), `true`/`false`, or a block.
bool peek_const_value(const ParseCursor& c);
void parse_const_value(ParseCursor& c);
GenericArg parse_generic_arg(ParseCursor& c);
GenericArgList parse_generic_arg_list(ParseCursor& c);
GenericParamDecl parse_generic_param(ParseCursor& c);
LifetimeParam parse_lifetime_param(ParseCursor& c);
// `for<'a, 'b>` before a bound, a where predicate or a function pointer.
std::vector<LifetimeParam> parse_bound_lifetimes(ParseCursor& c);
Generics parse_generics(ParseCursor& c);            // `<...>` or nothing
std::optional<WhereClause> parse_where_clause(ParseCursor& c);
WhereBound parse_where_bound(ParseCursor& c);

// --- attributes and items (parse_attrs.cpp, parse_items.cpp) ---
std::vector<AttrItem> parse_outer_attrs(ParseCursor& c);
std::vector<AttrItem> parse_inner_attrs(ParseCursor& c);
AttrMeta parse_attr_meta(ParseCursor& c);
Visibility parse_visibility(ParseCursor& c);
DerivedItem parse_derived_item(ParseCursor& c);

// A custom keyword of a macro grammar: an identifier of exactly `word`
// (looking through invisible groups); else "expected `word`".
Ident parse_custom_keyword(ParseCursor& c, std::string_view word);

// parse_whole for a function-like macro's input.
template <class T, class F>
ParseResult<T> parse_macro_arguments(const TokenStream& input, F&& parse) {
  return parse_whole<T>(input, std::forward<F>(parse));
}

// Parses fixed template text (or tokens printed from the input) as one node;
// when the tokens do not form it, stops the expansion with the parser's first
// message. Template text is lexed with the call-site span.
GenericParamDecl parse_template_generic_param(const TokenStream& tokens);
WhereBound parse_template_where_bound(const TokenStream& tokens);
Lifetime parse_template_lifetime(const TokenStream& tokens);
GenericArg parse_template_generic_arg(const TokenStream& tokens);
GenericArgList parse_template_generic_arg_list(const TokenStream& tokens);
TypeParamBound parse_template_trait_bound(const TokenStream& tokens);

}  // namespace qarn
