// Derive inputs, generics, where clauses, visibility and attributes.
#include <gtest/gtest.h>

#include <filesystem>
#include <iterator>
#include <random>
#include <fstream>
#include <sstream>
#include <string>

#include "tests/parse_test_support.h"

namespace qarn {
namespace {

using testing::expected_placement;
using testing::first_error;
using testing::lex_src;
using testing::same_syntax;
using testing::strip_marker;
using namespace std::string_literals;

// Parses derive inputs and attributes and checks the nodes by printing them as one line of text.
// The describe overloads build that line from the inside out: an item calls those for its
// visibility, generics and fields, and they print raw tokens through flat. A second check compares
// the tokens a node kept with the source, which catches what the text leaves out. Malformed inputs
// use the `¦` marker to fix the place of the first error. The last tests go wider, over derives
// found in sample sources and over random token sequences.
bool is_word(const TokenTree& t) { return t.is_ident() || t.is_literal(); }

// Tokens run together, a space only between two words: `pub(in a::b)`, `T:Clone+Send`.
std::string flat(const TokenSlice& tokens);

// Recurses into groups. A literal's suffix is held apart from its text, so both are joined to give
// `1u8` back.
std::string flat_tree(const TokenTree& t) {
  switch (t.kind()) {
    case TokenTree::Kind::Ident: return t.ident().text;
    case TokenTree::Kind::Punct: return std::string(1, t.punct().ch);
    case TokenTree::Kind::Literal: return t.literal().text + t.literal().suffix;
    case TokenTree::Kind::Group: {
      // Indexed by the delimiter's numeric value, so both tables must keep the enumeration's
      // order: parentheses, braces, brackets, none. An invisible group prints only its content.
      static const char* const kOpen[] = {"(", "{", "[", ""};
      static const char* const kClose[] = {")", "}", "]", ""};
      const Group& g = t.group();
      std::string s = kOpen[static_cast<int>(g.delimiter)];
      for (size_t i = 0; i < g.stream.size(); ++i) {
        // A space goes in only where two words would otherwise fuse, as in `const N`. A group is
        // not a word, so nothing separates a word from the content of an invisible group beside
        // it.
        if (i > 0 && is_word(g.stream[i - 1]) && is_word(g.stream[i])) s += ' ';
        s += flat_tree(g.stream[i]);
      }
      return s + kClose[static_cast<int>(g.delimiter)];
    }
  }
  return {};
}

std::string flat(const TokenSlice& tokens) {
  std::string s;
  for (size_t i = 0; i < tokens.size(); ++i) {
    if (i > 0 && is_word(tokens[i - 1]) && is_word(tokens[i])) s += ' ';
    s += flat_tree(tokens[i]);
  }
  return s;
}

// Each non-empty result ends in a space, so callers can put it straight before a name or type and
// an inherited visibility leaves no trace. The `restricted:` prefix tells `pub(crate) u8` from a
// public field whose type starts with a parenthesis, such as `pub (crate::A)`.
std::string describe(const Visibility& v) {
  switch (v.kind) {
    case Visibility::Kind::Inherited: return "";
    case Visibility::Kind::Public: return "pub ";
    case Visibility::Kind::Restricted: return "restricted:" + flat(v.tokens) + " ";
    case Visibility::Kind::Crate: return "crate ";
  }
  return {};
}

std::string describe(const GenericParamDecl& p) {
  // Indexed by the parameter kind's numeric value: lifetime, type, const.
  static const char* const kKind[] = {"lt", "ty", "const"};
  std::string s = std::string(kKind[static_cast<int>(p.kind)]) + "(" + flat(p.without_default);
  // The default slice still holds its `=`, so `const M: i32 = -1` prints as `const(const M:i32
  // default =-1 name M)`.
  if (!p.default_value.empty()) s += " default " + flat(p.default_value);
  TokenStream name;
  // The name comes from name_to_tokens and not from the declaration's slice, so the output checks
  // that method too. It writes to a stream, which has to be wrapped in a slice for flat.
  p.name_to_tokens(name);
  s += " name " + flat(TokenSlice(name.storage(), 0, static_cast<uint32_t>(name.size()))) + ")";
  return s;
}

std::string describe(const Generics& g) {
  std::string s;
  // The test is for the opening bracket and not for parameters, so an empty `<>` would still
  // print. A comma before the closing bracket shows whether the list ended in one.
  if (g.lt) {
    s += "<";
    for (size_t i = 0; i < g.params.size(); ++i) s += (i ? " " : "") + describe(g.params.items[i]);
    s += g.params.trailing_comma() ? ",>" : ">";
  }
  // A clause without predicates is kept apart from no clause at all: `struct S<T> where;` prints `
  // where[]`.
  if (g.where_clause) {
    s += " where[";
    const SeparatedList<WhereBound>& preds = g.where_clause->predicates;
    for (size_t i = 0; i < preds.size(); ++i)
      s += std::string(i ? " " : "") + (preds.items[i].kind == WhereBound::Kind::Lifetime ? "lt:" : "ty:") +
           flat(preds.items[i].tokens);
    s += preds.trailing_comma() ? ",]" : "]";
  }
  return s;
}

std::string describe(const Fields& f) {
  // The empty string means that there is no body, while `{}` and `()` are bodies without fields.
  // The item's describe turns the empty string into ` unit`; for an enum variant it simply adds
  // nothing.
  if (f.kind == Fields::Kind::Unit) return "";
  std::string s = f.kind == Fields::Kind::Named ? "{" : "(";
  for (size_t i = 0; i < f.fields.size(); ++i) {
    const FieldDecl& d = f.fields.items[i];
    s += i ? ", " : "";
    // Only the number of attributes is printed, so `#[c] T` becomes `#1 T`.
    if (!d.attrs.empty()) s += "#" + std::to_string(d.attrs.size()) + " ";
    // A positional field has no name, and the colon is dropped with it.
    s += describe(d.vis) + (d.name ? d.name->text + ":" : "") + flat(d.type.tokens);
  }
  return s + (f.kind == Fields::Kind::Named ? "}" : ")");
}

std::string describe(const DerivedItem& item) {
  static const char* const kShape[] = {"struct", "enum", "union"};
  std::string s = "#" + std::to_string(item.attrs.size()) + " " + describe(item.vis) +
                  kShape[static_cast<int>(item.shape)] + " " + item.name.text + describe(item.generics);
  // Structs and unions keep their content in `fields`, enums in `variants`; the shape decides
  // which of the two is read.
  if (item.shape != DerivedItem::Shape::Enum) {
    std::string body = describe(item.fields);
    return body.empty() ? s + " unit" : s + " " + body;
  }
  s += " {";
  for (size_t i = 0; i < item.variants.size(); ++i) {
    const VariantDecl& v = item.variants.items[i];
    // The discriminant slice includes its `=`, so `F = 1 << 4` prints as `F=1<<4`. A visibility
    // written on a variant is accepted by the parser but does not show here.
    s += (i ? ", " : "") + (v.attrs.empty() ? "" : "#" + std::to_string(v.attrs.size()) + " ") + v.name.text +
         describe(v.fields) + flat(v.discriminant);
  }
  return s + "}";
}

struct ItemCase {
  const char* src;
  const char* structure;
};

TEST(ParseDerivedItem, ShapesFieldsAndGenerics) {
  // A doc comment counts as an attribute, which makes two in the `union U` row. In positional
  // fields `pub (A, B)` is a public field of tuple type, while `pub(crate) (A, B)` is a restricted
  // one.
  const ItemCase cases[] = {
      {"struct S;", "#0 struct S unit"},
      {"struct S {}", "#0 struct S {}"},
      {"pub struct S { a: u8, pub b: Vec<T>, }", "#0 pub struct S {a:u8, pub b:Vec<T>}"},
      {"struct S(u8, pub (A, B), pub(crate) (A, B), pub (crate::A), crate::A, crate C);",
       "#0 struct S (u8, pub (A,B), restricted:pub(crate) (A,B), pub (crate::A), crate::A, crate C)"},
      {"struct S(pub(self) u8, pub(super) u8, pub(in a::b) u8,);",
       "#0 struct S (restricted:pub(self) u8, restricted:pub(super) u8, restricted:pub(in a::b) u8)"},
      {"pub(crate) struct S<T>(T) where T: X;", "#0 restricted:pub(crate) struct S<ty(T name T)> where[ty:T:X] (T)"},
      {"crate struct S<T> where T: X;", "#0 crate struct S<ty(T name T)> where[ty:T:X] unit"},
      {"struct S<T> where;", "#0 struct S<ty(T name T)> where[] unit"},
      {"struct S<T> where T: Clone, for<'a> F: Fn(&'a T), 'a: 'b + 'c, Vec<T>: Debug, { a: T }",
       "#0 struct S<ty(T name T)> where[ty:T:Clone ty:for<'a>F:Fn(&'a T) lt:'a:'b+'c ty:Vec<T>:Debug,] {a:T}"},
      {"struct S<'a, 'b: 'a + 'c, T, U: Clone + ?Sized = Vec<T>, const N: usize, const M: i32 = -1, "
       "const K: usize = { 3 }, const L: u8 = N, #[attr] V,> {}",
       "#0 struct S<lt('a name 'a) lt('b:'a+'c name 'b) ty(T name T) ty(U:Clone+?Sized default =Vec<T> name U) "
       "const(const N:usize name N) const(const M:i32 default =-1 name M) const(const K:usize default ={3} name K) "
       "const(const L:u8 default =N name L) ty(#[attr]V name V),> {}"},
      {"struct S<T: Iterator<Item = Vec<u8>>> { a: T }", "#0 struct S<ty(T:Iterator<Item=Vec<u8>> name T)> {a:T}"},
      {"struct S<T: ?Sized,>(Box<T>);", "#0 struct S<ty(T:?Sized name T),> (Box<T>)"},
      {"struct S<T:> { a: T }", "#0 struct S<ty(T: name T)> {a:T}"},
      {"enum E {}", "#0 enum E {}"},
      {"enum E { A, B(u8, T), C { x: u8 }, D = 1, F = 1 << 4, }",
       "#0 enum E {A, B(u8, T), C{x:u8}, D=1, F=1<<4}"},
      {"enum E<T> where T: X { #[a] #[b] A(#[c] T) }", "#0 enum E<ty(T name T)> where[ty:T:X] {#2 A(#1 T)}"},
      {"enum E { pub A, pub(crate) B(u8) }", "#0 enum E {A, B(u8)}"},
      {"#[derive(X)] /// doc\n pub union U<T: Copy> where T: Eq { a: T, b: u32 }",
       "#2 pub union U<ty(T:Copy name T)> where[ty:T:Eq] {a:T, b:u32}"},
      {"struct r#S { r#type: u8 }", "#0 struct r#S {r#type:u8}"},
      {"struct S { a: [u8; N + 1], f: fn(&u8) -> bool }", "#0 struct S {a:[u8;N+1], f:fn(&u8)->bool}"},
  };
  for (const ItemCase& tc : cases) {
    ParseResult<DerivedItem> r = testing::parse_src<DerivedItem>(tc.src, parse_derived_item);
    // ASSERT ends the test here because a failed result has no value for the lines below to read.
    ASSERT_TRUE(r.ok()) << tc.src << ": " << r.error().messages().front().text;
    EXPECT_EQ(describe(r.value()), tc.structure) << tc.src;
    // The printed structure omits attribute contents and variant visibilities. Comparing the
    // item's own tokens with the source shows that they were not lost.
    EXPECT_TRUE(same_syntax(r.value().tokens, tc.src)) << tc.src;
  }
}

// A macro substitution wraps a visibility in an invisible group, an empty one
// where the visibility was inherited.
TEST(ParseDerivedItem, VisibilityInAnInvisibleGroup) {
  // Source text cannot spell a group without delimiters, so these streams are put together by
  // hand.
  auto invisible = [](std::string_view src) {
    return Group{Delimiter::None, lex_src(src), Span{90}, Span{91}, Span{92}};
  };
  TokenStream fields;
  // The empty group stands for an inherited visibility. The parser has to step over it to reach
  // the field name `a`.
  fields.push(invisible(""));
  fields.append(lex_src("a: u8,"));
  fields.push(invisible("pub(crate)"));
  fields.append(lex_src("b: u8"));
  TokenStream named;
  named.push(invisible("pub"));
  named.append(lex_src("struct S"));
  named.push(Group{Delimiter::Brace, fields, Span{93}, Span{94}, Span{95}});

  TokenStream positional_fields;
  positional_fields.push(invisible("crate"));
  // Here the type is wrapped as well, so the parser must take the first group as the visibility
  // and leave the second to the type.
  positional_fields.push(invisible("u8"));
  TokenStream positional = lex_src("struct T");
  positional.push(Group{Delimiter::Parenthesis, positional_fields, Span{96}, Span{97}, Span{98}});
  positional.append(lex_src(";"));

  const std::pair<TokenStream, const char*> cases[] = {
      {named, "#0 pub struct S {a:u8, restricted:pub(crate) b:u8}"},
      {positional, "#0 struct T (crate u8)"},
  };
  for (const auto& [stream, structure] : cases) {
    // The input is already a token stream, so it goes to parse_whole_with directly and not through
    // parse_src, which takes source text.
    ParseResult<DerivedItem> r = parse_whole_with<DerivedItem>(stream, testing::kCallSite, parse_derived_item);
    ASSERT_TRUE(r.ok()) << structure << ": " << r.error().messages().front().text;
    EXPECT_EQ(describe(r.value()), structure);
  }
}

TEST(ParseDerivedItem, Errors) {
  // When input ends inside a group the message stands at the closing delimiter, as in `struct S {
  // a: ¦}`; rows without a marker run out at the end of the whole source. A bound list may be
  // empty, so in `struct S<T: ¦1>` the complaint is about a missing `>` and not about a missing
  // bound.
  const char* const cases[][2] = {
      {"", "unexpected end of input, expected `struct`, `enum` or `union`"},
      {"¦fn x() {}", "expected `struct`, `enum` or `union`"},
      {"pub ¦mod m {}", "expected `struct`, `enum` or `union`"},
      {"struct ¦fn {}", "expected identifier"},
      {"struct", "unexpected end of input, expected identifier"},
      {"struct S ¦= 1", "expected struct body"},
      {"struct S", "unexpected end of input, expected struct body"},
      {"struct S(u8)", "expected `;`"},
      {"struct S(u8) ¦{}", "expected `;`"},
      {"struct S { a: u8 ¦b: u8 }", "expected `,`"},
      {"struct S { a ¦u8 }", "expected `:`"},
      {"struct S { a: ¦}", "unexpected end of input, expected type"},
      {"struct S { pub ¦}", "unexpected end of input, expected identifier"},
      {"struct S(pub ¦)", "unexpected end of input, expected type"},
      // A restricted visibility names a module: no generic arguments.
      {"struct S(pub(in a¦<T>) u8);", "unexpected token"},
      {"struct S(pub(in ¦fn) u8);", "expected identifier"},
      {"struct S<T ¦U> {}", "expected `>`"},
      {"struct S<¦1> {}", "expected generic parameter"},
      {"struct S<T: ¦1> {}", "expected `>`"},
      {"struct S<const N ¦usize> {}", "expected `:`"},
      {"struct S<'a: ¦T> {}", "expected `>`"},
      {"struct S<T> where T ¦Clone {}", "expected `:`"},
      {"struct S<T> where 'a ¦'b {}", "expected `:`"},
      {"enum E { A ¦B }", "expected `,`"},
      {"enum E { A = ¦, }", "expected expression"},
      {"enum E ¦;", "expected curly braces"},
      {"enum E", "unexpected end of input, expected curly braces"},
      {"union U ¦(u8);", "expected curly braces"},
      {"struct S {} ¦x", "unexpected token"},
      {"struct S; ¦struct T;", "unexpected token"},
      {"#¦!(x) struct S;", "expected square brackets"},
      {"#[a] #", "unexpected end of input, expected square brackets"},
  };
  for (const auto& tc : cases) {
    testing::MarkedSource m = strip_marker(tc[0]);
    EXPECT_EQ(first_error<DerivedItem>(m, parse_derived_item), expected_placement(m, tc[1])) << tc[0];
  }
}

TEST(ParseDerivedItem, EmptyAttributeGroupEndsAtItsClose) {
  // `#[]`: the path is missing where the brackets end, so the message stands
  // at the closing bracket.
  testing::MarkedSource m = strip_marker("#[¦] struct S;");
  EXPECT_EQ(first_error<DerivedItem>(m, parse_derived_item),
            expected_placement(m, "unexpected end of input, expected identifier"));
}

// Declared ahead because an argument list holds items and an item can hold another AttrMeta, so
// the two overloads call each other.
std::string describe(const AttrMeta& m);

// An item is either a nested reading or a literal; the literal is dereferenced only when `meta` is
// not set.
std::string describe(const AttrMetaItem& item) { return item.meta ? describe(*item.meta) : item.literal->text; }

std::string describe(const AttrMeta& m) {
  std::string path = flat(m.path.tokens);
  switch (m.kind) {
    case AttrMeta::Kind::BarePath: return path;
    case AttrMeta::Kind::WithValue: return path + "=" + m.value->text;
    case AttrMeta::Kind::ArgList: {
      std::string s = path + "(";
      for (size_t i = 0; i < m.items.size(); ++i) s += (i ? " " : "") + describe(m.items.items[i]);
      return s + (m.items.trailing_comma() ? ",)" : ")");
    }
  }
  return {};
}

// The structured reading of the first outer attribute.
std::string meta_of(ParseCursor& c) {
  // `at` throws std::out_of_range if the source has no outer attribute, so each row has to start
  // with one.
  std::vector<AttrItem> attrs = parse_outer_attrs(c);
  // parse_meta runs inside the parse function, which lets its syntax errors come back through the
  // ParseResult, like those of parse_outer_attrs.
  return describe(attrs.at(0).parse_meta());
}

TEST(AttrMeta, Readings) {
  // Keywords are accepted as names in these paths, as `type`, `self` and `crate` show. Values must
  // be literals, so `#[a = ¦b]` is among the errors below.
  const char* const cases[][2] = {
      {"#[doc]", "doc"},
      {"#[doc = \"x\"]", "doc=\"x\""},
      {"#[doc(hidden)]", "doc(hidden)"},
      {"#[a(b, \"lit\", c = 1, d(e),)]", "a(b \"lit\" c=1 d(e),)"},
      {"#[a::b::c(x)]", "a::b::c(x)"},
      {"#[::a]", "::a"},
      {"#[crate::x(self, type = r\"t\")]", "crate::x(self type=r\"t\")"},
      {"#[a()]", "a()"},
      {"#[a = b'x']", "a=b'x'"},
  };
  for (const auto& tc : cases) {
    ParseResult<std::string> r = testing::parse_src<std::string>(tc[0], meta_of);
    ASSERT_TRUE(r.ok()) << tc[0] << ": " << r.error().messages().front().text;
    EXPECT_EQ(r.value(), tc[1]) << tc[0];
  }
  const char* const errors[][2] = {
      {"#[a = ¦b]", "expected literal"},
      {"#[a = ¦]", "unexpected end of input, expected literal"},
      {"#[a(¦= x)]", "expected identifier or literal"},
      {"#[a(b, ¦[c])]", "expected identifier or literal"},
      {"#[a = \"x\" ¦y]", "unexpected token"},
      {"#[a(b) ¦c]", "unexpected token"},
      {"#[a ¦[b]]", "unexpected token"},
      {"#[a(b ¦c)]", "expected `,`"},
      {"#[a(b = ¦)]", "unexpected end of input, expected literal"},
  };
  for (const auto& tc : errors) {
    testing::MarkedSource m = strip_marker(tc[0]);
    ParseResult<std::string> r = testing::parse_src<std::string>(m.text, meta_of);
    ASSERT_FALSE(r.ok()) << tc[0];
    const SyntaxError::Message& msg = r.error().messages().front();
    // `placed` puts the message and its span into the form expected_placement returns, so text and
    // position are compared as one.
    EXPECT_EQ(testing::placed(msg.span, msg.text), expected_placement(m, tc[1])) << tc[0];
  }
}

TEST(AttrItem, PathRestStyleAndPrinting) {
  auto attrs_of = [](ParseCursor& c) {
    // Inner attributes have to be read first, since they lead the source. The joined vector keeps
    // source order, which the indices below rely on.
    std::vector<AttrItem> attrs = parse_inner_attrs(c);
    std::vector<AttrItem> outer = parse_outer_attrs(c);
    attrs.insert(attrs.end(), outer.begin(), outer.end());
    return attrs;
  };
  ParseResult<std::vector<AttrItem>> r =
      testing::parse_src<std::vector<AttrItem>>("#![doc = \"inner\"] #[stable_hasher(project(name))] #[a::b c d]", attrs_of);
  ASSERT_TRUE(r.ok()) << r.error().messages().front().text;
  const std::vector<AttrItem>& attrs = r.value();
  ASSERT_EQ(attrs.size(), 3u);
  EXPECT_EQ(attrs[0].style, AttrStyle::InnerAttr);
  EXPECT_TRUE(attrs[0].path.is_single_name("doc"));
  // `rest` is what follows the path inside the brackets, including the `=` or the argument group,
  // while `tokens` covers the attribute from its `#` on.
  EXPECT_TRUE(same_syntax(attrs[0].rest, "= \"inner\""));
  EXPECT_TRUE(same_syntax(attrs[0].tokens, "#![doc = \"inner\"]"));
  EXPECT_EQ(attrs[1].style, AttrStyle::OuterAttr);
  EXPECT_TRUE(same_syntax(attrs[1].rest, "(project(name))"));
  // is_single_name looks at the whole path: `a::b` ends in `b` but is not the single name `b`.
  EXPECT_FALSE(attrs[2].path.is_single_name("b"));
  EXPECT_EQ(attrs[2].path.segments.back().ident.text, "b");
  EXPECT_TRUE(same_syntax(attrs[2].rest, "c d"));
  // Without a bridge the joined span is the first token's.
  EXPECT_EQ(attrs[1].joined_span().id - 1, std::string("#![doc = \"inner\"] ").size());
}

// Parses every item that carries a derive in the sample sources.
class DeriveItems {
 public:
  // Holds the caller's vector by reference, so the vector must outlive this object.
  explicit DeriveItems(std::vector<std::string>& failures) : failures_(failures) {}

  void scan(ParseCursor& c) {
    while (!c.is_at_end()) {
      // The attributes are tried on a copy first, because parse_derived_item has to start at the
      // first `#` to take them into the item.
      if (c.peek_punct('#') && attrs_hold_derive(c)) {
        const uint32_t start = c.position();
        DerivedItem item = parse_derived_item(c);
        // Compares the item's stored tokens with the stretch of input the parse used, so a token
        // that was skipped or added shows up as a failure.
        if (!syntax_equal(item.tokens.to_stream(), TokenSlice(c.storage(), start, c.position()).to_stream()))
          failures_.push_back("does not print back: " + item.name.text);
        ++parsed;
        continue;
      }
      const TokenTree& t = c.advance();
      // Items can sit in any braced body, so only brace groups are entered; other tokens and
      // groups are passed over one at a time.
      if (t.is_group(Delimiter::Brace)) {
        // Each level gets its own state, built with the group's closing span. The cursor is
        // constructed from it, so the state is declared first and lives through the recursive
        // scan.
        ParseState state{t.group().close, std::nullopt, 0};
        ParseCursor inner(t.group().stream, state);
        scan(inner);
      }
    }
  }

  int parsed = 0;

 private:
  static bool attrs_hold_derive(const ParseCursor& c) {
    // Parsing on a copy leaves the caller's cursor where it was. The whole run of attributes is
    // read, so a derive that follows other attributes is found from the first `#`.
    ParseCursor probe = c.lookahead_copy();
    for (const AttrItem& a : parse_outer_attrs(probe))
      if (a.path.is_single_name("derive")) return true;
    return false;
  }

  std::vector<std::string>& failures_;
};

TEST(ParseDerivedItem, EveryDeriveInTheSampleSources) {
  const std::filesystem::path dir = std::filesystem::path(QARN_SOURCE_DIR) / "examples";
  // Without the sample directory the test reports itself as skipped and does not fail.
  if (!std::filesystem::exists(dir)) GTEST_SKIP() << "no examples directory";
  for (const auto& entry : std::filesystem::directory_iterator(dir)) {
    if (entry.path().extension() != ".src") continue;
    std::ifstream in(entry.path());
    std::stringstream text;
    text << in.rdbuf();
    std::vector<std::string> failures;
    DeriveItems items(failures);
    ParseResult<int> r = testing::parse_src<int>(text.str(), [&](ParseCursor& c) {
      items.scan(c);
      return items.parsed;
    });
    ASSERT_TRUE(r.ok()) << entry.path() << ": " << r.error().messages().front().text << " at offset "
                        << r.error().messages().front().span.id - 1;
    // The streamed message is evaluated only when the check fails, so `front()` is not called on
    // an empty vector.
    EXPECT_TRUE(failures.empty()) << entry.path() << ": " << failures.front();
    // Guards against passing without having looked: a file whose text contains `#[derive(` must
    // yield at least one item.
    if (text.str().find("#[derive(") != std::string::npos) {
      EXPECT_GT(r.value(), 0) << entry.path();
    }
  }
}

// Random token soup built from the pieces of the grammar: every parse ends
// with a node or a syntax error.
std::string random_source(std::mt19937& rng, int depth) {
  static const char* const kPieces[] = {"struct", "enum", "union", "pub", "crate", "where", "for", "dyn", "impl",
                                        "fn",     "const", "mut",  "S",   "T",     "_",     "'a",  "#",   "!",
                                        "<",      ">",     ">>",   ">=",  ":",     "::",    ",",   ";",   "=",
                                        "&",      "&&",    "*",    "?",   "+",     "->",    "1",   "\"s\"", "-"};
  std::string s;
  const int n = static_cast<int>(rng() % 8);
  for (int i = 0; i < n; ++i) {
    // There are 36 pieces, so picks 0 to 35 are tokens and 36 to 47, a quarter of the draws, open
    // a group. Beyond depth 4 those picks wrap round to tokens as well, which bounds the
    // recursion.
    const unsigned pick = rng() % 48;
    if (pick < std::size(kPieces) || depth > 4) {
      s += kPieces[pick % std::size(kPieces)];
    } else {
      static const char* const kOpen[] = {"(", "[", "{"};
      static const char* const kClose[] = {")", "]", "}"};
      // The twelve group picks divide evenly by three, so each kind of bracket is equally likely.
      const unsigned d = pick % 3;
      s += std::string(kOpen[d]) + random_source(rng, depth + 1) + kClose[d];
    }
    // The space keeps neighbouring pieces from fusing into another token, such as `<` and `=` into
    // `<=`.
    s += ' ';
  }
  return s;
}

TEST(ParserRobustness, RandomTokenSoupEndsInANodeOrAnError) {
  // A fixed seed gives the same sequence on each run, so a failure can be repeated.
  std::mt19937 rng(12345);
  for (int i = 0; i < 4000; ++i) {
    std::string src = random_source(rng, 0);
    // Bare random input is mostly refused at its first tokens. Every second round puts it inside a
    // struct, so that it reaches the generics and field parsers.
    if (i % 2 == 0) src = "struct S<" + src + "> { a: " + random_source(rng, 1) + " }";
    TokenStream tokens = lex_src(src);
    // The results are dropped on purpose: returning is the check, whether with a node or an error.
    parse_whole_with<DerivedItem>(tokens, testing::kCallSite, parse_derived_item);
    parse_whole_with<TypeExpr>(tokens, testing::kCallSite, parse_type);
    parse_whole_with<Generics>(tokens, testing::kCallSite, parse_generics);
    ParseResult<std::vector<AttrItem>> attrs =
        parse_whole_with<std::vector<AttrItem>>(tokens, testing::kCallSite, parse_outer_attrs);
    if (attrs.ok()) {
      for (const AttrItem& a : attrs.value()) {
        // Here parse_meta runs outside parse_whole_with, so its SyntaxError arrives as an
        // exception. That is an accepted outcome; an exception of another type still fails the
        // test.
        try {
          a.parse_meta();
        } catch (const SyntaxError&) {
        }
      }
    }
  }
}

}  // namespace
}  // namespace qarn
