// The derive's entry, its struct attributes, the error kind and the emitted
// implementation.
#include "src/session_diagnostic/session_diagnostic.h"

#include "support/bridge/client.h"
#include "support/gen/writer.h"

namespace qarn::session_diagnostic {

namespace {

constexpr auto UNREACHABLE = qarn_template("unreachable!()");
constexpr auto SET_PRIMARY_MESSAGE = qarn_template("#DIAG.set_primary_message(#MESSAGE_FORMAT);");
// The builder starts with an empty message because the preamble sets the real one. CODE is itself
// a `format!` call that may borrow `self`, so it is evaluated inside the method, ahead of the
// match on `self`. The closing DIAG expression is the method's return value.
constexpr auto ERROR_CODE_IMPLEMENTATION = qarn_template(
    "let mut #DIAG = #SESS.struct_err_with_code(\"\", qarn_errors::DiagnosticId::Error(#CODE));"
    "#PREAMBLE "
    "match self { #BODY }"
    "#DIAG");
constexpr auto IMPL_TEMPLATE = qarn_template(
    "gen impl<'__session_diagnostic_sess> qarn_session::SessionDiagnostic<'__session_diagnostic_sess> for @Self {"
    "  fn into_diagnostic(self, #SESS: &'__session_diagnostic_sess qarn_session::Session)"
    "      -> qarn_errors::DiagnosticBuilder<'__session_diagnostic_sess> { #IMPLEMENTATION }"
    "}");

constexpr std::string_view kOnlyStructs = "`#[derive(SessionDiagnostic)]` can only be used on structs";
constexpr std::string_view kCodeNotSpecified = "`code` not specified";
constexpr std::string_view kCodeNotSpecifiedHelp =
    "use the [code = \"...\"] attribute to set this diagnostic's error code ";
constexpr std::string_view kUnhandledStructMeta = "not yet implemented: unhandled meta kind";
constexpr std::string_view kNotYetImplemented = "not yet implemented";

// The piece of a generator's result: its tokens, or the failure's tokens.
TokenStream piece_of(DeriveResult<TokenStream> result) {
  // Turning a failure into tokens here lets the loops in into_tokens carry on with the next
  // attribute instead of ending at the first error.
  return result.ok() ? std::move(result.value()) : result.error().to_compile_error();
}

}  // namespace

std::string last_segment_text(const SyntaxPath& path) {
  // Leading segments are ignored, so `a::message` is judged as `message`. An empty path gives an
  // empty name, which matches no known attribute and ends in the invalid-attribute report.
  return path.segments.empty() ? std::string() : path.segments.back().ident.text;
}

// The host hands over well-formed literals only, so the value always resolves.
std::string literal_value(const Literal& literal) {
  std::string value;
  string_value(literal, value);
  return value;
}

// ---------------------------------------------------------------------------
// Errors
// ---------------------------------------------------------------------------

TokenStream SessionDiagnosticDeriveError::to_compile_error() const {
  // A syntax error has not been shown yet, so its tokens must carry the message. The other
  // alternative was already sent to the host, and `unreachable!()` fills its place without
  // reporting it twice.
  if (const auto* syntax = std::get_if<SyntaxError>(&v_)) return syntax->to_error_tokens();
  return expand(UNREACHABLE);
}

Diagnostic no_help(Diagnostic diagnostic) { return diagnostic; }

Diagnostic span_err(Span span, std::string message) {
  return Diagnostic::spanned(span, Level::Error, std::move(message));
}

AlreadyEmitted _throw_span_err(Span span, std::string message, Decorator decorator) {
  // The decorator runs before emit because a help note has to be attached before the diagnostic is
  // sent.
  decorator(span_err(span, std::move(message))).emit();
  return AlreadyEmitted{};
}

// ---------------------------------------------------------------------------
// Struct attributes and the kind
// ---------------------------------------------------------------------------

DeriveResult<TokenStream> SessionDiagnosticDeriveBuilder::generate_structure_code(const AttrItem& attr) {
  AttrMeta meta;
  try {
    // A malformed attribute becomes a failure result rather than an exception, so the remaining
    // attributes are still processed.
    meta = attr.parse_meta();
  } catch (SyntaxError& error) {
    return std::move(error);
  }
  // The kind is tested first, so `value` is dereferenced only for the `name = value` form. Forms
  // such as `#[error]` or `#[error = 5]` end the whole expansion here instead of yielding a failed
  // piece.
  if (meta.kind != AttrMeta::Kind::WithValue || !meta.value->is_string()) stop(std::string(kUnhandledStructMeta));

  // The string is formatted before the name is looked at, so that its own
  // diagnostics come first even when the name is refused.
  TokenStream message_format = build_format(literal_value(*meta.value), attr.joined_span());
  const std::string name = last_segment_text(meta.path);
  if (name == "message") {
    return expand(SET_PRIMARY_MESSAGE, {{"DIAG", diag_ident}, {"MESSAGE_FORMAT", std::move(message_format)}});
  }
  if (name == "error" || name == "lint") {
    const auto word = name == "error" ? DiagnosticKind::Word::Error : DiagnosticKind::Word::Lint;
    // The formatted string is kept in diagnostic_kind for into_tokens to use as the error code, so
    // success adds nothing to the preamble. A repeated kind is reported at the string literal, not
    // at the whole attribute.
    if (auto failure = set_kind_once({word, std::move(message_format)}, meta.value->span)) return *failure;
    return TokenStream();
  }
  return _throw_span_err(to_host_span(attr.joined_span()),
                         "`#[" + name + " = ...]` is not a valid SessionDiagnostic struct attribute", no_help);
}

std::optional<AlreadyEmitted> SessionDiagnosticDeriveBuilder::set_kind_once(DiagnosticKind kind, Span span) {
  if (!diagnostic_kind) {
    diagnostic_kind.emplace(std::move(kind), span);
    return std::nullopt;
  }
  const std::string old_word(diagnostic_kind->first.word_text());
  const std::string new_word(kind.word_text());
  // With `error` stored, a second `error` gives "`error` specified multiple times", while a later
  // `lint` gives "`lint` specified when `error` was already specified".
  const std::string message = old_word == new_word
                                  ? "`" + old_word + "` specified multiple times"
                                  : "`" + new_word + "` specified when `" + old_word + "` was already specified";
  return _throw_span_err(to_host_span(span), message, no_help);
}

// ---------------------------------------------------------------------------
// The derive
// ---------------------------------------------------------------------------

SessionDiagnosticDerive::SessionDiagnosticDerive(Ident diag, Ident sess, StructureView structure)
    : structure_(std::move(structure)) {
  builder_.sess_ident = std::move(sess);
  builder_.diag_ident = std::move(diag);
  // Read from the member, since the parameter has been moved from. The map below stores pointers
  // to this item's field declarations, not copies, so the item must stay alive while the builder
  // is in use. Unnamed fields get no entry.
  const DerivedItem& item = structure_.item();
  if (item.shape == DerivedItem::Shape::Struct) {
    for (const FieldDecl& field : item.fields.fields.items) {
      if (field.name) builder_.fields_by_name.emplace(field.name->text, &field);
    }
  }
}

TokenStream SessionDiagnosticDerive::into_tokens() && {
  // Moving the state out makes the object single-use, hence the rvalue qualifier. The attribute
  // loops below update this local's diagnostic_kind, which is read after them.
  SessionDiagnosticDeriveBuilder builder = std::move(builder_);
  const DerivedItem& item = structure_.item();
  // Failure paths go through this wrapper too, so the type still gets its trait implementation and
  // code relying on it does not raise further errors.
  auto output = [&](TokenStream implementation) {
    return structure_.wrap_impl_template(
        expand(IMPL_TEMPLATE, {{"SESS", builder.sess_ident}, {"IMPLEMENTATION", std::move(implementation)}}));
  };

  if (item.shape != DerivedItem::Shape::Struct) {
    span_err(to_host_span(joined_span(item.tokens)), std::string(kOnlyStructs)).emit();
    return output(SessionDiagnosticDeriveError(AlreadyEmitted{}).to_compile_error());
  }

  // Every struct attribute, doc comments included, before any field.
  TokenWriter preamble;
  for (const AttrItem& attr : item.attrs) preamble.append(piece_of(builder.generate_structure_code(attr)));
  // Ends a last piece that has no semicolon of its own, such as `unreachable!()`. After a finished
  // statement, or with no attributes at all, it is just an empty statement.
  preamble.punct(';');

  // Every field attribute, in field and source order.
  const TokenStream body = structure_.arm_per_binding([&](const FieldBinding& binding) {
    const FieldDecl& field = *binding.field;
    // The context only borrows the field and its binding, so its pointers are meant for use within
    // this callback.
    const FieldAttrContext context{&field.vis, &binding, &field.type, joined_span(field.tokens)};
    TokenWriter pieces;
    for (const AttrItem& attr : field.attrs) {
      // Separates pieces without a leading or trailing semicolon: two attributes give `A ; B`, and
      // a field without attributes gives an empty stream.
      if (!pieces.empty()) pieces.punct(';');
      pieces.append(piece_of(builder.generate_field_code(attr, context)));
    }
    return pieces.take();
  });

  // Checked only after the fields have been visited, so a struct without a kind still has its
  // field errors reported. The collected preamble and body are then dropped.
  if (!builder.diagnostic_kind) {
    span_err(to_host_span(joined_span(item.tokens)), std::string(kCodeNotSpecified))
        .help(std::string(kCodeNotSpecifiedHelp))
        .emit();
    return output(SessionDiagnosticDeriveError(AlreadyEmitted{}).to_compile_error());
  }
  const DiagnosticKind& kind = builder.diagnostic_kind->first;
  // A `lint` kind is accepted when stored and refused only here, after the other attributes have
  // reported their errors.
  if (kind.word == DiagnosticKind::Word::Lint) stop(std::string(kNotYetImplemented));
  // For `error = "E0123"` the code becomes `DiagnosticId::Error(format!("E0123"))`.
  return output(expand(ERROR_CODE_IMPLEMENTATION, {{"DIAG", builder.diag_ident},
                                                   {"SESS", builder.sess_ident},
                                                   {"CODE", kind.code},
                                                   {"PREAMBLE", preamble.take()},
                                                   {"BODY", body}}));
}

TokenStream session_diagnostic_derive(StructureView view) {
  // The same two identifiers fill DIAG and SESS in the method's signature, preamble and body, so
  // these all refer to the same variables.
  Ident diag = make_ident("diag");
  Ident sess = make_ident("sess");
  return SessionDiagnosticDerive(std::move(diag), std::move(sess), std::move(view)).into_tokens();
}

}  // namespace qarn::session_diagnostic
