// Blocks, statements, items inside blocks, and patterns: the tree read from
// each form (debug_tree notation, written by hand) and the errors.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "tests/parse_test_support.h"

namespace qarn {
namespace {

using testing::expected_placement;
using testing::first_error;
using testing::strip_marker;

// Runs short sources through the block and pattern parsers and compares the outcome as text. For a
// source that should parse, tree_of renders the node with debug_tree and the result is matched
// against a tree written by hand. For one that should fail, the `¦` marker is stripped to learn
// the offset, and the first error is matched as position plus message. Most tests are tables
// walked by a loop of EXPECT checks, so one failing row does not stop the rows after it, and the
// source is printed with the failure. The remaining tests generate deeply nested sources or read
// sample files, and call the same helpers directly.
struct TreeCase {
  const char* src;
  const char* tree;
};

// T appears in no parameter, so callers must name the node type, as in tree_of<Block>(...); F is
// deduced from the parser passed in.
template <class T, class F>
std::string tree_of(const std::string& src, F&& parse) {
  ParseResult<T> r = testing::parse_src<T>(src, parse);
  // A failed parse becomes ordinary text, so a row that unexpectedly fails shows the parser's
  // message in the comparison. It also lets a test expect a failure, as NestingLimit does for its
  // modules. The value may be read only after this check.
  if (!r.ok()) return "error: " + r.error().messages().front().text;
  return debug_tree(r.value());
}

// Trees are compared as exact strings, so spacing counts. Children are separated by one space,
// while a type loses the source's spaces after commas and around arrows: `(u8, u8)` is expected as
// `(u8,u8)`.
void expect_blocks(const std::vector<TreeCase>& cases) {
  for (const TreeCase& c : cases) EXPECT_EQ(tree_of<Block>(c.src, parse_block), c.tree) << c.src;
}

// A row of an error table. src may hold one marker, because strip_marker removes just the first. A
// row without a marker expects the error at the call site, which is where it lands when the
// outermost input runs out and no token is left to blame.
struct ErrorCase {
  const char* src;
  const char* message;
};

// Position and message are checked together as one string. `{ a ¦b }` is parsed as `{ a b }` with
// offset 4, so the expected text is "4: expected `;`". The callable is passed on as an lvalue
// because the next row needs it again; forwarding it could leave it moved-from after the first
// row.
template <class T, class F>
void expect_errors(const std::vector<ErrorCase>& cases, F&& parse) {
  for (const ErrorCase& c : cases) {
    testing::MarkedSource m = strip_marker(c.src);
    EXPECT_EQ(first_error<T>(m, parse), expected_placement(m, c.message)) << c.src;
  }
}

// `(; a)` is an expression closed by a semicolon, a bare `a` is one without, and a lone `;` is an
// empty statement, so `{ a; ; b }` shows all three. Attributes are read but do not appear in the
// tree; their row proves that they are accepted in these places, not that they are kept.
TEST(ParseBlock, Statements) {
  expect_blocks({
      {"{}", "(block)"},
      {"{ let x: u8 = 1; x }", "(block (let x (: u8) (= 1)) x)"},
      {"{ let (a, mut b); }", "(block (let (tuple a (mut b))))"},
      {"{ let Some(x) = y else { return; }; }", "(block (let (tstruct Some x) (= y) (else (block (; (return))))))"},
      {"{ let A | B = c; }", "(block (let (| A B) (= c)))"},
      {"{ a; ; b }", "(block (; a) ; b)"},
      {"{ f(); g() }", "(block (; (call f)) (call g))"},
      {"{ #![allow(x)] #[cfg(y)] let x = 1; #[inline] f(); }", "(block (let x (= 1)) (; (call f)))"},
      {"{ x = y; x.0 += 1; }", "(block (; (= x y)) (; (+= (field x 0) 1)))"},
  });
}

// A block-like expression at statement start ends the statement: no `;`,
// no binary operator, no call or index after it; `.` and `?` still apply.
TEST(ParseBlock, BlockLikeStatements) {
  // `{} - 1` gives two statements, the second a negation, while `let x = { 1 } - 1;` is one
  // subtraction because the block does not start the statement. An `async` block does not end the
  // statement either. Once `.` has continued a block-like expression, binary operators apply
  // again, hence the `+ 1` after `.f()`. For macros the delimiter decides: `m!{}` can stand
  // without a semicolon, whereas `m![a]` is followed by one here.
  expect_blocks({
      {"{ {} - 1 }", "(block (block) (- 1))"},
      {"{ if a {} - 1 }", "(block (if a (block)) (- 1))"},
      {"{ match x {} (a) }", "(block (match x) (paren a))"},
      {"{ loop {} [1] }", "(block (loop (block)) (array 1))"},
      {"{ unsafe { a } *b = 1; }", "(block (unsafe (block a)) (; (= (* b) 1)))"},
      {"{ while c {} for x in y {} 'a: {} x }", "(block (while c (block)) (for x y (block)) (label 'a (block)) x)"},
      {"{ if a { 1 } else { 2 }; }", "(block (; (if a (block 1) (block 2))))"},
      {"{ match x {}.f() + 1 }", "(block (+ (method (match x) f) 1))"},
      {"{ {}? }", "(block (? (block)))"},
      {"{ async {} - 1 }", "(block (- (async (block)) 1))"},
      {"{ let x = { 1 } - 1; }", "(block (let x (= (- (block 1) 1))))"},
      {"{ m!{} - 1 }", "(block m!{} (- 1))"},
      // `.` and `?` after a braced macro make it an expression that goes on.
      {"{ m!{}.f() + 1 }", "(block (+ (method m!{} f) 1))"},
      {"{ m!{}? }", "(block (? m!{}))"},
      {"{ m!(a).b() }", "(block (method m!(a) b))"},
      {"{ m![a]; n!{} }", "(block (; m![a]) n!{})"},
  });
}

// The tree leaves out generics, where clauses, visibility and qualifiers, so `pub(crate) const
// unsafe extern "C" fn f() {}` is expected as `(fn f (params) (block))`. Those rows check that the
// syntax is accepted. A function without a body ends in `;` where the block would stand. What
// follows `self` decides its meaning: `self: Box<Self>` is a typed receiver, but `self::X(y):
// self::X` is a pattern that begins with a path.
TEST(ParseBlock, FunctionItems) {
  expect_blocks({
      {"{ fn f<T: Copy>(x: T, (a, b): (u8, u8)) -> T where T: Clone { x } }",
       "(block (fn f (params (: x T) (: (tuple a b) (u8,u8))) (-> T) (block x)))"},
      {"{ fn f(self, y: u8) {} }", "(block (fn f (params self (: y u8)) (block)))"},
      {"{ fn f(&self) {} fn g(&mut self) {} }", "(block (fn f (params &self) (block)) (fn g (params &mut self) (block)))"},
      {"{ fn f(&'a mut self) {} fn g(mut self) {} }",
       "(block (fn f (params &'a mut self) (block)) (fn g (params mut self) (block)))"},
      {"{ fn f(self: Box<Self>, mut x: u8) {} }", "(block (fn f (params (: self Box<Self>) (: (mut x) u8)) (block)))"},
      {"{ pub(crate) const unsafe extern \"C\" fn f() {} async fn g() {} }",
       "(block (fn f (params) (block)) (fn g (params) (block)))"},
      {"{ fn f(self::X(y): self::X) {} }", "(block (fn f (params (: (tstruct self::X y) self::X)) (block)))"},
      // A C-variadic function's `...`, alone or named.
      {"{ extern \"C\" { fn f(x: u8, ...); fn g(x: u8, args: ...); } }",
       "(block (extern (fn f (params (: x u8) ...) ;) (fn g (params (: x u8) (: args ...)) ;)))"},
      // In a trait a parameter may be a type alone (the oldest edition).
      {"{ trait T { fn f(&self, u8, &str, Vec<u8>); fn g(_: u8, (a, b): (u8, u8), [c]: [u8; 1]) {} } }",
       "(block (trait T (fn f (params &self u8 &str Vec<u8>) ;) "
       "(fn g (params (: _ u8) (: (tuple a b) (u8,u8)) (: (slice c) [u8;1])) (block))))"},
      {"{ trait T { fn f(&self, Box<dyn Fn(u8) -> Vec<u8>>, impl Iterator<Item: Clone>, <T as A>::B, x: Vec<u8>); } }",
       "(block (trait T (fn f (params &self Box<dyn Fn(u8)->Vec<u8>> impl Iterator<Item:Clone> <T as A>::B "
       "(: x Vec<u8>)) ;)))"},
  });
}

// Several words are keywords only by position. `union U {` starts an item while `let union = 1`
// binds a name, and `default fn` is a qualifier while `default! {}` is a macro call. The `<` after
// `impl` is ambiguous too: in `impl <S as Tr>::A {}` it opens a qualified path, in `impl<> dyn A +
// Send {}` an empty generics list. Struct, enum and union bodies are not printed, just the name.
TEST(ParseBlock, OtherItems) {
  expect_blocks({
      {"{ const X: u8 = 1; const _: () = (); static mut Y: &str = \"a\"; }",
       "(block (const X u8 1) (const _ () (tuple)) (static Y &str \"a\"))"},
      {"{ struct S<T> { a: T } enum E { A, B(u8) } union U { a: u8 } pub(crate) struct P; }",
       "(block (struct S) (enum E) (union U) (struct P))"},
      {"{ let union = 1; union }", "(block (let union (= 1)) union)"},
      {"{ type A<T> where T: Copy = Vec<T>; }", "(block (type A Vec<T>))"},
      {"{ use a::{b, c as d, e::*, self}; use ::f as _; use *; }",
       "(block (use a::{b,c as d,e::*,self}) (use ::f as _) (use *))"},
      {"{ impl<T> !Send for S<T> {} }", "(block (impl !Send for S<T>))"},
      {"{ unsafe impl<T: X> Tr<T> for S<T> where T: Y { fn f() {} const C: u8 = 1; type A = u8; } }",
       "(block (impl Tr<T> for S<T> (fn f (params) (block)) (const C u8 1) (type A u8)))"},
      {"{ impl S { #[inline] pub fn new() -> Self { S } } }", "(block (impl S (fn new (params) (-> Self) (block S))))"},
      {"{ impl <S as Tr>::A {} impl<> dyn A + Send {} }", "(block (impl <S as Tr>::A) (impl dyn A+Send))"},
      {"{ trait T: A + B where Self: C { fn f(&self) -> u8 { 0 } fn g(&self); type X: Y; const Z: u8; } }",
       "(block (trait T (fn f (params &self) (-> u8) (block 0)) (fn g (params &self) ;) (type X) (const Z u8)))"},
      {"{ unsafe auto trait U {} }", "(block (trait U))"},
      {"{ mod m { #![allow(x)] use x; } mod n; }", "(block (mod m (use x)) (mod n ;))"},
      {"{ extern \"C\" { fn f(x: u8); static X: u8; } extern crate std as s; extern crate self as t; }",
       "(block (extern (fn f (params (: x u8)) ;) (static X u8)) (extern-crate std s) (extern-crate self t))"},
      {"{ unsafe extern \"C\" { pub safe fn f(); unsafe fn g(); safe static X: u8; pub unsafe static mut Y: u8; } }",
       "(block (extern (fn f (params) ;) (fn g (params) ;) (static X u8) (static Y u8)))"},
      {"{ fn safe() {} safe(); let safe = 1; }", "(block (fn safe (params) (block)) (; (call safe)) (let safe (= 1)))"},
      {"{ macro_rules! m { () => {} } macro_rules! n (() => ()); m!(); }",
       "(block (macro_rules m) (macro_rules n) (; m!()))"},
      {"{ impl X { m!(); n!{} } }", "(block (impl X m!() n!{}))"},
      {"{ impl<T> Tr for T { default fn f() {} default type A = u8; default const C: u8 = 1; default! {} } }",
       "(block (impl Tr for T (fn f (params) (block)) (type A u8) (const C u8 1) default!{}))"},
  });
}

TEST(ParseBlock, Errors) {
  // When the contents of a delimited group run out, the error sits on the closing delimiter, as in
  // `fn f(x: ¦)`; only the empty source is placed at the call site. Some messages gain the prefix
  // "unexpected end of input" there and others, such as "expected `:`", do not, so the expected
  // text must follow the parser exactly. A bare type as parameter is refused here in a free
  // function and in an impl, though FunctionItems accepts it in a trait.
  expect_errors<Block>(
      {
          {"¦x", "expected curly braces"},
          {"", "unexpected end of input, expected curly braces"},
          {"{ a ¦b }", "expected `;`"},
          {"{ async {} ¦x }", "expected `;`"},
          {"{ let x = 1 ¦}", "expected `;`"},
          {"{ let x = if a { b } else { c } ¦else { d }; }",
           "right curly brace `}` before `else` in a `let...else` statement not allowed"},
          {"{ pub ¦x }", "expected item"},
          {"{ impl ¦(A, B) for X {} }", "expected a trait, found type"},
          {"{ fn f(x¦) {} }", "expected `:`"},
          {"{ fn f(u8¦, x: u8) {} }", "expected `:`"},
          {"{ impl X { fn f(&self, x¦) {} } }", "expected `:`"},
          {"{ trait T { fn f(x: ¦); } }", "unexpected end of input, expected type"},
          {"{ fn f() ¦x }", "expected curly braces"},
          {"{ struct ¦{} }", "expected identifier"},
          {"{ use a::¦if; }", "expected identifier"},
          {"{ mod m { ¦x } }", "expected item"},
          {"{ pub(in a¦<{ pub(in b<{ 1 }>) fn g() {} }>) fn f() {} }", "unexpected token"},
          {"{ macro_rules! m () ¦}", "expected `;`"},
          {"{ const X ¦= 1; }", "expected `:`"},
      },
      parse_block);
}

TEST(ParseBlock, NestingLimit) {
  std::string src;
  for (int i = 0; i < 300; ++i) src += "{ ";
  for (int i = 0; i < 300; ++i) src += "} ";
  // The marker offset is given by hand. Each "{ " takes two bytes, so the brace with index i
  // stands at 2 * i. Braces 0 to 255 use up the 256 levels, and the next one, at offset 512, must
  // carry the error.
  testing::MarkedSource m{src, 256 * 2};
  EXPECT_EQ(first_error<Block>(m, parse_block), expected_placement(m, "nesting deeper than 256 levels"));
  // Nested modules must hit the same limit as nested blocks. The outer brace and 300 modules need
  // 301 closing braces, so one more is appended in the comparison below. Here the message is
  // checked without its position.
  std::string mods = "{ ";
  for (int i = 0; i < 300; ++i) mods += "mod m { ";
  for (int i = 0; i < 300; ++i) mods += "} ";
  EXPECT_EQ(tree_of<Block>(mods + "}", parse_block), "error: nesting deeper than 256 levels");
}

// A trait function's parameter is told named or not before it is parsed;
// the deciding must not read the parameter's content, or nesting such
// parameters would cost twice as much per level.
TEST(ParseBlock, TraitParametersNestWithoutRereading) {
  std::string src = "1";
  // The source so far becomes the array length inside the next parameter's type. The first pass
  // gives `{ trait T { fn f(&self, <[u8; 1]>::A); } 1 }`. If each level were read twice, 40 levels
  // would mean about 2^40 readings of the innermost one, so a regression shows up as a test that
  // does not finish.
  for (int i = 0; i < 40; ++i) src = "{ trait T { fn f(&self, <[u8; " + src + "]>::A); } 1 }";
  EXPECT_TRUE(testing::parse_src<Block>(src, parse_block).ok());
}

// Every item of the sample sources parses, read as the statements of a block
// (items are statements there, so the whole file fits between braces).
TEST(ParseBlock, SampleSourcesParse) {
  // QARN_SOURCE_DIR has to be defined by the build. The iterator does not descend into
  // subdirectories, and it throws if the directory cannot be opened.
  const std::filesystem::path dir = std::filesystem::path(QARN_SOURCE_DIR) / "examples";
  for (const auto& entry : std::filesystem::directory_iterator(dir)) {
    if (entry.path().extension() != ".src") continue;
    std::ifstream in(entry.path());
    std::stringstream text;
    text << in.rdbuf();
    // The newline before the closing brace matters: without it, a line comment ending the file
    // would swallow the brace. Inner attributes at the top of a file still parse, since a block
    // accepts them first.
    ParseResult<Block> r = testing::parse_src<Block>("{\n" + text.str() + "\n}", parse_block);
    EXPECT_TRUE(r.ok()) << entry.path() << ": " << (r.ok() ? "" : r.error().messages().front().text);
  }
}

TEST(ParsePattern, Forms) {
  // `range=` includes its end and `range` does not; `_` fills in for a missing bound, so `1..` is
  // `(range 1 _)`. `...` gives the same tree as `..=`. `@` binds tighter than `|`, and a leading
  // `|` leaves no trace. `(a)` is a parenthesized pattern and `(a,)` a tuple, yet `(..)` is a
  // tuple without any comma.
  const std::vector<TreeCase> cases = {
      {"x", "x"},
      {"_", "_"},
      {"ref mut x @ Some(_)", "(@ (ref mut x) (tstruct Some _))"},
      {"ref x", "(ref x)"},
      {"mut x", "(mut x)"},
      {"x @ 1..=5 | y", "(| (@ x (range= 1 5)) y)"},
      {"&&x", "(& (& x))"},
      {"&mut (a, b)", "(&mut (tuple a b))"},
      {"-1..=5", "(range= -1 5)"},
      {"'a'..='z'", "(range= 'a' 'z')"},
      {"..=5", "(range= _ 5)"},
      {"1..", "(range 1 _)"},
      {"A::MIN..=0", "(range= A::MIN 0)"},
      // The older editions' inclusive ranges.
      {"0 ... 255", "(range= 0 255)"},
      {"'a'...'z' | b'0'...b'9'", "(| (range= 'a' 'z') (range= b'0' b'9'))"},
      {"(A...B, -1...C::D)", "(tuple (range= A B) (range= -1 C::D))"},
      {"&0xdc_00...0xdf_ff", "(& (range= 0xdc_00 0xdf_ff))"},
      {"-2.5", "-2.5"},
      {"\"s\" | b\"t\" | true", "(| \"s\" b\"t\" true)"},
      {"| A | B(x | y)", "(| A (tstruct B (| x y)))"},
      {"S { a, ref b, c: (d, ..), 0: e, .. }", "(struct S a (ref b) (c (tuple d ..)) (0 e) ..)"},
      {"a::B::<T>(x, ..)", "(tstruct a::B::<T> x ..)"},
      {"<T as Tr>::C", "<T as Tr>::C"},
      {"Self", "Self"},
      {"[first, .., last]", "(slice first .. last)"},
      {"[x, rest @ ..]", "(slice x (@ rest ..))"},
      {"()", "(tuple)"},
      {"(a)", "(paren a)"},
      {"(a,)", "(tuple a)"},
      {"(..)", "(tuple ..)"},
      {"(A | B, C)", "(tuple (| A B) C)"},
      {"m!(x)", "m!(x)"},
  };
  for (const TreeCase& c : cases) EXPECT_EQ(tree_of<Pattern>(c.src, parse_pattern), c.tree) << c.src;
}

TEST(ParsePattern, Errors) {
  // `1..` is accepted in Forms, but `1..=` and `1...` need an end. The ambiguity error for
  // `&1..=2` sits on the range operator, not on the `&`. `||` is not taken as two alternation
  // bars, although `&&` does count as two references.
  expect_errors<Pattern>(
      {
          {"&1¦..=2", "the range pattern here has ambiguous interpretation"},
          {"1..=", "unexpected end of input, inclusive range with no end"},
          {"1...", "unexpected end of input, inclusive range with no end"},
          {"S { ..¦, a }", "expected `}`"},
          {"mut ¦(a, b)", "expected identifier"},
          {"¦-x", "expected pattern"},
          {"¦+", "expected pattern"},
          {"A ¦|| B", "unexpected token"},
          {"S { ¦if }", "expected identifier"},
          {"(a ¦b)", "expected `,`"},
      },
      parse_pattern);
}

}  // namespace
}  // namespace qarn
