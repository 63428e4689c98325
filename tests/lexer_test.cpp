/*
 * Checks the lexer mostly through tables that pair an input with the expected tokens, written out
 * as one line of text by describe(). Failing inputs go through a table of their own, which pins
 * the message, line, column and byte offset and checks that no tokens are left behind.
 * RecordingSpans hands out numbered spans so that a token can be traced back to its bytes, while
 * UniformSpan serves where positions do not matter. The later tests cover string_value, which
 * decodes a literal's text, the Literal constructors, which must produce text that the lexer reads
 * back, and the character classes for identifiers.
 */
#include "support/tokens/lexer.h"

#include <gtest/gtest.h>

#include <string>
#include <utility>
#include <vector>

#include "support/tokens/tokens.h"
#include "tests/token_describe.h"

namespace qarn {
namespace {

// Numbers spans in order and remembers the byte range of each.
class RecordingSpans final : public SpanSource {
 public:
  Span span(uint32_t lo, uint32_t hi) override {
    // The range is stored before the id is taken from the size, so ids start at 1 and range()
    // subtracts 1. An id of 0 wraps round to a huge index, and at() throws.
    ranges.emplace_back(lo, hi);
    return Span{static_cast<uint32_t>(ranges.size())};
  }
  std::pair<uint32_t, uint32_t> range(Span s) const { return ranges.at(s.id - 1); }

  std::vector<std::pair<uint32_t, uint32_t>> ranges;
};

using testing::describe;

// A failure comes back as text too, so a table row that unexpectedly does not lex shows the
// lexer's message in the mismatch.
std::string lex_described(std::string_view text) {
  RecordingSpans spans;
  TokenStream out;
  LexError error;
  if (!lex(text, spans, out, error)) return "error: " + error.message;
  return describe(out);
}

// In `tokens`, p(c) is punctuation that stands alone and j(c) is punctuation joined to the next
// one, so `::` reads "j(:) p(:)". A suffix follows the closing parenthesis, as in int(1)u8.
struct TokenCase {
  const char* input;
  const char* tokens;
};

void expect_tokens(const std::vector<TokenCase>& cases) {
  for (const TokenCase& c : cases) EXPECT_EQ(lex_described(c.input), c.tokens) << "input: " << c.input;
}

// A raw identifier keeps its r# in the token text, and `r #x` with a space is three separate
// tokens. A combining accent (\xCC\x81) continues an identifier and is kept as it was written, not
// composed with its base letter.
TEST(Lexer, IdentifiersAndRawIdentifiers) {
  // The literal is split before "ber" because a \x escape takes in every hex digit that follows,
  // and b and e are hex digits.
  expect_tokens({
      {"foo _ _x x1 Self", "id(foo) id(_) id(_x) id(x1) id(Self)"},
      {"\xC3\xBC" "ber \xE5\x90\x8D\xE5\x89\x8D a\xCC\x81", "id(\xC3\xBC" "ber) id(\xE5\x90\x8D\xE5\x89\x8D) id(a\xCC\x81)"},
      {"r#fn r#match r#foo", "id(r#fn) id(r#match) id(r#foo)"},
      {"r #x", "id(r) p(#) id(x)"},
      {"br b r", "id(br) id(b) id(r)"},
  });
}

TEST(Lexer, PunctuationSpacing) {
  expect_tokens({
      {"a::b", "id(a) j(:) p(:) id(b)"},
      {"x += -1", "id(x) j(+) p(=) p(-) int(1)"},
      {"a->b => c", "id(a) j(-) p(>) id(b) j(=) p(>) id(c)"},
      {"~!@#$%^&*-+=|\\:;,.<>/?", "j(~) j(!) j(@) j(#) j($) j(%) j(^) j(&) j(*) j(-) j(+) j(=) j(|) j(\\) j(:) j(;) j(,) "
                                  "j(.) j(<) j(>) j(/) p(?)"},
      {"+ +", "p(+) p(+)"},
      {"+/**/+ +//c\n+", "p(+) p(+) p(+) p(+)"},
      {"(+)+()", "( p(+) ) p(+) ()"},
      {"-1 -x -'a'", "p(-) int(1) p(-) id(x) p(-) char('a')"},
      {"...=", "j(.) j(.) j(.) p(=)"},
  });
}

// A quote starts a character literal if a closing quote follows the character, and otherwise a
// lifetime, which becomes a joined quote and an identifier. Thus `'a'` is one token and `'a ` is
// two, while in `'a'x` the x is a suffix.
TEST(Lexer, LifetimesAndCharacters) {
  expect_tokens({
      {"'a' 'a '\\n' 'ab", "char('a') j(') id(a) char('\\n') j(') id(ab)"},
      {"'_ 'static", "j(') id(_) j(') id(static)"},
      {"'r#a 'r#fn", "j(') id(r#a) j(') id(r#fn)"},
      {"&'a T", "p(&) j(') id(a) id(T)"},
      {"<'a>", "p(<) j(') id(a) p(>)"},
      {"'\\'' '\"' ' ' '1' '\xC3\xA9' '\xE2\x82\xAC'", "char('\\'') char('\"') char(' ') char('1') char('\xC3\xA9') char('\xE2\x82\xAC')"},
      {"'\\u{1F600}' '\\x7F' b'a' b'\\xFF' b'\\''", "char('\\u{1F600}') char('\\x7F') byte(b'a') byte(b'\\xFF') byte(b'\\'')"},
      {"'a'x", "char('a')x"},
  });
}

// A dot belongs to the number unless another dot or the start of an identifier follows: `1.` is a
// float, but `1..2` and `1.e5` begin with the integer 1. In hex, letters are digits first, so
// 0x1f32 has no f32 suffix and 0xE5 no exponent. A decimal number with an f32 or f64 suffix is a
// float even without a dot.
TEST(Lexer, Numbers) {
  expect_tokens({
      {"0x1F_u8 0b101 0o7 1_000usize 0xff 0b1_0i64", "int(0x1F_)u8 int(0b101) int(0o7) int(1_000)usize int(0xff) int(0b1_0)i64"},
      {"0x1f32 0xE5", "int(0x1f32) int(0xE5)"},
      {"1.5 1e10 2.5E-3f64 1f32 1_f64 1e+5 1E_5", "float(1.5) float(1e10) float(2.5E-3)f64 float(1)f32 float(1_)f64 float(1e+5) float(1E_5)"},
      {"1. (1.)", "float(1.) ( float(1.) )"},
      {"1..2 1..=2", "int(1) j(.) p(.) int(2) int(1) j(.) j(.) p(=) int(2)"},
      {"1.foo 1._x 1.e5", "int(1) p(.) id(foo) int(1) p(.) id(_x) int(1) p(.) id(e5)"},
      {"x.0.1 t.0", "id(x) p(.) float(0.1) id(t) p(.) int(0)"},
      {"1.5.x 0.0f32", "float(1.5) p(.) id(x) float(0.0)f32"},
      {"1u8 1i32 7m", "int(1)u8 int(1)i32 int(7)m"},
  });
}

// The token text keeps the source spelling, with escapes left undecoded. A raw string ends at a
// quote followed by as many # as opened it, so `"#` may occur inside r##"..."##. In `"a"b"c"` the
// b is taken as the suffix of the first string, not as the prefix of a byte string.
TEST(Lexer, Strings) {
  expect_tokens({
      {R"("a\nb\r\t\\\0\'\"\x7F\u{1F600}")", R"(str("a\nb\r\t\\\0\'\"\x7F\u{1F600}"))"},
      {"\"x\"suffix \"\"", "str(\"x\")suffix str(\"\")"},
      {"\"line\\\n   cont\" \"two\nlines\"", "str(\"line\\\n   cont\") str(\"two\nlines\")"},
      {R"(r"a\b" r#"a"b"# r##"x"#"## r"")", R"(rstr(r"a\b") rstr(r#"a"b"#) rstr(r##"x"#"##) rstr(r""))"},
      {R"(b"ab\xFF\n" br"x\" br#"q"#)", R"(bstr(b"ab\xFF\n") brstr(br"x\") brstr(br#"q"#))"},
      // C strings take the escapes of both strings and byte strings.
      {R"(c"a\xFF\u{E9}\nÃ©" cr"x\" cr#"q"# c"")", R"(cstr(c"a\xFF\u{E9}\nÃ©") crstr(cr"x\") crstr(cr#"q"#) cstr(c""))"},
      {"c x cr", "id(c) id(x) id(cr)"},
      {"\"\xC3\xA9\xE2\x82\xAC\"", "str(\"\xC3\xA9\xE2\x82\xAC\")"},
      {R"("a"b"c")", R"(str("a")b str("c"))"},
  });
}

TEST(Lexer, DocComments) {
  expect_tokens({
      {"///x", "p(#) [ id(doc) p(=) str(\"x\") ]"},
      {"/// x\ny", "p(#) [ id(doc) p(=) str(\" x\") ] id(y)"},
      {"//!x", "j(#) p(!) [ id(doc) p(=) str(\"x\") ]"},
      {"/**x*/", "p(#) [ id(doc) p(=) str(\"x\") ]"},
      {"/*!x*/", "j(#) p(!) [ id(doc) p(=) str(\"x\") ]"},
      {"///", "p(#) [ id(doc) p(=) str(\"\") ]"},
      {"/** a /* b */ c */", "p(#) [ id(doc) p(=) str(\" a /* b */ c \") ]"},
      {"/// \"quoted\" \\ tab\t\r\n", "p(#) [ id(doc) p(=) str(\" \\\"quoted\\\" \\\\ tab\\t\") ]"},
      {"/**\n * multi\n */", "p(#) [ id(doc) p(=) str(\"\\n * multi\\n \") ]"},
      {"//// no\n/**/ /***/ /*** no */ // plain\n/* plain */", ""},
      {"+///x\n+", "p(+) p(#) [ id(doc) p(=) str(\"x\") ] p(+)"},
  });
}

TEST(Lexer, WhitespaceCommentsAndGroups) {
  expect_tokens({
      {"a\u0085b\u200Ec\u200Fd\u2028e\u2029f\v\fg\r\n", "id(a) id(b) id(c) id(d) id(e) id(f) id(g)"},
      {"a /* x /* y */ z */ b // c\nd", "id(a) id(b) id(d)"},
      {"f(a[b]{c})", "id(f) ( id(a) [ id(b) ] { id(c) } )"},
      {"() [] {}", "() [] {}"},
      {"", ""},
  });
}

TEST(Lexer, SpansOfTokensGroupsAndDocComments) {
  RecordingSpans spans;
  TokenStream out;
  LexError error;
  std::string_view text = "f(1u8) /// d\n";
  ASSERT_TRUE(lex(text, spans, out, error)) << error.message;
  // The identifier, the parenthesised group, and the `#` and bracket group made from the doc
  // comment.
  ASSERT_EQ(out.size(), 4u);
  EXPECT_EQ(spans.range(out[0].span()), std::make_pair(0u, 1u));
  const Group& g = out[1].group();
  EXPECT_EQ(spans.range(g.open), std::make_pair(1u, 2u));
  EXPECT_EQ(spans.range(g.close), std::make_pair(5u, 6u));
  EXPECT_EQ(spans.range(g.span), std::make_pair(1u, 6u));
  EXPECT_EQ(spans.range(g.stream[0].span()), std::make_pair(2u, 5u)) << "a literal's span covers its suffix";
  // Every token of a doc comment carries the comment's span.
  std::pair<uint32_t, uint32_t> comment{7u, 12u};
  EXPECT_EQ(spans.range(out[2].span()), comment);
  const Group& attr = out[3].group();
  EXPECT_EQ(spans.range(attr.open), comment);
  EXPECT_EQ(spans.range(attr.close), comment);
  for (const TokenTree& t : attr.stream) EXPECT_EQ(spans.range(t.span()), comment);
}

// Line and column count from 1 and columns count characters, while offset counts bytes from 0. For
// "\xC3\xA9 \xC3\xA9 \x01" the bad character is in column 5 but at offset 6, as each \xC3\xA9 is
// one character of two bytes. An empty message marks an input that must lex.
struct ErrorCase {
  const char* input;
  const char* message;
  uint32_t line;
  uint32_t column;
  uint32_t offset;
};

// An unterminated literal, comment or group is reported where it opens, and for nested comments
// that is the outermost one. A bad escape is reported at its backslash, a bad digit at the digit
// itself, and a missing exponent at the `e`.
TEST(Lexer, ErrorsCarryMessageLineAndColumn) {
  const ErrorCase cases[] = {
      {"a /* x", "unterminated block comment", 1, 3, 2},
      {"/* /* */", "unterminated block comment", 1, 1, 0},
      {"x\n  \"abc", "unterminated double quote string", 2, 3, 4},
      {"\"abc\\", "unterminated double quote string", 1, 1, 0},
      {"b\"x", "unterminated double quote byte string", 1, 1, 0},
      {"r#\"x\"", "unterminated raw string", 1, 1, 0},
      {"br##\"x\"#", "unterminated raw byte string", 1, 1, 0},
      {"'a", "", 0, 0, 0},  // a lifetime, not an error
      {"x '", "unterminated character literal", 1, 3, 2},
      {"'\\n", "unterminated character literal", 1, 1, 0},
      {"''", "empty character literal", 1, 1, 0},
      {"'ab'", "character literal may only contain one codepoint", 1, 1, 0},
      {"'+-'", "character literal may only contain one codepoint", 1, 1, 0},
      {"b'", "unterminated byte constant", 1, 1, 0},
      {"'1", "lifetimes cannot start with a number", 1, 1, 0},
      {")", "unexpected closing delimiter `)`", 1, 1, 0},
      {"(a]", "mismatched closing delimiter `]`", 1, 3, 2},
      {"x\n{ (a) ", "unclosed delimiter `{`", 2, 1, 2},
      {"\xC3\xA9 \xC3\xA9 \x01", "unknown start of token: \\u{1}", 1, 5, 6},
      {"\xC3\xA9\n\xE2\x82\xAC\xE2\x82\xAC \xE2\x82\xAC", "unknown start of token: \xE2\x82\xAC", 2, 1, 3},
      {"a \xE2\x82\xAC", "unknown start of token: \xE2\x82\xAC", 1, 3, 2},
      {"`", "unknown start of token: `", 1, 1, 0},
      {"a \xFF", "invalid UTF-8", 1, 3, 2},
      {"\"\xC3\"", "invalid UTF-8", 1, 2, 1},
      {"\"\\q\"", "invalid escape sequence in string literal", 1, 2, 1},
      {"\"\\x80\"", "invalid escape sequence in string literal", 1, 2, 1},
      {"\"\\u{D800}\"", "invalid escape sequence in string literal", 1, 2, 1},
      {"\"\\u{110000}\"", "invalid escape sequence in string literal", 1, 2, 1},
      {"\"\\u{1234567}\"", "invalid escape sequence in string literal", 1, 2, 1},
      {"\"\\u{}\"", "invalid escape sequence in string literal", 1, 2, 1},
      {"\"\\u1234\"", "invalid escape sequence in string literal", 1, 2, 1},
      {"b\"\\u{41}\"", "invalid escape sequence in byte string literal", 1, 3, 2},
      {"b\"\xC3\xA9\"", "non-ASCII character in byte string literal", 1, 3, 2},
      {"b'\xC3\xA9'", "non-ASCII character in byte literal", 1, 3, 2},
      {"'\\\n'", "invalid escape sequence in character literal", 1, 2, 1},
      {"r#_ ", "`_` cannot be a raw identifier", 1, 1, 0},
      {"x r#crate", "`crate` cannot be a raw identifier", 1, 3, 2},
      {"r#self", "`self` cannot be a raw identifier", 1, 1, 0},
      {"r#super", "`super` cannot be a raw identifier", 1, 1, 0},
      {"r#Self", "`Self` cannot be a raw identifier", 1, 1, 0},
      {"'r#self", "`self` cannot be a raw lifetime", 1, 1, 0},
      {"c\"\\q\"", "invalid escape sequence in C string literal", 1, 3, 2},
      {"0x", "no valid digits found for number", 1, 1, 0},
      {"x = 1e;", "expected at least one digit in exponent", 1, 6, 5},
      {"7em", "expected at least one digit in exponent", 1, 2, 1},
      {"2.5E+_", "expected at least one digit in exponent", 1, 4, 3},
      {"0b_u8", "no valid digits found for number", 1, 1, 0},
      {"0b102", "invalid digit for a base 2 literal", 1, 5, 4},
      {"0o78", "invalid digit for a base 8 literal", 1, 4, 3},
  };
  for (const ErrorCase& c : cases) {
    // A new stream for each row lets the last check below show that a failing call added nothing.
    RecordingSpans spans;
    TokenStream out;
    LexError error;
    bool ok = lex(c.input, spans, out, error);
    if (*c.message == '\0') {
      EXPECT_TRUE(ok) << "input: " << c.input << " error: " << error.message;
      continue;
    }
    // Stops the whole table, since the fields of `error` say nothing useful after a successful
    // call.
    ASSERT_FALSE(ok) << "input: " << c.input;
    EXPECT_EQ(error.message, c.message) << "input: " << c.input;
    EXPECT_EQ(error.line, c.line) << "input: " << c.input;
    EXPECT_EQ(error.column, c.column) << "input: " << c.input;
    EXPECT_EQ(error.offset, c.offset) << "input: " << c.input;
    EXPECT_TRUE(out.empty()) << "input: " << c.input;
  }
}

TEST(Lexer, AppendsToExistingStreamAndLeavesItOnFailure) {
  UniformSpan spans(Span{7});
  TokenStream out;
  LexError error;
  ASSERT_TRUE(lex("a", spans, out, error));
  ASSERT_TRUE(lex("b c", spans, out, error));
  EXPECT_EQ(describe(out), "id(a) id(b) id(c)");
  EXPECT_EQ(out[1].span(), Span{7});
  // The `d` is valid and comes before the unclosed delimiter, yet it must not reach the stream:
  // tokens are added all together or not at all.
  EXPECT_FALSE(lex("d (", spans, out, error));
  EXPECT_EQ(describe(out), "id(a) id(b) id(c)");
}

TEST(Lexer, NestingLimit) {
  UniformSpan spans(Span{1});
  LexError error;

  std::string deepest = std::string(kMaxGroupNesting, '(') + std::string(kMaxGroupNesting, ')');
  TokenStream ok;
  ASSERT_TRUE(lex(deepest, spans, ok, error)) << error.message;
  unsigned depth = 0;
  // Each step enters the first group of the current stream until one is empty. For "(())" it
  // passes the outer group and then the inner one, giving a depth of 2.
  for (const TokenStream* s = &ok; !s->empty(); s = &(*s)[0].group().stream) ++depth;
  EXPECT_EQ(depth, kMaxGroupNesting);

  // One level deeper is refused at the delimiter that crosses the limit, and
  // a far deeper input is refused the same way (without recursion).
  for (size_t n : {size_t{kMaxGroupNesting} + 1, size_t{100000}}) {
    std::string text = std::string(n, '(') + std::string(n, ')');
    TokenStream out;
    ASSERT_FALSE(lex(text, spans, out, error));
    // The limit is spelled out in this message, so changing kMaxGroupNesting means changing the
    // text here as well.
    EXPECT_EQ(error.message, "delimiters nested deeper than 1024 levels");
    // The input begins with nothing but opening delimiters, so the first one too many is at offset
    // 1024, which is column 1025.
    EXPECT_EQ(error.offset, kMaxGroupNesting);
    EXPECT_EQ(error.column, kMaxGroupNesting + 1);
    EXPECT_TRUE(out.empty());
  }
}

TEST(StringValue, ResolvesEveryEscape) {
  const std::pair<const char*, std::string> cases[] = {
      {R"("plain")", "plain"},
      {R"("")", ""},
      {R"("\n\r\t\\\0\'\"")", std::string("\n\r\t\\\0'\"", 7)},
      {R"("\x41\x7F\x00")", std::string("A\x7F\0", 3)},
      {R"("\u{41}\u{e9}\u{20AC}\u{1F600}\u{1_F6_00}")", "A\xC3\xA9\xE2\x82\xAC\xF0\x9F\x98\x80\xF0\x9F\x98\x80"},
      {"\"a\\\n   \t\n b\"", "ab"},
      {"\"a\\\r\n  b\"", "ab"},
      {"\"two\nlines\"", "two\nlines"},
      {"\"\xC3\xA9\"", "\xC3\xA9"},
  };
  for (const auto& [text, value] : cases) {
    // The old content shows that the result replaces `out` instead of being appended. The suffix
    // in the literal must not affect the value.
    std::string out = "stale";
    EXPECT_TRUE(string_value(Literal{LitKind::Str, text, "suffix", {}}, out)) << text;
    EXPECT_EQ(out, value) << text;
  }
}

// Backslashes stay as they are, and a quote followed by fewer # than the opening has is part of
// the value.
TEST(StringValue, RawStringsVerbatim) {
  const std::pair<const char*, const char*> cases[] = {
      {R"(r"a\nb")", R"(a\nb)"},
      {R"(r#"say "hi""#)", R"(say "hi")"},
      {R"(r##"a"#b"##)", R"(a"#b)"},
      {R"(r"")", ""},
  };
  for (const auto& [text, value] : cases) {
    std::string out;
    EXPECT_TRUE(string_value(Literal{LitKind::StrRaw, text, {}, {}}, out)) << text;
    EXPECT_EQ(out, value) << text;
  }
}

// Literals built by hand need not be well formed, so string_value has to check the delimiters
// itself. In `"\"` the last quote is escaped and nothing closes the string, a lone `"` cannot
// serve as both ends, and r"x"# closes with more # than it opened with.
TEST(StringValue, RefusesOtherKindsAndMalformedText) {
  const Literal cases[] = {
      {LitKind::ByteStr, R"(b"x")", {}, {}},
      {LitKind::Char, "'x'", {}, {}},
      {LitKind::Integer, "1", {}, {}},
      {LitKind::Str, R"("\q")", {}, {}},
      {LitKind::Str, R"("\x80")", {}, {}},
      {LitKind::Str, R"("\u{D800}")", {}, {}},
      {LitKind::Str, R"("\u{110000}")", {}, {}},
      {LitKind::Str, R"("\u{}")", {}, {}},
      {LitKind::Str, R"("\x4")", {}, {}},
      {LitKind::Str, R"("\")", {}, {}},
      {LitKind::Str, R"("a"b")", {}, {}},
      {LitKind::Str, R"(")", {}, {}},
      {LitKind::Str, "x", {}, {}},
      {LitKind::StrRaw, R"(r#"x")", {}, {}},
      {LitKind::StrRaw, R"(r"x"#)", {}, {}},
      {LitKind::StrRaw, R"(r#")", {}, {}},
  };
  for (const Literal& lit : cases) {
    // On failure the caller's string must keep its content, so it starts out non-empty.
    std::string out = "kept";
    EXPECT_FALSE(string_value(lit, out)) << lit.text;
    EXPECT_EQ(out, "kept") << lit.text;
  }
}

TEST(LiteralHelpers, StringEscapesAndReadsBack) {
  const std::pair<std::string, const char*> cases[] = {
      {"plain text", R"("plain text")"},
      {"quote \" backslash \\", R"("quote \" backslash \\")"},
      {std::string("\n\r\t\0", 4), R"("\n\r\t\0")"},
      {"\x01\x1B\x7F", R"("\u{1}\u{1b}\u{7f}")"},
      {"\xC2\x85 \xC3\xA9 \xF0\x9F\x98\x80 '", "\"\\u{85} \xC3\xA9 \xF0\x9F\x98\x80 '\""},
  };
  for (const auto& [value, text] : cases) {
    Literal lit = Literal::string(value, Span{3});
    EXPECT_EQ(lit.kind, LitKind::Str);
    EXPECT_EQ(lit.text, text);
    EXPECT_TRUE(lit.suffix.empty());
    EXPECT_EQ(lit.span, Span{3});
    std::string back;
    ASSERT_TRUE(string_value(lit, back)) << text;
    EXPECT_EQ(back, value);
    // The text is a literal the lexer reads back as one token.
    EXPECT_EQ(lex_described(lit.text), std::string("str(") + text + ")");
  }
}

// Uses the largest 32-bit and 64-bit values, which would come out wrong if a constructor went
// through a narrower or signed type.
TEST(LiteralHelpers, Integers) {
  Literal a = Literal::usize(42, Span{1});
  Literal b = Literal::u32(4294967295u, Span{2});
  Literal c = Literal::unsuffixed(0, Span{3});
  Literal d = Literal::usize(18446744073709551615u, Span{4});
  EXPECT_EQ(describe(TokenStream({a, b, c, d})), "int(42)usize int(4294967295)u32 int(0) int(18446744073709551615)usize");
  EXPECT_EQ(b.span, Span{2});
}

// An underscore may continue an identifier but is not a start character in this sense, so the
// lexer has to accept `_x` by a rule of its own. Combining marks and digits likewise only
// continue. The last row lies just past the highest code point and must give false for both.
TEST(UnicodeXid, Classes) {
  struct Case {
    char32_t c;
    bool start;
    bool cont;
  };
  const Case cases[] = {
      {U'a', true, true},      {U'Z', true, true},      {U'_', false, true},     {U'0', false, true},
      {U'$', false, false},    {U' ', false, false},    {U'\u00E9', true, true},  {U'\u00B7', false, true},
      {U'\u0300', false, true}, {U'\u540D', true, true}, {U'\u0660', false, true}, {U'\u2028', false, false},
      {U'\U0001F600', false, false}, {U'\U00020000', true, true}, {U'\u00AA', true, true}, {U'\u00D7', false, false},
      {U'\u2118', true, true},  {U'\U0010FFFF', false, false}, {0x110000, false, false},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(is_xid_start(c.c), c.start) << std::hex << static_cast<uint32_t>(c.c);
    EXPECT_EQ(is_xid_continue(c.c), c.cont) << std::hex << static_cast<uint32_t>(c.c);
  }
}

}  // namespace
}  // namespace qarn
