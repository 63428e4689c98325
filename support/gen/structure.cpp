#include "support/gen/structure.h"

#include <algorithm>
#include <string>
#include <unordered_map>
#include <unordered_set>

#include "support/tokens/lexer.h"
#include "support/parse/parser.h"
#include "support/tokens/printer.h"
#include "support/gen/writer.h"

namespace qarn {

namespace {

constexpr auto ALLOW_UPPER_CASE_GLOBALS = qarn_template("#[allow(non_upper_case_globals)]");
constexpr auto DOC_HIDDEN = qarn_template("#[doc(hidden)]");
constexpr auto HIDDEN_CONST = qarn_template("const #NAME: () = { #IMPL };");
constexpr auto EXTERN_CRATE = qarn_template("extern crate #CRATE;");
constexpr auto IMPL_HEAD = qarn_template("impl #PARAMS #TRAIT for #TYPE #ARGS #WHERE");
constexpr auto BOUND = qarn_template("#TYPE: #TRAIT");

constexpr std::string_view kUnionMessage = "unexpected unsupported untagged union";
constexpr std::string_view kConflictMessage = "Attempted to merge conflicting generic parameters: ";

std::vector<FieldBinding> bindings_of(const Fields& fields, Span call_site) {
  std::vector<FieldBinding> bindings;
  bindings.reserve(fields.fields.size());
  for (size_t i = 0; i < fields.fields.size(); ++i) {
    bindings.push_back(FieldBinding{Ident{"__binding_" + std::to_string(i), call_site}, &fields.fields.items[i], i,
                                    BindingMode::ByRef});
  }
  return bindings;
}

// `Enum::Variant` or `Name`, then `{ a: PIECE, ... }` or `(PIECE, ...)` with
// one piece per field, each followed by a comma.
template <class PieceOf>
TokenStream variant_with_fields(const VariantView& v, PieceOf&& piece_of) {
  TokenWriter w(v.call_site);
  if (v.prefix) w.ident(*v.prefix).op("::");
  w.ident(v.name);
  if (v.fields->kind == Fields::Kind::Unit) return w.take();
  const bool named = v.fields->kind == Fields::Kind::Named;
  TokenWriter inner(v.call_site);
  for (size_t i = 0; i < v.fields->fields.size(); ++i) {
    const FieldDecl& field = v.fields->fields.items[i];
    if (named) inner.ident(*field.name).punct(':');
    inner.append(piece_of(field, i)).punct(',');
  }
  w.group(named ? Delimiter::Brace : Delimiter::Parenthesis, inner.take());
  return w.take();
}

TokenStream arm(const VariantView& v, TokenStream body) {
  TokenWriter w(v.call_site);
  w.append(v.variant_pattern()).op("=>").group(Delimiter::Brace, std::move(body));
  return w.take();
}

// --- comma-separated lists with the input's commas ---

// One element of a printed list and the comma after it, if any.
struct Element {
  TokenStream tokens;
  std::optional<Punct> comma;
  bool is_lifetime = false;
};

// Gives every element but the last the comma that follows it: its own, or a
// new one with the call-site span.
void separate(std::vector<Element>& elements, Span call_site) {
  for (size_t i = 0; i + 1 < elements.size(); ++i) {
    if (!elements[i].comma) elements[i].comma = Punct{',', Spacing::Alone, call_site};
  }
}

void write_element(TokenWriter& w, const Element& e) {
  w.append(e.tokens);
  if (e.comma) w.append(*e.comma);
}

// `<` lifetimes, then the others, `>`; a comma goes before the first
// non-lifetime when the last lifetime has none. Nothing for an empty list.
TokenStream angle_list(const std::vector<Element>& elements, Span call_site) {
  if (elements.empty()) return {};
  TokenWriter w(call_site);
  w.punct('<');
  const Element* last_lifetime = nullptr;
  for (const Element& e : elements) {
    if (!e.is_lifetime) continue;
    write_element(w, e);
    last_lifetime = &e;
  }
  bool first_other = true;
  for (const Element& e : elements) {
    if (e.is_lifetime) continue;
    if (first_other && last_lifetime && !last_lifetime->comma) w.punct(',');
    first_other = false;
    write_element(w, e);
  }
  w.punct('>');
  return w.take();
}

TokenStream declaration_of(const GenericParamDecl& p) {
  return (p.kind == GenericParamDecl::Kind::Lifetime ? p.tokens : p.without_default).to_stream();
}

TokenStream name_of(const GenericParamDecl& p) {
  TokenStream out;
  p.name_to_tokens(out);
  return out;
}

template <class Print>
void add_params(std::vector<Element>& out, const SeparatedList<GenericParamDecl>& list, Print&& print) {
  for (size_t i = 0; i < list.size(); ++i) {
    const GenericParamDecl& p = list.items[i];
    out.push_back({print(p), list.commas[i], p.kind == GenericParamDecl::Kind::Lifetime});
  }
}

void add_params(std::vector<Element>& out, const std::vector<GenericParamDecl>& params) {
  for (const GenericParamDecl& p : params) {
    out.push_back({declaration_of(p), std::nullopt, p.kind == GenericParamDecl::Kind::Lifetime});
  }
}

void add_predicates(std::vector<Element>& out, const std::optional<WhereClause>& clause) {
  if (!clause) return;
  for (size_t i = 0; i < clause->predicates.size(); ++i) {
    out.push_back({clause->predicates.items[i].tokens.to_stream(), clause->predicates.commas[i]});
  }
}

TokenStream where_of(std::vector<Element> predicates, Span call_site) {
  if (predicates.empty()) return {};
  separate(predicates, call_site);
  TokenWriter w(call_site);
  w.ident("where");
  for (const Element& e : predicates) write_element(w, e);
  return w.take();
}

// --- which type parameters a field type mentions ---

// An identifier's name without the `r#` of a raw identifier: `r#T` names `T`.
std::string_view unraw(const Ident& id) {
  return id.is_raw() ? std::string_view(id.text).substr(2) : std::string_view(id.text);
}

// Collects the identifiers of a type's tokens, groups included; the name of a
// lifetime (after its apostrophe) is not an identifier of the type.
void collect_idents(const TokenTree* begin, const TokenTree* end, std::unordered_set<std::string_view>& idents) {
  for (const TokenTree* t = begin; t != end; ++t) {
    if (t->is_ident() && !(t != begin && t[-1].is_punct('\''))) idents.insert(unraw(t->ident()));
    if (t->is_group()) collect_idents(t->group().stream.begin(), t->group().stream.end(), idents);
  }
}

bool holds_type_macro(const TypeExpr& type);

bool bounds_hold_type_macro(const std::vector<TypeParamBound>& bounds);

bool path_holds_type_macro(const SyntaxPath& path) {
  for (const PathSegment& segment : path.segments) {
    const PathArguments& args = segment.args;
    if (args.angle) {
      for (const GenericArg& arg : args.angle->args.items) {
        if ((arg.type && holds_type_macro(*arg.type)) || bounds_hold_type_macro(arg.bounds)) return true;
      }
    }
    for (const TypeExpr& input : args.inputs) {
      if (holds_type_macro(input)) return true;
    }
    if (args.output && holds_type_macro(*args.output)) return true;
  }
  return false;
}

bool bounds_hold_type_macro(const std::vector<TypeParamBound>& bounds) {
  for (const TypeParamBound& bound : bounds) {
    if (bound.kind == TypeParamBound::Kind::Trait && path_holds_type_macro(bound.trait)) return true;
  }
  return false;
}

// Whether a macro invocation stands in type position anywhere in `type` (it
// may expand to anything, so it mentions every type parameter). A macro in an
// expression, such as an array length, is not in type position.
bool holds_type_macro(const TypeExpr& type) {
  if (type.kind == TypeExpr::Kind::Macro) return true;
  if (type.qself) {
    if (type.qself->self_type && holds_type_macro(*type.qself->self_type)) return true;
    if (type.qself->as_trait && path_holds_type_macro(*type.qself->as_trait)) return true;
  }
  for (const TypeExpr& elem : type.elems) {
    if (holds_type_macro(elem)) return true;
  }
  return path_holds_type_macro(type.path) || bounds_hold_type_macro(type.bounds) ||
         (type.fn_output && holds_type_macro(*type.fn_output));
}

std::vector<const GenericParamDecl*> mentioned_params(const TypeExpr& type, const DerivedItem& item) {
  std::unordered_set<std::string_view> idents;
  collect_idents(type.tokens.begin(), type.tokens.end(), idents);
  const bool macro_seen = holds_type_macro(type);
  std::vector<const GenericParamDecl*> mentioned;
  for (const GenericParamDecl& p : item.generics.params.items) {
    if (p.kind != GenericParamDecl::Kind::Type) continue;
    if (macro_seen || idents.count(unraw(p.ident))) mentioned.push_back(&p);
  }
  return mentioned;
}

// --- the wrapper's name ---

void append_text(std::string& out, const TokenStream& tokens);

void append_text(std::string& out, const TokenTree& t) {
  switch (t.kind()) {
    case TokenTree::Kind::Ident: out += t.ident().text; break;
    case TokenTree::Kind::Punct: out += t.punct().ch; break;
    case TokenTree::Kind::Literal: out += t.literal().text + t.literal().suffix; break;
    case TokenTree::Kind::Group: {
      static constexpr char kOpen[] = {'(', '{', '[', ' '};
      static constexpr char kClose[] = {')', '}', ']', ' '};
      const auto d = static_cast<size_t>(t.group().delimiter);
      if (t.group().delimiter != Delimiter::None) out += kOpen[d];
      append_text(out, t.group().stream);
      if (t.group().delimiter != Delimiter::None) out += kClose[d];
      break;
    }
  }
}

void append_text(std::string& out, const TokenStream& tokens) {
  for (const TokenTree& t : tokens) append_text(out, t);
}

// The bounded types in the order they were first added, each once (compared
// as syntax). Types are bucketed by their printed text, so that a new type is
// compared only with those that print the same.
class BoundedTypes {
 public:
  void add(TokenStream type) {
    std::string text;
    append_text(text, type);
    std::vector<size_t>& same_text = by_text_[std::move(text)];
    for (size_t i : same_text) {
      if (syntax_equal(types_[i], type)) return;
    }
    same_text.push_back(types_.size());
    types_.push_back(std::move(type));
  }
  std::vector<TokenStream> take() { return std::move(types_); }

 private:
  std::vector<TokenStream> types_;
  std::unordered_map<std::string, std::vector<size_t>> by_text_;
};

std::string identifier_safe(std::string_view raw) {
  std::string out;
  for (size_t i = 0; i < raw.size();) {
    // A malformed byte reads as U+FFFD, which is no XID_Continue character.
    char32_t c = 0xFFFD;
    const size_t len = std::max<size_t>(decode_utf8(raw, i, c), 1);
    if (c != U'_' && is_xid_continue(c)) {
      out.append(raw.substr(i, len));
    } else if (out.empty() || out.back() != '_') {
      out += '_';
    }
    i += len;
  }
  return out;
}

// --- the impl template of wrap_impl_template ---

struct ImplTemplate {
  std::optional<Ident> unsafe_kw;
  Generics generics;
  TypeParamBound trait;
  std::optional<WhereClause> where_clause;
  TokenStream body;
};

ImplTemplate parse_impl_template(ParseCursor& c) {
  ImplTemplate t;
  c.parse_keyword("gen");
  if (c.peek_ident("unsafe")) t.unsafe_kw = c.parse_keyword("unsafe");
  c.parse_keyword("impl");
  t.generics = parse_generics(c);
  t.trait = parse_trait_bound(c);
  c.parse_keyword("for");
  c.parse_punct('@');
  c.parse_keyword("Self");
  t.where_clause = parse_where_clause(c);
  if (!c.peek_group(Delimiter::Brace)) c.fail("expected curly braces");
  t.body.push(c.advance());
  return t;
}

bool params_conflict(const GenericParamDecl& from_template, const GenericParamDecl& own) {
  using Kind = GenericParamDecl::Kind;
  if (from_template.kind != own.kind) return false;
  if (own.kind == Kind::Type) return unraw(from_template.ident) == unraw(own.ident);
  if (own.kind == Kind::Lifetime) return from_template.lifetime.lifetime == own.lifetime.lifetime;
  return false;
}

std::optional<SyntaxError> find_conflict(const Generics& from_template, const Generics& own) {
  for (const GenericParamDecl& mine : own.params.items) {
    for (const GenericParamDecl& theirs : from_template.params.items) {
      if (!params_conflict(theirs, mine)) continue;
      return SyntaxError::at_span(joined_span(mine.tokens), std::string(kConflictMessage) +
                                                                print_tokens(theirs.tokens.to_stream()) + " and " +
                                                                print_tokens(mine.tokens.to_stream()));
    }
  }
  return std::nullopt;
}

}  // namespace

// ---------------------------------------------------------------------------

TokenStream binding_pattern(const FieldBinding& binding) {
  TokenWriter w(binding.name.span);
  if (binding.mode == BindingMode::ByRef || binding.mode == BindingMode::ByRefMut) w.ident("ref");
  if (binding.mode == BindingMode::ByMoveMut || binding.mode == BindingMode::ByRefMut) w.ident("mut");
  w.ident(binding.name);
  return w.take();
}

TokenStream VariantView::variant_pattern() const {
  return variant_with_fields(*this, [&](const FieldDecl&, size_t i) { return binding_pattern(bindings[i]); });
}

TokenStream VariantView::build_variant_value(const std::function<TokenStream(const FieldDecl&, size_t)>& f) const {
  return variant_with_fields(*this, f);
}

StructureView::StructureView(const DerivedItem& item, Span call_site) : item_(&item), call_site_(call_site) {
  if (item.shape == DerivedItem::Shape::Enum) {
    for (const VariantDecl& v : item.variants.items) {
      variants_.push_back(VariantView{item.name, v.name, &v.fields, &v, bindings_of(v.fields, call_site), call_site});
    }
  } else {
    variants_.push_back(
        VariantView{std::nullopt, item.name, &item.fields, nullptr, bindings_of(item.fields, call_site), call_site});
  }
}

ParseResult<StructureView> StructureView::from_item(const DerivedItem& item, Span call_site) {
  if (item.shape == DerivedItem::Shape::Union) {
    return SyntaxError::at_span(joined_span(item.tokens), std::string(kUnionMessage));
  }
  return StructureView(item, call_site);
}

ParseResult<StructureView> StructureView::from_item(const DerivedItem& item) {
  return from_item(item, bridge::call_site());
}

void StructureView::set_binding_modes(const std::function<BindingMode(const FieldBinding&)>& mode_of) {
  for (VariantView& v : variants_) {
    for (FieldBinding& b : v.bindings) b.mode = mode_of(b);
  }
}

TokenStream StructureView::arm_per_binding(const std::function<TokenStream(const FieldBinding&)>& f) const {
  TokenStream out;
  for (const VariantView& v : variants_) {
    TokenWriter body(call_site_);
    for (const FieldBinding& b : v.bindings) body.group(Delimiter::Brace, f(b));
    out.append(arm(v, body.take()));
  }
  return out;
}

TokenStream StructureView::arm_per_variant(const std::function<TokenStream(const VariantView&)>& f) const {
  TokenStream out;
  for (const VariantView& v : variants_) out.append(arm(v, f(v)));
  return out;
}

TokenStream StructureView::fold_bindings(
    const TokenStream& init, const std::function<TokenStream(TokenStream, const FieldBinding&)>& f) const {
  TokenStream out;
  for (const VariantView& v : variants_) {
    TokenStream acc = init;
    for (const FieldBinding& b : v.bindings) acc = f(std::move(acc), b);
    out.append(arm(v, std::move(acc)));
  }
  return out;
}

// The bounded types that the bounds mode asks for, each once, in variant and
// field order.
std::vector<TokenStream> StructureView::bounded_types() const {
  BoundedTypes types;
  if (bounds_mode_ == BoundsMode::NoBounds) return types.take();
  for (const VariantView& v : variants_) {
    for (const FieldBinding& b : v.bindings) {
      const std::vector<const GenericParamDecl*> params = mentioned_params(b.field->type, *item_);
      if (params.empty()) continue;
      if (bounds_mode_ != BoundsMode::ParamsOnly) types.add(b.field->type.tokens.to_stream());
      if (bounds_mode_ == BoundsMode::FieldsOnly) continue;
      for (const GenericParamDecl* p : params) types.add(TokenStream({TokenTree(p->ident)}));
    }
  }
  return types.take();
}

TokenStream StructureView::where_clause(const std::optional<WhereClause>* first, const TokenStream& bound_trait) const {
  std::vector<Element> predicates;
  if (first) add_predicates(predicates, *first);
  add_predicates(predicates, item_->generics.where_clause);
  for (const WhereBound& b : added_bounds_) predicates.push_back({b.tokens.to_stream(), std::nullopt});
  for (TokenStream& type : bounded_types()) {
    predicates.push_back({expand_at(call_site_, BOUND, {{"TYPE", std::move(type)}, {"TRAIT", bound_trait}}), std::nullopt});
  }
  return where_of(std::move(predicates), call_site_);
}

TokenStream StructureView::impl_params(const Generics* first) const {
  std::vector<Element> params;
  if (first) add_params(params, first->params, declaration_of);
  add_params(params, item_->generics.params, declaration_of);
  add_params(params, added_params_);
  separate(params, call_site_);
  return angle_list(params, call_site_);
}

TokenStream StructureView::type_args() const {
  std::vector<Element> args;
  add_params(args, item_->generics.params, name_of);
  return angle_list(args, call_site_);
}

ImplHeader StructureView::impl_header_parts(const TokenStream& bound_trait) const {
  return ImplHeader{impl_params(nullptr), type_args(), where_clause(nullptr, bound_trait)};
}

Ident StructureView::wrapper_name(const TokenStream& trait_path) const {
  std::string raw = "_DERIVE_";
  append_text(raw, trait_path);
  raw += "_FOR_";
  raw += item_->name.text;
  return Ident{identifier_safe(raw), call_site_};
}

TokenStream StructureView::wrapper(const TokenStream& trait_path, TokenStream impl, bool doc_hidden) const {
  TokenWriter w(call_site_);
  w.append(ALLOW_UPPER_CASE_GLOBALS);
  if (doc_hidden) w.append(DOC_HIDDEN);
  w.append(HIDDEN_CONST, {{"NAME", wrapper_name(trait_path)}, {"IMPL", std::move(impl)}});
  return w.take();
}

TokenStream StructureView::wrap_impl(const TokenStream& trait_path, const TokenStream& body) const {
  const TypeParamBound bound = parse_template_trait_bound(trait_path);
  const TokenStream trait = bound.tokens.to_stream();
  const ImplHeader head = impl_header_parts(trait);
  TokenWriter impl(call_site_);
  if (!bound.trait.leading_colons && !bound.trait.segments.empty()) {
    impl.append(EXTERN_CRATE, {{"CRATE", bound.trait.segments.front().ident}});
  }
  impl.append(IMPL_HEAD, {{"PARAMS", head.impl_params},
                          {"TRAIT", trait},
                          {"TYPE", item_->name},
                          {"ARGS", head.type_args},
                          {"WHERE", head.where_clause}});
  impl.group(Delimiter::Brace, body);
  return wrapper(trait, impl.take(), true);
}

TokenStream StructureView::wrap_impl_template(const TokenStream& tmpl) const {
  ParseResult<ImplTemplate> parsed = parse_whole_with<ImplTemplate>(tmpl, call_site_, parse_impl_template);
  if (!parsed.ok()) stop(parsed.error().messages().front().text);
  const ImplTemplate& t = parsed.value();
  if (std::optional<SyntaxError> conflict = find_conflict(t.generics, item_->generics)) {
    return conflict->to_error_tokens();
  }
  const TokenStream trait = t.trait.tokens.to_stream();
  TokenWriter impl(call_site_);
  if (t.unsafe_kw) impl.ident(*t.unsafe_kw);
  impl.append(IMPL_HEAD, {{"PARAMS", impl_params(&t.generics)},
                          {"TRAIT", trait},
                          {"TYPE", item_->name},
                          {"ARGS", type_args()},
                          {"WHERE", where_clause(&t.where_clause, trait)}});
  impl.append(t.body);
  return wrapper(trait, impl.take(), false);
}

HostStream into_macro_output(TokenStream generated) { return bridge::into_host_stream(std::move(generated)); }

HostStream into_macro_output(const SyntaxError& error) { return bridge::into_host_stream(error.to_error_tokens()); }

}  // namespace qarn
