// HashStable, HashStable_Generic and Lift through the loaded library: what
// golden files cannot show (which spans the generated tokens carry, and the
// spacing of the punctuation that must not fuse).
#include <gtest/gtest.h>

#include <algorithm>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "tests/derive_test_support.h"

namespace qarn {
namespace {

std::string text_of(const TokenTree& t) {
  if (t.is_ident()) return t.ident().text;
  if (t.is_punct()) return std::string(1, t.punct().ch);
  return t.literal().text + t.literal().suffix;
}

// The tokens of one expansion, flattened, each with the input text under its
// span (none for the call site and other non-input spans).
struct Flat {
  const TokenTree* token;
  std::optional<std::string> input_text;
};

class HashLiftTest : public testing::DeriveTest {
 protected:
  std::vector<Flat> expand(const char* derive, const std::string& source) {
    const host::RunResult r = expand_derive(derive, source);
    EXPECT_TRUE(r.ok) << r.failure_message.value_or("");
    output_ = r.output;
    std::vector<Flat> flat;
    flatten(output_, flat);
    return flat;
  }

  void flatten(const TokenStream& s, std::vector<Flat>& out) const {
    for (const TokenTree& t : s) {
      if (t.is_group()) {
        EXPECT_EQ(t.group().open, call_site_) << "a group the generator wrote";
        flatten(t.group().stream, out);
        continue;
      }
      out.push_back({&t, input_text(t.span())});
    }
  }

  // The index of the first token at or after `from` whose text is `text`.
  static size_t find(const std::vector<Flat>& flat, const std::string& text, size_t from = 0) {
    for (size_t i = from; i < flat.size(); ++i) {
      if (text_of(*flat[i].token) == text) return i;
    }
    ADD_FAILURE() << "no `" << text << "` in the expansion";
    return flat.size() - 1;
  }

  TokenStream output_;
};

// Every token either carries the call site or is the input's own token at
// its own place, and exactly the expected names come from the input.
void expect_spans(const std::vector<Flat>& flat, Span call_site, const std::vector<std::string>& from_input) {
  for (const Flat& f : flat) {
    const std::string text = text_of(*f.token);
    if (!f.input_text) {
      EXPECT_EQ(f.token->span(), call_site) << text;
      continue;
    }
    EXPECT_EQ(*f.input_text, text) << "a token not from the input carries an input span";
    EXPECT_NE(std::find(from_input.begin(), from_input.end(), text), from_input.end()) << "`" << text << "`";
  }
}

TEST_F(HashLiftTest, ProjectedMemberKeepsTheSpanOfTheAttribute) {
  const std::vector<Flat> flat =
      expand("HashStable_Generic", "enum Item<T> { Pair(T, #[stable_hasher(ignore)] u32), "
                                   "Named { #[stable_hasher(project(stamp))] owner: T } }");
  expect_spans(flat, call_site_, {"Item", "T", "Pair", "Named", "owner", "stamp"});
  const size_t stamp = find(flat, "stamp");
  EXPECT_EQ(flat[stamp].input_text, "stamp");
  // `&__binding_0.stamp`: the `&` and the `.` are single.
  ASSERT_GE(stamp, 3u);
  EXPECT_EQ(text_of(*flat[stamp - 3].token), "&");
  EXPECT_EQ(flat[stamp - 3].token->punct().spacing, Spacing::Alone);
  EXPECT_EQ(flat[stamp - 1].token->punct().spacing, Spacing::Alone);
}

// `HashStable<::qarn_middle::ich::StableHashingContext<'__ctx>,>`: `<`, `>`
// and `,` are single, in the head and in every generated bound.
TEST_F(HashLiftTest, HashStableTraitPathPunctuationIsSingle) {
  const std::vector<Flat> flat = expand("HashStable", "struct Pos<'a, T> { line: u32, file: &'a T }");
  expect_spans(flat, call_site_, {"Pos", "a", "'", ",", "T", "line", "file"});
  size_t at = 0;
  for (int path = 0; path < 2; ++path) {  // the head's trait path, then T's bound
    at = find(flat, "HashStable", at) + 1;
    EXPECT_EQ(text_of(*flat[at].token), "<");
    EXPECT_EQ(flat[at].token->punct().spacing, Spacing::Alone);
    const size_t ctx = find(flat, "__ctx", at);
    for (size_t i = ctx + 1; i < ctx + 4; ++i) {
      EXPECT_EQ(flat[i].token->punct().spacing, Spacing::Alone) << text_of(*flat[i].token);
    }
    EXPECT_EQ(text_of(*flat[ctx + 1].token) + text_of(*flat[ctx + 2].token) + text_of(*flat[ctx + 3].token), ">,>");
  }
}

// LIFTED keeps the item's name and parameters with their spans; `'__lifted`
// and `::Lifted` are the generator's. `Option<LIFTED>` ends in two single `>`.
TEST_F(HashLiftTest, LiftedTypeKeepsInputSpansAndClosesWithTwoSingleAngles) {
  const std::vector<Flat> flat = expand("Lift", "struct Node<'a, 'tcx, T> { tag: &'a str, left: T }");
  expect_spans(flat, call_site_, {"Node", "a", "tcx", "'", ",", "T", "tag", "left"});
  size_t at = find(flat, "Lifted");  // `type Lifted = Node<'a, '__lifted, T::Lifted>;`
  for (int lifted = 0; lifted < 2; ++lifted) {
    const size_t name = find(flat, "Node", at);
    EXPECT_EQ(flat[name].input_text, "Node");
    EXPECT_EQ(flat[find(flat, "a", name)].input_text, "a");
    const size_t new_lifetime = find(flat, "__lifted", name);
    EXPECT_EQ(flat[new_lifetime].token->span(), call_site_);
    const size_t t = find(flat, "T", name);
    EXPECT_EQ(flat[t].input_text, "T");
    EXPECT_EQ(text_of(*flat[t + 3].token), "Lifted");
    EXPECT_EQ(flat[t + 3].token->span(), call_site_);
    EXPECT_EQ(text_of(*flat[t + 4].token), ">");
    EXPECT_EQ(flat[t + 4].token->punct().spacing, Spacing::Alone);
    at = t + 4;
  }
  EXPECT_EQ(text_of(*flat[at + 1].token), ">");  // the `>` of `Option<...>`
  EXPECT_EQ(flat[at + 1].token->punct().spacing, Spacing::Alone);
}

}  // namespace
}  // namespace qarn
