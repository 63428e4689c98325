// A test fixture for derives run through the loaded library: the library is
// loaded once per suite, and each test expands on a host of its own, with the
// input in one file and the call site in another.
#pragma once

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

#include "host/host.h"
#include "support/tokens/lexer.h"

namespace qarn::testing {

class DeriveTest : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    std::string error;
    library_ = host::MacroLibrary::open(QARN_LIBRARY_PATH, error).release();
    ASSERT_NE(library_, nullptr) << error;
  }
  static void TearDownTestSuite() {
    delete library_;
    library_ = nullptr;
  }

  // Lexes `source` as the text of a new input file.
  TokenStream lex_input(const std::string& source) {
    file_ = host_.add_file("input.src", source);
    host::FileSpans spans(host_, file_);
    TokenStream tokens;
    LexError error;
    EXPECT_TRUE(lex(source, spans, tokens, error)) << error.message;
    return tokens;
  }

  // Expands the derive `name` on `input`, with the call site on a file of
  // its own.
  host::RunResult expand_derive(const std::string& name, const TokenStream& input) {
    const host::MacroEntry* entry = host::find_macro(library_->entries(), host::MacroKind::Derive, name);
    EXPECT_NE(entry, nullptr) << name;
    if (!entry) return {};
    const std::string site = "#[derive(" + name + ")]";
    const uint32_t site_file = host_.add_file("site.src", site);
    call_site_ = host_.new_span(site_file, 9, static_cast<uint32_t>(9 + name.size()));
    return host_.run(*entry, input, call_site_);
  }

  // Lexes `source` as a new input file and expands the derive `name` on it.
  host::RunResult expand_derive(const std::string& name, const std::string& source) {
    return expand_derive(name, lex_input(source));
  }

  // The text under a span of the latest input file, or none for other spans.
  std::optional<std::string> input_text(Span span) const {
    const std::optional<host::SpanData> data = host_.span_data(span);
    if (!data || data->file != file_) return std::nullopt;
    return host_.file(file_).text.substr(data->lo, data->hi - data->lo);
  }

  inline static host::MacroLibrary* library_ = nullptr;
  host::Host host_{library_->counters()};
  uint32_t file_ = 0;
  Span call_site_;
};

// The tokens of a stream that are no groups, in order, groups looked into.
inline void leaves(const TokenStream& s, std::vector<const TokenTree*>& out) {
  for (const TokenTree& t : s) {
    if (t.is_group()) {
      leaves(t.group().stream, out);
    } else {
      out.push_back(&t);
    }
  }
}

}  // namespace qarn::testing
