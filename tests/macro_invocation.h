// One invocation of a function-like macro, run in-process through the host
// stand-in and this binary's copy of the library side of the bridge.
#pragma once

#include <gtest/gtest.h>

#include <string>

#include "host/host.h"
#include "support/bridge/client.h"
#include "support/tokens/lexer.h"

namespace qarn::testing {

// The table entry of a function-like macro whose entry function is `entry`.
inline host::MacroEntry function_like_entry(const char* name, uint32_t (*entry)(uint32_t)) {
  return host::MacroEntry{host::MacroKind::FunctionLike, name, {}, qarn_counters_getter, qarn_run_function, entry};
}

// The macro's input is `text`, lexed as a file of its own; the call site
// spans the whole text.
class Invocation {
 public:
  Invocation(const host::MacroEntry& macro, std::string text) : macro_(macro) {
    const uint32_t file = host_.add_file("input.src", std::move(text));
    host::FileSpans spans(host_, file);
    LexError error;
    EXPECT_TRUE(lex(host_.file(file).text, spans, input_, error)) << error.message;
    call_site_ = host_.new_span(file, 0, static_cast<uint32_t>(host_.file(file).text.size()));
  }

  host::RunResult run() { return host_.run(macro_, input_, call_site_); }
  const TokenStream& input() const { return input_; }
  Span call_site() const { return call_site_; }

 private:
  const host::MacroEntry& macro_;
  QarnHandleCounters counters_{{1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1}};
  host::Host host_{&counters_};
  TokenStream input_;
  Span call_site_;
};

}  // namespace qarn::testing
