/*
 * Checks the token printers by turning tokens into text, lexing that text again and comparing the
 * result with the starting tokens. Most cases pass through two helpers: one lexes a string and
 * reports a failure, the other prints a stream in both layouts and compares each reading with the
 * original. Streams built by hand cover token neighbours that lexing would not yield, and fixed
 * strings pin down the exact spacing and line breaks. Each lexing starts its own span numbering,
 * so no state passes between cases.
 */
#include "support/tokens/printer.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "support/tokens/lexer.h"
#include "support/tokens/tokens.h"
#include "tests/token_describe.h"

namespace qarn {
namespace {

// Ignores the position it is given and numbers spans in call order. The increment comes before the
// read, so the first id is 1, then 2, 3 and so on.
class NumberedSpans final : public SpanSource {
 public:
  Span span(uint32_t, uint32_t) override { return Span{++next_}; }

 private:
  uint32_t next_ = 0;
};

using testing::describe;

// A lexing failure is recorded but does not stop the test: the expectation is non-fatal, because
// fatal assertions need a function returning void. The caller then goes on with whatever `lex`
// left in `out`.
TokenStream lex_or_fail(const std::string& text) {
  NumberedSpans spans;
  TokenStream out;
  LexError error;
  EXPECT_TRUE(lex(text, spans, out, error)) << error.message << " at " << error.line << ":" << error.column
                                            << " in:\n" << text;
  return out;
}

// `origin` only labels failures. The two sides carry different spans (built streams use id 1
// throughout, lexed ones count upwards), so neither comparison may depend on them.
void expect_round_trip(const TokenStream& tokens, const std::string& origin) {
  std::string compact = print_tokens(tokens);
  std::string pretty = print_pretty(tokens);
  // The strict comparison: `describe` writes an Alone character as `p(+)` and a Joint one as
  // `j(+)`, so the compact text must preserve spacing as well as kind and text.
  EXPECT_EQ(describe(lex_or_fail(compact)), describe(tokens)) << origin << "\nprinted:\n" << compact;
  // The layout for people may drop a space whose spacing does not change how
  // the tokens read (an Alone `<` before a lifetime), so it is compared as syntax.
  EXPECT_TRUE(syntax_equal(lex_or_fail(pretty), tokens)) << origin << "\npretty:\n" << pretty;
}

TEST(Printer, LexedInputsRoundTrip) {
  const char* inputs[] = {
      "a::b::<T>::c x.y f(x) a[0][1] m!(x) #[doc] #![inner]",
      "x += -1; a->b => c <= d >>= e && f || g != h ..= i ... j",
      "&'a T &&'b U 'static '_ for<'a> &mut *x",
      "&'tcx [T] &'a () &'a ::p::T 'a: 'b + 'c T: ?Sized + 'a a && -b &&x",
      "'a' b'x' '\\n' \"s\\\"\" r#\"raw\"# b\"bs\" br#\"q\"# \"x\"suffix 'c'suf",
      "1..2 1. (1.) 1.5 x.0.1 t.0 .5 1u8.max(2) 1e5 1.0e-3f64 0x1F_u8 1f32 1 . 2",
      "r#fn r#match b r # x br #y",
      "/// outer\n//! inner\n/** block */ /*! inner block */ fn f() {}",
      "/// \"quotes\" and \\ and \t tab\nx",
      "a / / b a / * b a+ /c a- -b + +",
      "(+) [,] {;} {} () []",
      "match x { A => 1, B(y) => { y } } if (a) { b } else { c }",
      "impl<'a, T: Clone,> Foo<'a, T> where T: 'a { fn f(&self) -> Option<&Self::Value> { None } }",
      "const _: () = { extern crate x; #[allow(x)] impl X for Y {} };",
      "a\u2028b \xC3\xA9t\xC3\xA9 \"\xE2\x82\xAC\"",
      "$x #y @z ~w ?v ^u %t",
      "a<b>c a < b > c Vec<Vec<u8>> x>=y x> =y",
  };
  // The reference is the token stream of the input, not its characters, so a doc comment may come
  // back as a `#[doc = ...]` attribute and still pass.
  for (const char* input : inputs) expect_round_trip(lex_or_fail(input), input);
}

// Streams that the lexer never produces but generators do: tokens that would
// fuse if printed next to each other.
TEST(Printer, BuiltStreamsKeepTokensApart) {
  Span s{1};
  auto id = [&](const char* t) { return TokenTree(Ident{t, s}); };
  auto p = [&](char c, Spacing sp = Spacing::Alone) { return TokenTree(Punct{c, sp, s}); };
  // `t` is the full spelling, quotes included, while the suffix is held separately.
  auto lit = [&](LitKind k, const char* t, const char* suffix = "") { return TokenTree(Literal{k, t, suffix, s}); };
  auto group = [&](Delimiter d, std::vector<TokenTree> inner) {
    return TokenTree(Group{d, TokenStream(std::move(inner)), s, s, s});
  };
  const std::vector<std::vector<TokenTree>> cases = {
      {id("r"), p('#'), id("x")},                       // not the raw identifier r#x
      {id("b"), lit(LitKind::Char, "'a'")},             // not the byte b'a'
      {id("r"), lit(LitKind::Str, "\"x\"")},            // not the raw string r"x"
      {lit(LitKind::Str, "\"x\""), id("y")},            // not a suffix
      {lit(LitKind::Integer, "1"), p('.'), id("x")},    // not the float 1.
      {lit(LitKind::Float, "1."), p('.'), p('.')},      // not 1 followed by ...
      {lit(LitKind::Float, "1."), p('.', Spacing::Joint), p('.')},
      {lit(LitKind::Integer, "0"), p('.', Spacing::Joint), p('.', Spacing::Joint), p('='), lit(LitKind::Integer, "9")},
      {lit(LitKind::Integer, "1"), id("e5")},           // not 1e5
      {p('\'', Spacing::Joint), id("a"), p(',')},       // a lifetime stays one
      {p(':'), p(':')},                                 // two Alone colons, not a path separator
      {id("a"), lit(LitKind::Integer, "1"), id("b")},
  };
  for (const std::vector<TokenTree>& c : cases) {
    // `c` is a const reference, so the stream gets its own copy of the case.
    TokenStream tokens{std::vector<TokenTree>(c)};
    // Built cases have no source text, so the compact print serves as the label.
    expect_round_trip(tokens, print_tokens(tokens));
  }
  // A None-delimited group prints as its contents.
  TokenStream invisible{{group(Delimiter::None, {id("a"), p('+')}), id("b"), p('+', Spacing::Joint),
                         group(Delimiter::None, {p('=')})}};
  // The group's boundary disappears in print, so a round trip could not match. The outer Joint `+`
  // now touches the `=` from inside the group and reads back as `j(+) p(=)`.
  EXPECT_EQ(describe(lex_or_fail(print_tokens(invisible))), "id(a) p(+) id(b) j(+) p(=)");
  // Joint `/` before `/` or `*` would open a comment; it is printed apart.
  TokenStream slashes{{p('/', Spacing::Joint), p('/'), p('/', Spacing::Joint), p('*'), id("x")}};
  // Printing apart costs the Joint marks: `j(/) p(/)` comes back as `p(/) p(/)`. That is why the
  // expected tokens are spelled out instead of going through the round-trip helper.
  EXPECT_EQ(describe(lex_or_fail(print_tokens(slashes))), "p(/) p(/) p(/) p(*) id(x)");
}

TEST(Printer, CompactTextReadsNaturally) {
  // Pairs of input and exact compact output. Source spacing is partly normalised: `for <'a>`
  // becomes `for<'a>` and `? Sized` becomes `?Sized`, yet `U:?Sized` gains no space after its
  // colon.
  const std::pair<const char*, const char*> cases[] = {
      {"a::b x.y f(x) #[doc]", "a::b x.y f(x) #[doc]"},
      {"/// x\nfn f(&self, v: &'a T) -> u32 { v.0 + 1 }",
       "#[doc = \" x\"] fn f(&self, v: &'a T) -> u32 { v.0 + 1 }"},
      {"//! top", "#![doc = \" top\"]"},
      {"::std::mem::discriminant(self)", "::std::mem::discriminant(self)"},
      {"impl<'a, T> X<'a, T> for Y where T: Z {}", "impl<'a, T> X<'a, T> for Y where T: Z {}"},
      {"format!(\"{}\", x)?;", "format!(\"{}\", x)?;"},
      {"fn f<T>(x: T) -> (u8, u8) { g::<T>(x) }", "fn f<T>(x: T) -> (u8, u8) { g::<T>(x) }"},
      {"impl ::a::B for C {}", "impl ::a::B for C {}"},
      // A lifetime keeps its space unless what follows closes or separates.
      {"(&'tcx[T], &'tcx(), &'a mut T, 'a+Send, &'a::p::T, &'a dyn X)",
       "(&'tcx [T], &'tcx (), &'a mut T, 'a + Send, &'a ::p::T, &'a dyn X)"},
      {"('a) <'a,T> 'a: 'b break 'x; x: &'a", "('a) <'a, T> 'a: 'b break 'x; x: &'a"},
      {"where for <'a> F: Fn(&'a T), T: ? Sized + ?Sized, U:?Sized",
       "where for<'a> F: Fn(&'a T), T: ?Sized + ?Sized, U:?Sized"},
      {"x?; x??.y; f()?", "x?; x??.y; f()?"},
      {"0..=9 a..b x = ..=c; [x, ..] S { ..d }", "0..=9 a..b x = ..=c; [x, ..] S { ..d }"},
      {"a && -b && !c &&&x & &y &&&&z", "a && -b && !c &&&x & &y &&&&z"},
  };
  for (const auto& [input, expected] : cases) EXPECT_EQ(print_tokens(lex_or_fail(input)), expected) << input;
  // The layout for people spaces them the same.
  EXPECT_EQ(print_pretty(lex_or_fail("impl<'tcx> X for &'tcx[T] where for<'a> &'a(): Y<'a>, T: ?Sized {}")),
            "impl<'tcx> X for &'tcx [T] where for<'a> &'a (): Y<'a>, T: ?Sized {}");
}

TEST(Printer, PrettyLayout) {
  std::string input =
      "#[allow(x)] const _: () = { impl X for Y { fn f(&self) -> u8 { let a = [0; 4]; match a { A => 1, _ => {} } } "
      "fn g() {} } };";
  // Each brace level indents by four spaces, and an attribute takes its own line. The `;` in `[0;
  // 4]` does not break the line, empty braces stay `{}`, a closing brace keeps its `;`, and no
  // newline ends the text.
  const char* expected =
      "#[allow(x)]\n"
      "const _: () = {\n"
      "    impl X for Y {\n"
      "        fn f(&self) -> u8 {\n"
      "            let a = [0; 4];\n"
      "            match a {\n"
      "                A => 1,\n"
      "                _ => {}\n"
      "            }\n"
      "        }\n"
      "        fn g() {}\n"
      "    }\n"
      "};";
  EXPECT_EQ(print_pretty(lex_or_fail(input)), expected);
}

// Generated code writes single punctuation Alone; the layout for people shows
// it as the language reads it, keeping the spaces that matter (`> >`, `: ::`).
TEST(Printer, PrettyLayoutOfAloneNeighbours) {
  auto alone = [](char c) { return TokenTree(Punct{c, Spacing::Alone, Span{1}}); };
  auto word = [](const char* w) { return TokenTree(Ident{w, Span{1}}); };
  TokenStream s;
  // The apostrophe is Joint because it forms a lifetime with `a`. Of the last three colons, the
  // first is Alone and the next two form a `::`.
  for (TokenTree t : {word("impl"), alone('<'), TokenTree(Punct{'\'', Spacing::Joint, Span{1}}), word("a"), alone(','),
                      word("T"), alone(','), alone('>'), word("X"), alone('<'), word("Y"), alone('>'), alone('>'),
                      alone(':'), TokenTree(Punct{':', Spacing::Joint, Span{1}}), alone(':'), word("p")}) {
    s.push(t);
  }
  // Closing up `> >` would read as a shift, and `: ::` without its space would pair the first two
  // colons instead of the last two.
  EXPECT_EQ(print_pretty(s), "impl<'a, T,> X<Y> >: ::p");
  // Compared as syntax because `>:` is printed without a space, although the built `>` is Alone.
  EXPECT_TRUE(syntax_equal(lex_or_fail(print_pretty(s)), s));
}

TEST(Printer, DeepNestingPrintsWithoutRecursion) {
  // Nests exactly as deep as the limit, which the lexer must still accept.
  std::string text = std::string(kMaxGroupNesting, '(') + "x" + std::string(kMaxGroupNesting, ')');
  TokenStream tokens = lex_or_fail(text);
  EXPECT_EQ(print_tokens(tokens), text);
  expect_round_trip(tokens, "deep nesting");
}

TEST(Printer, ExampleFilesRoundTrip) {
  namespace fs = std::filesystem;
  fs::path dir = fs::path(QARN_SOURCE_DIR) / "examples";
  // A missing directory skips the test instead of failing it; the macro returns from the test body
  // here.
  if (!fs::is_directory(dir)) GTEST_SKIP() << "no examples directory";
  for (const fs::directory_entry& entry : fs::directory_iterator(dir)) {
    if (entry.path().extension() != ".src") continue;
    // Binary mode keeps line endings as stored, so the lexer sees the same bytes on every
    // platform.
    std::ifstream in(entry.path(), std::ios::binary);
    std::stringstream text;
    text << in.rdbuf();
    expect_round_trip(lex_or_fail(text.str()), entry.path().string());
  }
}

}  // namespace
}  // namespace qarn
