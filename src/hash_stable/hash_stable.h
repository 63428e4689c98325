// The derives `HashStable` and `HashStable_Generic`: an implementation of
// `::qarn_data_structures::stable_hasher::HashStable` whose `hash_stable`
// feeds an enum's discriminant, then every field of the variant at hand, into
// a stable hasher. The field attribute `stable_hasher` leaves a field out
// (`ignore`) or hashes one member of it (`project(member)`).
#pragma once

#include <optional>

#include "support/gen/structure.h"
#include "support/tokens/tokens.h"

namespace qarn::hash_stable {

// Hashing context `::qarn_middle::ich::StableHashingContext<'__ctx>`.
TokenStream hash_stable_derive(StructureView view);
// Any context `__CTX: crate::HashStableContext`.
TokenStream hash_stable_generic_derive(StructureView view);

// What the `stable_hasher` attributes of one field ask for.
struct StableHasherFieldAttrs {
  bool ignored = false;
  std::optional<Ident> projection;  // the member to hash, with its span
};

// Reads the field's `stable_hasher` attributes; an attribute in which nothing
// was recognised stops the expansion with "error parsing stable_hasher".
StableHasherFieldAttrs parse_attributes(const FieldDecl& field);

// The field's statement: nothing, `BINDING.hash_stable(__hcx, __hasher);` or
// `&BINDING.MEMBER.hash_stable(__hcx, __hasher);`.
TokenStream hash_binding_stmt(const FieldBinding& binding);

}  // namespace qarn::hash_stable
