// The six serialization derives: implementations of
// `::qarn_serialize::Decodable<CODER>` (`Decodable`, `TyDecodable`,
// `MetadataDecodable`) and `::qarn_serialize::Encodable<CODER>` (`Encodable`,
// `TyEncodable`, `MetadataEncodable`) that drive the coder interface field by
// field. The three derives of each side differ only in the coder type, the
// impl parameters they add and, for `MetadataEncodable`, one lint allowance;
// the shared bodies do the rest.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

#include "support/gen/structure.h"
#include "support/tokens/tokens.h"

namespace qarn::serialize {

// --- front ends ---
TokenStream decodable_derive(StructureView view);
TokenStream type_decodable_derive(StructureView view);
TokenStream meta_decodable_derive(StructureView view);
TokenStream encodable_derive(StructureView view);
TokenStream type_encodable_derive(StructureView view);
TokenStream meta_encodable_derive(StructureView view);

// Whether a lifetime parameter of the input is `'tcx` (a type parameter of
// that name never is: only lifetime parameters are asked).
bool is_tcx_lifetime(const LifetimeParam& param);

// Whether a declared type is a reference at its outermost level as written:
// `&T`, `&'a mut T`; not `(&T)`, `Option<&T>`, `[&T; 2]`, nor a reference
// inside the invisible group that an outer macro's type fragment leaves.
bool is_outer_reference(const TypeExpr& type);

// --- shared by both bodies ---
// A string or `usize` literal with the call-site span.
Literal str_literal(std::string_view text);
Literal usize_literal(size_t n);
// The name a coder is given for a field: its identifier's text (a raw
// identifier keeps its `r#`), or for a positional field the decimal digits of
// its position.
std::string field_name_text(const FieldDecl& field, size_t index);

// --- decoding ---
// The implementation of `::qarn_serialize::Decodable<CODER>` with its `decode`.
TokenStream decodable_body(StructureView view, TokenStream coder);
// `K => { Ok(VALUE_K) }` for the variant at `position` (enum path).
TokenStream decode_variant_arm(size_t position, const VariantView& variant);
// `"Name",`: one entry of the enum path's variant-name list.
TokenStream variant_name_entry(const VariantView& variant);
// The expression that reads one field: by name (or position) through
// `read_struct_field` when `struct_form`, else through `read_enum_variant_arg`.
TokenStream decode_field(const FieldDecl& field, size_t index, bool struct_form);

// --- encoding ---
// The implementation of `::qarn_serialize::Encodable<CODER>` with its `encode`.
TokenStream encodable_body(StructureView view, TokenStream coder, bool allow_unreachable_code);
// `ByMove` for a field whose declared type is an outer reference, else `ByRef`.
BindingMode field_bind_style(const FieldBinding& binding);
// Single-variant path: the statements of the one arm, one `emit_struct_field`
// per binding; `position` is the running field position, advanced per field.
TokenStream encode_struct_fields(const VariantView& variant, size_t& position);
TokenStream encode_struct_field_stmt(const FieldBinding& binding, size_t& position);
// Enum path: one `emit_enum_variant` per variant, `variant_position` counting
// the variants; `field_position` counts the fields within one variant.
TokenStream encode_variant_call(const VariantView& variant, size_t& variant_position);
TokenStream encode_variant_arg_stmt(const FieldBinding& binding, size_t& field_position);

}  // namespace qarn::serialize
