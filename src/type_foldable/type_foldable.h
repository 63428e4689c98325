// The derive `TypeFoldable`: an implementation of
// `::qarn_middle::ty::fold::TypeFoldable<'tcx>` whose `super_fold_with`
// rebuilds the value with every field folded and whose `super_visit_with`
// visits every field until one visit yields `true`.
#pragma once

#include <vector>

#include "support/gen/structure.h"
#include "support/tokens/tokens.h"

namespace qarn::type_foldable {

TokenStream type_foldable_derive(StructureView view);

// The rebuilt variant of one fold arm.
TokenStream fold_variant_ctor(const VariantView& variant);
// The fold call of the field at `index`, written for its binding.
TokenStream fold_field_expr(const std::vector<FieldBinding>& bindings, const FieldDecl& field, size_t index);
// `ACC || visit(BINDING)`.
TokenStream visit_chain_step(TokenStream acc, const FieldBinding& binding);

}  // namespace qarn::type_foldable
