// Finding and expanding the library's macro invocations in a source file, and
// reporting what goes wrong the way the compiler does.
#pragma once

#include <cstdint>
#include <ostream>
#include <string>
#include <string_view>
#include <vector>

#include "host/host.h"
#include "support/bridge/diagnostic.h"
#include "support/tokens/tokens.h"

namespace qarn::host {

// Prints diagnostics as
//   FILE:LINE:COL: error: MESSAGE
//      12 | the source line
//         |     ^^^^
//     = help: NOTE
// and counts the errors among them.
class DiagnosticPrinter {
 public:
  DiagnosticPrinter(const Host& host, std::ostream& err) : host_(host), err_(err) {}

  void report(const Diagnostic& diagnostic);
  void report(Span span, Level level, std::string_view message);
  // A report at a byte range of a file that has no tokens (a lex error).
  void report_at(const SourceFile& file, uint32_t lo, uint32_t hi, Level level, std::string_view message,
                 const std::vector<Diagnostic::Child>& children = {});
  size_t error_count() const { return errors_; }

 private:
  void print_snippet(const SourceFile& file, uint32_t lo, uint32_t hi);

  const Host& host_;
  std::ostream& err_;
  size_t errors_ = 0;
};

// One expanded invocation: a function-like macro call or one derive name.
struct Expansion {
  std::string name;
  Span call_site;
  bool ok = false;
  TokenStream output;
};

struct FileExpansion {
  // The file with every function-like invocation replaced by its expansion and
  // each derive's expansion after its item.
  TokenStream expanded;
  // Every invocation, in source order.
  std::vector<Expansion> expansions;
};

// Expands every invocation of the macros of `macros` (a library's table) in
// `tokens` (a file lexed through `host`), reporting failed expansions and the compile errors in
// their output on `printer`. `err` is flushed before each call so that what
// the library itself writes to standard error stays in order.
FileExpansion expand_file(const TokenStream& tokens, const std::vector<MacroEntry>& macros, Host& host,
                          DiagnosticPrinter& printer, std::ostream& err);

// "FILE:LINE:COL" of a span's start, or "<unknown>".
std::string location_text(const Host& host, Span span);

// `--emit=expansions`: per invocation a header line and its expansion.
void print_expansions(std::ostream& out, const Host& host, const std::vector<Expansion>& expansions);
// `--emit=tokens`: per invocation a header line and one line per token.
void print_token_listing(std::ostream& out, const Host& host, const std::vector<Expansion>& expansions);

}  // namespace qarn::host
