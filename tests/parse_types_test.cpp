// Types, paths and generic arguments: the structure read from each form, the
// tokens it prints back, and its errors.
#include <gtest/gtest.h>

#include <string>

#include "support/bridge/client.h"
#include "tests/parse_test_support.h"

namespace qarn {
namespace {

using testing::expected_placement;
using testing::first_error;
using testing::lex_src;
using testing::same_syntax;
using testing::strip_marker;

// Tokens run together without spaces, for const arguments.
std::string flat(const TokenSlice& tokens);

// Renders one token tree, descending into groups, with nothing between tokens: `{ N + 1 }` becomes
// `{N+1}`. Two neighbouring words would run into one, which is acceptable for the short const
// arguments and `use<...>` bounds it prints.
std::string flat_tree(const TokenTree& t) {
  switch (t.kind()) {
    case TokenTree::Kind::Ident: return t.ident().text;
    case TokenTree::Kind::Punct: return std::string(1, t.punct().ch);
    case TokenTree::Kind::Literal: return t.literal().text + t.literal().suffix;
    case TokenTree::Kind::Group: {
      // Both tables are indexed by the numeric value of the delimiter, so their order must match
      // the enum: parentheses, braces, brackets, none. Reordering the enum would print wrong
      // brackets without a compile error. An invisible group takes the empty strings and
      // contributes just its contents.
      static const char* const kOpen[] = {"(", "{", "[", ""};
      static const char* const kClose[] = {")", "}", "]", ""};
      std::string s = kOpen[static_cast<int>(t.group().delimiter)];
      for (const TokenTree& inner : t.group().stream) s += flat_tree(inner);
      return s + kClose[static_cast<int>(t.group().delimiter)];
    }
  }
  return {};
}

std::string flat(const TokenSlice& tokens) {
  std::string s;
  for (const TokenTree& t : tokens) s += flat_tree(t);
  return s;
}

// The describe overloads call one another in a cycle: a type holds a path, a path holds segments,
// segments hold generic arguments, and those hold types and bounds again. These two are declared
// ahead because the bound and argument overloads use them before their definitions.
std::string describe(const TypeExpr& t);
std::string describe(const SyntaxPath& p);

std::string describe(const TypeParamBound& b) {
  // The stored lifetime name lacks its apostrophe, so it is put back here.
  if (b.kind == TypeParamBound::Kind::Lifetime) return "'" + b.lifetime.ident.text;
  // Printed from raw tokens, so a trailing comma survives: `use<'a, T, Self,>` gives
  // `use<'a,T,Self,>`. Ordinary argument lists are rebuilt from their items and lose it.
  if (b.kind == TypeParamBound::Kind::Use) return flat(b.tokens);
  std::string s = b.maybe ? "?" : "";
  // Just the presence of a leading `for` is shown, not its lifetimes. In `(for<'a> Fn(&'a u8))`
  // the bound's first token is the parenthesized group, so no `for` is printed. The emptiness test
  // must come before the index.
  if (!b.tokens.empty() && b.tokens[0].is_ident("for")) s += "for ";
  return s + describe(b.trait);
}

// Puts a space before each bound, the first included, so callers can append the result straight
// after a tag such as `(dyn`. An empty list yields an empty string.
std::string describe_bounds(const std::vector<TypeParamBound>& bounds) {
  std::string s;
  for (const TypeParamBound& b : bounds) s += " " + describe(b);
  return s;
}

// Const arguments get a `{const ...}` wrapper so that the tests can tell them from types. A lone
// name such as the `N` in `Foo<N>` is expected as a type, because syntax alone cannot show that it
// is a constant. For bindings and constraints the associated type's own arguments are left out:
// `Item<'a> = &'a u8` gives `Item=(& 'a u8)`.
std::string describe(const GenericArg& a) {
  switch (a.kind) {
    case GenericArg::Kind::Lifetime: return "'" + a.lifetime.ident.text;
    case GenericArg::Kind::Type: return describe(*a.type);
    case GenericArg::Kind::Const: return "{const " + flat(a.tokens) + "}";
    case GenericArg::Kind::Binding: return a.name.text + "=" + describe(*a.type);
    // substr(1) drops the leading space from describe_bounds. It relies on the constraint having
    // at least one bound, since substr throws when the position lies beyond the end of an empty
    // string.
    case GenericArg::Kind::Constraint: return a.name.text + ":(" + describe_bounds(a.bounds).substr(1) + ")";
  }
  return {};
}

// The colons of a turbofish are not printed, so `Vec::<T>` and `Vec<T>` both give `Vec<T>`. Tests
// that care about them compare tokens instead.
std::string describe(const PathSegment& seg) {
  std::string s = seg.ident.text;
  if (seg.args.kind == PathArguments::Kind::AngleBracketed) {
    s += "<";
    const SeparatedList<GenericArg>& args = seg.args.angle->args;
    for (size_t i = 0; i < args.size(); ++i) s += (i ? ", " : "") + describe(args.items[i]);
    s += ">";
  } else if (seg.args.kind == PathArguments::Kind::Parenthesized) {
    s += "(";
    for (size_t i = 0; i < seg.args.inputs.size(); ++i) s += (i ? ", " : "") + describe(seg.args.inputs[i]);
    s += ")";
    if (seg.args.output) s += "->" + describe(*seg.args.output);
  }
  return s;
}

std::string describe(const SyntaxPath& p) {
  std::string s = p.leading_colons ? "::" : "";
  for (size_t i = 0; i < p.segments.size(); ++i) s += (i ? "::" : "") + describe(p.segments[i]);
  return s;
}

// Like describe_bounds, puts a space before each element. Only element types are shown, so the
// length of an array is absent: `[u8; 4]` becomes `([;] u8)`.
std::string describe_elems(const std::vector<TypeExpr>& elems) {
  std::string s;
  for (const TypeExpr& e : elems) s += " " + describe(e);
  return s;
}

std::string describe(const TypeExpr& t) {
  using K = TypeExpr::Kind;
  switch (t.kind) {
    case K::Path: {
      // With a qualified self type, the path holds just what follows the closing angle: `<T as
      // Trait>::Assoc` prints the type and trait inside `(qself ...)` and then `Assoc`.
      if (!t.qself) return describe(t.path);
      std::string q = "(qself " + describe(*t.qself->self_type);
      if (t.qself->as_trait) q += " as " + describe(*t.qself->as_trait);
      return q + ")::" + describe(t.path);
    }
    case K::Reference:
      return std::string("(&") + (t.lifetime ? " '" + t.lifetime->ident.text : "") + (t.is_mut ? " mut" : "") +
             describe_elems(t.elems) + ")";
    case K::Pointer: return std::string(t.is_mut ? "(*mut" : "(*const") + describe_elems(t.elems) + ")";
    case K::Slice: return "([]" + describe_elems(t.elems) + ")";
    case K::Array: return "([;]" + describe_elems(t.elems) + ")";
    case K::Tuple: return "(tuple" + describe_elems(t.elems) + ")";
    case K::Paren: return "(paren" + describe_elems(t.elems) + ")";
    case K::Never: return "!";
    case K::Infer: return "_";
    case K::FnPtr:
      // The leading space is cut only when there are parameters; on an empty string substr(1)
      // would throw. Parameter names and a C-variadic `...` are not shown, so `fn(u8, x: u16, _:
      // u32) -> bool` gives `(fn (u8 u16 u32) -> bool)`.
      return "(fn (" + describe_elems(t.elems).substr(t.elems.empty() ? 0 : 1) + ")" +
             (t.fn_output ? " -> " + describe(*t.fn_output) : "") + ")";
    case K::TraitObject:
      // Trait objects with and without `dyn` share one kind, and the first token tells them apart:
      // `Box<Trait + Send>` contains `(bare Trait Send)`.
      return std::string(t.tokens[0].is_ident("dyn") ? "(dyn" : "(bare") + describe_bounds(t.bounds) + ")";
    case K::ImplTrait: return "(impl" + describe_bounds(t.bounds) + ")";
    case K::Macro: return "(macro " + describe(t.path) + ")";
    case K::Group: return "(group" + describe_elems(t.elems) + ")";
  }
  return {};
}

// src serves twice: it is the input to parse and also the token sequence that the parsed node must
// print back.
struct TypeCase {
  const char* src;
  const char* structure;
};

TEST(ParseType, FormsAndTheirStructure) {
  // Near twins sit side by side because small differences change the kind. `dyn Trait` is a trait
  // object but `dyn::Foo` is a path; `(T)` is a parenthesized type but `(T,)` a tuple; `(Tr) +
  // Send` turns the parentheses into part of a bound, while `&(Tr)` keeps them as a type. `&&T`
  // must yield two nested references although its ampersands are adjacent.
  const TypeCase cases[] = {
      {"u8", "u8"},
      {"::std::vec::Vec<T>", "::std::vec::Vec<T>"},
      {"Self::Assoc", "Self::Assoc"},
      {"crate::a::B", "crate::a::B"},
      {"super::B<self::C>", "super::B<self::C>"},
      // `>>` and `>>>` close two and three lists.
      {"Vec<Vec<T>>", "Vec<Vec<T>>"},
      {"HashMap<K, Vec<Vec<V>>>", "HashMap<K, Vec<Vec<V>>>"},
      {"Vec::<T>", "Vec<T>"},
      {"Foo<'a, T, 3, -1, { N + 1 }, true, 'x'>",
       "Foo<'a, T, {const 3}, {const -1}, {const {N+1}}, {const true}, {const 'x'}>"},
      {"Foo<N>", "Foo<N>"},
      {"Iterator<Item = u8>", "Iterator<Item=u8>"},
      {"Iterator<Item: Clone + Send,>", "Iterator<Item:(Clone Send)>"},
      // An associated type with its own generic arguments, bound or constrained.
      {"for<'a> Lend<Item<'a> = &'a u8>", "(bare for Lend<Item=(& 'a u8)>)"},
      {"Lend<Item<T>: Clone, Out<'a, T>>", "Lend<Item:(Clone), Out<'a, T>>"},
      {"Foo<T::Item, a::B>", "Foo<T::Item, a::B>"},
      {"Fn(A, B) -> C", "Fn(A, B)->C"},
      {"FnMut()", "FnMut()"},
      {"Box<dyn Fn(u8) -> Vec<u8> + Send>", "Box<(dyn Fn(u8)->Vec<u8> Send)>"},
      {"<T as Trait>::Assoc", "(qself T as Trait)::Assoc"},
      {"<T>::Assoc::Deeper", "(qself T)::Assoc::Deeper"},
      {"<Vec<T> as IntoIterator>::Item", "(qself Vec<T> as IntoIterator)::Item"},
      {"<<A as B>::C as D<E>>::F", "(qself (qself A as B)::C as D<E>)::F"},
      {"&T", "(& T)"},
      {"&'a mut T", "(& 'a mut T)"},
      {"&&T", "(& (& T))"},
      {"&&'a mut T", "(& (& 'a mut T))"},
      {"&mut &'static str", "(& mut (& 'static str))"},
      {"&'_ T", "(& '_ T)"},
      {"*const T", "(*const T)"},
      {"*mut *const u8", "(*mut (*const u8))"},
      {"[u8]", "([] u8)"},
      {"[u8; 4]", "([;] u8)"},
      {"[[u8; 4]; N]", "([;] ([;] u8))"},
      {"()", "(tuple)"},
      {"(T,)", "(tuple T)"},
      {"(T)", "(paren T)"},
      {"(A, B)", "(tuple A B)"},
      {"(A, B,)", "(tuple A B)"},
      {"((T,),)", "(tuple (tuple T))"},
      {"(&T)", "(paren (& T))"},
      {"!", "!"},
      {"_", "_"},
      {"fn()", "(fn ())"},
      {"fn(u8, x: u16, _: u32) -> bool", "(fn (u8 u16 u32) -> bool)"},
      {"unsafe extern \"C\" fn(*const u8, ...) -> i32", "(fn ((*const u8)) -> i32)"},
      {"extern fn()", "(fn ())"},
      {"for<'a> fn(&'a u8) -> &'a u8", "(fn ((& 'a u8)) -> (& 'a u8))"},
      {"dyn Trait", "(dyn Trait)"},
      {"dyn Trait + Send + 'a", "(dyn Trait Send 'a)"},
      {"dyn for<'a> Fn(&'a u8)", "(dyn for Fn((& 'a u8)))"},
      {"Box<Trait + Send>", "Box<(bare Trait Send)>"},
      {"Box<for<'a> Fn(&'a T) + 'static>", "Box<(bare for Fn((& 'a T)) 'static)>"},
      {"Box<'static + Fn()>", "Box<(bare 'static Fn())>"},
      {"Box<(Tr) + Send>", "Box<(bare Tr Send)>"},
      {"Box<(for<'a> Fn(&'a u8)) + 'static>", "Box<(bare Fn((& 'a u8)) 'static)>"},
      {"&(Tr)", "(& (paren Tr))"},
      {"&('a + Trait + Send)", "(& (paren (bare 'a Trait Send)))"},
      {"Foo<'a, 'b + Tr, T>", "Foo<'a, (bare 'b Tr), T>"},
      {"dyn::Foo", "dyn::Foo"},
      {"impl Iterator<Item = u8> + Send", "(impl Iterator<Item=u8> Send)"},
      {"impl ?Sized + (Trait)", "(impl ?Sized Trait)"},
      {"&impl Trait", "(& (impl Trait))"},
      {"impl Sized + use<'a, T, Self,>", "(impl Sized use<'a,T,Self,>)"},
      {"impl use<> + Fn() -> u8", "(impl use<> Fn()->u8)"},
      {"m!(x y)", "(macro m)"},
      {"a::m![1, 2]", "(macro a::m)"},
      {"m! {}", "(macro m)"},
      {"Option<&'a [u8]>", "Option<(& 'a ([] u8))>"},
  };
  for (const TypeCase& tc : cases) {
    ParseResult<TypeExpr> r = testing::parse_src<TypeExpr>(tc.src, parse_type);
    // ASSERT leaves the whole test at the first source that does not parse, because the checks
    // below read the value.
    ASSERT_TRUE(r.ok()) << tc.src << ": " << r.error().messages().front().text;
    EXPECT_EQ(describe(r.value()), tc.structure) << tc.src;
    // Complements the structure check: details that describe omits, such as array lengths, `...`
    // and lifetimes after `for`, must still be present in the node's tokens.
    EXPECT_TRUE(same_syntax(r.value().tokens, tc.src)) << tc.src;
  }
}

TEST(ParseType, Errors) {
  const testing::MarkedSource none{"", std::nullopt};
  EXPECT_EQ(first_error<TypeExpr>(none, parse_type), "call site: unexpected end of input, expected type");
  // Rows without a marker run out of input at the outermost level, as `Vec<` does, and expect the
  // call site. Inside brackets the end is the closing delimiter, so `[u8; ¦]` expects offset 5. A
  // type after `&` takes a single bound, which leaves the `+` over. Parentheses around `dyn A` or
  // a qualified path hold a type, not a bound, so a `+` after them is refused, unlike in `Box<(Tr)
  // + Send>`. The last row shows an error from inside a const argument's block.
  const char* const cases[][2] = {
      {"Vec<", "unexpected end of input, expected type"},
      {"Vec<T", "expected `>`"},
      {"Vec<A ¦B>", "expected `>`"},
      {"(u8 ¦u16)", "expected `,`"},
      {"(u8, ¦;)", "expected type"},
      {"[u8 ¦u16]", "expected `;`"},
      {"[u8; ¦]", "unexpected end of input, expected expression"},
      {"*¦u8", "expected `const` or `mut`"},
      {"&'a ¦'b T", "expected type"},
      {"¦,", "expected type"},
      {"¦struct", "expected type"},
      {"fn ¦u8", "expected parentheses"},
      {"fn", "unexpected end of input, expected parentheses"},
      {"extern ¦1 fn()", "expected string literal"},
      {"<T as Trait>¦Assoc", "expected `::`"},
      {"<T as Trait ¦U>::X", "expected `>`"},
      {"&dyn A ¦+ Send", "unexpected token"},
      {"Box<(dyn A) ¦+ Send>", "expected `>`"},
      {"Box<(<T as A>::B) ¦+ Send>", "expected `>`"},
      {"&(A) ¦+ Send", "unexpected token"},
      {"impl", "unexpected end of input, expected trait bound"},
      {"impl ¦1", "expected trait bound"},
      {"impl Sized + use<¦1>", "expected identifier"},
      {"impl Sized + use<T ¦U>", "expected `>`"},
      {"Vec<u8> ¦u8", "unexpected token"},
      {"fn(¦: u8)", "expected type"},
      {"Foo<{ let ¦}>", "unexpected end of input, expected pattern"},
  };
  for (const auto& tc : cases) {
    testing::MarkedSource m = strip_marker(tc[0]);
    EXPECT_EQ(first_error<TypeExpr>(m, parse_type), expected_placement(m, tc[1])) << tc[0];
  }
}

TEST(ParseType, InvisibleGroupHoldsAType) {
  TokenStream inner = lex_src("&'a T");
  TokenStream stream;
  // An invisible group has no spelling in source text, so it is built by hand and pushed as a
  // token. Its spans are arbitrary numbers that no check reads.
  stream.push(Group{Delimiter::None, inner, Span{50}, Span{51}, Span{52}});
  ParseResult<TypeExpr> r = parse_whole_with<TypeExpr>(stream, testing::kCallSite, parse_type);
  ASSERT_TRUE(r.ok());
  EXPECT_EQ(describe(r.value()), "(group (& 'a T))");
  // A reference wrapped in an invisible group is no reference at the outermost level.
  EXPECT_EQ(r.value().kind, TypeExpr::Kind::Group);

  // An invisible group in bound position holds a bound.
  TokenStream bounds = lex_src("impl");
  // The stream is `impl`, a group holding `a::Clone`, then `+ Send`. Each lex_src call counts
  // offsets from its own start, so spans in the joined stream overlap; that does no harm because
  // only the structure is compared.
  bounds.push(Group{Delimiter::None, lex_src("a::Clone"), Span{60}, Span{61}, Span{62}});
  bounds.append(lex_src("+ Send"));
  ParseResult<TypeExpr> b = parse_whole_with<TypeExpr>(bounds, testing::kCallSite, parse_type);
  ASSERT_TRUE(b.ok()) << b.error().messages().front().text;
  EXPECT_EQ(describe(b.value()), "(impl a::Clone Send)");
}

TEST(ParseType, NestingIsBoundedAtTheTokenWhereTheLimitIsCrossed) {
  // Each `&` opens one level and the `T` takes another, so 255 ampersands reach exactly 256
  // levels.
  const std::string deepest_allowed = std::string(kMaxParseDepth - 1, '&') + "T";
  EXPECT_TRUE(testing::parse_src<TypeExpr>(deepest_allowed, parse_type).ok());

  // One more `&` makes `T` the 257th level. It stands at byte 256, which is the offset expected
  // below. The message spells out 256, so changing kMaxParseDepth means changing the literal too.
  const std::string one_more = std::string(kMaxParseDepth, '&') + "T";
  EXPECT_EQ(first_error<TypeExpr>(strip_marker(one_more), parse_type),
            std::to_string(kMaxParseDepth) + ": nesting deeper than 256 levels");

  // Far past the limit in every recursive form: a clean error, no crash.
  auto repeat = [](const std::string& open, const std::string& mid, const std::string& close, int n) {
    // Builds n openers, the middle, then n closers: with "(", "T", ",)" and n = 2 the result is
    // `((T,),)`, two nested one-element tuples.
    std::string s;
    for (int i = 0; i < n; ++i) s += open;
    s += mid;
    for (int i = 0; i < n; ++i) s += close;
    return s;
  };
  // Each row recurses through a different construct, because a form whose recursion skipped the
  // depth count would go on past the limit. The `impl` row nests parenthesized bounds, the `,)`
  // row tuples, and the last row qualified self types.
  const std::string deep[] = {
      repeat("Vec<", "T", ">", 20000),         repeat("(", "T", ",)", 1000),
      repeat("[", "T", "]", 1000),             std::string(100000, '&') + "T",
      repeat("Fn(", "", ")", 1000),            repeat("dyn Tr<", "T", ">", 5000),
      "impl " + repeat("(", "T", ")", 1000),   repeat("<", "T", ">::X", 5000),
  };
  for (const std::string& src : deep) {
    ParseResult<TypeExpr> r = testing::parse_src<TypeExpr>(src, parse_type);
    // Some of these sources run to about 100,000 characters, so a failure prints just the first
    // 20.
    ASSERT_FALSE(r.ok()) << src.substr(0, 20);
    EXPECT_EQ(r.error().messages().front().text, "nesting deeper than 256 levels") << src.substr(0, 20);
  }
}

// Returns a reference into t, so t must outlive it. The type must be a path whose last segment has
// angle-bracketed arguments; nothing here checks that.
const GenericArgList& args_of_last_segment(const TypeExpr& t) { return *t.path.segments.back().args.angle; }

TEST(GenericArgList, ClosingAngleSplitOffAJointPairStandsAloneWithItsSpan) {
  ParseResult<TypeExpr> r = testing::parse_src<TypeExpr>("A<B<C>>", parse_type);
  ASSERT_TRUE(r.ok());
  const GenericArgList& outer = args_of_last_segment(r.value());
  const GenericArgList& inner = args_of_last_segment(*outer.args.items[0].type);
  EXPECT_EQ(inner.gt.spacing, Spacing::Alone);
  // In `A<B<C>>` the two closers are bytes 5 and 6. Span ids are the offset plus one, hence the
  // subtraction. Splitting the pair must give each list the span of its own `>`.
  EXPECT_EQ(inner.gt.span.id - 1, 5u);
  EXPECT_EQ(outer.gt.span.id - 1, 6u);
  TokenStream printed;
  outer.to_tokens(printed);
  EXPECT_TRUE(same_syntax(printed, "<B<C>>"));
  // The node's own tokens are the input verbatim, the joint `>` included.
  EXPECT_EQ(r.value().tokens[4].is_group(), false);

  // `>>=`: the list takes one `>`, the `>=` after it stays for the caller.
  auto list_then_rest = [](ParseCursor& c) {
    // For `<u8>>= x` the list ends at the first `>`, and the calls after it read `>`, `=` and `x`.
    // They have to use up the input, since leftovers would be reported as an unexpected token.
    GenericArgList list = parse_generic_arg_list(c);
    c.parse_punct('>');
    c.parse_punct('=');
    c.parse_ident();
    return list;
  };
  ParseResult<GenericArgList> split = testing::parse_src<GenericArgList>("<u8>>= x", list_then_rest);
  ASSERT_TRUE(split.ok()) << split.error().messages().front().text;
  EXPECT_EQ(split.value().gt.spacing, Spacing::Alone);
}

TEST(GenericArgList, PrintsFromItsMembersSoReplacedArgumentsPrint) {
  ParseResult<TypeExpr> r = testing::parse_src<TypeExpr>("Node<'a, T, Vec<T>,>", parse_type);
  ASSERT_TRUE(r.ok());
  // A copy, so replacing its arguments leaves the parsed type as it was.
  GenericArgList list = args_of_last_segment(r.value());
  // Two of the three items are replaced, while the separators stay. The printed list therefore
  // shows the new arguments, the untouched `Vec<T>` and the original trailing comma.
  list.args.items[0] = parse_template_generic_arg(lex_src("'__lifted"));
  list.args.items[1] = parse_template_generic_arg(lex_src("T::Lifted"));
  TokenStream printed;
  list.to_tokens(printed);
  EXPECT_TRUE(same_syntax(printed, "<'__lifted, T::Lifted, Vec<T>,>"));

  // The leading `::` belongs to the list and must be printed again; describe would not reveal its
  // loss, so tokens are compared.
  GenericArgList turbofish = parse_template_generic_arg_list(lex_src("::<u8, { 1 }>"));
  TokenStream tf;
  turbofish.to_tokens(tf);
  EXPECT_TRUE(same_syntax(tf, "::<u8, { 1 }>"));
}

TEST(ParseTemplate, StopsWithTheParsersFirstMessage) {
  struct Case {
    // Wrapping each call in a std::function lets parsers with different return types share one
    // table; what they return is discarded.
    std::function<void()> parse;
    const char* message;
  };
  const Case cases[] = {
      {[] { parse_template_lifetime(lex_src("x")); }, "expected lifetime"},
      {[] { parse_template_lifetime(lex_src("'a 'b")); }, "unexpected token"},
      {[] { parse_template_generic_param(lex_src("T: ")); }, "parsed"},
      {[] { parse_template_generic_param(lex_src("1")); }, "expected generic parameter"},
      {[] { parse_template_where_bound(lex_src("T Clone")); }, "expected `:`"},
      {[] { parse_template_trait_bound(lex_src("::a::Trait<'x>")); }, "parsed"},
      {[] { parse_template_trait_bound(lex_src("")); }, "unexpected end of input, expected identifier"},
      {[] { parse_template_generic_arg_list(lex_src("<u8")); }, "expected `>`"},
  };
  for (const Case& tc : cases) {
    // "parsed" stays in place when nothing is thrown, which is the expected result for `T: ` with
    // no bounds. Template parsers signal failure by throwing Stop instead of returning a result.
    // Other exceptions, such as the one lex_src throws on a lexing error, are not caught here.
    std::string got = "parsed";
    try {
      tc.parse();
    } catch (const Stop& s) {
      got = s.message().value_or("(no message)");
    }
    EXPECT_EQ(got, tc.message);
  }
}

TEST(ParseReturnType, ArrowAndTypeOrNothing) {
  auto ret = [](ParseCursor& c) {
    // Turns the optional result into text so that both outcomes can be compared. With the spaced
    // `- > u8` at the end of this test it returns "none" and leaves the tokens unread, so the
    // error is reported at offset 0.
    auto r = parse_return_type(c);
    return r ? describe(r->second) : std::string("none");
  };
  ParseResult<std::string> some = testing::parse_src<std::string>("-> Vec<u8>", ret);
  ASSERT_TRUE(some.ok());
  EXPECT_EQ(some.value(), "Vec<u8>");
  ParseResult<std::string> none = testing::parse_src<std::string>("", ret);
  ASSERT_TRUE(none.ok());
  EXPECT_EQ(none.value(), "none");
  // Nothing is consumed when no arrow follows.
  EXPECT_EQ(first_error<std::string>(strip_marker("¦- > u8"), ret), "0: unexpected token");
}

TEST(SyntaxPath, SingleName) {
  // An empty second column means that the path is not a single name: a leading `::`, a second
  // segment or any arguments rule it out. A raw identifier keeps its prefix, so `r#doc` is a
  // single name but does not match "doc".
  const char* const cases[][2] = {
      {"doc", "doc"}, {"r#doc", "r#doc"}, {"::doc", ""}, {"a::doc", ""}, {"doc<T>", ""}, {"Fn()", ""},
  };
  for (const auto& tc : cases) {
    ParseResult<SyntaxPath> r = testing::parse_src<SyntaxPath>(tc[0], parse_type_path);
    ASSERT_TRUE(r.ok()) << tc[0];
    std::optional<Ident> name = r.value().single_name();
    EXPECT_EQ(name ? name->text.str() : "", tc[1]) << tc[0];
    EXPECT_EQ(r.value().is_single_name("doc"), std::string(tc[1]) == "doc") << tc[0];
  }
}

TEST(ParseExprPath, GenericArgumentsNeedTheTurbofish) {
  auto path_then_rest = [](ParseCursor& c) {
    // The path ends at a `<` that has no `::` before it, so `a < b` yields `a` and the comparison
    // is left over. The loop below then discards the rest, because unread tokens would fail the
    // parse. Parentheses are not arguments here either: `f(x)` gives `f`, whereas type position
    // reads `Fn()` whole.
    SyntaxPath p = parse_expr_path(c);
    while (!c.is_at_end()) c.advance();
    return describe(p);
  };
  const char* const cases[][2] = {
      {"a::b::<T>::c", "a::b<T>::c"}, {"a < b", "a"}, {"Vec::<u8>::new", "Vec<u8>::new"}, {"f(x)", "f"},
  };
  for (const auto& tc : cases) {
    ParseResult<std::string> r = testing::parse_src<std::string>(tc[0], path_then_rest);
    ASSERT_TRUE(r.ok()) << tc[0];
    EXPECT_EQ(r.value(), tc[1]) << tc[0];
  }
}

}  // namespace
}  // namespace qarn
