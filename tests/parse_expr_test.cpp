// Expressions: precedence and associativity, the struct-literal restriction,
// where an expression ends inside a comma list, and the errors for malformed
// ones. Trees are written by hand in debug_tree's notation.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "tests/parse_test_support.h"

namespace qarn {
namespace {

using testing::expected_placement;
using testing::first_error;
using testing::lex_src;
using testing::strip_marker;

// Runs short expression sources through the parser and compares the outcome with an expectation
// written as text. Most tests are tables: tree rows go through expect_trees to expr_tree, which
// folds a syntax error into the same kind of string, so one table can hold accepted and refused
// sources. Error rows carry a `¦` where the message must stand; strip_marker takes it out, and
// first_error and expected_placement then work from the same stripped source. Other tests cover
// long flat chains, expressions inside a comma list and the limit on nesting.
struct TreeCase {
  const char* src;
  const char* tree;
};

// A failed parse comes back as "error: " and the text of its first message. The position is
// dropped, so rows that care where an error stands belong in the Errors table.
std::string expr_tree(const std::string& src) {
  ParseResult<Expr> r = testing::parse_src<Expr>(src, parse_expr);
  if (!r.ok()) return "error: " + r.error().messages().front().text;
  return debug_tree(r.value());
}

void expect_trees(const std::vector<TreeCase>& cases) {
  // EXPECT keeps going after a mismatch, so one run reports each wrong row, named by its source.
  for (const TreeCase& c : cases) EXPECT_EQ(expr_tree(c.src), c.tree) << c.src;
}

// `&`, `^` and `|` bind tighter than the comparisons, unlike in C: `a & b == c` is `(== (& a b)
// c)`. Comparisons have no associativity, so the second one in `a <= b != c` is an error and not a
// grouping.
TEST(ParseExpr, BinaryOperatorPrecedence) {
  expect_trees({
      {"a + b * c", "(+ a (* b c))"},
      {"a * b + c % d", "(+ (* a b) (% c d))"},
      {"a << b + c", "(<< a (+ b c))"},
      {"a & b == c", "(== (& a b) c)"},
      {"a | b ^ c & d", "(| a (^ b (& c d)))"},
      {"a == b && c < d || e", "(|| (&& (== a b) (< c d)) e)"},
      {"a || b && c", "(|| a (&& b c))"},
      {"a >= b >> c", "(>= a (>> b c))"},
      {"a <= b != c", "error: comparison operators cannot be chained"},
  });
}

// Binary operators and `as` group to the left, assignments to the right: `a - b - c` subtracts b
// first, while `a = b = c` nests the second assignment as the value of the first.
TEST(ParseExpr, Associativity) {
  expect_trees({
      {"a - b - c", "(- (- a b) c)"},
      {"a / b * c", "(* (/ a b) c)"},
      {"a = b = c", "(= a (= b c))"},
      {"a += b -= c", "(+= a (-= b c))"},
      {"a <<= b >>= c", "(<<= a (>>= b c))"},
      {"a = b + c", "(= a (+ b c))"},
      {"a as u8 as u16", "(as (as a u8) u16)"},
  });
}

// Postfix forms bind tightest, then prefix operators, then `as`, then the binary operators:
// `-a.b()` negates the call's result, `-a as u8` casts the negated value and `a * b as u8` casts
// only b. `&&` in prefix position counts as two borrows, and `raw` is an ordinary name unless
// `const` or `mut` follows, hence the subtraction in `&raw - x`. Chained tuple indices such as
// `x.0.1` must come out as two field accesses, although `0.1` could also be read as a number.
TEST(ParseExpr, UnaryPostfixAndCast) {
  expect_trees({
      {"-a * b", "(* (- a) b)"},
      {"-a.b()", "(- (method a b))"},
      {"!x?", "(! (? x))"},
      {"*a = b", "(= (* a) b)"},
      {"&mut a[0]", "(&mut (index a 0))"},
      {"&&x", "(& (& x))"},
      {"& &mut x", "(& (&mut x))"},
      {"&raw const x.f", "(&raw const (field x f))"},
      {"&&raw mut *p", "(& (&raw mut (* p)))"},
      {"&raw - x", "(- (& raw) x)"},
      {"-a as u8", "(as (- a) u8)"},
      {"a * b as u8", "(* a (as b u8))"},
      {"a as u8 + b", "(+ (as a u8) b)"},
      {"x as &dyn Tr", "(as x &dyn Tr)"},
      // After a cast's type `<=` compares; only `<` and `<<` open generic arguments.
      {"a as u8 <= b", "(<= (as a u8) b)"},
      {"a as Vec<u8> <= b", "(<= (as a Vec<u8>) b)"},
      {"f(a)(b)[c]", "(index (call (call f a) b) c)"},
      {"x.f::<T>(a, b)", "(method x f::<T> a b)"},
      {"x.a.await?.b", "(field (? (await (field x a))) b)"},
      {"x.0.1", "(field (field x 0) 1)"},
      {"x.0.1.2", "(field (field (field x 0) 1) 2)"},
      {"t.0 .1", "(field (field t 0) 1)"},
      {"1.0.max(2.0)", "(method 1.0 max 2.0)"},
  });
}

// A range binds looser than `||` and tighter than `=`, and `_` in the tree stands for an absent
// bound. Both ends may be missing for `..`; the Errors table shows that `..=` needs its end.
TEST(ParseExpr, Ranges) {
  expect_trees({
      {"a..b", "(range a b)"},
      {"a..=b", "(range= a b)"},
      {"..b", "(range _ b)"},
      {"a..", "(range a _)"},
      {"..", "(range _ _)"},
      {"a + 1..b * 2", "(range (+ a 1) (* b 2))"},
      {"a || b..c && d", "(range (|| a b) (&& c d))"},
      {"x = a..b", "(= x (range a b))"},
      {"(a..)..(..b)", "(range (paren (range a _)) (paren (range _ b)))"},
  });
}

// Parentheses stay in the tree as a `paren` node, and only a comma makes a tuple: `(a)` is `(paren
// a)`, `(a,)` is `(tuple a)` and `()` is the empty tuple. In a struct literal a shorthand field
// prints as its bare name, next to pairs such as `(a 1)`.
TEST(ParseExpr, PrimaryForms) {
  expect_trees({
      {"Vec::<u8>::new()", "(call Vec::<u8>::new)"},
      {"<T as Tr>::f(x)", "(call <T as Tr>::f x)"},
      {"<Vec<u8>>::new()", "(call <Vec<u8>>::new)"},
      {"::std::mem::swap", "::std::mem::swap"},
      {"self.x", "(field self x)"},
      {"r#match + 1", "(+ r#match 1)"},
      {"\"s\" + 'c' + 1u8 + true", "(+ (+ (+ \"s\" 'c') 1u8) true)"},
      {"()", "(tuple)"},
      {"(a)", "(paren a)"},
      {"(a,)", "(tuple a)"},
      {"(a, b,)", "(tuple a b)"},
      {"((a))", "(paren (paren a))"},
      {"[]", "(array)"},
      {"[a, b,]", "(array a b)"},
      {"[0u8; N * 2]", "(repeat 0u8 (* N 2))"},
      {"S { a: 1, b, 0: c, ..base }", "(struct S (a 1) b (0 c) (.. base))"},
      {"a::S::<T> {}", "(struct a::S::<T>)"},
      {"m!(a, b) + a::b![x] + n!{y}", "(+ (+ m!(a,b) a::b![x]) n!{y})"},
      {"_", "_"},
  });
}

// An empty parameter list may arrive as `||` or as two separate bars, and both must give
// `(params)`. The body takes in as much as it can, so in `a + |x| x * 2` the product belongs to
// the closure.
TEST(ParseExpr, Closures) {
  expect_trees({
      {"|x| x + 1", "(closure (params x) (+ x 1))"},
      {"|| 1", "(closure (params) 1)"},
      {"| | 1", "(closure (params) 1)"},
      {"|x: u8| -> u8 { x }", "(closure (params (: x u8)) (-> u8) (block x))"},
      {"move |(a, b), _: T| a = b", "(closure move (params (tuple a b) (: _ T)) (= a b))"},
      {"async move |x| x", "(closure async move (params x) x)"},
      {"|&x, mut y,| y", "(closure (params (& x) (mut y)) y)"},
      {"|f: fn(u8) -> u8| f", "(closure (params (: f fn(u8)->u8)) f)"},
      {"a + |x| x * 2", "(+ a (closure (params x) (* x 2)))"},
  });
}

// A `let` condition ends before `&&`: `let A | B = y && z` is the `let` joined with z, not a match
// on `y && z`. Inside a block, `(; e)` marks an expression closed by a semicolon, which tells `{ x
// }` from `{ x; }`.
TEST(ParseExpr, ControlFlow) {
  expect_trees({
      {"if a { b } else if c { d } else { e }", "(if a (block b) (if c (block d) (block e)))"},
      {"if let Some(x) = y { x }", "(if (let (tstruct Some x) y) (block x))"},
      {"if let A | B = y && z {}", "(if (&& (let (| A B) y) z) (block))"},
      {"while let Some(x) = it.next() {}", "(while (let (tstruct Some x) (method it next)) (block))"},
      {"while x < 10 { x += 1; }", "(while (< x 10) (block (; (+= x 1))))"},
      {"'a: loop { break 'a 1; }", "(label 'a (loop (block (; (break 'a 1)))))"},
      {"'b: { continue 'b }", "(label 'b (block (continue 'b)))"},
      {"'c: for x in xs {}", "(label 'c (for x xs (block)))"},
      {"for (i, x) in v.iter().enumerate() {}", "(for (tuple i x) (method (method v iter) enumerate) (block))"},
      {"return", "(return)"},
      {"return a + b", "(return (+ a b))"},
      {"break", "(break)"},
      {"unsafe { f() }", "(unsafe (block (call f)))"},
      {"async {}", "(async (block))"},
      {"async move {}", "(async move (block))"},
      {"const { 1 }", "(const (block 1))"},
      {"{ a }.b", "(field (block a) b)"},
  });
}

// The comma between arms is optional after a body that ends in a block, including `loop {}`. Such
// a body can still go on with a method call, as `{}.len()` does, so the parser has to look past
// the brace before it ends the arm.
TEST(ParseExpr, MatchArms) {
  expect_trees({
      {"match x { 1 | 2 => a, _ if c => { b } 3 => c }",
       "(match x (arm (| 1 2) a) (arm _ (if c) (block b)) (arm 3 c))"},
      {"match x { | A => {}, B => loop {} C => 1, }", "(match x (arm A (block)) (arm B (loop (block))) (arm C 1))"},
      {"match x { Some(y) if let Ok(z) = y => z, _ => m!{} }",
       "(match x (arm (tstruct Some y) (if (let (tstruct Ok z) y)) z) (arm _ m!{}))"},
      // A block arm ends at its brace: `- 1` begins the next arm's pattern.
      {"match x { _ => {} -1 => 2 }", "(match x (arm _ (block)) (arm -1 2))"},
      {"match x { _ => {}.len() }", "(match x (arm _ (method (block) len)))"},
      {"match x {}", "(match x)"},
      {"match c { 0 ... 255 => c, _ => 0 }", "(match c (arm (range= 0 255) c) (arm _ 0))"},
  });
}

// In the heads of `if`, `while`, `match` and `for` a path followed by `{` is
// the path, and the braces are the body; inside a group the restriction lifts.
TEST(ParseExpr, StructLiteralRestriction) {
  // The restriction reaches into a closure body that is not grouped. In `if |x| x == S {} {}` the
  // name S ends the condition, the first braces become the body and the second pair is left over,
  // hence the error.
  expect_trees({
      {"if x == S {}", "(if (== x S) (block))"},
      {"match S { _ => 1 }", "(match S (arm _ 1))"},
      {"while !done {}", "(while (! done) (block))"},
      {"for x in y {}", "(for x y (block))"},
      {"for i in 0.. {}", "(for i (range 0 _) (block))"},
      {"if (S { a: 1 }) == x {}", "(if (== (paren (struct S (a 1))) x) (block))"},
      {"if f(S {}) {}", "(if (call f (struct S)) (block))"},
      {"if xs.contains(&S { a }) {}", "(if (method xs contains (& (struct S a))) (block))"},
      {"if |x| x == S {} {}", "error: unexpected token"},
      {"S {} == x", "(== (struct S) x)"},
  });
}

TEST(ParseExpr, Errors) {
  struct Case {
    const char* src;
    const char* message;
  };
  // Rows without a marker are those whose source runs out before the missing token. Inside a group
  // the end is the closing delimiter.
  const Case cases[] = {
      {"a < b ¦< c", "comparison operators cannot be chained"},
      {"a == b ¦== c", "comparison operators cannot be chained"},
      {"a < b ¦> c", "comparison operators cannot be chained"},
      {"a + ", "unexpected end of input, expected expression"},
      {"a + ¦;", "expected expression"},
      {"(a ¦b)", "expected `,`"},
      {"f(a, ¦else)", "expected expression"},
      {"x[a ¦b]", "unexpected token"},
      // A token left in a group is remembered, not an error at once: a later
      // error of the parse is the one reported.
      {"(x[a b], [y; 3 4], S { ..c d } ¦e)", "expected `,`"},
      {"[y; 3 ¦4]", "unexpected token"},
      {"S { ..c ¦d }", "unexpected token"},
      {"x.¦0u8", "suffixes on a tuple index are invalid"},
      {"x.¦1e3", "invalid tuple index"},
      {"x.¦match", "expected identifier"},
      {"x.f¦::<T>", "field expressions cannot have generic arguments"},
      {"¦let x = 1", "expected expression, found `let` statement"},
      {"¦..=", "inclusive range with no end"},
      {"a¦..=", "inclusive range with no end"},
      {"|x| -> u8 ¦x", "expected curly braces"},
      {"|x ¦y| x", "expected `,`"},
      {"'a: ¦x", "expected `while`, `for`, `loop` or `{` after a label"},
      {"if x {} else ¦y", "expected curly braces"},
      {"if x", "unexpected end of input, expected curly braces"},
      {"match x { 1 => a ¦2 => b }", "expected `,`"},
      {"match x { 1 ¦a }", "expected `=>`"},
      {"S { a: 1, ..b¦, }", "cannot use a comma after the base struct"},
      {"move ¦x", "expected `|`"},
      {"¦in", "expected expression"},
      // A qualified path needs `::` after its `>`; the missing `::` is
      // punctuation, so the end of input adds no prefix.
      {"<T as A>", "expected `::`"},
      {"<T> ¦+ 1", "expected `::`"},
      // `<` after a cast's type opens generic arguments, as in the host.
      {"a as u8 < b", "expected `>`"},
  };
  for (const Case& c : cases) {
    // The marker is no part of the language, so it has to be removed before lexing; its offset is
    // kept in the MarkedSource for the comparison.
    testing::MarkedSource m = strip_marker(c.src);
    EXPECT_EQ(first_error<Expr>(m, parse_expr), expected_placement(m, c.message)) << c.src;
  }
}

TEST(ParseExpr, NoStructEntryPoint) {
  ParseResult<Expr> r = testing::parse_src<Expr>("a == S", parse_expr_no_struct);
  ASSERT_TRUE(r.ok());
  EXPECT_EQ(debug_tree(r.value()), "(== a S)");
  // This entry point stops in front of the brace and leaves it to the caller. Parsed as a whole
  // input, the same source therefore fails at `{` as a leftover token.
  testing::MarkedSource m = strip_marker("a == S ¦{}");
  EXPECT_EQ(first_error<Expr>(m, parse_expr_no_struct), expected_placement(m, "unexpected token"));
}

// The query grammar reads `desc { |tcx| ... }` as a binding and a comma list
// of expressions: each must end at its own comma.
TEST(ParseExpr, EndsAtTheRightCommaInAList) {
  const TokenStream tokens =
      lex_src("{ |tcx| \"x {}\", a.b(c, d), |x| x + 1, Vec::<u8>::new(), |a, b| S { a, b }, f::<A, B>(x), }");
  ParseResult<std::vector<std::string>> r =
      parse_whole_with<std::vector<std::string>>(tokens, testing::kCallSite, [](ParseCursor& c) {
        // The whole source is one braced group, so taking its content also uses up the outer
        // cursor's input; anything left there would fail the parse. The inner cursor then steps
        // over the `|tcx|` binding before the list starts.
        ParseCursor inner = c.braced_content();
        inner.parse_punct('|');
        inner.parse_ident();
        inner.parse_punct('|');
        SeparatedList<Expr> list = inner.parse_separated<Expr>(parse_expr);
        EXPECT_TRUE(list.trailing_comma());
        std::vector<std::string> out;
        // The token count shows where each expression ended, which the tree alone would not. A
        // group counts as one token, so `a.b(c, d)` has 4, and the comma in `f::<A, B>(x)` is one
        // of its 9 because it lies between angle brackets.
        for (const Expr& e : list.items) out.push_back(debug_tree(e) + " / " + std::to_string(e.tokens.size()));
        return out;
      });
  ASSERT_TRUE(r.ok()) << r.error().messages().front().text;
  const std::vector<std::string> expected = {
      "\"x {}\" / 1",
      "(method a b c d) / 4",
      "(closure (params x) (+ x 1)) / 6",
      "(call Vec::<u8>::new) / 10",
      "(closure (params a b) (struct S a b)) / 7",
      "(call f::<A,B> x) / 9",
  };
  EXPECT_EQ(r.value(), expected);
}

std::string repeated(const std::string& s, int n) {
  std::string out;
  for (int i = 0; i < n; ++i) out += s;
  return out;
}

// A long chain of a left-associative operator is a loop, and the flat tree
// releases it without recursion.
TEST(ParseExpr, LongOperatorChain) {
  std::string src = "a";
  for (int i = 1; i < 100000; ++i) src += " + a";
  ParseResult<Expr> r = testing::parse_src<Expr>(src, parse_expr);
  ASSERT_TRUE(r.ok());
  // 100000 operands and the 99999 operators between them.
  EXPECT_EQ(r.value().tokens.size(), 199999u);
  const std::string tree = debug_tree(r.value());
  // Left grouping puts the last addition outermost, so the tree opens with a run of `(+ ` and
  // closes with one operand per level.
  EXPECT_EQ(tree.substr(0, 10), "(+ (+ (+ (");
  EXPECT_EQ(tree.substr(tree.size() - 9), " a) a) a)");
}

// An `else if` chain is flat in the source: its length is not nesting.
TEST(ParseExpr, LongElseIfChain) {
  std::string src = "if c {}";
  for (int i = 0; i < 1000; ++i) src += " else if c {}";
  src += " else { x }";
  ParseResult<Expr> r = testing::parse_src<Expr>(src, parse_expr);
  ASSERT_TRUE(r.ok()) << r.error().messages().front().text;
  const std::string tree = debug_tree(r.value());
  EXPECT_EQ(tree.substr(0, 28), "(if c (block) (if c (block) ");
  const std::string innermost = "(if c (block) (block x))";
  // There are 1001 `if`s: the first and one for each of the 1000 rounds. The innermost closes
  // itself, and each of the 1000 around it adds one parenthesis at the very end.
  EXPECT_EQ(tree.substr(tree.size() - innermost.size() - 1000), innermost + std::string(1000, ')'));
}

TEST(ParseExpr, NestingLimit) {
  // One level per group: 256 nested parentheses parse, the 257th is refused.
  EXPECT_EQ(expr_tree(repeated("(", 256) + "a" + repeated(")", 256)).substr(0, 14), "(paren (paren ");
  struct Case {
    std::string src;
    size_t offset;
  };
  // The offset is where the first refused level begins. With one character per level that is 256,
  // after the accepted levels at 0 to 255. In the `a = ` chain the right side of the n-th `=`
  // takes level n, so the 257th is refused at its first token, 257 * 4 = 1028. Each `if ` is three
  // characters wide, which puts the 257th at 768.
  const Case cases[] = {
      {repeated("(", 300) + "a" + repeated(")", 300), 256},
      {repeated("[", 300) + repeated("]", 300), 256},
      {repeated("-", 300) + "a", 256},
      {repeated("a = ", 300) + "a", 257 * 4},
      // The 256th closure takes the last level; its parameter crosses the limit.
      {repeated("|x| ", 300) + "x", 255 * 4 + 1},
      {repeated("{", 300) + repeated("}", 300), 256},
      {repeated("if ", 300) + "x" + repeated(" {}", 300), 256 * 3},
  };
  for (const Case& c : cases) {
    // The offset is computed, so the MarkedSource is built directly and there is no marker to
    // strip.
    testing::MarkedSource m{c.src, static_cast<uint32_t>(c.offset)};
    EXPECT_EQ(first_error<Expr>(m, parse_expr), expected_placement(m, "nesting deeper than 256 levels"))
        << c.src.substr(0, 20);
  }
}

}  // namespace
}  // namespace qarn
