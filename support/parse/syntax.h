// Syntax trees of the host language that the generators inspect: paths,
// types, generics, attributes and derive inputs.
//
// Every node keeps the tokens it was parsed from (`tokens`) and prints as
// exactly those tokens, with the input's spans; its other members give the
// structure that generators decide things from. Nodes that a generator may
// rewrite (generic argument lists) print from their members instead.
#pragma once

#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "support/parse/cursor.h"
#include "support/tokens/tokens.h"

namespace qarn {

struct TypeExpr;
struct GenericArgList;

// `'name`: the apostrophe and the identifier.
struct Lifetime {
  Punct apostrophe;
  Ident ident;  // without the apostrophe
  TokenSlice tokens;

  bool operator==(const Lifetime& o) const { return ident.text == o.ident.text; }
};

// Arguments of a path segment: none, `<...>` or `(A, B) -> C`.
struct PathArguments {
  enum class Kind { None, AngleBracketed, Parenthesized };
  Kind kind = Kind::None;
  std::shared_ptr<GenericArgList> angle;      // AngleBracketed
  std::vector<TypeExpr> inputs;               // Parenthesized
  std::shared_ptr<TypeExpr> output;           // Parenthesized, after `->`
  TokenSlice tokens;
};

struct PathSegment {
  Ident ident;
  PathArguments args;
  TokenSlice tokens;
};

struct SyntaxPath {
  bool leading_colons = false;
  std::vector<PathSegment> segments;
  TokenSlice tokens;

  // One given name: no leading `::`, one segment, no generic arguments.
  bool is_single_name(std::string_view name) const;
  // That name, or none.
  std::optional<Ident> single_name() const;
};

// One bound of a type parameter or trait object: a trait (with optional
// `?`, `for<...>` and parentheses), a lifetime, or `use<'a, T>` (the generic
// parameters that an `impl Trait` captures; only its tokens are kept).
struct TypeParamBound {
  enum class Kind { Trait, Lifetime, Use };
  Kind kind = Kind::Trait;
  bool maybe = false;  // `?Sized`
  SyntaxPath trait;    // Trait
  Lifetime lifetime;   // Lifetime
  TokenSlice tokens;
};

// `<T as Trait>::` before a path.
struct QualifiedSelf {
  std::shared_ptr<TypeExpr> self_type;
  std::optional<SyntaxPath> as_trait;
  TokenSlice tokens;
};

struct TypeExpr {
  enum class Kind {
    Path,         // path, possibly qualified
    Reference,    // & 'a mut T
    Pointer,      // *const T, *mut T
    Slice,        // [T]
    Array,        // [T; N]
    Tuple,        // (), (T,), (A, B)
    Paren,        // (T)
    Never,        // !
    Infer,        // _
    FnPtr,        // for<'a> unsafe extern "C" fn(A) -> B
    TraitObject,  // dyn A + B, or bare bounds
    ImplTrait,    // impl A + B
    Macro,        // m!(...)
    Group,        // invisible group around a type
  };
  Kind kind = Kind::Path;
  TokenSlice tokens;

  std::optional<QualifiedSelf> qself;  // Path: `<T as Trait>`, when written
  SyntaxPath path;                     // Path (with qself: the segments after `>::`); Macro: the macro's path
  // Reference, Pointer, Slice, Array, Paren, Group: one element;
  // Tuple: its elements; FnPtr: the parameter types.
  std::vector<TypeExpr> elems;
  std::optional<Lifetime> lifetime;             // Reference
  bool is_mut = false;                          // Reference, Pointer
  std::vector<TypeParamBound> bounds;           // TraitObject, ImplTrait
  std::shared_ptr<TypeExpr> fn_output;          // FnPtr
};

// One generic argument of `<...>`.
struct GenericArg {
  enum class Kind { Lifetime, Type, Const, Binding, Constraint };
  Kind kind = Kind::Type;
  Lifetime lifetime;                    // Lifetime
  std::shared_ptr<TypeExpr> type;       // Type; Binding: the bound type
  Ident name;                           // Binding, Constraint: `Item`
  std::vector<TypeParamBound> bounds;   // Constraint
  TokenSlice tokens;                    // the whole argument (Const: the literal, `-` literal or block)
};

// `<` arguments separated by commas `>`. Prints from its members, so that
// arguments can be replaced. `gt` is always Alone: where the source wrote
// `>>`, `>=` or `>>=`, the list's `>` (with its own span) is cut off the
// joint pair, and printed on its own it must not fuse with what follows.
struct GenericArgList {
  std::optional<std::vector<Punct>> turbofish;  // `::` before `<`
  Punct lt;
  SeparatedList<GenericArg> args;
  Punct gt;

  void to_tokens(TokenStream& out) const;
};

// Attributes.
enum class AttrStyle { OuterAttr, InnerAttr };

struct AttrMeta;

struct AttrMetaItem {
  std::shared_ptr<AttrMeta> meta;  // a nested AttrMeta, or
  std::optional<Literal> literal;  // a LiteralValue
  TokenSlice tokens;
};

struct AttrMeta {
  enum class Kind { BarePath, ArgList, WithValue };
  Kind kind = Kind::BarePath;
  SyntaxPath path;
  SeparatedList<AttrMetaItem> items;  // ArgList
  Span list_open, list_close;         // ArgList: the parentheses
  std::optional<Punct> eq;            // WithValue
  std::optional<Literal> value;       // WithValue
  TokenSlice tokens;
};

// One attribute as written: `#`, [`!`], a bracket group holding a path and the
// tokens after it.
struct AttrItem {
  AttrStyle style = AttrStyle::OuterAttr;
  SyntaxPath path;
  TokenSlice rest;    // the tokens after the path inside the brackets
  TokenSlice tokens;  // `#` to the bracket group

  // The structured reading; throws SyntaxError when the tokens form none.
  AttrMeta parse_meta() const;
  Span joined_span() const;
};

// Visibility: none, `pub`, `pub(crate)`, `pub(self)`, `pub(super)`,
// `pub(in path)`, `crate`.
struct Visibility {
  enum class Kind { Inherited, Public, Restricted, Crate };
  Kind kind = Kind::Inherited;
  TokenSlice tokens;
};

// Generics.
struct LifetimeParam {
  std::vector<AttrItem> attrs;
  Lifetime lifetime;
  std::vector<Lifetime> bounds;
  TokenSlice tokens;  // attributes, lifetime and bounds
};

struct GenericParamDecl {
  enum class Kind { Lifetime, Type, Const };
  Kind kind = Kind::Type;
  std::vector<AttrItem> attrs;
  LifetimeParam lifetime;                 // Lifetime
  Ident ident;                            // Type, Const: the name
  std::vector<TypeParamBound> bounds;     // Type
  std::shared_ptr<TypeExpr> const_type;   // Const
  TokenSlice without_default;             // the parameter up to its default
  TokenSlice default_value;               // `= ...` (type or const value), if any
  TokenSlice tokens;                      // the whole parameter

  // The parameter's name as it prints among type arguments (`'a`, `T`, `N`).
  void name_to_tokens(TokenStream& out) const;
};

struct WhereBound {
  enum class Kind { Type, Lifetime };
  Kind kind = Kind::Type;
  std::shared_ptr<TypeExpr> bounded;  // Type (after an optional `for<...>`)
  Lifetime lifetime;                  // Lifetime
  TokenSlice tokens;
};

struct WhereClause {
  Ident where_token;
  SeparatedList<WhereBound> predicates;
};

struct Generics {
  std::optional<Punct> lt, gt;
  SeparatedList<GenericParamDecl> params;
  std::optional<WhereClause> where_clause;
};

// Derive inputs.
struct FieldDecl {
  std::vector<AttrItem> attrs;
  Visibility vis;
  std::optional<Ident> name;  // none for a positional field
  TypeExpr type;
  TokenSlice tokens;          // the whole field, attributes included
};

struct Fields {
  enum class Kind { Named, Unnamed, Unit };
  Kind kind = Kind::Unit;
  SeparatedList<FieldDecl> fields;
};

struct VariantDecl {
  std::vector<AttrItem> attrs;
  Ident name;
  Fields fields;
  TokenSlice discriminant;  // `= expr`, if any
  TokenSlice tokens;
};

struct DerivedItem {
  enum class Shape { Struct, Enum, Union };
  Shape shape = Shape::Struct;
  std::vector<AttrItem> attrs;
  Visibility vis;
  Ident name;
  Generics generics;
  Fields fields;                          // Struct, Union
  SeparatedList<VariantDecl> variants;    // Enum
  TokenSlice tokens;                      // the whole item
};

// A position within a tuple or tuple struct: an integer literal without suffix.
struct TupleIndex {
  Literal index;
};

// Span of a node from its first to its last token (the first token's span when
// the two cannot be joined, the call site when the node has no token).
Span joined_span(const TokenSlice& tokens);

}  // namespace qarn
