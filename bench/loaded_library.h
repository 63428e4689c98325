// What the end-to-end benchmarks share: the built shared object loaded once
// for the whole run, its entries by name, and source text lexed into a host's
// files as the compiler would hand it to a macro.
#pragma once

#include <memory>
#include <stdexcept>
#include <string>

#include "host/host.h"
#include "support/tokens/lexer.h"

namespace qarn::bench {

inline const host::MacroLibrary& library() {
  static const std::unique_ptr<host::MacroLibrary> lib = [] {
    std::string error;
    auto l = host::MacroLibrary::open(QARN_LIBRARY_PATH, error);
    if (!l) throw std::runtime_error(error);
    return l;
  }();
  return *lib;
}

inline const host::MacroEntry& derive_entry(const std::string& name) {
  const host::MacroEntry* e = host::find_macro(library().entries(), host::MacroKind::Derive, name);
  if (!e) throw std::runtime_error("no " + name + " in the library");
  return *e;
}

// An invocation's input: the tokens of one source text and a call site in it.
struct Input {
  TokenStream tokens;
  Span call_site;
};

inline Input lex_into(host::Host& h, const std::string& source) {
  const uint32_t file = h.add_file("bench.src", source);
  host::FileSpans spans(h, file);
  Input in;
  LexError error;
  if (!lex(source, spans, in.tokens, error)) throw std::runtime_error(error.message);
  in.call_site = h.new_span(file, 0, 1);
  return in;
}

}  // namespace qarn::bench
