// Parses the function bodies, format-style argument lists and struct/enum
// items of a tree of host-language sources with the parser's entry points,
// and reports how many were refused, grouped by message, with examples.
//
//   parse_corpus PATH... [--skip REGEX] [--examples N] [--list TEXT] [--files]
//
// Every `.rs` file under each PATH (or PATH itself, a file) is lexed; files
// that do not lex are counted and skipped. Candidates are found on the token trees:
//   - body:  the brace group after `fn NAME ...` (parsed as a block);
//   - args:  the group of `format!`, `write!`, `println!`, `assert!` and their
//            kin (parsed as comma-separated expressions);
//   - item:  `struct`/`enum`/`union NAME ...` with its outer attributes and
//            visibility (parsed as a derive input).
// The bodies of `macro_rules!` definitions are skipped, and so is every
// candidate that holds a `$` (macro metavariables are no host-language code).
// With --files each whole file is parsed too, as the statements of a block.
// Directories whose path matches --skip are left out. Up to --examples places
// are shown per message (every place for messages holding --list's text).
//
// Not run by the test suite: it reads whatever sources it is pointed at.
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <map>
#include <regex>
#include <sstream>
#include <string>
#include <vector>

#include "support/parse/parser.h"
#include "support/tokens/lexer.h"
#include "support/tokens/printer.h"
#include "support/tokens/text_table.h"

namespace {

using namespace qarn;
namespace fs = std::filesystem;

constexpr uint32_t kCallSiteId = 0xFFFFFFF0u;

// Span ids are byte offsets plus one, so errors map back to lines.
class OffsetSpans final : public SpanSource {
 public:
  Span span(uint32_t lo, uint32_t) override { return Span{lo + 1}; }
};

enum Kind { kBody, kArgs, kItem, kFile, kKinds };
constexpr const char* kKindNames[kKinds] = {"bodies", "argument lists", "items", "whole files"};

struct Example {
  std::string where;
  std::string line;
};

struct Refusals {
  uint64_t count = 0;
  std::vector<Example> examples;
};

struct Stats {
  uint64_t parsed[kKinds] = {};
  uint64_t refused[kKinds] = {};
  uint64_t tokens[kKinds] = {};
  double seconds[kKinds] = {};
  uint64_t files = 0, lex_failures = 0, skipped_dollar = 0;
  std::map<std::string, Refusals> by_message[kKinds];
};

struct Options {
  std::vector<std::string> dirs;
  std::optional<std::regex> skip;
  size_t examples = 3;
  std::string list;  // print every example of this message
  bool files = false;  // also parse each whole file, as the statements of a block
};

bool holds_dollar(const TokenStream& s) {
  for (const TokenTree& t : s) {
    if (t.is_punct('$')) return true;
    if (t.is_group() && holds_dollar(t.group().stream)) return true;
  }
  return false;
}

bool holds_dollar(const TokenTree* b, const TokenTree* e) {
  for (; b != e; ++b) {
    if (b->is_punct('$')) return true;
    if (b->is_group() && holds_dollar(b->group().stream)) return true;
  }
  return false;
}

uint64_t count_tokens(const TokenTree* b, const TokenTree* e) {
  uint64_t n = 0;
  for (; b != e; ++b) {
    n += 1;
    if (b->is_group()) n += 1 + count_tokens(b->group().stream.begin(), b->group().stream.end());
  }
  return n;
}

bool is_format_macro(std::string_view name) {
  static constexpr std::string_view kNames[] = {
      "format",       "format_args",   "write",     "writeln",    "print",         "println",
      "eprint",       "eprintln",      "panic",     "unreachable", "todo",         "unimplemented",
      "assert",       "assert_eq",     "assert_ne", "debug_assert", "debug_assert_eq", "debug_assert_ne",
  };
  return std::find(std::begin(kNames), std::end(kNames), name) != std::end(kNames);
}

class FileScan {
 public:
  FileScan(const std::string& path, const std::string& text, Stats& stats, const Options& opts)
      : path_(path), text_(text), stats_(stats), opts_(opts) {}

  // The whole file between braces: its items are statements of a block.
  void whole(const TokenStream& s) {
    Group g;
    g.delimiter = Delimiter::Brace;
    g.stream = s;
    g.span = g.open = g.close = Span{kCallSiteId};
    TokenStream one(TokenStream::Data{TokenTree(std::move(g))});
    run(kFile, s.begin(), s.end(), one, [](ParseCursor& c) { return parse_block(c); }, false);
  }

  void scan(const TokenStream& s) {
    const TokenTree* b = s.begin();
    const size_t n = s.size();
    for (size_t i = 0; i < n; ++i) {
      const TokenTree& t = b[i];
      // `macro_rules! name { rules }`: the rules are no host-language code.
      if (t.is_ident("macro_rules") && i + 2 < n && b[i + 1].is_punct('!')) {
        i += 2;
        if (i + 1 < n && b[i].is_ident() && b[i + 1].is_group()) ++i;
        continue;
      }
      if (t.is_ident("fn") && i + 1 < n && b[i + 1].is_ident()) fn_body(b, i, n);
      if (t.is_ident() && i + 2 < n && b[i + 1].is_punct('!') && b[i + 2].is_group() &&
          is_format_macro(t.ident().text) && (i == 0 || !b[i - 1].is_punct('$')))
        format_args(b[i + 2].group().stream);
      if ((t.is_ident("struct") || t.is_ident("enum") || t.is_ident("union")) && i + 1 < n && b[i + 1].is_ident() &&
          !(t.is_ident("union") && i > 0 && !item_may_start_before(b, i)))
        item(b, i, n);
      if (t.is_group()) {
        // Inside another macro's input the tokens need not be host-language
        // code; refusals there are reported apart.
        const bool macro_input = i >= 2 && b[i - 1].is_punct('!') && b[i - 2].is_ident();
        in_macro_ += macro_input;
        scan(t.group().stream);
        in_macro_ -= macro_input;
      }
    }
  }

 private:
  // `union` is a keyword only where an item starts.
  static bool item_may_start_before(const TokenTree* b, size_t i) {
    const TokenTree& p = b[i - 1];
    return p.is_punct(';') || p.is_ident("pub") || p.is_group(Delimiter::Bracket) || p.is_group(Delimiter::Brace) ||
           p.is_group(Delimiter::Parenthesis);
  }

  void fn_body(const TokenTree* b, size_t i, size_t n) {
    for (size_t j = i + 2; j < n; ++j) {
      if (b[j].is_punct(';')) return;
      if (b[j].is_group(Delimiter::Brace)) {
        TokenStream one(TokenStream::Data{b[j]});
        run(kBody, &b[j], &b[j] + 1, one, [](ParseCursor& c) { return parse_block(c); });
        return;
      }
    }
  }

  void format_args(const TokenStream& args) {
    run(kArgs, args.begin(), args.end(), args,
        [](ParseCursor& c) { return c.parse_separated<Expr>([](ParseCursor& p) { return parse_expr(p); }); });
  }

  void item(const TokenTree* b, size_t i, size_t n) {
    size_t start = i;
    // Visibility, then outer attributes, backwards.
    if (start >= 2 && b[start - 1].is_group(Delimiter::Parenthesis) && b[start - 2].is_ident("pub")) start -= 2;
    else if (start >= 1 && (b[start - 1].is_ident("pub") || b[start - 1].is_ident("crate"))) start -= 1;
    while (start >= 2 && b[start - 1].is_group(Delimiter::Bracket) && b[start - 2].is_punct('#')) start -= 2;
    size_t end = n;
    int angle = 0;  // a brace group inside `<...>` is a const argument
    for (size_t j = i + 2; j < n; ++j) {
      if (b[j].is_punct('<')) ++angle;
      if (b[j].is_punct('>') && !b[j - 1].is_punct('-') && angle > 0) --angle;
      if (angle > 0) continue;
      if (b[j].is_punct(';')) {
        end = j + 1;
        break;
      }
      if (b[j].is_group(Delimiter::Brace)) {
        end = j + 1;
        break;
      }
    }
    if (end == n && !(b[n - 1].is_punct(';') || b[n - 1].is_group(Delimiter::Brace))) return;
    TokenStream s(TokenStream::Data(b + start, b + end));
    run(kItem, b + start, b + end, s, [](ParseCursor& c) { return parse_derived_item(c); });
  }

  template <class F>
  void run(Kind kind, const TokenTree* from, const TokenTree* to, const TokenStream& input, F&& parse,
           bool skip_dollar = true) {
    if (skip_dollar && holds_dollar(from, to)) {
      ++stats_.skipped_dollar;
      return;
    }
    using T = decltype(parse(std::declval<ParseCursor&>()));
    const auto t0 = std::chrono::steady_clock::now();
    ParseResult<T> r = parse_whole_with<T>(input, Span{kCallSiteId}, parse);
    stats_.seconds[kind] += std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
    stats_.tokens[kind] += count_tokens(from, to);
    if (r.ok()) {
      ++stats_.parsed[kind];
      return;
    }
    ++stats_.refused[kind];
    const SyntaxError::Message& m = r.error().messages().front();
    Refusals& r_ = stats_.by_message[kind][in_macro_ ? "[in macro input] " + m.text : m.text];
    ++r_.count;
    if (r_.examples.size() < opts_.examples || (!opts_.list.empty() && m.text.find(opts_.list) != std::string::npos))
      r_.examples.push_back(place(m.span.id == kCallSiteId && from != to ? from->span() : m.span));
  }

  Example place(Span s) {
    if (s.id == kCallSiteId) return Example{path_ + ": end of input", ""};
    const size_t off = s.id - 1;
    size_t line = 1 + std::count(text_.begin(), text_.begin() + std::min(off, text_.size()), '\n');
    size_t ls = text_.rfind('\n', off == 0 ? 0 : off - 1);
    ls = ls == std::string::npos ? 0 : ls + 1;
    size_t le = text_.find('\n', off);
    std::string l = text_.substr(ls, (le == std::string::npos ? text_.size() : le) - ls);
    if (l.size() > 160) l = l.substr(0, 160) + "...";
    return Example{path_ + ":" + std::to_string(line) + ":" + std::to_string(off - ls + 1), l};
  }

  const std::string path_;
  const std::string& text_;
  Stats& stats_;
  const Options& opts_;
  unsigned in_macro_ = 0;
};

void scan_file(const fs::path& p, Stats& stats, const Options& opts) {
  std::ifstream in(p, std::ios::binary);
  std::stringstream ss;
  ss << in.rdbuf();
  const std::string text = ss.str();
  ++stats.files;
  OffsetSpans spans;
  TokenStream tokens;
  LexError err;
  if (!lex(text, spans, tokens, err)) {
    ++stats.lex_failures;
    std::cerr << "lex failure: " << p.string() << ":" << err.line << ": " << err.message << "\n";
    return;
  }
  FileScan scan(p.string(), text, stats, opts);
  scan.scan(tokens);
  if (opts.files) scan.whole(tokens);
}

}  // namespace

int main(int argc, char** argv) {
  // Every token's text lives in this run's text table.
  qarn::TextTable texts;
  qarn::TextTableScope texts_scope(texts);
  Options opts;
  for (int i = 1; i < argc; ++i) {
    std::string a = argv[i];
    if (a == "--skip" && i + 1 < argc) opts.skip = std::regex(argv[++i]);
    else if (a == "--examples" && i + 1 < argc) opts.examples = std::stoul(argv[++i]);
    else if (a == "--list" && i + 1 < argc) opts.list = argv[++i];
    else if (a == "--files") opts.files = true;
    else opts.dirs.push_back(a);
  }
  if (opts.dirs.empty()) {
    std::cerr << "usage: parse_corpus PATH... [--skip REGEX] [--examples N] [--list TEXT] [--files]\n";
    return 2;
  }
  Stats stats;
  for (const std::string& d : opts.dirs) {
    std::vector<fs::path> files;
    std::error_code ec;
    if (fs::is_regular_file(d)) files.push_back(d);
    else for (auto it = fs::recursive_directory_iterator(d, fs::directory_options::skip_permission_denied, ec);
         !ec && it != fs::recursive_directory_iterator(); it.increment(ec)) {
      if (it->is_directory() && opts.skip && std::regex_search(it->path().string(), *opts.skip)) {
        it.disable_recursion_pending();
        continue;
      }
      if (it->is_regular_file() && it->path().extension() == ".rs") files.push_back(it->path());
    }
    if (ec) {
      std::cerr << "parse_corpus: " << d << ": " << ec.message() << "\n";
      return 2;
    }
    std::sort(files.begin(), files.end());
    for (const fs::path& p : files) scan_file(p, stats, opts);
  }
  std::printf("files %llu, lex failures %llu, candidates with `$` skipped %llu\n",
              static_cast<unsigned long long>(stats.files), static_cast<unsigned long long>(stats.lex_failures),
              static_cast<unsigned long long>(stats.skipped_dollar));
  for (int k = 0; k < kKinds; ++k) {
    const double mtok = stats.tokens[k] / 1e6;
    std::printf("%s: %llu parsed, %llu refused; %.2f M tokens in %.3f s (%.1f M tokens/s)\n", kKindNames[k],
                static_cast<unsigned long long>(stats.parsed[k]), static_cast<unsigned long long>(stats.refused[k]),
                mtok, stats.seconds[k], stats.seconds[k] > 0 ? mtok / stats.seconds[k] : 0.0);
    for (const auto& [msg, r] : stats.by_message[k]) {
      std::printf("  %llu x \"%s\"\n", static_cast<unsigned long long>(r.count), msg.c_str());
      for (const Example& e : r.examples) std::printf("      %s\n        %s\n", e.where.c_str(), e.line.c_str());
    }
  }
  return 0;
}
