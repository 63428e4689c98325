/*
 * Generates a trait implementation for a struct or enum with two methods: one rebuilds the value
 * with its fields folded, the other tells whether visiting some field returned true. The entry
 * function refuses unions, then has the structure view build the match arms of both methods
 * through the small callbacks above it. Both methods finally go into one impl.
 */
#include "src/type_foldable/type_foldable.h"

#include "support/bridge/client.h"
#include "support/gen/writer.h"

namespace qarn::type_foldable {

namespace {

constexpr auto TRAIT_PATH = qarn_template("::qarn_middle::ty::fold::TypeFoldable<'tcx>");
constexpr auto FOLD_FIELD = qarn_template("::qarn_middle::ty::fold::TypeFoldable::fold_with(#BINDING, __folder)");
// One step of `ACC || ::qarn_middle::ty::fold::TypeFoldable::visit_with(BINDING, __folder)`:
// the step is appended to the chain in place, so that a variant with n fields
// costs O(n) rather than copying the chain at every step.
constexpr auto VISIT_STEP = qarn_template("|| ::qarn_middle::ty::fold::TypeFoldable::visit_with(#BINDING, __folder)");
constexpr auto FOLD_FN = qarn_template(
    "fn super_fold_with<__F: ::qarn_middle::ty::fold::TypeFolder<'tcx>>(&self, __folder: &mut __F) -> Self "
    "{ match *self { #FOLD_ARMS } }");
constexpr auto VISIT_FN = qarn_template(
    "fn super_visit_with<__F: ::qarn_middle::ty::fold::TypeVisitor<'tcx>>(&self, __folder: &mut __F) -> bool "
    "{ match *self { #VISIT_ARMS } }");
constexpr auto FALSE = qarn_template("false");

}  // namespace

TokenStream fold_field_expr(const std::vector<FieldBinding>& bindings, const FieldDecl&, size_t index) {
  return expand(FOLD_FIELD, {{"BINDING", bindings[index].name}});
}

TokenStream fold_variant_ctor(const VariantView& variant) {
  // The field's index selects its binding, so the bindings must follow field order: field 0 is
  // rebuilt from `bindings[0]`. The variant itself stays the same.
  return variant.build_variant_value(
      [&](const FieldDecl& field, size_t index) { return fold_field_expr(variant.bindings, field, index); });
}

TokenStream visit_chain_step(TokenStream acc, const FieldBinding& binding) {
  acc.append(expand(VISIT_STEP, {{"BINDING", binding.name}}));
  return acc;
}

TokenStream type_foldable_derive(StructureView view) {
  if (view.item().shape == DerivedItem::Shape::Union) stop("cannot derive on union");
  view.set_bounds_mode(BoundsMode::ParamsOnly);
  const TokenStream fold_arms = view.arm_per_variant(fold_variant_ctor);
  // The chain is seeded with `false`, so a variant without fields yields plain `false`. Two fields
  // a and b give `false || visit(a) || visit(b)`, which stops at the first true result.
  const TokenStream visit_arms = view.fold_bindings(expand(FALSE), visit_chain_step);
  TokenStream body = expand(FOLD_FN, {{"FOLD_ARMS", fold_arms}});
  body.append(expand(VISIT_FN, {{"VISIT_ARMS", visit_arms}}));
  return view.wrap_impl(expand(TRAIT_PATH), body);
}

}  // namespace qarn::type_foldable
