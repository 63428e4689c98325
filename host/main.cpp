// qarn-expand: loads the macro library, expands the invocations of its macros
// in source files and prints the result, as the compiler would see it.

#include <malloc.h>

#include <cerrno>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <iterator>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "host/expand.h"
#include "host/host.h"
#include "support/tokens/lexer.h"
#include "support/tokens/printer.h"

namespace {

using namespace qarn;
using namespace qarn::host;

constexpr int kExitOk = 0;
constexpr int kExitErrors = 1;
constexpr int kExitUsage = 2;

constexpr const char* kUsage = R"(usage: qarn-expand [OPTIONS] FILE...

Expands the invocations of the macro library's macros in each FILE ("-" reads
standard input) and prints the result.

Invocations are found at every nesting level: NAME!(...), NAME![...] and
NAME!{...} where NAME is a function-like macro of the library, and every name
in a #[derive(...)] attribute of a struct, enum or union that is a derive of
the library (other names are left alone). A function-like macro receives the
tokens inside its delimiters; a derive receives its item with every attribute
but the derive attributes.

Options:
  --emit=expanded    print each file with every function-like invocation
                     replaced by its expansion and each derive's expansion
                     after its item (the default)
  --emit=expansions  print, for each invocation in source order, the line
                     "// expansion of `NAME` at FILE:LINE:COL" and the
                     expansion (nothing after the line when it failed)
  --emit=tokens      print the same lines, each followed by one line per
                     token of the expansion: kind, text, spacing and span
                     (LINE:COL-LINE:COL, with the file when it differs)
  --library PATH     load the macro library at PATH instead of the one built
                     beside this program (../src/lib/libqarn_macros.so)
  --show-stops       also print each stop of a macro as it happens
  --help             print this text

With several files, each file's output under --emit=expanded begins with a
line "// file NAME".

Errors go to standard error as "FILE:LINE:COL: error: MESSAGE" (1-based line,
column in characters), followed by the source line with carets under the span
and one "  = help: ..." line per help note: diagnostics that a macro emits,
every compile_error! in an expansion (at its message), expansions that
stopped ("expansion of `NAME` failed: MESSAGE", at the invocation) and files
that do not lex. What the library itself writes to standard error passes
through in order.

Exit status: 0 without errors, 1 with errors, 2 on a usage or input/output
error (unknown option, unreadable file, library that does not load).
)";

enum class Emit { Expanded, Expansions, Tokens };

// An empty `library` selects the default path, and `files` keeps command-line order, which is also
// the order of the output.
struct Options {
  Emit emit = Emit::Expanded;
  std::string library;
  bool show_stops = false;
  bool help = false;
  std::vector<std::string> files;
};

// On an unknown mode `emit` keeps its earlier value, and the caller words the error.
bool parse_emit(std::string_view value, Emit& emit) {
  if (value == "expanded") emit = Emit::Expanded;
  else if (value == "expansions") emit = Emit::Expansions;
  else if (value == "tokens") emit = Emit::Tokens;
  else return false;
  return true;
}

// Stops at the first bad argument with the reason in `error`, leaving `opts` partly filled. When
// `--emit` or `--library` is repeated, the last one wins.
bool parse_options(int argc, char** argv, Options& opts, std::string& error) {
  bool only_files = false;
  for (int i = 1; i < argc; ++i) {
    std::string_view arg = argv[i];
    // Tested before the option names, so after `--` even `--help` is a file name. A lone `-`
    // begins with a dash but is an input, hence its own test.
    if (only_files || arg == "-" || !arg.starts_with("-")) {
      opts.files.emplace_back(arg);
    } else if (arg == "--") {
      only_files = true;
    } else if (arg == "--help" || arg == "-h") {
      opts.help = true;
    } else if (arg == "--show-stops") {
      opts.show_stops = true;
    } else if (arg.starts_with("--emit=")) {
      // The prefix `--emit=` has 7 characters: `--emit=tokens` leaves `tokens`, and a bare
      // `--emit=` leaves an empty mode, which is rejected.
      if (!parse_emit(arg.substr(7), opts.emit)) {
        error = "unknown --emit mode `" + std::string(arg.substr(7)) + "`";
        return false;
      }
    } else if (arg == "--library" || arg.starts_with("--library=")) {
      if (arg == "--library" && i + 1 == argc) {
        error = "--library needs a path";
        return false;
      }
      // The separate form consumes the next argument whatever it looks like, so `--library --help`
      // takes `--help` as the path. The joined form cuts the 10 characters of `--library=`.
      opts.library = arg == "--library" ? argv[++i] : std::string(arg.substr(10));
    } else {
      error = "unknown option `" + std::string(arg) + "`";
      return false;
    }
  }
  if (!opts.help && opts.files.empty()) {
    error = "no input files";
    return false;
  }
  return true;
}

// The library of the build tree this program belongs to.
std::string default_library_path() {
  // Passing an error code makes a failed lookup return here instead of throwing, so the bare
  // library name can serve as the fallback.
  std::error_code ec;
  std::filesystem::path exe = std::filesystem::read_symlink("/proc/self/exe", ec);
  if (ec) return "libqarn_macros.so";
  // The first parent drops the program's name and the second its directory: `/b/host/qarn-expand`
  // gives `/b/src/lib/libqarn_macros.so`.
  return (exe.parent_path().parent_path() / "src" / "lib" / "libqarn_macros.so").string();
}

struct Input {
  std::string name;
  std::string text;
};

bool read_input(const std::string& path, Input& input, std::string& error) {
  if (path == "-") {
    input.name = "<stdin>";
    // Stream-buffer iterators copy the bytes as they are; formatted extraction would skip white
    // space and shift the offsets that spans record.
    input.text.assign(std::istreambuf_iterator<char>(std::cin), std::istreambuf_iterator<char>());
    if (std::cin.bad()) {
      error = "cannot read standard input";
      return false;
    }
    return true;
  }
  std::error_code ec;
  // On Linux a directory can be opened for reading and fails only when read, so it is refused up
  // front. A path that does not exist yields false here and gets its message from the open below.
  if (std::filesystem::is_directory(path, ec)) {
    error = "cannot read " + path + ": " + std::strerror(EISDIR);
    return false;
  }
  std::ifstream file(path, std::ios::binary);
  if (!file) {
    error = "cannot read " + path + ": " + std::strerror(errno);
    return false;
  }
  std::ostringstream text;
  // For an empty file this insertion sets the fail bit of `text`, not of `file`, so the file is
  // accepted as empty text.
  text << file.rdbuf();
  if (file.bad()) {
    error = "cannot read " + path;
    return false;
  }
  input = {path, text.str()};
  return true;
}

bool read_checked_input(const std::string& path, Input& input, std::string& error) {
  if (!read_input(path, input, error)) return false;
  // Checked before `add_file` sees the text: 4294967295 bytes pass, one more is refused.
  if (input.text.size() > Host::kMaxFileBytes) {
    error = input.name + " is too large (more than 4 GiB)";
    return false;
  }
  return true;
}

void print_file_result(const Options& opts, const Host& host, const std::string& name, const FileExpansion& result) {
  switch (opts.emit) {
    case Emit::Expanded: {
      if (opts.files.size() > 1) std::cout << "// file " << name << '\n';
      // A newline is added when the last character is something else, so that a following `//
      // file` line starts on its own line; a result of 0 adds nothing.
      char last = print_pretty(result.expanded, std::cout);
      if (last != 0 && last != '\n') std::cout << '\n';
      break;
    }
    case Emit::Expansions: print_expansions(std::cout, host, result.expansions); break;
    case Emit::Tokens: print_token_listing(std::cout, host, result.expansions); break;
  }
}

int run(const Options& opts) {
  // The inputs are all read before the library is loaded or anything is expanded, so an unreadable
  // last file ends the run with status 2 and no partial output.
  std::vector<Input> inputs(opts.files.size());
  std::string error;
  for (size_t i = 0; i < opts.files.size(); ++i) {
    if (!read_checked_input(opts.files[i], inputs[i], error)) {
      std::cerr << "qarn-expand: " << error << '\n';
      return kExitUsage;
    }
  }
  std::string library_path = opts.library.empty() ? default_library_path() : opts.library;
  auto library = MacroLibrary::open(library_path, error);
  if (!library) {
    std::cerr << "qarn-expand: " << error << '\n';
    return kExitUsage;
  }
  QarnHandleCounters* counters = library->counters();
  if (counters == nullptr) {
    std::cerr << "qarn-expand: " << library_path << ": the macro table is empty\n";
    return kExitUsage;
  }

  // One host and one printer serve the whole run, so the error count spans the files. Locals are
  // destroyed in reverse order, so `library` outlives `host`, which keeps a raw pointer to the
  // library's counters.
  Host host(counters);
  host.set_flags(opts.show_stops ? QARN_BRIDGE_SHOW_STOPS : 0);
  DiagnosticPrinter printer(host, std::cerr);
  host.on_diagnostic([&](const Diagnostic& d) { printer.report(d); });

  for (Input& input : inputs) {
    // The text moves into the host, so from here on it is read through `host.file(file)`. That
    // reference points into a vector which the next `add_file` may reallocate, so it must not be
    // kept across iterations.
    uint32_t file = host.add_file(input.name, std::move(input.text));
    FileSpans spans(host, file);
    TokenStream tokens;
    LexError lex_error;
    // A file that does not lex is reported over a one-byte range and skipped, without even its `//
    // file` line; the files after it are still expanded.
    if (!lex(host.file(file).text, spans, tokens, lex_error)) {
      printer.report_at(host.file(file), lex_error.offset, lex_error.offset + 1, Level::Error, lex_error.message);
      continue;
    }
    FileExpansion result = expand_file(tokens, library->entries(), host, printer, std::cerr);
    print_file_result(opts, host, host.file(file).name, result);
  }
  // Buffered output may fail only when it is written out, for example on a full disk, so the flush
  // has to precede the test. This failure takes precedence over status 1.
  std::cout.flush();
  if (!std::cout) {
    std::cerr << "qarn-expand: cannot write the output\n";
    return kExitUsage;
  }
  return printer.error_count() > 0 ? kExitErrors : kExitOk;
}

}  // namespace

int main(int argc, char** argv) {
  // Expanding a file allocates and frees streams of many megabytes; the heap
  // keeps a pad of freed memory rather than handing each one back to the
  // kernel and faulting it in again, zeroed, for the next. Untouched, the pad
  // costs no resident memory.
  mallopt(M_TOP_PAD, 64 << 20);
  Options opts;
  std::string error;
  if (!parse_options(argc, argv, opts, error)) {
    std::cerr << "qarn-expand: " << error << "\n(see qarn-expand --help)\n";
    return kExitUsage;
  }
  // Reached only when the whole command line parsed, so `--help` followed by an unknown option
  // still ends with status 2.
  if (opts.help) {
    std::cout << kUsage;
    return kExitOk;
  }
  return run(opts);
}
