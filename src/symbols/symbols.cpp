#include "src/symbols/symbols.h"

#include <unistd.h>

#include <cerrno>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_set>
#include <vector>

#include "src/symbols/grammar.h"
#include "support/parse/parser.h"
#include "support/gen/writer.h"

namespace qarn::symbols {

namespace {

// The attributes of the constants are expanded once per call: every constant
// shares their bracket groups instead of building its own.
constexpr auto KEYWORD_ATTRS = qarn_template("#[allow(non_upper_case_globals)]");
constexpr auto SYMBOL_ATTRS =
    qarn_template("#[allow(qarn::default_hash_types)] #[allow(non_upper_case_globals)]");
constexpr auto CONSTANT = qarn_template("#ATTRS pub const #NAME: Symbol = Symbol::new(#INDEX);");
constexpr auto DIGIT_ITEM = qarn_template("Symbol::new(#INDEX),");
constexpr auto PREFILL_ITEM = qarn_template("#TEXT,");
constexpr auto OUTPUT = qarn_template(
    "macro_rules! keywords { () => { #KEYWORD_ITEMS } }"
    "macro_rules! define_symbols { () => { #SYMBOL_ITEMS "
    "#[allow(non_upper_case_globals)] pub const digits_array: &[Symbol; 10] = &[#DIGIT_ITEMS]; } }"
    "impl Interner { pub fn fresh() -> Self { Interner::prefill(&[#PREFILL_ITEMS]) } }");

constexpr std::string_view kChecksFailed = "errors in `Keywords` and/or `Symbols`";

// The value of a string literal that the grammar accepted. The host's lexer
// hands over well-formed literals only, so the value always resolves.
std::string literal_text(const Literal& literal) {
  std::string text;
  string_value(literal, text);
  return text;
}

// The duplicate and order checks of one call, with their messages in the
// order of detection.
class EntryChecks {
 public:
  // Texts are compared by their index in the call's text table.
  void check_unique(std::string_view text) {
    if (!seen_texts_.emplace(qarn::Symbol(text)).second) {
      error_messages_.push_back("Symbol `" + std::string(text) + "` is duplicated");
    }
  }

  // Byte order of the UTF-8 text: std::string compares its chars as unsigned.
  void check_sorted(const std::string& name) {
    if (previous_name_ && name < *previous_name_) {
      error_messages_.push_back("Symbol `" + name + "` must precede `" + *previous_name_ + "`");
    }
    previous_name_ = name;
  }

  const std::vector<std::string>& error_messages() const { return error_messages_; }

 private:
  std::unordered_set<qarn::Symbol> seen_texts_;
  std::optional<std::string> previous_name_;
  std::vector<std::string> error_messages_;
};

// Numbers the entries from one counter and collects the four item streams.
class SymbolTable {
 public:
  explicit SymbolTable(Span call_site)
      : call_site_(call_site),
        keyword_attrs_(expand_at(call_site, KEYWORD_ATTRS)),
        symbol_attrs_(expand_at(call_site, SYMBOL_ATTRS)),
        keyword_items_(call_site),
        symbol_items_(call_site),
        digit_items_(call_site),
        prefill_items_(call_site) {}

  void add_keyword(const Keyword& keyword) {
    checks_.check_unique(literal_text(keyword.literal));
    add_prefill(keyword.literal);
    keyword_items_.append(CONSTANT, {{"ATTRS", keyword_attrs_}, {"NAME", keyword.ident}, {"INDEX", next_index()}});
    ++next_index_;
  }

  void add_symbol(const Symbol& symbol) {
    const std::string text = symbol.literal ? literal_text(*symbol.literal) : symbol.ident.text;
    checks_.check_unique(text);
    checks_.check_sorted(symbol.ident.text);
    add_prefill(Literal::string(text, call_site_));
    symbol_items_.append(CONSTANT, {{"ATTRS", symbol_attrs_}, {"NAME", symbol.ident}, {"INDEX", next_index()}});
    ++next_index_;
  }

  void add_digit(char digit) {
    const std::string text(1, digit);
    checks_.check_unique(text);
    add_prefill(Literal::string(text, call_site_));
    digit_items_.append(DIGIT_ITEM, {{"INDEX", next_index()}});
    ++next_index_;
  }

  const std::vector<std::string>& error_messages() const { return checks_.error_messages(); }

  TokenStream take_output() {
    return expand_at(call_site_, OUTPUT,
                     {{"KEYWORD_ITEMS", keyword_items_.take()},
                      {"SYMBOL_ITEMS", symbol_items_.take()},
                      {"DIGIT_ITEMS", digit_items_.take()},
                      {"PREFILL_ITEMS", prefill_items_.take()}});
  }

 private:
  Literal next_index() const { return Literal::u32(next_index_, call_site_); }
  void add_prefill(Tokens text) { prefill_items_.append(PREFILL_ITEM, {{"TEXT", std::move(text)}}); }

  Span call_site_;
  TokenStream keyword_attrs_, symbol_attrs_;
  TokenWriter keyword_items_, symbol_items_, digit_items_, prefill_items_;
  uint32_t next_index_ = 0;
  EntryChecks checks_;
};

// "error: MESSAGE" and a line feed in one write, so that the lines of
// invocations running on other threads never interleave within a line.
void write_error_line(std::string_view message) {
  const std::string line = "error: " + std::string(message) + "\n";
  std::string_view rest = line;
  while (!rest.empty()) {
    const ssize_t written = ::write(STDERR_FILENO, rest.data(), rest.size());
    if (written < 0 && errno == EINTR) continue;
    if (written <= 0) return;  // standard error is closed or broken: nobody to tell
    rest.remove_prefix(static_cast<size_t>(written));
  }
}

}  // namespace

TokenStream expand_symbols(const TokenStream& input) {
  ParseResult<Input> parsed = parse_macro_arguments<Input>(input, Input::parse);
  if (!parsed.ok()) return parsed.error().to_error_tokens();

  SymbolTable table(bridge::call_site());
  for (const Keyword& keyword : parsed.value().keyword_list.items) table.add_keyword(keyword);
  for (const Symbol& symbol : parsed.value().symbol_list.items) table.add_symbol(symbol);
  for (char digit = '0'; digit <= '9'; ++digit) table.add_digit(digit);

  if (!table.error_messages().empty()) {
    for (const std::string& message : table.error_messages()) write_error_line(message);
    stop(std::string(kChecksFailed));
  }
  return table.take_output();
}

HostStream symbols(HostStream input) { return into_host_stream(expand_symbols(bridge::from_host(input))); }

}  // namespace qarn::symbols
