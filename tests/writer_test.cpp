// The token writer: compile-time templates and the imperative writer.
#include "support/gen/writer.h"

#include <gtest/gtest.h>

#include <stdexcept>
#include <string>

#include "support/tokens/lexer.h"

namespace qarn {
namespace {

// The two spans differ, so a test can tell tokens that were given the writer's site from tokens
// that kept the span they came with.
constexpr Span kSite{7};
constexpr Span kInput{42};

// One line per token tree: identifiers and literals as written, a Punct as its
// character followed by `~` when Joint, a group as its delimiters around its
// content.
std::string shape(const TokenStream& s) {
  std::string out;
  for (const TokenTree& t : s) {
    if (!out.empty()) out += ' ';
    switch (t.kind()) {
      case TokenTree::Kind::Ident: out += t.ident().text; break;
      case TokenTree::Kind::Literal: out += t.literal().text + t.literal().suffix; break;
      case TokenTree::Kind::Punct:
        out += t.punct().ch;
        if (t.punct().spacing == Spacing::Joint) out += '~';
        break;
      case TokenTree::Kind::Group: {
        // Indexed by the value of Delimiter, so the order must follow that enum. Each string holds
        // the opening half and then the closing half.
        static constexpr const char* kDelims[] = {"()", "{}", "[]", "\xC2\xAB\xC2\xBB"};
        const std::string d = kDelims[static_cast<int>(t.group().delimiter)];
        // Halving the byte length splits one-byte and two-byte delimiters alike: `()` splits after
        // 1 byte, the four-byte last entry after 2.
        const size_t half = d.size() / 2;
        out += d.substr(0, half) + shape(t.group().stream) + d.substr(half);
        break;
      }
    }
  }
  return out;
}

// Every token tree, groups and their content included, with its spans.
void collect_spans(const TokenStream& s, std::vector<Span>& out) {
  for (const TokenTree& t : s) {
    // A group adds three spans of its own, the whole, the opening and the closing delimiter,
    // before those of its content.
    out.push_back(t.span());
    if (t.is_group()) {
      out.push_back(t.group().open);
      out.push_back(t.group().close);
      collect_spans(t.group().stream, out);
    }
  }
}

constexpr auto PATH = qarn_template("::qarn_middle::ty::fold::TypeFoldable<'tcx>");
constexpr auto ARROW_OR = qarn_template("-> Self { a || b }");
// The closing `>>` has to become two puncts, a Joint `>` and then an Alone one, rather than a
// single shift token.
constexpr auto SHIFT = qarn_template("Vec<Vec<T>>");
// This and the next template differ by one space. The comma is Alone before a space and Joint
// directly before `>`, although `,>` is not an operator.
constexpr auto SPACED_COMMA = qarn_template("HashStable<X, >");
constexpr auto JOINED_COMMA = qarn_template("HashStable<X,>");
// `#` is Alone before a bracket, with or without a space between, and Joint before `!`.
constexpr auto ATTRIBUTES = qarn_template("#[allow(x)] #![doc] # [y]");
constexpr auto LITERALS = qarn_template("f(\"a \\\" b\", 3usize, 0, 'c')");
constexpr auto WILDCARD_LIFETIME = qarn_template("&'_ mut __F");
constexpr auto ARM = qarn_template("x => { y }; z");

TEST(WriterTemplate, TokenizesLikeTheLexer) {
  struct Case {
    tmpl::Ref t;
    const char* expected;
  };
  const Case cases[] = {
      {PATH, ":~ : qarn_middle :~ : ty :~ : fold :~ : TypeFoldable < '~ tcx >"},
      {ARROW_OR, "-~ > Self {a |~ | b}"},
      {SHIFT, "Vec < Vec < T >~ >"},
      {SPACED_COMMA, "HashStable < X , >"},
      {JOINED_COMMA, "HashStable < X ,~ >"},
      {ATTRIBUTES, "# [allow (x)] #~ ! [doc] # [y]"},
      {LITERALS, "f (\"a \\\" b\" , 3usize , 0 , 'c')"},
      {WILDCARD_LIFETIME, "& '~ _ mut __F"},
      {ARM, "x =~ > {y} ; z"},
  };
  for (const Case& c : cases) {
    // Template and lexer output are both held to the same expected string, so a change to the
    // tokenizing rules of one has to be made in the other.
    const TokenStream written = expand_at(kSite, c.t);
    EXPECT_EQ(shape(written), c.expected) << c.t.text;
    // The lexer reads the same text as the same tokens, spacing included.
    UniformSpan spans(kSite);
    TokenStream lexed;
    LexError error;
    ASSERT_TRUE(lex(c.t.text, spans, lexed, error)) << error.message;
    EXPECT_EQ(shape(lexed), c.expected) << c.t.text;
  }
}

TEST(WriterTemplate, LiteralKindsAndSuffixes) {
  const TokenStream s = expand_at(kSite, LITERALS);
  const TokenStream& args = s[1].group().stream;
  // Four literals and three commas make seven, so the literals sit at the even indices.
  ASSERT_EQ(args.size(), 7u);
  EXPECT_EQ(args[0].literal().kind, LitKind::Str);
  // The text is kept as written in the source, with its quotes and escapes, while a number's
  // suffix is split off: `3usize` gives `3` and `usize`.
  EXPECT_EQ(args[0].literal().text, "\"a \\\" b\"");
  EXPECT_EQ(args[2].literal().kind, LitKind::Integer);
  EXPECT_EQ(args[2].literal().text, "3");
  EXPECT_EQ(args[2].literal().suffix, "usize");
  EXPECT_EQ(args[4].literal().suffix, "");
  EXPECT_EQ(args[6].literal().kind, LitKind::Char);
}

// The hole occurs inside the group and again after it, so one binding has to fill both places.
constexpr auto CALL = qarn_template("fold_with(#BINDING, __folder) + #BINDING");
// `#` directly before a name marks a hole, while `#[doc]` stays an ordinary attribute.
constexpr auto NESTED = qarn_template("match *self { #ARMS } #[doc] #TAIL");

TEST(WriterTemplate, HolesKeepTheirSpansAndTemplateTokensGetTheSite) {
  const Ident binding{"__binding_0", kInput};
  // The top level is `fold_with`, the group, `+` and the binding, so index 3 is the second use of
  // the hole.
  const TokenStream s = expand_at(kSite, CALL, {{"BINDING", binding}});
  EXPECT_EQ(shape(s), "fold_with (__binding_0 , __folder) + __binding_0");
  EXPECT_EQ(s[0].span(), kSite);
  EXPECT_EQ(s[1].group().open, kSite);
  EXPECT_EQ(s[1].group().close, kSite);
  EXPECT_EQ(s[1].group().stream[0].span(), kInput);
  EXPECT_EQ(s[1].group().stream[1].span(), kSite);
  EXPECT_EQ(s[3].span(), kInput);
}

TEST(WriterTemplate, HolesTakeStreamsInsideGroupsAndMayBeEmpty) {
  TokenStream arms;
  arms.push(Ident{"A", kInput});
  arms.push(Punct{'=', Spacing::Joint, kInput});
  arms.push(Punct{'>', Spacing::Alone, kInput});
  arms.push(Group{Delimiter::Brace, {}, kInput, kInput, kInput});
  // An empty stream is still a binding: `TAIL` must be passed, and it then adds no token after
  // `[doc]`.
  const TokenStream s = expand_at(kSite, NESTED, {{"ARMS", arms}, {"TAIL", TokenStream()}});
  EXPECT_EQ(shape(s), "match * self {A =~ > {}} # [doc]");
  const TokenStream& inner = s[3].group().stream;
  for (const TokenTree& t : inner) EXPECT_EQ(t.span(), kInput);
}

TEST(WriterTemplate, MissingHoleIsAProgrammingError) {
  EXPECT_THROW(expand_at(kSite, CALL), std::logic_error);
  // A binding under another name does not fill the hole, so this throws just as the call without
  // bindings does.
  EXPECT_THROW(expand_at(kSite, CALL, {{"OTHER", Ident{"x", kInput}}}), std::logic_error);
}

TEST(WriterTemplate, EveryTemplateTokenCarriesTheSite) {
  std::vector<Span> spans;
  // Both holes are bound to empty streams, so each collected span comes from the template itself.
  collect_spans(expand_at(kSite, NESTED, {{"ARMS", TokenStream()}, {"TAIL", TokenStream()}}), spans);
  collect_spans(expand_at(kSite, LITERALS), spans);
  for (Span s : spans) EXPECT_EQ(s, kSite);
}

TEST(TokenWriter, WritesOperatorsIdentsAndGroups) {
  TokenWriter w(kSite);
  const Ident own{"Pair", kInput};
  // An operator becomes one punct per character, all but the last Joint: `..=` gives `.~ .~ =`.
  // With `::` and `=>` taking two places each, the group lands at index 7.
  w.ident(own).op("::").ident("Both").op("=>").punct(',').group(Delimiter::Parenthesis, TokenStream()).op("..=");
  const TokenStream& s = w.stream();
  EXPECT_EQ(shape(s), "Pair :~ : Both =~ > , () .~ .~ =");
  EXPECT_EQ(s[0].span(), kInput);
  for (size_t i = 1; i < s.size(); ++i) EXPECT_EQ(s[i].span(), kSite) << i;
  EXPECT_EQ(s[7].group().open, kSite);
}

TEST(TokenWriter, InterpolatesValues) {
  TokenWriter w(kSite);
  // `usize` and `u32` write their type as a suffix, and `index` writes the bare number.
  w.usize(12).u32(7).index(3).str("say \"hi\"\n").usize(0);
  const TokenStream& s = w.stream();
  ASSERT_EQ(s.size(), 5u);
  EXPECT_EQ(s[0].literal().text + s[0].literal().suffix, "12usize");
  EXPECT_EQ(s[1].literal().text + s[1].literal().suffix, "7u32");
  EXPECT_EQ(s[2].literal().text, "3");
  EXPECT_EQ(s[2].literal().suffix, "");
  EXPECT_TRUE(s[3].literal().is_string());
  std::string value;
  // string_value undoes the escaping, so the check compares the string's value and does not depend
  // on how the literal is spelled.
  ASSERT_TRUE(string_value(s[3].literal(), value));
  EXPECT_EQ(value, "say \"hi\"\n");
  EXPECT_EQ(s[4].literal().text + s[4].literal().suffix, "0usize");
  for (const TokenTree& t : s) EXPECT_EQ(t.span(), kSite);
}

TEST(TokenWriter, AppendSourceLexesWithTheSite) {
  TokenWriter w(kSite);
  // Each piece is lexed separately and added to the same stream. A lifetime becomes a Joint quote
  // and an identifier, so the last piece gives five tokens.
  w.append_source("'tcx").append_source("$").append_source("'_ 'static _");
  const TokenStream& s = w.stream();
  EXPECT_EQ(shape(s), "'~ tcx $ '~ _ '~ static _");
  for (const TokenTree& t : s) EXPECT_EQ(t.span(), kSite);
}

TEST(TokenWriter, AppendsTemplatesAndStreams) {
  TokenWriter w(kSite);
  // The template's own tokens get the site, while the hole and the single appended token keep
  // their spans. The `;` at index 4 therefore carries kInput.
  w.append(CALL, {{"BINDING", Ident{"b", kInput}}}).append(Punct{';', Spacing::Alone, kInput});
  EXPECT_EQ(shape(w.stream()), "fold_with (b , __folder) + b ;");
  EXPECT_EQ(w.stream()[0].span(), kSite);
  EXPECT_EQ(w.stream()[4].span(), kInput);
}

TEST(TokenWriter, MakeIdentTakesTheGivenSpan) {
  // The name is put together at run time, which a compile-time template cannot do; such an
  // identifier can then be bound to a hole.
  const Ident id = make_ident("__binding_" + std::to_string(3), kInput);
  EXPECT_EQ(id.text, "__binding_3");
  EXPECT_EQ(id.span, kInput);
}

}  // namespace
}  // namespace qarn
