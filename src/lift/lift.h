// The derive `Lift`: an implementation of `::qarn_middle::ty::Lift<'__lifted>`
// whose associated type `Lifted` is the same type with `'tcx` made `'__lifted`
// and every type argument `T` made `T::Lifted`, and whose `lift_to_tcx`
// rebuilds the value with every field lifted, yielding `None` as soon as one
// field's lift does.
#pragma once

#include <vector>

#include "support/gen/structure.h"
#include "support/tokens/tokens.h"

namespace qarn::lift {

// Stops with "expected `<`" on an item without generic parameters.
TokenStream lift_derive(StructureView view);

// The rebuilt variant of one arm.
TokenStream lift_variant_ctor(const VariantView& variant);
// `__tcx.lift(BINDING)?` for the field at `index`.
TokenStream lift_field_expr(const std::vector<FieldBinding>& bindings, const FieldDecl& field, size_t index);

}  // namespace qarn::lift
