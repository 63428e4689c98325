// Fuzzes the whole library as the compiler drives it: the input is lexed as
// source text and handed, through the host stand-in and the bridge, to every
// macro of the built shared object (derive entries run their frame, the
// function-like ones their generator). Every call must come back with an
// expansion or a failure; nothing may crash, hang or leak.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <memory>
#include <string>

#include "host/host.h"
#include "support/tokens/lexer.h"

namespace {

const qarn::host::MacroLibrary& library() {
  static const std::unique_ptr<qarn::host::MacroLibrary> lib = [] {
    std::string error;
    auto l = qarn::host::MacroLibrary::open(QARN_LIBRARY_PATH, error);
    if (!l) std::abort();
    return l;
  }();
  return *lib;
}

}  // namespace

// The shared object is loaded before fuzzing starts, so that libFuzzer counts
// its coverage from the first input on.
extern "C" int LLVMFuzzerInitialize(int*, char***) {
  library();
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const qarn::host::MacroLibrary& lib = library();
  qarn::host::Host host(lib.counters());
  const uint32_t file = host.add_file("fuzz.src", std::string(reinterpret_cast<const char*>(data), size));
  qarn::host::FileSpans spans(host, file);
  qarn::TokenStream tokens;
  qarn::LexError error;
  if (!qarn::lex(host.file(file).text, spans, tokens, error)) return 0;
  const qarn::Span call_site = host.new_span(file, 0, static_cast<uint32_t>(size));
  for (const qarn::host::MacroEntry& entry : lib.entries()) {
    qarn::host::RunResult r = host.run(entry, tokens, call_site);
    if (!r.ok && !r.failure_message) std::abort();  // every failure of ours says why
  }
  return 0;
}
