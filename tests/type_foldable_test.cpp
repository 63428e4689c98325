// TypeFoldable and the derive frame through the loaded library: what golden
// files cannot show (spans, input that no source file can hand a derive).
#include <gtest/gtest.h>

#include <set>
#include <string>
#include <vector>

#include "tests/derive_test_support.h"

namespace qarn {
namespace {

using ::qarn::testing::leaves;

class TypeFoldableTest : public ::qarn::testing::DeriveTest {
 protected:
  // Expands TypeFoldable on `source`.
  host::RunResult expand(const std::string& source) { return expand_derive("TypeFoldable", lex_input(source)); }
};

std::string text_of(const TokenTree& t) {
  if (t.is_ident()) return t.ident().text;
  if (t.is_punct()) return std::string(1, t.punct().ch);
  return t.literal().text + t.literal().suffix;
}

// Names from the input keep their spans; everything the generator, the view
// and the wrapper write carries the call site.
TEST_F(TypeFoldableTest, InputNamesKeepTheirSpansAndEverythingElseIsTheCallSite) {
  const host::RunResult r = expand("enum Pair<'tcx, T> { Both(T, &'tcx T), Named { value: T }, Empty }");
  ASSERT_TRUE(r.ok) << r.failure_message.value_or("");
  const std::set<std::string> from_input = {"Pair", "Both", "Named", "Empty", "value", "T"};
  std::vector<const TokenTree*> tokens;
  leaves(r.output, tokens);
  ASSERT_GT(tokens.size(), 100u);
  size_t input_tokens = 0;
  for (const TokenTree* t : tokens) {
    const std::string text = text_of(*t);
    if (t->span() == call_site_) {
      EXPECT_FALSE(from_input.count(text)) << text << " should keep its input span";
      continue;
    }
    ++input_tokens;
    EXPECT_EQ(input_text(t->span()), text) << "a token not from the input carries an input span";
  }
  EXPECT_GT(input_tokens, 10u);
  for (const TokenTree& t : r.output) {
    if (t.is_group()) {
      EXPECT_EQ(t.group().open, call_site_);
    }
  }
}

TEST_F(TypeFoldableTest, TokensAfterTheItemAreRefusedAtTheFirstOfThem) {
  const host::RunResult r = expand("struct S; fn f() {}");
  ASSERT_TRUE(r.ok);
  ASSERT_EQ(r.output.size(), 3u);
  EXPECT_TRUE(r.output[0].is_ident("compile_error"));
  EXPECT_TRUE(r.output[1].is_punct('!'));
  const TokenStream& message = r.output[2].group().stream;
  ASSERT_EQ(message.size(), 1u);
  std::string value;
  ASSERT_TRUE(string_value(message[0].literal(), value));
  EXPECT_EQ(value, "unexpected token");
  EXPECT_EQ(input_text(message[0].span()), "fn");
}

TEST_F(TypeFoldableTest, EmptyInputGetsTheParserError) {
  const host::RunResult r = expand("");
  ASSERT_TRUE(r.ok);
  ASSERT_EQ(r.output.size(), 3u);
  EXPECT_TRUE(r.output[0].is_ident("compile_error"));
  EXPECT_EQ(r.output[0].span(), call_site_);
}

}  // namespace
}  // namespace qarn
