// A derive run through the loaded library as the compiler runs it: the input
// lexed into a file of its own, the call site on another file, so that a test
// can tell the input's spans from the call site.
#pragma once

#include <gtest/gtest.h>

#include <optional>
#include <string>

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

  // Expands `derive` on `source`; the call site spans the derive's name in
  // `#[derive(NAME)]`.
  host::RunResult expand_derive(const std::string& derive, const std::string& source) {
    const host::MacroEntry* entry = host::find_macro(library_->entries(), host::MacroKind::Derive, derive);
    EXPECT_NE(entry, nullptr) << derive;
    if (!entry) return {};
    file_ = host_.add_file("input.src", source);
    host::FileSpans spans(host_, file_);
    TokenStream tokens;
    LexError error;
    EXPECT_TRUE(lex(source, spans, tokens, error)) << error.message;
    const uint32_t site_file = host_.add_file("site.src", "#[derive(" + derive + ")]");
    call_site_ = host_.new_span(site_file, 9, 9 + static_cast<uint32_t>(derive.size()));
    return host_.run(*entry, tokens, call_site_);
  }

  // The input text under a span of the input file, or none for other spans.
  std::optional<std::string> input_text(Span span) const {
    const std::optional<host::SpanData> data = host_.span_data(span);
    if (!data || data->file != file_) return std::nullopt;
    return host_.file(file_).text.substr(data->lo, data->hi - data->lo);
  }

  static inline host::MacroLibrary* library_ = nullptr;
  host::Host host_{library_->counters()};
  uint32_t file_ = 0;
  Span call_site_;
};

}  // namespace qarn::testing
