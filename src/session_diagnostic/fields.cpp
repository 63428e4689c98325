// Field attributes: the primary span and message, labels and suggestions.
#include <algorithm>
#include <array>

#include "src/session_diagnostic/session_diagnostic.h"
#include "support/bridge/client.h"
#include "support/gen/writer.h"

namespace qarn::session_diagnostic {

namespace {

// The `*` reads the span through the binding, so the binding has to be a reference to the field.
constexpr auto MESSAGE_FIELD = qarn_template("#DIAG.set_span(*#BINDING); #DIAG.set_primary_message(#FMT);");
constexpr auto LABEL_FIELD = qarn_template("#DIAG.span_label(*#BINDING, #FMT);");
constexpr auto SUGGESTION_FIELD =
    qarn_template("#DIAG.#METHOD(#SPAN_EXPR, #MESSAGE.as_str(), #CODE, #APPLICABILITY_EXPR);");
// The `if let` shadows the binding under its own name, so a piece written for the inner type works
// unchanged inside the braces. Matching through a reference leaves the inner binding a reference
// too, which keeps `*#BINDING` valid. A `None` at run time adds nothing to the diagnostic.
constexpr auto OPTION_FIELD = qarn_template("if let Some(#BINDING) = #BINDING { #PIECE }");
constexpr auto SPAN_OF_BINDING = qarn_template("*#BINDING");
// Field access goes through a reference by itself, so no `*` is needed here, unlike for a plain
// span.
constexpr auto TUPLE_ELEMENT = qarn_template("#BINDING.#INDEX");
constexpr auto UNSPECIFIED_APPLICABILITY = qarn_template("qarn_errors::Applicability::Unspecified");
constexpr auto NO_CODE = qarn_template("String::new()");

constexpr std::array<std::string_view, 2> kSpanPath = {"qarn_span", "Span"};
constexpr std::array<std::string_view, 2> kApplicabilityPath = {"qarn_errors", "Applicability"};
constexpr std::array<std::string_view, 3> kOptionPath = {"std", "option", "Option"};

// Each entry, prefixed with `span_`, is also the name of the method that gets called, so a new
// kind needs a method of that name on the diagnostic.
constexpr std::array<std::string_view, 4> kSuggestionKinds = {"suggestion", "suggestion_short", "suggestion_hidden",
                                                              "suggestion_verbose"};

constexpr std::string_view kUnhandledFieldMeta = "unhandled meta kind";

// Like the two functions below, this is handed to `_throw_span_err` as its last argument to attach
// a help text to the error; places with nothing to add pass `no_help`.
Diagnostic missing_message_help(Diagnostic d) {
  return std::move(d.help("provide a suggestion message using #[suggestion(message = \"...\")]"));
}
Diagnostic tuple_types_help(Diagnostic d) {
  return std::move(
      d.help("#[suggestion(...)] on a tuple field must be applied to fields of type (Span, Applicability)"));
}
Diagnostic field_type_help(Diagnostic d) {
  return std::move(d.help("#[suggestion(...)] should be applied to fields of type Span or (Span, Applicability)"));
}

// `key = "string"`: the nested meta of a list item of that form, else null.
const AttrMeta* string_item(const AttrMetaItem& item) {
  // The tests run in this order because `meta` may be null and `value` is read only for the
  // `WithValue` kind. The returned pointer refers into `item` and must not outlive it.
  if (!item.meta || item.meta->kind != AttrMeta::Kind::WithValue || !item.meta->value->is_string()) return nullptr;
  return item.meta.get();
}

}  // namespace

// ---------------------------------------------------------------------------
// Type tests
// ---------------------------------------------------------------------------

// A qualified path (`<T as Trait>::Span`) names an associated type and is no
// plain path type.
bool type_matches_path(const TypeExpr& type, std::span<const std::string_view> names) {
  // Names are compared from the last segment backwards until either side runs out, so `Span` and
  // `qarn_span::Span` both match while `other::Span` does not. Only the written text counts: an
  // alias with another name is not recognised, and generic arguments are ignored.
  if (type.kind != TypeExpr::Kind::Path || type.qself) return false;
  const std::vector<PathSegment>& segments = type.path.segments;
  auto segment = segments.rbegin();
  auto name = names.rbegin();
  for (; segment != segments.rend() && name != names.rend(); ++segment, ++name) {
    if (segment->ident.text != *name) return false;
  }
  return true;
}

// Yields the `T` of a written `Option<T>`, or null for any other type. One level is peeled, so
// `Option<Option<Span>>` gives `Option<Span>`. The result points into `type`.
const TypeExpr* option_inner_ty(const TypeExpr& type) {
  // A path without segments would pass the match, having nothing to compare, so emptiness is
  // tested before `back()` is called.
  if (!type_matches_path(type, kOptionPath) || type.path.segments.empty()) return nullptr;
  const PathArguments& args = type.path.segments.back().args;
  if (args.kind != PathArguments::Kind::AngleBracketed || !args.angle || args.angle->args.size() != 1) return nullptr;
  const GenericArg& arg = args.angle->args.items.front();
  if (arg.kind != GenericArg::Kind::Type || !arg.type) return nullptr;
  return arg.type.get();
}

// Turns the field's type into the two expressions a suggestion call needs. A plain `Span` gives
// `*b` and the unspecified applicability; a tuple is searched by type, not position, so
// `(Applicability, Span)` gives `b.1` for the span and `b.0` for the applicability.
DeriveResult<SuggestionSpanAndApplicability> suggestion_span_and_applicability(const FieldAttrContext& context) {
  const TypeExpr& type = *context.field_type;
  const Ident& binding = context.binding->name;
  if (type_matches_path(type, kSpanPath)) {
    return SuggestionSpanAndApplicability{expand(SPAN_OF_BINDING, {{"BINDING", binding}}),
                                          expand(UNSPECIFIED_APPLICABILITY)};
  }
  if (type.kind != TypeExpr::Kind::Tuple) {
    return _throw_span_err(to_host_span(context.field_span), "wrong field type for suggestion", field_type_help);
  }
  // Optionals keep "not found" apart from a match at index 0.
  std::optional<size_t> span_index, applicability_index;
  for (size_t i = 0; i < type.elems.size(); ++i) {
    const TypeExpr& element = type.elems[i];
    if (type_matches_path(element, kSpanPath)) {
      if (span_index) {
        return _throw_span_err(to_host_span(context.field_span),
                               "type of field annotated with `#[suggestion(...)]` contains more than one Span",
                               no_help);
      }
      span_index = i;
    } else if (type_matches_path(element, kApplicabilityPath)) {
      if (applicability_index) {
        return _throw_span_err(
            to_host_span(context.field_span),
            "type of field annotated with `#[suggestion(...)]` contains more than one Applicability", no_help);
      }
      applicability_index = i;
    }
  }
  // A tuple such as `(Applicability,)` ends here: the applicability may be left out, the span may
  // not.
  if (!span_index) {
    return _throw_span_err(to_host_span(context.field_span), "wrong types for suggestion", tuple_types_help);
  }
  auto element = [&](size_t index) {
    // The index has to be unsuffixed, since Rust accepts `b.0` but not `b.0usize`.
    return expand(TUPLE_ELEMENT, {{"BINDING", binding}, {"INDEX", Literal::unsuffixed(index, bridge::call_site())}});
  };
  return SuggestionSpanAndApplicability{
      element(*span_index), applicability_index ? element(*applicability_index) : expand(UNSPECIFIED_APPLICABILITY)};
}

// ---------------------------------------------------------------------------
// Field attributes
// ---------------------------------------------------------------------------

DeriveResult<TokenStream> SessionDiagnosticDeriveBuilder::generate_field_code(const AttrItem& attr,
                                                                              const FieldAttrContext& context) {
  // An `Option<T>` field is handled as a `T` field whose code is then wrapped in `if let Some`.
  // Only the type is swapped in the copied context, so errors still point at the field as
  // declared.
  const TypeExpr* inner = option_inner_ty(*context.field_type);
  FieldAttrContext final_context = context;
  if (inner) final_context.field_type = inner;
  DeriveResult<TokenStream> piece = generate_non_option_field_code(attr, final_context);
  // Errors go back as they are, and code for a field that is no `Option` needs no wrapper.
  if (!piece.ok() || !inner) return piece;
  return expand(OPTION_FIELD, {{"BINDING", context.binding->name}, {"PIECE", std::move(piece.value())}});
}

DeriveResult<TokenStream> SessionDiagnosticDeriveBuilder::generate_non_option_field_code(
    const AttrItem& attr, const FieldAttrContext& context) {
  const std::string name = last_segment_text(attr.path);
  AttrMeta meta;
  try {
    meta = attr.parse_meta();
  } catch (SyntaxError& error) {
    // A malformed attribute becomes an error result for the caller instead of an exception passing
    // through it.
    return std::move(error);
  }
  // The list form is routed before the name is looked at, so `#[label(...)]` is turned down by the
  // kind check in `generate_suggestion_code`.
  if (meta.kind == AttrMeta::Kind::ArgList) return generate_suggestion_code(meta, context);
  // A bare `#[label]` or a value that is no string stops the expansion here rather than returning
  // an error. The code below can therefore rely on a string value.
  if (meta.kind != AttrMeta::Kind::WithValue || !meta.value->is_string()) stop(std::string(kUnhandledFieldMeta));

  const Span attr_span = attr.joined_span();
  TokenStream fmt = build_format(literal_value(*meta.value), attr_span);
  const Ident& binding = context.binding->name;
  // For an `Option<Span>` field the caller has already put the inner type in the context, so this
  // holds there as well.
  const bool is_span = type_matches_path(*context.field_type, kSpanPath);
  if (name == "message") {
    if (!is_span) {
      return _throw_span_err(to_host_span(attr_span),
                             "the `#[message = \"...\"]` attribute can only be applied to fields of type Span", no_help);
    }
    return expand(MESSAGE_FIELD, {{"DIAG", diag_ident}, {"BINDING", binding}, {"FMT", std::move(fmt)}});
  }
  if (name == "label") {
    if (!is_span) {
      return _throw_span_err(to_host_span(attr_span),
                             "The `#[label = ...]` attribute can only be applied to fields of type Span", no_help);
    }
    return expand(LABEL_FIELD, {{"DIAG", diag_ident}, {"BINDING", binding}, {"FMT", std::move(fmt)}});
  }
  // `#[suggestion = "..."]` also arrives here, because suggestions are accepted only in list form.
  return _throw_span_err(to_host_span(attr_span),
                         "`#[" + name + " = ...]` is not a valid SessionDiagnostic field attribute", no_help);
}

DeriveResult<TokenStream> SessionDiagnosticDeriveBuilder::generate_suggestion_code(const AttrMeta& meta,
                                                                                   const FieldAttrContext& context) {
  const Span list_span = joined_span(meta.tokens);
  const std::string kind = last_segment_text(meta.path);
  if (std::find(kSuggestionKinds.begin(), kSuggestionKinds.end(), kind) == kSuggestionKinds.end()) {
    return _throw_span_err(to_host_span(list_span), "invalid annotation list `#[" + kind + "(...)]`", no_help);
  }
  // The field type is checked before the list items, so a field of the wrong type is reported
  // ahead of a bad key or a missing message.
  DeriveResult<SuggestionSpanAndApplicability> arguments = suggestion_span_and_applicability(context);
  if (!arguments.ok()) return arguments.error();

  std::optional<TokenStream> message, code;
  for (const AttrMetaItem& item : meta.items.items) {
    const AttrMeta* pair = string_item(item);
    // Items that are not `key = "string"` are passed over. When a key is repeated, the later value
    // replaces the earlier one.
    if (!pair) continue;
    const std::string key = last_segment_text(pair->path);
    TokenStream f = build_format(literal_value(*pair->value), joined_span(item.tokens));
    if (key == "message") {
      message = std::move(f);
    } else if (key == "code") {
      code = std::move(f);
    } else {
      return _throw_span_err(to_host_span(joined_span(item.tokens)),
                             "`" + key + "` is not a valid key for `#[suggestion(...)]`", no_help);
    }
  }
  if (!message) return _throw_span_err(to_host_span(list_span), "missing suggestion message", missing_message_help);
  // The generated call takes a code argument in every case, so an absent `code` key is filled with
  // an expression; `message` has no such default.
  if (!code) code = expand(NO_CODE);
  return expand(SUGGESTION_FIELD, {{"DIAG", diag_ident},
                                   {"METHOD", make_ident("span_" + kind)},
                                   {"SPAN_EXPR", std::move(arguments.value().span_expr)},
                                   {"MESSAGE", std::move(*message)},
                                   {"CODE", std::move(*code)},
                                   {"APPLICABILITY_EXPR", std::move(arguments.value().applicability_expr)}});
}

}  // namespace qarn::session_diagnostic
