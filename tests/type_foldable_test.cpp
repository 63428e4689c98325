// TypeFoldable and the derive frame through the loaded library: what golden
// files cannot show (spans, input that no source file can hand a derive).
#include <gtest/gtest.h>

#include <memory>
#include <set>
#include <string>

#include "host/host.h"
#include "support/tokens/lexer.h"

namespace qarn {
namespace {

class TypeFoldableTest : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    std::string error;
    library_ = host::MacroLibrary::open(QARN_LIBRARY_PATH, error).release();
    ASSERT_NE(library_, nullptr) << error;
  }
  static void TearDownTestSuite() {
    delete library_;
    library_ = nullptr;
  }

  // Expands TypeFoldable on `source`, with the call site on a file of its own.
  host::RunResult expand(const std::string& source) {
    const host::MacroEntry* entry = host::find_macro(library_->entries(), host::MacroKind::Derive, "TypeFoldable");
    EXPECT_NE(entry, nullptr);
    file_ = host_.add_file("input.src", source);
    host::FileSpans spans(host_, file_);
    TokenStream tokens;
    LexError error;
    EXPECT_TRUE(lex(source, spans, tokens, error)) << error.message;
    const uint32_t site_file = host_.add_file("site.src", "#[derive(TypeFoldable)]");
    call_site_ = host_.new_span(site_file, 9, 21);
    return host_.run(*entry, tokens, call_site_);
  }

  // The input text under a span of the input file, or none for other spans.
  std::optional<std::string> input_text(Span span) const {
    const std::optional<host::SpanData> data = host_.span_data(span);
    if (!data || data->file != file_) return std::nullopt;
    return host_.file(file_).text.substr(data->lo, data->hi - data->lo);
  }

  static host::MacroLibrary* library_;
  host::Host host_{library_->counters()};
  uint32_t file_ = 0;
  Span call_site_;
};

host::MacroLibrary* TypeFoldableTest::library_ = nullptr;

void leaves(const TokenStream& s, std::vector<const TokenTree*>& out) {
  for (const TokenTree& t : s) {
    if (t.is_group()) {
      leaves(t.group().stream, out);
    } else {
      out.push_back(&t);
    }
  }
}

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
