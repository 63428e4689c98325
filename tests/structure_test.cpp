// The structure view and the impl wrapper: patterns, arms, constructions and
// the printed impl head (parameters, type arguments, where clause, name).
#include "support/gen/structure.h"

#include <gtest/gtest.h>

#include <deque>
#include <functional>
#include <string>
#include <vector>

#include "support/bridge/abi.h"
#include "support/tokens/lexer.h"
#include "support/parse/parser.h"
#include "support/gen/writer.h"

namespace qarn {
namespace {

// Offset spans are small numbers, so a token's span tells whether it was copied from the input or
// written at the call site. A joined span of two offsets cannot equal it either: the last offset
// is at least 1, while 900000 would need a last part of 0.
constexpr Span kSite{900000};

// Spans numbered by the byte offset of the token, from 1.
class OffsetSpans final : public SpanSource {
 public:
  // The end offset is dropped, which lets an expected span be read off the source text: in `struct
  // S<T, 'a>(T);` the first T is at byte 9, so its span is 10. Each source starts again at 1, so
  // tokens of two sources can share a span.
  Span span(uint32_t lo, uint32_t) override { return Span{lo + 1}; }
};

// Offset spans joined as first * 10000 + last.
uint32_t join_spans(void*, uint32_t a, uint32_t b) { return a * 10000 + b; }
// The cast relies on in_call having put the address of a std::string into `bridge.host`. The text
// is copied by its length, so it stays readable after the run.
void record_failure(void* host, const char* text, size_t len) {
  static_cast<std::string*>(host)->assign(text, len);
}

// The bridge takes a plain function pointer, which cannot capture anything, so the body reaches
// run_body through this pointer. It does not own the function and is set only while in_call is
// running it.
thread_local const std::function<void()>* t_body = nullptr;
// Both the input handle and the returned one are placeholders: the bodies build their own streams,
// and in_call looks at nothing but the status of the run.
uint32_t run_body(uint32_t) {
  (*t_body)();
  return 1;
}

// Runs `body` as a macro call whose call site is kSite; a stop or exception in
// it fails the test.
void in_call(const std::function<void()>& body) {
  // Has to outlive the run, because record_failure writes into it through `bridge.host`.
  std::string failure;
  // Value-initialised, so the members that are not assigned below are null or zero. A body that
  // needs another host callback has to have it set here first.
  QarnHostBridge bridge{};
  bridge.abi_version = QARN_BRIDGE_ABI_VERSION;
  bridge.host = &failure;
  bridge.call_site = kSite.id;
  bridge.span_join = join_spans;
  bridge.failure_message = record_failure;
  t_body = &body;
  const QarnRunResult r = qarn_run_function(&bridge, run_body);
  // Cleared so that no pointer to the caller's function stays behind after it is gone.
  t_body = nullptr;
  EXPECT_EQ(r.status, QARN_RUN_OK) << failure;
}

// A lexing error is reported without ending the test, and the tokens read so far are returned.
// Later mismatches for the same source then follow from that first failure.
TokenStream lex_source(std::string_view text) {
  OffsetSpans spans;
  TokenStream out;
  LexError error;
  EXPECT_TRUE(lex(text, spans, out, error)) << text << ": " << error.message;
  return out;
}

// Tokens separated by spaces; a lifetime's apostrophe and the Joint halves of
// an operator are written together, a group as its delimiters around its
// content.
std::string words(const TokenStream& s) {
  std::string out;
  // True when the token just written must be followed directly by the next one.
  bool glue = false;
  for (size_t i = 0; i < s.size(); ++i) {
    const TokenTree& t = s[i];
    // The separator is written before a token rather than after it, so the result has neither a
    // leading nor a trailing space.
    if (!out.empty() && !glue) out += ' ';
    glue = false;
    switch (t.kind()) {
      case TokenTree::Kind::Ident: out += t.ident().text; break;
      case TokenTree::Kind::Literal: out += t.literal().text + t.literal().suffix; break;
      case TokenTree::Kind::Punct: {
        const Punct& p = t.punct();
        out += p.ch;
        const bool next_punct = i + 1 < s.size() && s[i + 1].is_punct();
        // The apostrophe is joined to the lifetime's name in all cases. Another character is
        // joined only if it is Joint, a punctuation follows and the spacing between the two
        // matters. This keeps `&&T` ("&& T") apart from `& &T` ("& & T"), a difference that the
        // header cases depend on.
        glue = p.ch == '\'' || (p.spacing == Spacing::Joint && next_punct &&
                                spacing_significant(p.ch, s[i + 1].punct().ch));
        break;
      }
      case TokenTree::Kind::Group: {
        // Indexed by the numeric value of the delimiter, so the order here and in kClose must
        // follow the enumerators of Delimiter. `<<` and `>>` make an invisible group visible in
        // the expected text.
        static constexpr const char* kOpen[] = {"(", "{", "[", "<<"};
        static constexpr const char* kClose[] = {")", "}", "]", ">>"};
        const auto d = static_cast<int>(t.group().delimiter);
        const std::string inner = words(t.group().stream);
        // An empty group gets one space between its delimiters, "( )", and not the two that the
        // general form would give.
        out += std::string(kOpen[d]) + (inner.empty() ? " " : " " + inner + " ") + kClose[d];
        break;
      }
    }
  }
  return out;
}

// Derive inputs parsed for the test's lifetime (views refer to them).
class StructureTest : public ::testing::Test {
 protected:
  // The returned reference stays valid until the test ends, since the item is stored in `items_`.
  // If parsing fails, an empty item is stored instead, so there is still something to refer to.
  const DerivedItem& item(std::string_view source) {
    ParseResult<DerivedItem> parsed = parse_whole_with<DerivedItem>(lex_source(source), kSite, parse_derived_item);
    EXPECT_TRUE(parsed.ok()) << source << ": " << (parsed.ok() ? "" : parsed.error().messages()[0].text);
    items_.push_back(parsed.ok() ? std::move(parsed.value()) : DerivedItem{});
    return items_.back();
  }
  // For items that from_item accepts. The view refers to the stored item, so it can be used after
  // this call returns. A test that expects a refusal calls from_item itself.
  StructureView view(std::string_view source) {
    ParseResult<StructureView> v = StructureView::from_item(item(source), kSite);
    EXPECT_TRUE(v.ok()) << source;
    return std::move(v.value());
  }

 private:
  // A deque keeps references to its elements valid when more are appended at the end. With a
  // vector, a second call of item() could move the first item away from under its view.
  std::deque<DerivedItem> items_;
};

// --- the impl head ---

struct HeadCase {
  const char* item;
  // Decides which bounds are derived from the fields. For a field `Vec<U>`, FieldsAndParams gives
  // `Vec<U>: Tr` and then `U: Tr`, FieldsOnly gives the first, ParamsOnly the second and NoBounds
  // neither. A field such as `u8`, which mentions no type parameter, adds nothing in any mode.
  BoundsMode mode;
  // Parameters that the impl has and the type does not: they are expected in `params` but not in
  // `args`.
  std::vector<const char*> added_params;
  // Predicates expected after those of the item's own where clause and before the ones that the
  // mode derives.
  std::vector<const char*> added_bounds;
  // The expected texts are in the form that words() prints; an empty string means that the part
  // has no tokens at all, not even angle brackets.
  const char* params;
  const char* args;
  const char* where;
};

// Compares the three parts of the head as text only. Where their tokens come from is checked by
// the next test.
TEST_F(StructureTest, ImplHeaderParts) {
  using B = BoundsMode;
  const HeadCase cases[] = {
      // No generics at all: no angle brackets, no where clause.
      {"struct S;", B::FieldsAndParams, {}, {}, "", "", ""},
      {"struct S<'a, T> { x: &'a T }", B::FieldsAndParams, {}, {}, "< 'a , T >", "< 'a , T >",
       "where & 'a T : Tr , T : Tr"},
      // Lifetimes first: the last lifetime had no comma, so one goes before T,
      // and T keeps its own comma, which now stands before `>`.
      {"struct S<T, 'a>(T, &'a ());", B::ParamsOnly, {}, {}, "< 'a , T , >", "< 'a , T , >", "where T : Tr"},
      {"struct S<T, 'a, U, 'b>(U);", B::ParamsOnly, {}, {}, "< 'a , 'b , T , U , >", "< 'a , 'b , T , U , >",
       "where U : Tr"},
      // The item's trailing comma stays when nothing is added...
      {"struct S<'a, T,>(T);", B::NoBounds, {}, {}, "< 'a , T , >", "< 'a , T , >", ""},
      // ...and keeps following its parameter in the merged list when something is.
      {"struct S<T,>(T);", B::NoBounds, {"'__ctx"}, {}, "< '__ctx , T , >", "< T , >", ""},
      {"struct S<'a, 'tcx, T>(&'tcx T);", B::NoBounds, {"'__lifted"}, {}, "< 'a , 'tcx , '__lifted , T , >",
       "< 'a , 'tcx , T >", ""},
      {"struct S<'a, T>(T);", B::NoBounds, {"__CTX"}, {}, "< 'a , T , __CTX >", "< 'a , T >", ""},
      {"struct S<'a>(&'a u8);", B::NoBounds, {"'__lifted"}, {}, "< 'a , '__lifted >", "< 'a >", ""},
      {"struct S(u8);", B::NoBounds, {"'__ctx", "__CTX"}, {}, "< '__ctx , __CTX >", "", ""},
      // Defaults dropped; bounds, attributes and const types kept.
      {"struct S<T: Clone = u8, const N: usize = 3>([T; N]);", B::FieldsAndParams, {}, {},
       "< T : Clone , const N : usize >", "< T , N >", "where [ T ; N ] : Tr , T : Tr"},
      {"struct S<'a, 'b: 'a, T: 'a + Copy>(&'b T);", B::NoBounds, {}, {}, "< 'a , 'b : 'a , T : 'a + Copy >",
       "< 'a , 'b , T >", ""},
      // Where clause: the item's predicates, the added bounds, then the mode's.
      {"struct S<T> where T: Copy { x: T }", B::ParamsOnly, {"__CTX"}, {"__CTX: crate::HashStableContext"},
       "< T , __CTX >", "< T >", "where T : Copy , __CTX : crate :: HashStableContext , T : Tr"},
      // A trailing comma of the item's where clause stays only at the end.
      {"struct S<T>(u8) where T: Copy,;", B::ParamsOnly, {}, {}, "< T >", "< T >", "where T : Copy ,"},
      {"struct S<T>(T) where T: Copy,;", B::ParamsOnly, {}, {}, "< T >", "< T >", "where T : Copy , T : Tr"},
      {"struct S<T> where { x: u8 }", B::FieldsAndParams, {}, {}, "< T >", "< T >", ""},
      // Bounds modes, in field order, deduplicated as syntax.
      {"struct S<T, U, V> { a: T, b: Vec<U>, c: u8, d: Vec<T>, e: Vec<U> }", B::FieldsAndParams, {}, {},
       "< T , U , V >", "< T , U , V >", "where T : Tr , Vec < U > : Tr , U : Tr , Vec < T > : Tr"},
      {"struct S<T, U, V> { a: T, b: Vec<U>, c: u8, d: Vec<T>, e: Vec<U> }", B::FieldsOnly, {}, {},
       "< T , U , V >", "< T , U , V >", "where T : Tr , Vec < U > : Tr , Vec < T > : Tr"},
      {"struct S<T, U, V> { a: T, b: Vec<U>, c: u8, d: Vec<T>, e: Vec<U> }", B::ParamsOnly, {}, {},
       "< T , U , V >", "< T , U , V >", "where T : Tr , U : Tr"},
      {"struct S<T, U, V> { a: T, b: Vec<U>, c: u8, d: Vec<T>, e: Vec<U> }", B::NoBounds, {}, {},
       "< T , U , V >", "< T , U , V >", ""},
      // Mentioned parameters come in declaration order.
      {"struct S<T, U>((U, T));", B::FieldsAndParams, {}, {}, "< T , U >", "< T , U >",
       "where ( U , T ) : Tr , T : Tr , U : Tr"},
      // A path segment mentions the parameter.
      {"struct S<T>(T::Assoc, <T as Iterator>::Item);", B::FieldsAndParams, {}, {}, "< T >", "< T >",
       "where T :: Assoc : Tr , T : Tr , < T as Iterator > :: Item : Tr"},
      // A macro in type position mentions every type parameter.
      {"struct S<'a, T, U>(m!(x), u8);", B::FieldsAndParams, {}, {}, "< 'a , T , U >", "< 'a , T , U >",
       "where m ! ( x ) : Tr , T : Tr , U : Tr"},
      {"struct S<T>(Vec<Option<m![x]>>);", B::ParamsOnly, {}, {}, "< T >", "< T >", "where T : Tr"},
      // A macro in an array length is an expression, and a lifetime's name is
      // not an identifier of the type.
      {"struct S<T, U>([u8; m!(x)], &'T u8);", B::ParamsOnly, {}, {}, "< T , U >", "< T , U >", ""},
      // Across variants; lifetimes, const parameters and added parameters never count.
      {"enum E<T> { A(T), B { x: T, y: Option<T> }, C }", B::FieldsAndParams, {}, {}, "< T >", "< T >",
       "where T : Tr , Option < T > : Tr"},
      {"struct S<'a, const N: usize>(&'a [u8; N]);", B::FieldsAndParams, {}, {}, "< 'a , const N : usize >",
       "< 'a , N >", ""},
      {"struct S<T>(__CTX, T);", B::ParamsOnly, {"__CTX"}, {}, "< T , __CTX >", "< T >", "where T : Tr"},
      // A raw identifier names the same parameter as the plain one.
      {"struct S<T, U>(r#T, u8);", B::ParamsOnly, {}, {}, "< T , U >", "< T , U >", "where T : Tr"},
      {"struct S<r#T>(Vec<T>);", B::ParamsOnly, {}, {}, "< r#T >", "< r#T >", "where r#T : Tr"},
      // Types that print alike but differ as syntax are both bounded; equal ones once.
      {"struct S<T>(& &T, &&T, &&T, & &T);", B::FieldsOnly, {}, {}, "< T >", "< T >", "where & & T : Tr , && T : Tr"},
  };
  // An ASSERT inside this lambda leaves the lambda, not the test function. The same holds for
  // every body passed to in_call.
  in_call([&] {
    const TokenStream trait = lex_source("Tr");
    for (const HeadCase& c : cases) {
      StructureView v = view(c.item);
      // The mode and the additions belong to the view and must be in place before the header is
      // printed. Each case makes a new view, so nothing carries over to the next one.
      v.set_bounds_mode(c.mode);
      // An added lifetime goes behind the item's lifetimes and before its types: `<'a, 'tcx, T>`
      // with `'__lifted` becomes `< 'a , 'tcx , '__lifted , T , >`. An added type goes last: `<'a,
      // T>` with `__CTX` becomes `< 'a , T , __CTX >`.
      for (const char* p : c.added_params) v.add_impl_param(parse_template_generic_param(lex_source(p)));
      for (const char* b : c.added_bounds) v.add_where_bound(parse_template_where_bound(lex_source(b)));
      const ImplHeader head = v.impl_header_parts(trait);
      EXPECT_EQ(words(head.impl_params), c.params) << c.item;
      EXPECT_EQ(words(head.type_args), c.args) << c.item;
      EXPECT_EQ(words(head.where_clause), c.where) << c.item;
    }
  });
}

TEST_F(StructureTest, ImplHeadCommasAndAngleBracketsAreCallSiteTokens) {
  in_call([&] {
    StructureView v = view("struct S<T, 'a>(T);");
    const ImplHeader head = v.impl_header_parts(lex_source("Tr"));
    // < 'a , T , >: the inserted comma and the brackets are ours, T's comma is the input's.
    const TokenStream& p = head.impl_params;
    // A lifetime is two tokens, the apostrophe and the name, so `'a` fills places 1 and 2 and the
    // inserted comma is at 3. The size is asserted first because the checks below index up to 6.
    ASSERT_EQ(p.size(), 7u);
    EXPECT_EQ(p[0].span(), kSite);
    EXPECT_EQ(p[3].span(), kSite);
    EXPECT_EQ(p[4].span(), (Span{10}));  // T
    EXPECT_EQ(p[5].span(), (Span{11}));  // its comma
    EXPECT_EQ(p[6].span(), kSite);
    EXPECT_EQ(p[5].punct().spacing, Spacing::Alone);
  });
}

// The trait is given with its type arguments, as these become part of the constant's name too.
struct NameCase {
  const char* trait;
  const char* item;
  const char* name;
};

// The name is `_DERIVE_`, the trait, `_FOR_` and the type, with characters that cannot stand in an
// identifier turned into underscores. Runs of underscores shrink over the joined text, also where
// two parts meet: `::a::Tr` and `__Many__Under_scores__` give
// `_DERIVE_a_Tr_FOR_Many_Under_scores_`, where the underscores of `_FOR_` and `__Many` have become
// one.
TEST_F(StructureTest, WrapperName) {
  const NameCase cases[] = {
      {"::qarn_data_structures::stable_hasher::HashStable<__CTX>", "enum Item<T> { A(T) }",
       "_DERIVE_qarn_data_structures_stable_hasher_HashStable_CTX_FOR_Item"},
      {"::qarn_data_structures::stable_hasher::HashStable<::qarn_middle::ich::StableHashingContext<'__ctx>,>",
       "struct Pos<'a>(&'a str);",
       "_DERIVE_qarn_data_structures_stable_hasher_HashStable_qarn_middle_ich_StableHashingContext_ctx_FOR_Pos"},
      {"::qarn_middle::ty::Lift<'__lifted>", "enum Node<'a, 'tcx, T> { Nil }", "_DERIVE_qarn_middle_ty_Lift_lifted_FOR_Node"},
      {"qarn_session :: SessionDiagnostic < '__session_diagnostic_sess >", "struct E;",
       "_DERIVE_qarn_session_SessionDiagnostic_session_diagnostic_sess_FOR_E"},
      // XID_Continue characters beyond ASCII stay; underscore runs shrink.
      {"::qarn_middle::ty::fold::TypeFoldable<'tcx>", "struct Größe;",
       "_DERIVE_qarn_middle_ty_fold_TypeFoldable_tcx_FOR_Größe"},
      {"::a::Tr", "struct __Many__Under_scores__;", "_DERIVE_a_Tr_FOR_Many_Under_scores_"},
  };
  in_call([&] {
    for (const NameCase& c : cases) {
      const Ident name = view(c.item).wrapper_name(lex_source(c.trait));
      EXPECT_EQ(name.text, c.name) << c.trait;
      EXPECT_EQ(name.span, kSite);
    }
  });
}

TEST_F(StructureTest, WrapImpl) {
  in_call([&] {
    StructureView v = view("struct Wrap<'tcx, T> { inner: Vec<T> }");
    // With ParamsOnly the field `Vec<T>` yields the bound on T alone, which keeps the expected
    // where clause to one predicate.
    v.set_bounds_mode(BoundsMode::ParamsOnly);
    const TokenStream out = v.wrap_impl(lex_source("::m::Tr<'tcx>"), lex_source("fn f() {}"));
    EXPECT_EQ(words(out),
              "# [ allow ( non_upper_case_globals ) ] # [ doc ( hidden ) ] "
              "const _DERIVE_m_Tr_tcx_FOR_Wrap : ( ) = { "
              "impl < 'tcx , T > :: m :: Tr < 'tcx > for Wrap < 'tcx , T > where T : :: m :: Tr < 'tcx > "
              "{ fn f ( ) { } } } ;");
    // The type's name keeps its span; what the wrapper writes is the call site's.
    EXPECT_EQ(out[0].span(), kSite);
    // The top-level tokens are `#`, `[..]`, `#`, `[..]`, `const`, the name, `:`, `()`, `=`, `{..}`
    // and `;`, which puts the block that holds the impl at 9. Another attribute in front would
    // shift this index.
    const TokenStream& inner = out[9].group().stream;
    EXPECT_EQ(out[9].group().open, kSite);
    EXPECT_EQ(inner[0].span(), kSite);  // impl
    const TokenTree* type_name = nullptr;
    // Looks at the top level of the block only, where the type's name stands once, behind `for`.
    for (const TokenTree& t : inner) {
      if (t.is_ident("Wrap")) type_name = &t;
    }
    // Asserted because the next check dereferences the pointer. `Wrap` begins at byte 7 of the
    // source, hence span 8.
    ASSERT_NE(type_name, nullptr);
    EXPECT_EQ(type_name->span(), (Span{8}));
  });
}

// The heads and names that the derives' own settings give, through wrap_impl.
TEST_F(StructureTest, WrapImplWithTheDerivesSettings) {
  struct Case {
    const char* item;
    const char* trait;
    std::vector<const char*> added_params;
    std::vector<const char*> added_bounds;
    const char* name;
    // The expected text from `impl` up to, but not including, the braces of the impl's body.
    const char* head;
  };
  // Adding a lifetime before type parameters leaves a comma after the last of them in the impl's
  // list, while the type's arguments stay as they were: `Boxed<T>` gives `impl < '__lifted , T ,
  // >` and `Boxed < T >`. The comma that a trait path has before its closing `>` is kept, and
  // several added lifetimes stay in the order in which they were added.
  const Case cases[] = {
      {"enum Item<T> { Empty, Pair(T, u32), Named { owner: T } }",
       "::qarn_data_structures::stable_hasher::HashStable<__CTX>", {"__CTX"}, {"__CTX: crate::HashStableContext"},
       "_DERIVE_qarn_data_structures_stable_hasher_HashStable_CTX_FOR_Item",
       "impl < T , __CTX > :: qarn_data_structures :: stable_hasher :: HashStable < __CTX > for Item < T > "
       "where __CTX : crate :: HashStableContext , T : :: qarn_data_structures :: stable_hasher :: HashStable < __CTX >"},
      {"struct Pos<'a> { line: u32, file: &'a str }",
       "::qarn_data_structures::stable_hasher::HashStable<::qarn_middle::ich::StableHashingContext<'__ctx> ,>",
       {"'__ctx"}, {}, "_DERIVE_qarn_data_structures_stable_hasher_HashStable_qarn_middle_ich_StableHashingContext_ctx_FOR_Pos",
       "impl < 'a , '__ctx > :: qarn_data_structures :: stable_hasher :: HashStable < :: qarn_middle :: ich :: "
       "StableHashingContext < '__ctx > , > for Pos < 'a >"},
      {"enum Node<'a, 'tcx, T> { Leaf(&'tcx T), Pair { left: T, tag: &'a str }, Nil }", "::qarn_middle::ty::Lift<'__lifted>",
       {"'__lifted"}, {}, "_DERIVE_qarn_middle_ty_Lift_lifted_FOR_Node",
       "impl < 'a , 'tcx , '__lifted , T , > :: qarn_middle :: ty :: Lift < '__lifted > for Node < 'a , 'tcx , T > "
       "where T : :: qarn_middle :: ty :: Lift < '__lifted >"},
      {"struct Boxed<T> { value: T }", "::qarn_middle::ty::Lift<'__lifted>", {"'__lifted"}, {},
       "_DERIVE_qarn_middle_ty_Lift_lifted_FOR_Boxed",
       "impl < '__lifted , T , > :: qarn_middle :: ty :: Lift < '__lifted > for Boxed < T > "
       "where T : :: qarn_middle :: ty :: Lift < '__lifted >"},
      {"enum Shape<T> { Dot, Line(T, &'static str), Rect { w: u32, h: u32 } }", "::qarn_serialize::Decodable<__D>",
       {"__D: ::qarn_serialize::Decoder"}, {}, "_DERIVE_qarn_serialize_Decodable_D_FOR_Shape",
       "impl < T , __D : :: qarn_serialize :: Decoder > :: qarn_serialize :: Decodable < __D > for Shape < T > "
       "where T : :: qarn_serialize :: Decodable < __D >"},
      {"struct Entry<'a> { name: &'a str }", "::qarn_serialize::Decodable<DecodeContext<'__a, 'tcx> >", {"'tcx", "'__a"},
       {}, "_DERIVE_qarn_serialize_Decodable_DecodeContext_a_tcx_FOR_Entry",
       "impl < 'a , 'tcx , '__a > :: qarn_serialize :: Decodable < DecodeContext < '__a , 'tcx > > for Entry < 'a >"},
  };
  in_call([&] {
    for (const Case& c : cases) {
      StructureView v = view(c.item);
      v.set_bounds_mode(BoundsMode::ParamsOnly);
      for (const char* p : c.added_params) v.add_impl_param(parse_template_generic_param(lex_source(p)));
      for (const char* b : c.added_bounds) v.add_where_bound(parse_template_where_bound(lex_source(b)));
      // The empty stream is the impl's body, so each expected text ends with `{ }` for the impl,
      // then the end of the constant's block.
      EXPECT_EQ(words(v.wrap_impl(lex_source(c.trait), TokenStream())),
                std::string("# [ allow ( non_upper_case_globals ) ] # [ doc ( hidden ) ] const ") + c.name +
                    " : ( ) = { " + c.head + " { } } ;")
          << c.item;
    }
  });
}

// `krate::Tr` has no leading `::`, so its first segment is taken as a crate and declared by
// `extern crate` inside the constant's block. The paths in the tests above start with `::` and get
// no such line.
TEST_F(StructureTest, WrapImplWithoutLeadingColonsNamesTheCrate) {
  in_call([&] {
    const TokenStream out = view("struct S;").wrap_impl(lex_source("krate::Tr"), TokenStream());
    EXPECT_EQ(words(out),
              "# [ allow ( non_upper_case_globals ) ] # [ doc ( hidden ) ] "
              "const _DERIVE_krate_Tr_FOR_S : ( ) = { extern crate krate ; impl krate :: Tr for S { } } ;");
  });
}

TEST_F(StructureTest, WrapImplTemplate) {
  in_call([&] {
    // `@Self` is replaced by the type with its arguments, here `S < 'a , T >`. The template's
    // `'__s` and the item's parameters are merged into one list for the impl.
    const TokenStream tmpl = lex_source("gen impl<'__s> q :: SD<'__s> for @Self where Self: Sized { fn f() {} }");
    // No mode is set, and both the field type and the parameter in it get a bound. The where
    // clause is the template's predicate, then the item's, then `& 'a T` and `T`. Unlike
    // wrap_impl, this form writes no `doc(hidden)` attribute and no `extern crate` for the
    // unprefixed `q`.
    const TokenStream out = view("struct S<'a, T> where T: Copy { x: &'a T }").wrap_impl_template(tmpl);
    EXPECT_EQ(words(out),
              "# [ allow ( non_upper_case_globals ) ] const _DERIVE_q_SD_s_FOR_S : ( ) = { "
              "impl < '__s , 'a , T > q :: SD < '__s > for S < 'a , T > "
              "where Self : Sized , T : Copy , & 'a T : q :: SD < '__s > , T : q :: SD < '__s > "
              "{ fn f ( ) { } } } ;");
    // `unsafe` is carried over to the impl, and a type without generics gets neither angle
    // brackets nor a where clause.
    const TokenStream unsafe_out =
        view("struct U;").wrap_impl_template(lex_source("gen unsafe impl Send for @Self { }"));
    EXPECT_EQ(words(unsafe_out),
              "# [ allow ( non_upper_case_globals ) ] const _DERIVE_Send_FOR_U : ( ) = { "
              "unsafe impl Send for U { } } ;");
  });
}

// Merging puts both parameter lists into one impl, where a name can be declared only once. A clash
// therefore yields a `compile_error` in place of the impl.
TEST_F(StructureTest, WrapImplTemplateRefusesConflictingParameters) {
  struct Case {
    const char* tmpl;
    const char* item;
    size_t clashing_param;  // the item's parameter that the error spans
    const char* message;
  };
  // The message names the template's parameter first and then the item's, each as written. The
  // last case shows that the comparison ignores the raw prefix: `T` and `r#T` are the same name.
  const Case cases[] = {
      {"gen impl<'__s> Tr<'__s> for @Self { }", "struct S<'__s>(&'__s u8);", 0,
       "Attempted to merge conflicting generic parameters: '__s and '__s"},
      {"gen impl<T> Tr<T> for @Self { }", "struct S<X, T>(X, T);", 1,
       "Attempted to merge conflicting generic parameters: T and T"},
      {"gen impl<T> Tr<T> for @Self { }", "struct S<r#T>(T);", 0,
       "Attempted to merge conflicting generic parameters: T and r#T"},
  };
  in_call([&] {
    for (const Case& c : cases) {
      // Takes the item rather than view(), because the span of its parameter is needed below for
      // the comparison.
      const DerivedItem& it = item(c.item);
      const TokenStream out = StructureView::from_item(it, kSite).value().wrap_impl_template(lex_source(c.tmpl));
      // The three tokens are `compile_error`, `!` and the group whose first token is the message
      // literal. Asserted because the lines below index into them.
      ASSERT_EQ(out.size(), 3u) << words(out);
      EXPECT_TRUE(out[0].is_ident("compile_error"));
      std::string message;
      // Compares the literal's value, so its quotes and any escapes play no part.
      ASSERT_TRUE(string_value(out[2].group().stream[0].literal(), message));
      EXPECT_EQ(message, c.message);
      const Span param = joined_span(it.generics.params.items[c.clashing_param].tokens);
      // Rules out the call site as the expected span; without this, the next check could pass for
      // an error that does not point at the input.
      EXPECT_NE(param, kSite);
      EXPECT_EQ(out[0].span(), param) << c.item;
    }
    // A type parameter never clashes with a lifetime of the same name.
    const TokenStream fine = view("struct S<'T>(&'T u8);").wrap_impl_template(lex_source("gen impl<T> Tr for @Self { }"));
    EXPECT_FALSE(fine[0].is_ident("compile_error"));
  });
}

// --- the structure view ---

TEST_F(StructureTest, FromItemRefusesAUnionSpanningTheWholeItem) {
  in_call([&] {
    // Uses item() and from_item directly, since view() would count the refusal as a failure of the
    // test.
    const DerivedItem& u = item("union U { a: u8, b: u16 }");
    ParseResult<StructureView> v = StructureView::from_item(u, kSite);
    ASSERT_FALSE(v.ok());
    ASSERT_EQ(v.error().messages().size(), 1u);
    EXPECT_EQ(v.error().messages()[0].text, "unexpected unsupported untagged union");
    // `union` is at byte 0 and the brace at byte 8, which gives spans 1 and 9 and the joined value
    // 10009.
    EXPECT_EQ(v.error().messages()[0].span, (Span{1 * 10000 + 9}));  // `union` to the brace group
  });
}

TEST_F(StructureTest, VariantsAndBindings) {
  in_call([&] {
    // The attribute and the discriminant of B are there to show that they do not disturb its name,
    // prefix or bindings.
    StructureView e = view("enum E { A(u8, u16), #[x] B { x: u8 } = 3, C }");
    ASSERT_EQ(e.variants().size(), 3u);
    const VariantView& b = e.variants()[1];
    EXPECT_EQ(b.name.text, "B");
    ASSERT_TRUE(b.prefix.has_value());
    // The prefix is the enum's name, which a pattern writes before `::`. A struct has a single
    // variant without a prefix, as checked below.
    EXPECT_EQ(b.prefix->text, "E");
    ASSERT_EQ(b.bindings.size(), 1u);
    // Binding names restart in every variant and carry the call site.
    EXPECT_EQ(b.bindings[0].name.text, "__binding_0");
    EXPECT_EQ(b.bindings[0].name.span, kSite);
    EXPECT_EQ(b.bindings[0].field->name->text, "x");
    // ByRef is the mode of a new binding until set_binding_modes changes it.
    EXPECT_EQ(b.bindings[0].mode, BindingMode::ByRef);
    EXPECT_EQ(e.variants()[0].bindings[1].name.text, "__binding_1");
    EXPECT_TRUE(e.variants()[2].bindings.empty());

    StructureView s = view("struct S(u8);");
    ASSERT_EQ(s.variants().size(), 1u);
    EXPECT_FALSE(s.variants()[0].prefix.has_value());

    // An enum without variants gives an empty list, whereas a struct gives one entry.
    EXPECT_TRUE(view("enum Never {}").variants().empty());
  });
}

TEST_F(StructureTest, BindingPatterns) {
  const std::pair<BindingMode, const char*> cases[] = {
      {BindingMode::ByMove, "__binding_0"},
      {BindingMode::ByMoveMut, "mut __binding_0"},
      {BindingMode::ByRef, "ref __binding_0"},
      {BindingMode::ByRefMut, "ref mut __binding_0"},
  };
  for (const auto& [mode, expected] : cases) {
    // The field pointer is null, as the pattern is made from the binding's name and mode alone.
    FieldBinding b{Ident{"__binding_0", kSite}, nullptr, 0, mode};
    const TokenStream p = binding_pattern(b);
    EXPECT_EQ(words(p), expected);
    for (const TokenTree& t : p) EXPECT_EQ(t.span(), kSite);
  }
}

TEST_F(StructureTest, VariantPatternsAndConstructions) {
  in_call([&] {
    StructureView e = view("enum E { A(u8, u16), B { x: u8, y: u8 }, C }");
    // Puts each field's index where its value would go, so the expected text shows which index the
    // callback received.
    const auto index = [&](const FieldDecl&, size_t i) { return TokenStream({TokenTree(Literal::unsuffixed(i, kSite))}); };
    // A comma follows every field, the last one included, in both tuple and named variants. A unit
    // variant is the bare path, without delimiters.
    const char* patterns[] = {"E :: A ( ref __binding_0 , ref __binding_1 , )",
                              "E :: B { x : ref __binding_0 , y : ref __binding_1 , }", "E :: C"};
    const char* values[] = {"E :: A ( 0 , 1 , )", "E :: B { x : 0 , y : 1 , }", "E :: C"};
    for (size_t i = 0; i < 3; ++i) {
      EXPECT_EQ(words(e.variants()[i].variant_pattern()), patterns[i]);
      EXPECT_EQ(words(e.variants()[i].build_variant_value(index)), values[i]);
    }
    // The index counts within a variant, so the first field of each one is moved and the others
    // are bound by mutable reference.
    e.set_binding_modes([](const FieldBinding& b) { return b.index == 0 ? BindingMode::ByMove : BindingMode::ByRefMut; });
    EXPECT_EQ(words(e.variants()[1].variant_pattern()), "E :: B { x : __binding_0 , y : ref mut __binding_1 , }");

    // Spans: the names are the input's (E at 5, B at 21, x at 25), the rest ours.
    const TokenStream p = e.variants()[1].variant_pattern();
    // `E`, two colons and `B` fill places 0 to 3, so the group with the fields is at 4.
    EXPECT_EQ(p[0].span(), (Span{6}));
    EXPECT_EQ(p[1].span(), kSite);
    EXPECT_EQ(p[3].span(), (Span{22}));
    EXPECT_EQ(p[4].group().open, kSite);
    EXPECT_EQ(p[4].group().stream[0].span(), (Span{26}));
    EXPECT_EQ(p[4].group().stream[1].span(), kSite);

    EXPECT_EQ(words(view("struct S { a: u8 }").variants()[0].variant_pattern()), "S { a : ref __binding_0 , }");
    EXPECT_EQ(words(view("struct T(u8);").variants()[0].build_variant_value(index)), "T ( 0 , )");
    EXPECT_EQ(words(view("struct U;").variants()[0].variant_pattern()), "U");
  });
}

TEST_F(StructureTest, Arms) {
  in_call([&] {
    StructureView e = view("enum E { A(u8, u16), B { x: u8 }, C }");
    const auto name = [](const FieldBinding& b) { return TokenStream({TokenTree(b.name)}); };
    // Each binding's result stands in braces of its own inside the arm's braces. C has no
    // bindings, so its arm is empty but still present; the match would not cover C without it.
    EXPECT_EQ(words(e.arm_per_binding(name)),
              "E :: A ( ref __binding_0 , ref __binding_1 , ) => { { __binding_0 } { __binding_1 } } "
              "E :: B { x : ref __binding_0 , } => { { __binding_0 } } E :: C => { }");
    const auto variant_name = [](const VariantView& v) { return TokenStream({TokenTree(v.name)}); };
    // The callback runs once for each variant, and its result is the whole body of the arm, with
    // no further braces.
    EXPECT_EQ(words(e.arm_per_variant(variant_name)),
              "E :: A ( ref __binding_0 , ref __binding_1 , ) => { A } E :: B { x : ref __binding_0 , } => { B } "
              "E :: C => { C }");
    // Receives the accumulated stream by value and returns the extended one, which is passed on to
    // the next binding.
    const auto plus = [](TokenStream acc, const FieldBinding& b) {
      acc.push(Punct{'+', Spacing::Alone, kSite});
      acc.push(b.name);
      return acc;
    };
    // Every variant starts again from the seed: A gives `0 + __binding_0 + __binding_1`, B starts
    // at `0` once more, and C, without bindings, is the seed itself.
    EXPECT_EQ(words(e.fold_bindings(lex_source("0"), plus)),
              "E :: A ( ref __binding_0 , ref __binding_1 , ) => { 0 + __binding_0 + __binding_1 } "
              "E :: B { x : ref __binding_0 , } => { 0 + __binding_0 } E :: C => { 0 }");
    EXPECT_TRUE(view("enum Never {}").arm_per_variant(variant_name).empty());
  });
}

// `#TYPE` and `#ARGS` are holes filled by name in expand(); the tokens around them are the
// template's own.
constexpr auto FIELD_BOUND = qarn_template("#TYPE: Tr #ARGS");

// Template holes take syntax nodes: those that print from their members
// (to_tokens) and those that keep their tokens, with the input's spans.
TEST_F(StructureTest, TemplateHolesTakeSyntaxNodes) {
  // expand() is not given a call site, so the template's own tokens take theirs from the bridge
  // that in_call sets up.
  in_call([&] {
    const DerivedItem& it = item("struct S(Vec<u8>);");
    const TypeExpr& type = it.fields.fields.items[0].type;
    // The second hole takes the `<u8>` of the type's first path segment, so the same input tokens
    // appear twice in the output.
    const TokenStream out = expand(FIELD_BOUND, {{"TYPE", type}, {"ARGS", *type.path.segments[0].args.angle}});
    EXPECT_EQ(words(out), "Vec < u8 > : Tr < u8 >");
    EXPECT_EQ(out[0].span(), (Span{10}));
    // Place 4 is the template's colon, after the four tokens of `Vec < u8 >`. Place 7 is the `u8`
    // from the second hole, still with the span of byte 13 of the source.
    EXPECT_EQ(out[4].span(), kSite);
    EXPECT_EQ(out[7].span(), (Span{14}));
  });
}

}  // namespace
}  // namespace qarn
