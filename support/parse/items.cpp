// Derive inputs (structs, enums, unions) and custom keywords.
#include "support/parse/parser.h"

namespace qarn {
namespace {

// Reads one struct, enum or union into a `DerivedItem`. `parse_derived_item` reads the shared
// head, then picks a body parser by shape; fields and variants are read through an inner cursor
// over the group's content. The body parsers also store the where clause, because a positional
// struct has it after its fields and the other shapes before them. Fields, variants and the item
// each keep their own token slice, attributes included.
FieldDecl parse_field(ParseCursor& c, bool named) {
  const uint32_t start = c.position();
  FieldDecl f;
  f.attrs = parse_outer_attrs(c);
  f.vis = parse_visibility(c);
  if (named) {
    f.name = c.parse_ident();
    c.parse_punct(':');
  }
  f.type = parse_type(c);
  f.tokens = c.slice_since(start);
  return f;
}

// These two wrappers fix the `named` flag, so that each can be passed as an element parser taking
// just a cursor.
FieldDecl parse_named_field(ParseCursor& c) { return parse_field(c, true); }
FieldDecl parse_unnamed_field(ParseCursor& c) { return parse_field(c, false); }

Fields parse_named_fields(ParseCursor& c) {
  Fields fields;
  fields.kind = Fields::Kind::Named;
  ParseCursor inner = c.braced_content();
  fields.fields = inner.parse_separated<FieldDecl>(parse_named_field);
  return fields;
}

Fields parse_unnamed_fields(ParseCursor& c) {
  Fields fields;
  fields.kind = Fields::Kind::Unnamed;
  ParseCursor inner = c.parenthesized_content();
  fields.fields = inner.parse_separated<FieldDecl>(parse_unnamed_field);
  return fields;
}

// Braced, positional or no fields, whichever comes next.
Fields parse_variant_fields(ParseCursor& c) {
  if (c.peek_group(Delimiter::Brace)) return parse_named_fields(c);
  if (c.peek_group(Delimiter::Parenthesis)) return parse_unnamed_fields(c);
  // For a unit variant nothing is consumed, which leaves a following `=` for the discriminant
  // check in `parse_variant`.
  return Fields{};
}

VariantDecl parse_variant(ParseCursor& c) {
  const uint32_t start = c.position();
  VariantDecl v;
  v.attrs = parse_outer_attrs(c);
  // The host parses a visibility on a variant and refuses it only later, so
  // a derive can receive one; it stays in the variant's tokens.
  parse_visibility(c);
  v.name = c.parse_ident();
  v.fields = parse_variant_fields(c);
  if (c.peek_punct('=')) {
    // Taken before the `=`, so `A = 1` stores `= 1` as its discriminant; the parsed expression
    // itself is dropped.
    const uint32_t eq = c.position();
    c.advance();
    parse_expr(c);
    v.discriminant = c.slice_since(eq);
  }
  v.tokens = c.slice_since(start);
  return v;
}

// struct NAME GENERICS then one of:
//   WHERE? { fields }      (braced)
//   ( fields ) WHERE? ;    (positional)
//   WHERE? ;               (unit)
void parse_struct_body(ParseCursor& c, DerivedItem& item) {
  // Parentheses are tested before any where clause, since in `struct P(T) where T: Copy;` the
  // clause comes after the fields.
  if (c.peek_group(Delimiter::Parenthesis)) {
    item.fields = parse_unnamed_fields(c);
    item.generics.where_clause = parse_where_clause(c);
    c.parse_punct(';');
    return;
  }
  item.generics.where_clause = parse_where_clause(c);
  if (c.peek_punct(';')) {
    c.advance();
    item.fields = Fields{};
    return;
  }
  // Checked here so that a missing body is reported with this message before `parse_named_fields`
  // tries to open the braces.
  if (!c.peek_group(Delimiter::Brace)) c.fail("expected struct body");
  item.fields = parse_named_fields(c);
}

void parse_enum_body(ParseCursor& c, DerivedItem& item) {
  item.generics.where_clause = parse_where_clause(c);
  ParseCursor inner = c.braced_content();
  item.variants = inner.parse_separated<VariantDecl>(parse_variant);
}

// A union has neither a positional nor a unit form, so braces are required.
void parse_union_body(ParseCursor& c, DerivedItem& item) {
  item.generics.where_clause = parse_where_clause(c);
  item.fields = parse_named_fields(c);
}

}  // namespace

DerivedItem parse_derived_item(ParseCursor& c) {
  const uint32_t start = c.position();
  DerivedItem item;
  item.attrs = parse_outer_attrs(c);
  item.vis = parse_visibility(c);
  if (c.peek_ident("struct")) {
    item.shape = DerivedItem::Shape::Struct;
  } else if (c.peek_ident("enum")) {
    item.shape = DerivedItem::Shape::Enum;
  } else if (c.peek_ident("union")) {
    item.shape = DerivedItem::Shape::Union;
  } else {
    c.fail("expected `struct`, `enum` or `union`");
  }
  // The branches above only peeked at the keyword; this one step consumes it for all three shapes.
  c.advance();
  item.name = c.parse_ident();
  // This assigns the whole `generics` value, so it must run before the body parsers set
  // `where_clause` in it.
  item.generics = parse_generics(c);
  switch (item.shape) {
    case DerivedItem::Shape::Struct: parse_struct_body(c, item); break;
    case DerivedItem::Shape::Enum: parse_enum_body(c, item); break;
    case DerivedItem::Shape::Union: parse_union_body(c, item); break;
  }
  item.tokens = c.slice_since(start);
  return item;
}

Ident parse_custom_keyword(ParseCursor& c, std::string_view word) {
  return c.step_tokens([word](TokenCursor& tc) {
    // Works on a copy so that `tc` moves only on a match; on a mismatch the error is made from
    // `tc`, still standing before the word.
    TokenCursor probe = tc;
    const Ident* id = probe.next_ident();
    if (!id || id->text != word) throw tc.error("expected `" + std::string(word) + "`");
    tc = probe;
    return *id;
  });
}

}  // namespace qarn
