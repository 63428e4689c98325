#include "host/expand.h"

#include <algorithm>
#include <cstdio>
#include <iomanip>
#include <optional>
#include <string_view>

#include "support/tokens/printer.h"

namespace qarn::host {

// ---------------------------------------------------------------------------
// Diagnostics
// ---------------------------------------------------------------------------

namespace {

std::string_view level_name(Level level) {
  switch (level) {
    case Level::Error: return "error";
    case Level::Warning: return "warning";
    case Level::Note: return "note";
    case Level::Help: return "help";
  }
  return "error";
}

bool is_char_start(char c) { return (static_cast<unsigned char>(c) & 0xC0) != 0x80; }

// Width of the line-number gutter: at least five columns.
int gutter_width(uint32_t line) { return std::max<int>(5, static_cast<int>(std::to_string(line).size())); }

// A diagnostic shows at most this many characters of its source line, of which
// up to kSnippetLead before the start of the span; a long generated line would
// otherwise fill the terminal twice over (the line and its carets).
constexpr uint32_t kSnippetWidth = 120;
constexpr uint32_t kSnippetLead = 40;
// Marks the side where the shown line was cut.
constexpr std::string_view kSnippetCut = "...";

// The characters in text[from, to).
uint32_t count_chars(std::string_view text, uint32_t from, uint32_t to) {
  uint32_t n = 0;
  for (uint32_t i = from; i < to; ++i) n += is_char_start(text[i]) ? 1 : 0;
  return n;
}

// The offset `count` characters after the character start `from`, at most `to`.
uint32_t advance_chars(std::string_view text, uint32_t from, uint32_t to, uint32_t count) {
  for (; count > 0 && from < to; --count) {
    do ++from;
    while (from < to && !is_char_start(text[from]));
  }
  return from;
}

// The shown part [from, to) of a source line.
struct SnippetWindow {
  uint32_t from = 0;
  uint32_t to = 0;
};

// The window of the line [begin, end) for a span starting at `lo`: the whole
// line when it is short enough, else kSnippetWidth characters from
// kSnippetLead before `lo`, moved back when the line ends sooner.
SnippetWindow snippet_window(std::string_view text, uint32_t begin, uint32_t lo, uint32_t end) {
  const uint32_t before = count_chars(text, begin, lo);
  const uint32_t total = before + count_chars(text, lo, end);
  if (total <= kSnippetWidth) return {begin, end};
  const uint32_t first = std::min(before > kSnippetLead ? before - kSnippetLead : 0, total - kSnippetWidth);
  const uint32_t from = advance_chars(text, begin, end, first);
  return {from, advance_chars(text, from, end, kSnippetWidth)};
}

}  // namespace

void DiagnosticPrinter::report(const Diagnostic& d) {
  auto data = host_.span_data(d.span());
  if (data) {
    report_at(host_.file(data->file), data->lo, data->hi, d.level(), d.message(), d.children());
    return;
  }
  if (d.level() == Level::Error) ++errors_;
  err_ << level_name(d.level()) << ": " << d.message() << '\n';
  for (const auto& child : d.children()) err_ << "  = " << level_name(child.level) << ": " << child.message << '\n';
}

void DiagnosticPrinter::report(Span span, Level level, std::string_view message) {
  report(Diagnostic::spanned(span, level, std::string(message)));
}

void DiagnosticPrinter::report_at(const SourceFile& file, uint32_t lo, uint32_t hi, Level level,
                                  std::string_view message, const std::vector<Diagnostic::Child>& children) {
  if (level == Level::Error) ++errors_;
  LineColumn at = host_.line_column(file, lo);
  err_ << file.name << ':' << at.line << ':' << at.column << ": " << level_name(level) << ": " << message << '\n';
  print_snippet(file, lo, hi);
  for (const auto& child : children) err_ << "  = " << level_name(child.level) << ": " << child.message << '\n';
}

// The line holding `lo`, and carets under `lo..hi` (to the end of that line
// when the range goes on past it; one caret for an empty range). A tab before
// the range is repeated under it so the carets line up. A line longer than
// kSnippetWidth characters is shown as a window of that many characters
// around the start of the range, with kSnippetCut where it was cut; the
// carets stop at the window's end.
void DiagnosticPrinter::print_snippet(const SourceFile& file, uint32_t lo, uint32_t hi) {
  const std::string& text = file.text;
  lo = std::min<uint32_t>(lo, static_cast<uint32_t>(text.size()));
  LineColumn at = host_.line_column(file, lo);
  const uint32_t begin = file.line_starts[at.line - 1];
  const size_t newline = text.find('\n', begin);
  uint32_t end = newline == std::string::npos ? static_cast<uint32_t>(text.size()) : static_cast<uint32_t>(newline);
  if (end > begin && text[end - 1] == '\r') --end;
  lo = std::min(lo, end);
  hi = std::clamp(hi, lo, end);

  SnippetWindow window = snippet_window(text, begin, lo, end);
  std::string pad(window.from > begin ? kSnippetCut.size() : 0, ' '), carets;
  for (uint32_t i = window.from; i < lo; ++i) {
    if (text[i] == '\t') pad += '\t';
    else if (is_char_start(text[i])) pad += ' ';
  }
  for (uint32_t i = lo; i < std::min(hi, window.to); ++i) {
    if (is_char_start(text[i])) carets += '^';
  }
  if (carets.empty()) carets += '^';

  int width = gutter_width(at.line);
  err_ << std::setw(width) << at.line << " | " << (window.from > begin ? kSnippetCut : "")
       << std::string_view(text).substr(window.from, window.to - window.from) << (window.to < end ? kSnippetCut : "")
       << '\n';
  err_ << std::string(width, ' ') << " | " << pad << carets << '\n';
}

// ---------------------------------------------------------------------------
// Finding invocations
// ---------------------------------------------------------------------------

namespace {

bool is_outer_attribute(const TokenStream& s, size_t i) {
  return i + 1 < s.size() && s[i].is_punct('#') && s[i + 1].is_group(Delimiter::Bracket);
}

// A derive name inside `#[derive(...)]`: one element of its comma-separated
// list, kept as written.
struct DeriveElement {
  TokenStream tokens;
  const MacroEntry* entry = nullptr;  // null for a name the table lacks
};

struct DeriveAttribute {
  size_t index = 0;  // of its `#` in the item's stream
  std::vector<DeriveElement> elements;
};

// The elements of `#[derive(A, B, ...)]`, or none when the attribute at `i`
// is no derive attribute.
std::optional<DeriveAttribute> read_derive_attribute(const TokenStream& s, size_t i, const std::vector<MacroEntry>& macros) {
  const TokenStream& content = s[i + 1].group().stream;
  if (content.size() != 2 || !content[0].is_ident("derive") || !content[1].is_group(Delimiter::Parenthesis)) {
    return std::nullopt;
  }
  DeriveAttribute attr{i, {}};
  DeriveElement element;
  auto finish_element = [&] {
    if (element.tokens.empty()) return;
    if (element.tokens.size() == 1 && element.tokens[0].is_ident()) {
      element.entry = find_macro(macros, MacroKind::Derive, element.tokens[0].ident().text);
    }
    attr.elements.push_back(std::move(element));
    element = {};
  };
  for (const TokenTree& t : content[1].group().stream) {
    if (t.is_punct(',')) finish_element();
    else element.tokens.push(t);
  }
  finish_element();
  return attr;
}

// A struct, enum or union with its outer attributes: [begin, end) of its
// stream, with the derive attributes among the attributes.
struct DeriveItem {
  size_t begin = 0;
  size_t end = 0;
  std::vector<DeriveAttribute> derives;
};

size_t skip_visibility(const TokenStream& s, size_t i) {
  if (i < s.size() && s[i].is_ident("pub")) {
    ++i;
    if (i < s.size() && s[i].is_group(Delimiter::Parenthesis)) ++i;
  }
  return i;
}

// The end of the item whose keyword is at `i`: past its brace group or, for a
// struct, past a `;` outside angle brackets (the `>` of `->` closes none).
std::optional<size_t> item_end(const TokenStream& s, size_t i) {
  const bool is_struct = s[i].is_ident("struct");
  int angle_depth = 0;
  for (size_t j = i + 1; j < s.size(); ++j) {
    const TokenTree& t = s[j];
    if (t.is_punct('<')) {
      ++angle_depth;
    } else if (t.is_punct('>')) {
      bool arrow = s[j - 1].is_punct('-') && s[j - 1].punct().spacing == Spacing::Joint;
      if (!arrow && angle_depth > 0) --angle_depth;
    } else if (angle_depth == 0 && (t.is_group(Delimiter::Brace) || (is_struct && t.is_punct(';')))) {
      return j + 1;
    }
  }
  return std::nullopt;
}

// The item whose outer attributes begin at `begin`, when it is a struct,
// enum or union; its attribute run otherwise ends at `attrs_end`.
std::optional<DeriveItem> read_derive_item(const TokenStream& s, size_t begin, const std::vector<MacroEntry>& macros,
                                           size_t& attrs_end) {
  DeriveItem item{begin, 0, {}};
  size_t i = begin;
  for (; is_outer_attribute(s, i); i += 2) {
    if (auto attr = read_derive_attribute(s, i, macros)) item.derives.push_back(std::move(*attr));
  }
  attrs_end = i;
  i = skip_visibility(s, i);
  if (i >= s.size() || !(s[i].is_ident("struct") || s[i].is_ident("enum") || s[i].is_ident("union"))) {
    return std::nullopt;
  }
  auto end = item_end(s, i);
  if (!end) return std::nullopt;
  item.end = *end;
  return item;
}

bool has_known_derive(const DeriveItem& item) {
  return std::any_of(item.derives.begin(), item.derives.end(), [](const DeriveAttribute& a) {
    return std::any_of(a.elements.begin(), a.elements.end(), [](const DeriveElement& e) { return e.entry; });
  });
}

// `NAME!` and a delimited group at `i`, NAME a function-like macro of the
// table and not the last segment of a path.
const MacroEntry* function_invocation(const TokenStream& s, size_t i, const std::vector<MacroEntry>& macros) {
  if (i + 2 >= s.size() || !s[i].is_ident() || !s[i + 1].is_punct('!') || !s[i + 2].is_group()) return nullptr;
  if (s[i + 2].group().delimiter == Delimiter::None) return nullptr;
  if (i > 0 && s[i - 1].is_punct(':')) return nullptr;
  return find_macro(macros, MacroKind::FunctionLike, s[i].ident().text);
}

// ---------------------------------------------------------------------------
// Expanding
// ---------------------------------------------------------------------------

class Expander {
 public:
  Expander(const std::vector<MacroEntry>& macros, Host& host, DiagnosticPrinter& printer, std::ostream& err)
      : macros_(macros), host_(host), printer_(printer), err_(err) {}

  TokenStream walk(const TokenStream& in);
  std::vector<Expansion> take_expansions() { return std::move(expansions_); }

 private:
  TokenTree walk_tree(const TokenTree& tree);
  void expand_function(const TokenStream& in, size_t i, const MacroEntry& entry, TokenStream& out);
  void expand_derives(const TokenStream& in, const DeriveItem& item, TokenStream& out);
  TokenStream derive_input(const TokenStream& in, const DeriveItem& item) const;
  TokenStream item_without_expanded_derives(const TokenStream& in, const DeriveItem& item);
  const Expansion& call(const MacroEntry& entry, const TokenStream& input, Span call_site);
  void report_compile_errors(const TokenStream& output);

  const std::vector<MacroEntry>& macros_;
  Host& host_;
  DiagnosticPrinter& printer_;
  std::ostream& err_;
  std::vector<Expansion> expansions_;
};

// A stream without invocations comes back as itself (sharing its storage),
// so that the parts of a file that expand nothing are never copied: the copy
// starts at the first tree that changes.
TokenStream Expander::walk(const TokenStream& in) {
  TokenStream out;
  bool changed = false;
  auto start_copy = [&](size_t upto) {
    if (changed) return;
    changed = true;
    out.reserve(in.size());
    out.append(in.begin(), in.begin() + upto);
  };
  // Keeps the tree at `j`, or its walked copy when what it holds changed.
  auto keep = [&](size_t j) {
    const TokenTree& t = in[j];
    TokenTree walked = walk_tree(t);
    if (t.is_group() && !walked.group().stream.same_storage(t.group().stream)) start_copy(j);
    if (changed) out.push(std::move(walked));
  };
  size_t i = 0;
  while (i < in.size()) {
    if (const MacroEntry* entry = function_invocation(in, i, macros_)) {
      start_copy(i);
      expand_function(in, i, *entry, out);
      i += 3;
    } else if (is_outer_attribute(in, i)) {
      size_t attrs_end = i;
      auto item = read_derive_item(in, i, macros_, attrs_end);
      if (item && has_known_derive(*item)) {
        start_copy(i);
        expand_derives(in, *item, out);
        i = item->end;
      } else {
        for (; i < attrs_end; ++i) keep(i);
      }
    } else {
      keep(i);
      ++i;
    }
  }
  return changed ? out : in;
}

TokenTree Expander::walk_tree(const TokenTree& tree) {
  if (!tree.is_group()) return tree;
  TokenStream inner = walk(tree.group().stream);
  if (inner.same_storage(tree.group().stream)) return tree;
  Group g = tree.group();
  g.stream = std::move(inner);
  return g;
}

const Expansion& Expander::call(const MacroEntry& entry, const TokenStream& input, Span call_site) {
  err_.flush();
  std::fflush(stderr);
  RunResult r = host_.run(entry, input, call_site);
  Expansion& e = expansions_.emplace_back(Expansion{entry.name, call_site, r.ok, std::move(r.output)});
  if (e.ok) {
    report_compile_errors(e.output);
  } else {
    std::string message = "expansion of `" + entry.name + "` failed";
    if (r.failure_message) message += ": " + *r.failure_message;
    printer_.report(call_site, Level::Error, message);
  }
  return e;
}

void Expander::expand_function(const TokenStream& in, size_t i, const MacroEntry& entry, TokenStream& out) {
  const Group& args = in[i + 2].group();
  Span call_site = host_.join(in[i].span(), args.close).value_or(in[i].span());
  const Expansion& e = call(entry, args.stream, call_site);
  out.append(e.output);
}

// The item as the compiler hands it to a derive: without its derive
// attributes, every other attribute (doc comments included) kept.
TokenStream Expander::derive_input(const TokenStream& in, const DeriveItem& item) const {
  TokenStream input;
  auto next_derive = item.derives.begin();
  for (size_t i = item.begin; i < item.end; ++i) {
    if (next_derive != item.derives.end() && next_derive->index == i) {
      ++next_derive;
      ++i;  // and its bracket group
      continue;
    }
    input.push(in[i]);
  }
  return input;
}

// The item with the derive names that were expanded taken out of its derive
// attributes; an attribute left without names goes.
TokenStream Expander::item_without_expanded_derives(const TokenStream& in, const DeriveItem& item) {
  TokenStream out;
  auto next_derive = item.derives.begin();
  for (size_t i = item.begin; i < item.end; ++i) {
    if (next_derive == item.derives.end() || next_derive->index != i) {
      out.push(walk_tree(in[i]));
      continue;
    }
    TokenStream kept;
    for (const DeriveElement& e : next_derive->elements) {
      if (e.entry) continue;
      if (!kept.empty()) kept.push(Punct{',', Spacing::Alone, e.tokens[0].span()});
      kept.append(e.tokens);
    }
    if (!kept.empty()) {
      Group bracket = in[i + 1].group();
      TokenStream content = bracket.stream;
      Group list = content[1].group();
      list.stream = kept;
      bracket.stream = TokenStream({content[0], list});
      out.push(in[i]);
      out.push(bracket);
    }
    ++next_derive;
    ++i;
  }
  return out;
}

// Every derive of the item, in the order they are named, each expanded after
// the item.
void Expander::expand_derives(const TokenStream& in, const DeriveItem& item, TokenStream& out) {
  const TokenStream input = derive_input(in, item);
  std::vector<TokenStream> outputs;
  for (const DeriveAttribute& attr : item.derives) {
    for (const DeriveElement& e : attr.elements) {
      if (e.entry) outputs.push_back(call(*e.entry, input, e.tokens[0].span()).output);
    }
  }
  out.append(item_without_expanded_derives(in, item));
  for (const TokenStream& o : outputs) out.append(o);
}

// `compile_error!("message")` anywhere in an expansion becomes an error at
// the message literal, as the compiler reports it.
void Expander::report_compile_errors(const TokenStream& output) {
  for (size_t i = 0; i < output.size(); ++i) {
    const TokenTree& t = output[i];
    if (t.is_group()) {
      report_compile_errors(t.group().stream);
      continue;
    }
    if (!t.is_ident("compile_error") || i + 2 >= output.size() || !output[i + 1].is_punct('!') ||
        !output[i + 2].is_group()) {
      continue;
    }
    const TokenStream& args = output[i + 2].group().stream;
    if (args.size() != 1 || !args[0].is_literal() || !args[0].literal().is_string()) continue;
    const Literal& lit = args[0].literal();
    std::string message;
    if (!string_value(lit, message)) message = lit.text;
    printer_.report(lit.span, Level::Error, message);
    i += 2;
  }
}

}  // namespace

FileExpansion expand_file(const TokenStream& tokens, const std::vector<MacroEntry>& macros, Host& host,
                          DiagnosticPrinter& printer, std::ostream& err) {
  Expander expander(macros, host, printer, err);
  FileExpansion result;
  result.expanded = expander.walk(tokens);
  result.expansions = expander.take_expansions();
  return result;
}

// ---------------------------------------------------------------------------
// Output
// ---------------------------------------------------------------------------

std::string location_text(const Host& host, Span span) {
  auto loc = host.locate(span);
  if (!loc) return "<unknown>";
  return loc->file->name + ':' + std::to_string(loc->start.line) + ':' + std::to_string(loc->start.column);
}

namespace {

void print_header(std::ostream& out, const Host& host, const Expansion& e) {
  out << "// expansion of `" << e.name << "` at " << location_text(host, e.call_site) << '\n';
}

void print_text(std::ostream& out, const std::string& text) {
  out << text;
  if (!text.empty() && text.back() != '\n') out << '\n';
}

std::string_view literal_kind_name(LitKind kind) {
  switch (kind) {
    case LitKind::Byte: return "byte";
    case LitKind::Char: return "char";
    case LitKind::Integer: return "integer";
    case LitKind::Float: return "float";
    case LitKind::Str: return "str";
    case LitKind::StrRaw: return "str_raw";
    case LitKind::ByteStr: return "byte_str";
    case LitKind::ByteStrRaw: return "byte_str_raw";
    case LitKind::CStr: return "c_str";
    case LitKind::CStrRaw: return "c_str_raw";
  }
  return "?";
}

std::string_view open_text(Delimiter d) {
  switch (d) {
    case Delimiter::Parenthesis: return "(";
    case Delimiter::Brace: return "{";
    case Delimiter::Bracket: return "[";
    case Delimiter::None: return "none";
  }
  return "?";
}

std::string_view close_text(Delimiter d) {
  switch (d) {
    case Delimiter::Parenthesis: return ")";
    case Delimiter::Brace: return "}";
    case Delimiter::Bracket: return "]";
    case Delimiter::None: return "none";
  }
  return "?";
}

// One line per token of an expansion, indented by group depth; a span reads
// LINE:COL-LINE:COL, with its file in front when that is not the file of
// the invocation.
// A literal's source text on one line: the line breaks that a string may hold
// are shown as `\n` and `\r`, so that every token keeps its own line.
std::string one_line(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  for (char c : text) {
    if (c == '\n') out += "\\n";
    else if (c == '\r') out += "\\r";
    else out += c;
  }
  return out;
}

class TokenListing {
 public:
  TokenListing(std::ostream& out, const Host& host, const SourceFile* home) : out_(out), host_(host), home_(home) {}

  void print(const TokenStream& stream, int depth) {
    for (const TokenTree& t : stream) print(t, depth);
  }

 private:
  void print(const TokenTree& t, int depth) {
    std::string indent(2 * depth, ' ');
    switch (t.kind()) {
      case TokenTree::Kind::Group: {
        const Group& g = t.group();
        out_ << indent << "open " << open_text(g.delimiter) << ' ' << span_text(g.open) << '\n';
        print(g.stream, depth + 1);
        out_ << indent << "close " << close_text(g.delimiter) << ' ' << span_text(g.close) << '\n';
        break;
      }
      case TokenTree::Kind::Ident:
        out_ << indent << "ident " << t.ident().text << ' ' << span_text(t.span()) << '\n';
        break;
      case TokenTree::Kind::Punct:
        out_ << indent << "punct " << t.punct().ch << ' '
             << (t.punct().spacing == Spacing::Joint ? "joint" : "alone") << ' ' << span_text(t.span()) << '\n';
        break;
      case TokenTree::Kind::Literal: {
        const Literal& l = t.literal();
        out_ << indent << "literal " << literal_kind_name(l.kind) << ' ' << one_line(l.text) << l.suffix << ' '
             << span_text(t.span()) << '\n';
        break;
      }
    }
  }

  std::string span_text(Span span) const {
    auto loc = host_.locate(span);
    if (!loc) return "<unknown>";
    std::string text = loc->file == home_ ? "" : loc->file->name + ':';
    return text + std::to_string(loc->start.line) + ':' + std::to_string(loc->start.column) + '-' +
           std::to_string(loc->end.line) + ':' + std::to_string(loc->end.column);
  }

  std::ostream& out_;
  const Host& host_;
  const SourceFile* home_;
};

}  // namespace

void print_expansions(std::ostream& out, const Host& host, const std::vector<Expansion>& expansions) {
  for (const Expansion& e : expansions) {
    print_header(out, host, e);
    if (e.ok) print_text(out, print_pretty(e.output));
  }
}

void print_token_listing(std::ostream& out, const Host& host, const std::vector<Expansion>& expansions) {
  for (const Expansion& e : expansions) {
    print_header(out, host, e);
    auto loc = host.locate(e.call_site);
    TokenListing(out, host, loc ? loc->file : nullptr).print(e.output, 0);
  }
}

}  // namespace qarn::host
