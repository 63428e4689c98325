// The serialization derives through the loaded library: what golden files
// cannot show (a field type inside the invisible group that an outer macro's
// type fragment leaves, the spacing of generated `>`, spans).
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "support/parse/parser.h"
#include "tests/derive_test_support.h"

namespace qarn {
namespace {

constexpr const char* kDerives[] = {"Decodable",   "Encodable",         "TyDecodable",
                                    "TyEncodable", "MetadataDecodable", "MetadataEncodable"};

using ::qarn::testing::leaves;

class SerializeTest : public ::qarn::testing::DeriveTest {
 protected:
  TokenStream expand(const char* derive, const TokenStream& input) {
    host::RunResult r = expand_derive(derive, input);
    EXPECT_TRUE(r.ok) << derive << ": " << r.failure_message.value_or("");
    return r.output;
  }
};

bool has_ident(const TokenStream& s, std::string_view text) {
  std::vector<const TokenTree*> tokens;
  leaves(s, tokens);
  for (const TokenTree* t : tokens) {
    if (t->is_ident(text)) return true;
  }
  return false;
}

// A type handed over by an outer macro stands in an invisible group: it is
// no reference as written, so it decodes through `Decodable` and binds with
// `ref`, whatever the group holds. The same reference written plainly is the
// control.
TEST_F(SerializeTest, AReferenceInsideAnInvisibleGroupIsNoReference) {
  struct Case {
    const char* type;
    bool in_fragment;
    bool reads_as_reference;
  };
  const Case cases[] = {
      {"&'a T", false, true},
      {"&'a T", true, false},
      {"&'a mut T", true, false},
      {"Option<&'a T>", true, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.type) + (c.in_fragment ? " in a fragment" : ""));
    TokenStream field = lex_input("field:");
    TokenStream type = lex_input(c.type);
    if (c.in_fragment) {
      const Span span = type[0].span();
      field.push(Group{Delimiter::None, type, span, span, span});
    } else {
      field.append(type);
    }
    TokenStream item = lex_input("struct S<'a, T>");
    const Span span = item[0].span();
    item.push(Group{Delimiter::Brace, field, span, span, span});

    EXPECT_EQ(has_ident(expand("Decodable", item), "RefDecodable"), c.reads_as_reference);
    EXPECT_EQ(has_ident(expand("Encodable", item), "ref"), !c.reads_as_reference);
  }
}

// Every `<` and `>` that the derives write is a single Alone punctuation,
// also where `<` precedes a lifetime (`DecodeContext<'__a, 'tcx>`,
// `TyEncoder<'tcx>`) and where `>` follows the `>` that closes the coder type
// or precedes `::`; every
// literal that they write, the name strings included, carries the call site.
TEST_F(SerializeTest, GeneratedAngleBracketsStandAloneAndLiteralsCarryTheCallSite) {
  const char* items[] = {
      "enum E<'tcx, T> { A(T, &'tcx T), B { x: Vec<Vec<T>> }, C }",
      "struct S<T>(Option<T>);",
  };
  for (const char* source : items) {
    const TokenStream input = lex_input(source);
    for (const char* derive : kDerives) {
      SCOPED_TRACE(std::string(derive) + " on " + source);
      const TokenStream output = expand(derive, input);
      std::vector<const TokenTree*> tokens;
      leaves(output, tokens);
      size_t angles = 0, literals = 0;
      for (const TokenTree* t : tokens) {
        if (t->is_literal()) {
          ++literals;
          EXPECT_EQ(t->span(), call_site_) << t->literal().text;
        }
        if ((t->is_punct('<') || t->is_punct('>')) && t->span() == call_site_) {
          ++angles;
          EXPECT_EQ(t->punct().spacing, Spacing::Alone);
        }
      }
      EXPECT_GT(angles, 4u);
      EXPECT_GT(literals, 3u);
    }
  }
}

// What real code declares expands under every derive into code that parses
// (read as a block whose statement is the generated item).
TEST_F(SerializeTest, ExpansionsOfVariedItemsParse) {
  const char* items[] = {
      ("#[repr(u8)] pub(crate) enum r#Kind<'a, 'b: 'a, T: ?Sized + 'a, const N: usize = 4,> where T: Clone, "
       "{ #[doc = \"a\"] A = 1, B(&'a T, [u8; N]) = 2, C { r#type: m!(T), f: fn(&'b T) -> u8 } }"),
      "struct Unit;",
      "pub struct Tuple<'tcx>(pub &'tcx mut Ty<'tcx>, <Vec<u8> as IntoIterator>::Item, dyn Fn(u8) + 'tcx);",
      "enum Never {}",
      "enum One<'tcx> { Only { ty: Ty<'tcx> } }",
      "struct Generic<T, U = T>(T, Box<[U]>) where for<'x> &'x T: Into<U>;",
  };
  for (const char* source : items) {
    const TokenStream input = lex_input(source);
    for (const char* derive : kDerives) {
      SCOPED_TRACE(std::string(derive) + " on " + source);
      const TokenStream output = expand(derive, input);
      ASSERT_FALSE(output.empty());
      ASSERT_FALSE(output[0].is_ident("compile_error")) << "the item was refused";
      TokenStream block;
      block.push(Group{Delimiter::Brace, output, call_site_, call_site_, call_site_});
      const ParseResult<Block> parsed = parse_whole_with<Block>(block, call_site_, parse_block);
      EXPECT_TRUE(parsed.ok()) << (parsed.ok() ? "" : parsed.error().messages().front().text);
    }
  }
}

}  // namespace
}  // namespace qarn
