// The text table: interning, lookup without insertion, the current table of
// a thread, and Symbol's string operations over it.
#include <gtest/gtest.h>

#include <string>
#include <thread>
#include <unordered_set>
#include <vector>

#include "support/tokens/text_table.h"
#include "support/tokens/tokens.h"

namespace qarn {
namespace {

TEST(TextTable, EqualTextsShareOneIndexAndTheEmptyTextIsZero) {
  TextTable t;
  EXPECT_EQ(t.intern(""), 0u);
  const uint32_t a = t.intern("alpha");
  const uint32_t b = t.intern("beta");
  EXPECT_NE(a, 0u);
  EXPECT_NE(a, b);
  EXPECT_EQ(t.intern(std::string("alp") + "ha"), a);
  // Texts that differ only in length or in one byte are apart.
  EXPECT_NE(t.intern("alph"), a);
  EXPECT_NE(t.intern("alphb"), a);
  EXPECT_EQ(t.text(a), "alpha");
  EXPECT_EQ(t.text(0), "");
  // Bytes of any value, NUL included, are text like any other.
  const std::string with_nul("a\0b", 3);
  EXPECT_EQ(t.text(t.intern(with_nul)), with_nul);
  EXPECT_NE(t.intern(with_nul), t.intern("a"));
}

TEST(TextTable, FindLooksUpWithoutAdding) {
  TextTable t;
  const uint32_t id = t.intern("present");
  const size_t size = t.size();
  uint32_t found = 12345;
  EXPECT_TRUE(t.find("present", found));
  EXPECT_EQ(found, id);
  EXPECT_FALSE(t.find("absent", found));
  EXPECT_EQ(t.size(), size);
  EXPECT_TRUE(t.find("", found));
  EXPECT_EQ(found, 0u);
}

TEST(TextTable, IndicesAndTextsStayPutWhileTheTableGrows) {
  TextTable t;
  std::vector<uint32_t> ids;
  std::vector<std::string_view> views;
  // Enough texts to grow the index and fill many blocks, with a few long ones
  // (which get blocks of their own) among them.
  for (int i = 0; i < 200000; ++i) {
    std::string text = (i % 10007 == 0) ? std::string(100000, 'x') + std::to_string(i) : "t" + std::to_string(i);
    ids.push_back(t.intern(text));
    views.push_back(t.text(ids.back()));
  }
  EXPECT_EQ(t.size(), 200001u);
  for (int i = 0; i < 200000; i += 997) {
    std::string text = (i % 10007 == 0) ? std::string(100000, 'x') + std::to_string(i) : "t" + std::to_string(i);
    EXPECT_EQ(t.intern(text), ids[i]) << i;
    EXPECT_EQ(views[i], text) << "the text moved: " << i;
    EXPECT_EQ(views[i].data(), t.text(ids[i]).data());
  }
}

TEST(TextTable, TheCurrentTableIsPerThreadAndScopesNest) {
  TextTable outer, inner;
  {
    TextTableScope a(outer);
    EXPECT_EQ(&TextTable::current(), &outer);
    {
      TextTableScope b(inner);
      EXPECT_EQ(&TextTable::current(), &inner);
    }
    EXPECT_EQ(&TextTable::current(), &outer);
    // Another thread has no table until it makes one current.
    bool other_had_one = true;
    std::thread([&] { other_had_one = TextTable::current_or_null() != nullptr; }).join();
    EXPECT_FALSE(other_had_one);
  }
  std::thread([] {
    EXPECT_THROW(Symbol("x"), std::logic_error);
    EXPECT_EQ(Symbol().view(), "");  // the empty text needs no table
    OwnTextTable own;
    EXPECT_EQ(&TextTable::current(), &own.table());
    EXPECT_EQ(Symbol("x").view(), "x");
  }).join();
}

TEST(Symbol, ComparesHashesAndConvertsLikeItsText) {
  TextTable t;
  TextTableScope scope(t);
  const Symbol a("name"), b(std::string("name")), c("other");
  EXPECT_EQ(a, b);
  EXPECT_EQ(a.id(), b.id());
  EXPECT_NE(a, c);
  EXPECT_TRUE(a == "name");
  EXPECT_TRUE(a == std::string("name"));
  EXPECT_TRUE(a == std::string_view("name"));
  EXPECT_FALSE(a == "nam");
  EXPECT_EQ(std::hash<Symbol>()(a), std::hash<Symbol>()(b));
  std::unordered_set<Symbol> set{a, b, c};
  EXPECT_EQ(set.size(), 2u);
  EXPECT_EQ(a.size(), 4u);
  EXPECT_EQ(a[0], 'n');
  EXPECT_EQ(a.substr(1, 2), "am");
  EXPECT_TRUE(a.starts_with("na"));
  EXPECT_TRUE(a.ends_with('e'));
  EXPECT_EQ(std::string(a), "name");
  EXPECT_EQ(a + "_x", "name_x");
  EXPECT_EQ("x_" + a, "x_name");
  std::string s = true ? std::string("fallback") : a;  // a Symbol meets a string as a string
  EXPECT_EQ(s, "fallback");
  // Tokens built from strings intern their text.
  Ident i{"name", Span{1}};
  EXPECT_EQ(i.text, a);
  Literal l{LitKind::Integer, "7", "u32", Span{1}};
  EXPECT_EQ(l.suffix, Symbol("u32"));
  EXPECT_TRUE(Literal{}.suffix.empty());
}

}  // namespace
}  // namespace qarn
