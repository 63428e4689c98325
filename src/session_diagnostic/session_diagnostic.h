// The derive `SessionDiagnostic`: an implementation of
// `qarn_session::SessionDiagnostic` whose `into_diagnostic` asks the session
// for a diagnostic builder with the struct's error code, sets its message,
// span, labels and suggestions from the struct's attributes and fields, and
// returns it.
//
// Misuse of the attributes is reported as host diagnostics while the output
// is generated: the failing attribute's piece becomes `unreachable!()` and
// generation goes on, so one invocation reports every error it finds and
// still returns its tokens. Only the forms the derive does not handle (and a
// `lint` kind) stop the expansion.
#pragma once

#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <unordered_map>
#include <utility>
#include <variant>
#include <vector>

#include "support/bridge/diagnostic.h"
#include "support/gen/structure.h"
#include "support/parse/cursor.h"
#include "support/parse/syntax.h"
#include "support/tokens/tokens.h"

namespace qarn::session_diagnostic {

TokenStream session_diagnostic_derive(StructureView view);

// --- errors ---

// The failure has been reported as a host diagnostic already.
struct AlreadyEmitted {};

// Why an attribute generator gave no tokens.
class SessionDiagnosticDeriveError {
 public:
  // The attribute's tokens do not form an AttrMeta.
  SessionDiagnosticDeriveError(SyntaxError error) : v_(std::move(error)) {}
  SessionDiagnosticDeriveError(AlreadyEmitted) : v_(AlreadyEmitted{}) {}

  bool already_emitted() const { return std::holds_alternative<AlreadyEmitted>(v_); }
  // The syntax error's `compile_error` tokens, or `unreachable!()` with the
  // call-site span.
  TokenStream to_compile_error() const;

 private:
  std::variant<SyntaxError, AlreadyEmitted> v_;
};

// Tokens (or another value) from an attribute generator, or its failure.
template <class T>
class DeriveResult {
 public:
  DeriveResult(T value) : v_(std::move(value)) {}
  DeriveResult(SessionDiagnosticDeriveError error) : v_(std::move(error)) {}
  DeriveResult(AlreadyEmitted) : v_(SessionDiagnosticDeriveError(AlreadyEmitted{})) {}
  DeriveResult(SyntaxError error) : v_(SessionDiagnosticDeriveError(std::move(error))) {}

  bool ok() const { return v_.index() == 0; }
  T& value() { return std::get<0>(v_); }
  const SessionDiagnosticDeriveError& error() const { return std::get<1>(v_); }

 private:
  std::variant<T, SessionDiagnosticDeriveError> v_;
};

// What _throw_span_err applies to a diagnostic before sending it: nothing, or
// one fixed help note.
using Decorator = Diagnostic (*)(Diagnostic);

Diagnostic no_help(Diagnostic diagnostic);

// An error-level diagnostic with `message` at `span` (in the host's form);
// not sent yet.
Diagnostic span_err(Span span, std::string message);
// span_err, decorated and sent at once; the caller returns the result as its
// failure.
AlreadyEmitted _throw_span_err(Span span, std::string message, Decorator decorator);

// --- the derive's state ---

struct DiagnosticKind {
  enum class Word { Error, Lint };
  Word word;
  TokenStream code;  // the formatting call of the attribute's string

  std::string_view word_text() const { return word == Word::Error ? "error" : "lint"; }
};

// What an attribute generator knows about the field it annotates.
struct FieldAttrContext {
  const Visibility* visibility;
  const FieldBinding* binding;
  const TypeExpr* field_type;
  Span field_span;  // the whole field declaration, its attributes included
};

// One `{...}` reference of a message string: the name between the brace and
// the first `}` or `:`, and the reference's whole text, braces included.
struct FormatReference {
  std::string name;
  std::string text;
};

// The references of a message string, ordered byte-wise by name, one per
// name (the first occurrence's text kept).
std::vector<FormatReference> referenced_names(std::string_view text);

class SessionDiagnosticDeriveBuilder {
 public:
  Ident sess_ident;
  std::unordered_map<std::string, const FieldDecl*> fields_by_name;
  Ident diag_ident;
  std::optional<std::pair<DiagnosticKind, Span>> diagnostic_kind;

  // One struct attribute's piece of the preamble.
  DeriveResult<TokenStream> generate_structure_code(const AttrItem& attr);
  // Stores the kind unless one is set already; then reports the later one at
  // `span` and keeps the first.
  std::optional<AlreadyEmitted> set_kind_once(DiagnosticKind kind, Span span);

  // `format!("TEXT", name = &self.name, ...)` for a message string; unknown
  // names are reported at `span` and get a placeholder argument.
  TokenStream build_format(std::string_view text, Span span);
  // The argument passed for one referenced name.
  TokenStream format_argument(const FormatReference& reference, Span span);

  // The statements of one field attribute: the field's `Option` unwrapped and
  // the statements run only when it holds a value.
  DeriveResult<TokenStream> generate_field_code(const AttrItem& attr, const FieldAttrContext& context);
  // The statements of one field attribute for the field's final type.
  DeriveResult<TokenStream> generate_non_option_field_code(const AttrItem& attr, const FieldAttrContext& context);

 private:
  DeriveResult<TokenStream> generate_suggestion_code(const AttrMeta& meta, const FieldAttrContext& context);
};

class SessionDiagnosticDerive {
 public:
  SessionDiagnosticDerive(Ident diag, Ident sess, StructureView structure);

  TokenStream into_tokens() &&;

 private:
  StructureView structure_;
  SessionDiagnosticDeriveBuilder builder_;
};

// --- type tests of the field attributes ---

// Whether `type` is a path type whose segments end with `names`, compared
// from the last one backwards until either runs out.
bool type_matches_path(const TypeExpr& type, std::span<const std::string_view> names);
// The T of `Option<T>` (also `option::Option<T>`, `std::option::Option<T>`).
const TypeExpr* option_inner_ty(const TypeExpr& type);

// The span and applicability arguments of a suggestion on the field.
struct SuggestionSpanAndApplicability {
  TokenStream span_expr;
  TokenStream applicability_expr;
};
DeriveResult<SuggestionSpanAndApplicability> suggestion_span_and_applicability(const FieldAttrContext& context);

// --- helpers shared by the attribute readers ---

// The text of the path's last segment: the name an attribute is judged by.
std::string last_segment_text(const SyntaxPath& path);
// The value of a string literal, escapes resolved.
std::string literal_value(const Literal& literal);

}  // namespace qarn::session_diagnostic
