// Message strings: the formatting call that shows the referenced fields.
#include <map>

#include "src/session_diagnostic/session_diagnostic.h"
#include "support/bridge/client.h"
#include "support/gen/writer.h"
#include "support/tokens/lexer.h"

namespace qarn::session_diagnostic {

namespace {

constexpr auto FORMAT_CALL = qarn_template("format!(#LITERAL #ARGUMENTS)");
constexpr auto FIELD_ARGUMENT = qarn_template(", #NAME = &self.#NAME");
constexpr auto PLACEHOLDER_ARGUMENT = qarn_template(", #NAME = \"{#field}\"");

// The byte length of the character at `pos` (a stray byte counts as one).
size_t char_length(std::string_view text, size_t pos) {
  char32_t c;
  const size_t n = decode_utf8(text, pos, c);
  return n == 0 ? 1 : n;
}

// Reads one reference whose `{` is at `open`, `pos` just after it. The first
// character is taken whatever it is; the name ends before the first `}` or
// `:` after it, and a spec after `:` is skipped to the first `}`. None when
// the text runs out first (the reference is dropped).
std::optional<FormatReference> read_argument_name(std::string_view text, size_t open, size_t& pos) {
  const size_t name_begin = pos;
  for (;;) {
    if (pos >= text.size()) return std::nullopt;
    pos += char_length(text, pos);
    if (pos >= text.size()) return std::nullopt;
    if (text[pos] == '}' || text[pos] == ':') break;
  }
  const size_t name_end = pos;
  if (text[pos] == ':') ++pos;
  const size_t close = text.find('}', pos);
  if (close == std::string_view::npos) {
    pos = text.size();
    return std::nullopt;
  }
  pos = close + 1;
  return FormatReference{std::string(text.substr(name_begin, name_end - name_begin)),
                         std::string(text.substr(open, pos - open))};
}

// Whether `name` reads as one identifier of the host language (a raw one
// included): only such a name can be passed as a named argument.
bool is_identifier(std::string_view name) {
  UniformSpan spans(Span{});
  TokenStream tokens;
  LexError error;
  return lex(name, spans, tokens, error) && tokens.size() == 1 && tokens[0].is_ident(name);
}

}  // namespace

std::vector<FormatReference> referenced_names(std::string_view text) {
  // std::string orders by unsigned bytes: the byte-wise order of UTF-8 text.
  std::map<std::string, std::string> names;
  size_t pos = 0;
  while (pos < text.size()) {
    const size_t at = pos;
    pos += char_length(text, pos);
    if (text[at] != '{') continue;
    if (pos < text.size() && text[pos] == '{') {
      ++pos;  // `{{` is an escaped brace
      continue;
    }
    std::optional<FormatReference> reference = read_argument_name(text, at, pos);
    if (!reference) break;
    names.emplace(std::move(reference->name), std::move(reference->text));
  }
  std::vector<FormatReference> out;
  out.reserve(names.size());
  for (auto& [name, reference_text] : names) out.push_back({name, std::move(reference_text)});
  return out;
}

TokenStream SessionDiagnosticDeriveBuilder::format_argument(const FormatReference& reference, Span span) {
  // A reference that names no identifier ({0}, {:?}, { name }) can get no
  // named argument, and an identifier token made of its text would be
  // invalid: it is reported and passes nothing.
  if (!is_identifier(reference.name)) {
    span_err(to_host_span(span), "`" + reference.text + "` is not a field name").emit();
    return TokenStream();
  }
  const Ident name = make_ident(reference.name, bridge::call_site());
  if (fields_by_name.count(reference.name)) return expand(FIELD_ARGUMENT, {{"NAME", name}});
  span_err(to_host_span(span), "`" + reference.name + "` doesn't refer to a field on this type").emit();
  return expand(PLACEHOLDER_ARGUMENT, {{"NAME", name}});
}

TokenStream SessionDiagnosticDeriveBuilder::build_format(std::string_view text, Span span) {
  TokenWriter arguments;
  for (const FormatReference& reference : referenced_names(text)) arguments.append(format_argument(reference, span));
  return expand(FORMAT_CALL,
                {{"LITERAL", Literal::string(text, bridge::call_site())}, {"ARGUMENTS", arguments.take()}});
}

}  // namespace qarn::session_diagnostic
