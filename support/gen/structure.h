// The structure view of a derive input and the impl wrapper around every
// implementation a derive emits.
//
// A StructureView walks the item variant by variant (one variant for a
// struct) and field by field, binding every field as `__binding_N`; it writes
// match arms, variant patterns and variant constructions, and finally wraps
// the generated implementation in a hidden constant with the impl parameters,
// type arguments and where clause the item and the generator's settings call
// for. Every delimiter and punctuation token it creates carries the call-site
// span; names taken from the input keep their own spans.
#pragma once

#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "support/bridge/client.h"
#include "support/parse/cursor.h"
#include "support/parse/syntax.h"
#include "support/tokens/tokens.h"

namespace qarn {

enum class BindingMode { ByMove, ByMoveMut, ByRef, ByRefMut };

// Which where-clause bounds wrap_impl adds for the fields.
enum class BoundsMode { FieldsAndParams, FieldsOnly, ParamsOnly, NoBounds };

struct FieldBinding {
  Ident name;                      // `__binding_N`, call-site span
  const FieldDecl* field = nullptr;
  size_t index = 0;                // the field's position within its variant
  BindingMode mode = BindingMode::ByRef;
};

// `__binding_0`, `mut __binding_0`, `ref __binding_0` or `ref mut __binding_0`.
TokenStream binding_pattern(const FieldBinding& binding);

struct VariantView {
  std::optional<Ident> prefix;  // the enum's name; none for a struct
  Ident name;                   // the variant's or the struct's name
  const Fields* fields = nullptr;
  const VariantDecl* decl = nullptr;  // none for a struct
  std::vector<FieldBinding> bindings;
  Span call_site;

  // `Enum::Variant { a: ref __binding_0, }`, `Name(ref __binding_0,)`, `Name`.
  TokenStream variant_pattern() const;
  // `Enum::Variant { a: F(a, 0), }`, `Name(F(f, 0),)`, `Name`: `f` is called
  // once per field in order, with the field's position.
  TokenStream build_variant_value(const std::function<TokenStream(const FieldDecl&, size_t)>& f) const;
};

// The three printed pieces of an impl head.
struct ImplHeader {
  TokenStream impl_params;   // `<'a, T: Bound>` or nothing
  TokenStream type_args;     // `<'a, T>` or nothing
  TokenStream where_clause;  // `where P: Q, ...` or nothing
};

class StructureView {
 public:
  // A union is refused with "unexpected unsupported untagged union" spanning
  // the whole item. The view refers to `item`, which must outlive it.
  static ParseResult<StructureView> from_item(const DerivedItem& item, Span call_site);
  // The same with the call site of the invocation in progress.
  static ParseResult<StructureView> from_item(const DerivedItem& item);

  const DerivedItem& item() const { return *item_; }
  const std::vector<VariantView>& variants() const { return variants_; }
  Span call_site() const { return call_site_; }

  // --- settings ---
  void set_binding_modes(const std::function<BindingMode(const FieldBinding&)>& mode_of);
  void set_bounds_mode(BoundsMode mode) { bounds_mode_ = mode; }
  BoundsMode bounds_mode() const { return bounds_mode_; }
  void add_impl_param(GenericParamDecl param) { added_params_.push_back(std::move(param)); }
  void add_where_bound(WhereBound bound) { added_bounds_.push_back(std::move(bound)); }

  // --- match arms (the caller writes `match`, the scrutinee and the braces) ---
  // PATTERN => { { f(b0) } { f(b1) } ... }
  TokenStream arm_per_binding(const std::function<TokenStream(const FieldBinding&)>& f) const;
  // PATTERN => { f(variant) }
  TokenStream arm_per_variant(const std::function<TokenStream(const VariantView&)>& f) const;
  // PATTERN => { f(...f(f(init, b0), b1)..., bn) }
  TokenStream fold_bindings(const TokenStream& init,
                            const std::function<TokenStream(TokenStream, const FieldBinding&)>& f) const;

  // --- the impl wrapper ---
  // The impl parameters (the item's own, then the added ones), the item's type
  // arguments and the where clause (the item's predicates, the added bounds,
  // then the bounds-mode bounds on `bound_trait`), printed as wrap_impl does.
  ImplHeader impl_header_parts(const TokenStream& bound_trait) const;
  // `#[allow(non_upper_case_globals)] #[doc(hidden)] const NAME: () = {
  //    impl IMPL_PARAMS TRAIT for Type TYPE_ARGS WHERE { body } };`
  // `trait_path` must read as a trait bound (else the expansion stops).
  TokenStream wrap_impl(const TokenStream& trait_path, const TokenStream& body) const;
  // Expands `gen [unsafe] impl <PARAMS> TRAIT for @Self [where ...] { ... }`
  // for the item; a template lifetime or type parameter that the item declares
  // too gives the error tokens of "Attempted to merge conflicting generic
  // parameters: {} and {}" instead. A template that does not read stops the
  // expansion.
  TokenStream wrap_impl_template(const TokenStream& tmpl) const;
  // The name of the hidden constant: "_DERIVE_", the printed trait path,
  // "_FOR_" and the type name, every non-XID_Continue character made `_` and
  // every run of `_` shrunk to one.
  Ident wrapper_name(const TokenStream& trait_path) const;

 private:
  StructureView(const DerivedItem& item, Span call_site);

  // The impl parameters: those of `first` (a template's), the item's own,
  // then the added ones.
  TokenStream impl_params(const Generics* first) const;
  TokenStream type_args() const;
  // The predicates of `first` (a template's), the item's own, the added ones,
  // then the bounds-mode bounds on `bound_trait`.
  TokenStream where_clause(const std::optional<WhereClause>* first, const TokenStream& bound_trait) const;
  std::vector<TokenStream> bounded_types() const;
  TokenStream wrapper(const TokenStream& trait_path, TokenStream impl, bool doc_hidden) const;

  const DerivedItem* item_;
  Span call_site_;
  std::vector<VariantView> variants_;
  BoundsMode bounds_mode_ = BoundsMode::FieldsAndParams;
  std::vector<GenericParamDecl> added_params_;
  std::vector<WhereBound> added_bounds_;
};

// A derive generator's result as the host's stream: generated tokens pass
// unchanged, a syntax error becomes its error tokens.
HostStream into_macro_output(TokenStream generated);
HostStream into_macro_output(const SyntaxError& error);

}  // namespace qarn
