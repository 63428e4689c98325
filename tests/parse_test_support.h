// Helpers for the parser tests: lexing sources whose spans are byte offsets,
// marking where an error is expected, and comparing printed nodes as syntax.
#pragma once

#include <gtest/gtest.h>

#include <stdexcept>
#include <string>
#include <string_view>

#include "support/tokens/lexer.h"
#include "support/parse/parser.h"
#include "support/tokens/printer.h"

namespace qarn::testing {

// Span ids are the byte offset of the token plus one; the call site is far
// beyond any test source.
inline constexpr Span kCallSite{1000000};

class OffsetSpans final : public SpanSource {
 public:
  Span span(uint32_t lo, uint32_t) override { return Span{lo + 1}; }
};

inline TokenStream lex_src(std::string_view src) {
  OffsetSpans spans;
  TokenStream out;
  LexError err;
  if (!lex(src, spans, out, err)) throw std::runtime_error("lex error in test source: " + err.message);
  return out;
}

// The marker `¦` stands where an error is expected; it is removed before lexing.
inline constexpr std::string_view kMarker = "\xC2\xA6";

struct MarkedSource {
  std::string text;
  std::optional<uint32_t> offset;  // none: the error is expected at the call site
};

inline MarkedSource strip_marker(std::string_view src) {
  MarkedSource m{std::string(src), std::nullopt};
  size_t at = m.text.find(kMarker);
  if (at != std::string::npos) {
    m.text.erase(at, kMarker.size());
    m.offset = static_cast<uint32_t>(at);
  }
  return m;
}

// "OFFSET: message" or "call site: message" for the first message.
inline std::string placed(Span span, const std::string& message) {
  if (span == kCallSite) return "call site: " + message;
  return std::to_string(span.id - 1) + ": " + message;
}

inline std::string expected_placement(const MarkedSource& m, const std::string& message) {
  return m.offset ? std::to_string(*m.offset) + ": " + message : "call site: " + message;
}

template <class T, class F>
ParseResult<T> parse_src(std::string_view src, F&& parse) {
  return parse_whole_with<T>(lex_src(src), kCallSite, std::forward<F>(parse));
}

// The first error of parsing the marked source, placed; or "parsed".
template <class T, class F>
std::string first_error(const MarkedSource& m, F&& parse) {
  ParseResult<T> r = parse_whole_with<T>(lex_src(m.text), kCallSite, std::forward<F>(parse));
  if (r.ok()) return "parsed";
  const SyntaxError::Message& msg = r.error().messages().front();
  return placed(msg.span, msg.text);
}

inline ::testing::AssertionResult same_syntax(const TokenStream& actual, std::string_view expected_src) {
  TokenStream expected = lex_src(expected_src);
  if (syntax_equal(actual, expected)) return ::testing::AssertionSuccess();
  return ::testing::AssertionFailure() << "printed `" << print_tokens(actual) << "`, expected `"
                                       << print_tokens(expected) << "`";
}

inline ::testing::AssertionResult same_syntax(const TokenSlice& actual, std::string_view expected_src) {
  return same_syntax(actual.to_stream(), expected_src);
}

}  // namespace qarn::testing
