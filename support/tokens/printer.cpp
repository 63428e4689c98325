// Token streams back to source text.
//
// The stream is flattened into atoms (words, punctuation, delimiters) without
// recursion, one at a time; the gap between two neighbouring atoms is decided
// from the pair: what the lexer needs to read the same tokens back (spacing of
// punctuation, words kept apart, lifetimes kept together) comes first, then
// what makes the text read naturally (`a::b`, `x.y`, `f(x)`, `#[doc]`).
// Pretty printing turns some of the gaps into line breaks with indentation.
#include "support/tokens/printer.h"

#include <array>
#include <cstdint>
#include <ostream>
#include <string>
#include <string_view>
#include <vector>

namespace qarn {
namespace {

// One atom with what the layout rules need to know about the atoms before
// it, so that printing looks at a window of five atoms only and never holds
// the flattened stream: printing a large file costs no memory beyond its text.
struct Atom {
  enum class Kind : uint8_t { Word, Number, Punct, Open, Close };
  const TokenTree* token = nullptr;  // Word, Number, Punct
  uint32_t depth = 0;                // braces around the atom (for a delimiter: around its group)
  uint16_t amp_run = 0;              // Joint `&` directly before it, up to a cap
  Kind kind = Kind::Word;
  Delimiter delimiter = Delimiter::None;  // Open, Close
  bool statement_level = false;      // directly inside braces or at the top
  bool in_angle = false;             // inside `<...>` of its level (generics)
  bool operand_start = false;        // first atom, or after punctuation, an opening delimiter or a keyword
  bool run_operand_start = false;    // operand_start of the first `&` of its run of Joint `&`
  bool attribute_close = false;      // Close: the `]` of `#[...]` or `#![...]`
  bool keyword = false;              // Word: one of the keywords that keep their space
  char ch = 0;                       // Punct: the character
  bool joint = false;                // Punct: Joint

  bool is(Kind k) const { return kind == k; }
  bool is_punct(char c) const { return kind == Kind::Punct && ch == c; }
  bool is_joint() const { return kind == Kind::Punct && joint; }
  bool is_word() const { return kind == Kind::Word || kind == Kind::Number; }
  bool is_ident() const { return kind == Kind::Word && token->is_ident(); }
  bool is_open(Delimiter d) const { return kind == Kind::Open && delimiter == d; }
  bool is_close(Delimiter d) const { return kind == Kind::Close && delimiter == d; }
};

bool is_number(const Literal& lit) { return lit.kind == LitKind::Integer || lit.kind == LitKind::Float; }

constexpr std::array<std::string_view, 14> kSpacedKeywords = {
    "if", "match", "while", "for", "in", "return", "let", "mut", "else", "move", "break", "as", "where", "dyn"};

// The identifiers the layout asks about, as indices of the current text
// table (an index no identifier has when the table lacks the word).
struct LayoutWords {
  LayoutWords() {
    const TextTable* table = TextTable::current_or_null();
    auto id = [&](std::string_view word) {
      uint32_t found = 0;
      return table && table->find(word, found) ? found : UINT32_MAX;
    };
    for (size_t i = 0; i < kSpacedKeywords.size(); ++i) keywords[i] = id(kSpacedKeywords[i]);
    impl = id("impl");
    for_ = id("for");
    else_ = id("else");
  }
  bool is_keyword(Symbol s) const {
    for (uint32_t k : keywords)
      if (s.id() == k) return true;
    return false;
  }

  std::array<uint32_t, kSpacedKeywords.size()> keywords{};
  uint32_t impl = 0, for_ = 0, else_ = 0;
};

// Counts the angle brackets of generics around a comma, so that pretty
// printing keeps `<'a, T>` on one line; the `>` of `->` and `=>` closes
// nothing. Only layout depends on it.
void track_angle(uint32_t& angle, const Atom& a, const Atom* before) {
  if (a.is_punct('<')) {
    ++angle;
  } else if (a.is_punct('>') && angle > 0) {
    bool arrow = before && before->is_joint() && (before->is_punct('-') || before->is_punct('='));
    if (!arrow) --angle;
  }
}

// The atoms of a stream one after another, flattened with an explicit stack;
// None-delimited groups leave no atoms of their own.
class Atoms {
 public:
  Atoms(const TokenStream& stream, const LayoutWords& words) : words_(words) {
    stack_.push_back({stream.begin(), stream.end(), Delimiter::None, false, 0, true, false, false, 0});
  }

  // The next atom into `out`, or false at the end. The two atoms it gave
  // before must stay where it wrote them (it reads them back).
  bool next(Atom& out) {
    while (!stack_.empty()) {
      Level& level = stack_.back();
      if (level.it == level.end) {
        const Level done = level;
        stack_.pop_back();
        if (done.visible) {
          out = Atom();
          out.kind = Atom::Kind::Close;
          out.delimiter = done.delimiter;
          out.depth = done.open_depth;
          out.statement_level = done.open_statement_level;
          out.attribute_close = done.attribute;
          return emit(out);
        }
        continue;
      }
      const TokenTree& t = *level.it++;
      if (!t.is_group()) {
        out = Atom();
        out.token = &t;
        if (t.is_punct()) {
          out.kind = Atom::Kind::Punct;
          out.ch = t.punct().ch;
          out.joint = t.punct().spacing == Spacing::Joint;
        } else if (t.is_literal() && is_number(t.literal())) out.kind = Atom::Kind::Number;
        else if (t.is_ident()) out.keyword = words_.is_keyword(t.ident().text);
        out.depth = level.depth;
        out.statement_level = level.statement_level;
        track_angle(level.angle, out, prev_);
        out.in_angle = level.angle > 0;
        return emit(out);
      }
      const Group& g = t.group();
      const uint32_t depth = level.depth;
      const bool statement_level = level.statement_level;
      if (g.delimiter == Delimiter::None) {
        stack_.push_back({g.stream.begin(), g.stream.end(), Delimiter::None, false, depth, statement_level, false,
                          false, 0});
        continue;
      }
      out = Atom();
      out.kind = Atom::Kind::Open;
      out.delimiter = g.delimiter;
      out.depth = depth;
      out.statement_level = statement_level;
      // `#[` or `#![` (a `!` first in the stream is no `#!`).
      bool attribute = false;
      if (g.delimiter == Delimiter::Bracket && prev_) {
        attribute = prev_->is_punct('!') && prev2_ ? prev2_->is_punct('#') : prev_->is_punct('#');
      }
      const bool brace = g.delimiter == Delimiter::Brace;
      stack_.push_back({g.stream.begin(), g.stream.end(), g.delimiter, true, depth + (brace ? 1 : 0), brace,
                        statement_level, attribute, 0});
      stack_.back().open_depth = depth;
      return emit(out);
    }
    return false;
  }

 private:
  struct Level {
    const TokenTree* it;
    const TokenTree* end;
    Delimiter delimiter;  // None for the top and for invisible groups
    bool visible;
    uint32_t depth;  // braces around the level's tokens
    bool statement_level;
    bool open_statement_level;  // of the opening delimiter
    bool attribute;             // a bracket group of `#[...]`
    uint32_t angle = 0;         // open `<` of generics at this level
    uint32_t open_depth = 0;    // of the opening delimiter
  };

  // Fills in what the atom knows of those before it.
  bool emit(Atom& a) {
    if (!prev_) {
      a.operand_start = true;
    } else {
      a.operand_start = prev_->is(Atom::Kind::Punct) || prev_->is(Atom::Kind::Open) || prev_->keyword;
      if (prev_->is_punct('&') && prev_->is_joint()) {
        a.amp_run = prev_->amp_run < 2 ? static_cast<uint16_t>(prev_->amp_run + 1) : 2;
        a.run_operand_start = prev_->amp_run == 0 ? prev_->operand_start : prev_->run_operand_start;
      }
    }
    prev2_ = prev_;
    prev_ = &a;
    return true;
  }

  const LayoutWords& words_;
  std::vector<Level> stack_;
  const Atom* prev_ = nullptr;
  const Atom* prev2_ = nullptr;
};

enum class Gap { None, Space, Newline };

// Writes the atoms with the gaps between them; the rules look at most three
// atoms back and one ahead, which a ring of the last atoms holds.
class Printer {
 public:
  Printer(const TokenStream& stream, bool pretty, std::string& out)
      : atoms_(stream, words_), pretty_(pretty), table_(TextTable::current_or_null()), out_(out) {}

  // Prints everything; `flush` is called whenever the text holds more than
  // `chunk` bytes.
  template <class Flush>
  void print(size_t chunk, Flush&& flush) {
    size_t i = 0;
    have_next_ = atoms_.next(ring_[0]);
    while (have_next_) {
      // Atom i is in the ring; read the one after it.
      have_next_ = atoms_.next(ring_[(i + 1) % kRing]);
      if (i > 0) write_gap(i);
      write_atom(atoms(i));
      if (out_.size() > chunk) flush();
      ++i;
    }
  }

 private:
  static constexpr size_t kRing = 8;

  const Atom& atoms(size_t i) const { return ring_[i % kRing]; }
  // The atom after the current one, if any (at(current + 1)).
  const Atom* at(size_t i) const { return i == current_ + 1 && !have_next_ ? nullptr : &ring_[i % kRing]; }

  void write_atom(const Atom& a);
  void write_gap(size_t i);
  void write_text(Symbol s) {
    if (!s.empty()) out_ += table_->text(s.id());
  }
  bool is_keyword(const Atom& a) const { return a.keyword; }
  bool is_word(const Atom& a, uint32_t id) const { return a.is_ident() && a.token->ident().text.id() == id; }
  Gap compact_gap(size_t i) const;
  Gap pretty_gap(size_t i, Gap compact) const;
  bool is_prefix_operator(size_t i) const;
  bool is_maybe_bound(size_t i) const;
  bool ends_lifetime(size_t i) const;
  bool starts_lifetime(size_t i) const;
  bool is_path_start(size_t i) const;
  bool tight_after_punct(size_t i) const;
  bool tight_before_group(size_t i) const;
  bool tight_before_punct(size_t i) const;
  bool is_attribute_end(size_t i) const;

  LayoutWords words_;
  Atoms atoms_;
  bool pretty_;
  const TextTable* table_;
  std::string& out_;
  Atom ring_[kRing];
  size_t current_ = 0;
  bool have_next_ = false;
};

void Printer::write_atom(const Atom& a) {
  switch (a.kind) {
    case Atom::Kind::Punct: out_ += a.ch; return;
    case Atom::Kind::Open: out_ += a.delimiter == Delimiter::Parenthesis ? '(' : a.delimiter == Delimiter::Bracket ? '[' : '{'; return;
    case Atom::Kind::Close: out_ += a.delimiter == Delimiter::Parenthesis ? ')' : a.delimiter == Delimiter::Bracket ? ']' : '}'; return;
    case Atom::Kind::Word:
    case Atom::Kind::Number:
      if (a.token->is_ident()) {
        write_text(a.token->ident().text);
      } else {
        write_text(a.token->literal().text);
        write_text(a.token->literal().suffix);
      }
      return;
  }
}

void Printer::write_gap(size_t i) {
  current_ = i;
  Gap gap = compact_gap(i);
  if (pretty_) gap = pretty_gap(i, gap);
  if (gap == Gap::Space) {
    out_ += ' ';
  } else if (gap == Gap::Newline) {
    out_ += '\n';
    out_.append(4 * static_cast<size_t>(atoms(i).depth), ' ');
  }
}

// `&`, `*`, `-` or `!` in front of an operand: at the start, after an opening
// delimiter, another operator or a keyword. In a run of Joint `&`, the first
// two after an operand are the operator `&&` and the rest are prefixes:
// `a && -b`, `a &&&x`, `&&x`.
bool Printer::is_prefix_operator(size_t i) const {
  const Atom& a = atoms(i);
  if (!(a.is_punct('&') || a.is_punct('*') || a.is_punct('-') || a.is_punct('!'))) return false;
  if (a.is_punct('&') && a.amp_run > 0) return a.amp_run >= 2 || a.run_operand_start;
  return a.operand_start;
}

// The `?` of a bound that may not hold: `T: ?Sized`, `Send + ?Sized`.
bool Printer::is_maybe_bound(size_t i) const {
  if (!atoms(i).is_punct('?') || i == 0) return false;
  const Atom& before = atoms(i - 1);
  if (before.is_punct('+')) return true;
  bool after_path_separator = i >= 2 && atoms(i - 2).is_punct(':') && atoms(i - 2).is_joint();
  return before.is_punct(':') && !after_path_separator;
}

// The name of a lifetime or label: `'a`.
bool Printer::ends_lifetime(size_t i) const {
  return atoms(i).is_ident() && i > 0 && atoms(i - 1).is_punct('\'');
}

// The apostrophe of a lifetime at `i`.
bool Printer::starts_lifetime(size_t i) const {
  return atoms(i).is_punct('\'') && at(i + 1) && at(i + 1)->is_ident();
}

// The `::` that starts a path at `i`.
bool Printer::is_path_start(size_t i) const {
  return atoms(i).is_punct(':') && atoms(i).is_joint() && at(i + 1) && at(i + 1)->is_punct(':');
}

// A word or group right after the punctuation at `i` needs no space.
bool Printer::tight_after_punct(size_t i) const {
  const Atom& p = atoms(i);
  char c = p.ch;
  if (c == '.' || c == '#' || c == '$' || c == '<' || c == '\'') return true;
  if (c == ':') return i > 0 && atoms(i - 1).is_punct(':') && atoms(i - 1).is_joint();
  // The end of `..=`: `a..=b`.
  if (c == '=' && i > 0 && atoms(i - 1).is_punct('.') && atoms(i - 1).is_joint()) return true;
  return is_prefix_operator(i) || is_maybe_bound(i);
}

// `f(x)`, `a[0]`, `m!(x)`, `#[attr]`, `f(a)(b)`; but `if (x)`, `= [1]`.
bool Printer::tight_before_group(size_t i) const {
  const Atom& prev = atoms(i - 1);
  if (atoms(i).delimiter == Delimiter::Brace) return false;
  if (prev.is(Atom::Kind::Close)) return true;
  if (prev.is_ident()) return !is_keyword(prev);
  if (prev.is(Atom::Kind::Punct)) {
    // `fn f<T>(x)`: the parameters follow the generics directly.
    bool arrow = i >= 2 && atoms(i - 2).is_joint() && (atoms(i - 2).is_punct('-') || atoms(i - 2).is_punct('='));
    bool after_generics = prev.is_punct('>') && !arrow && atoms(i).delimiter == Delimiter::Parenthesis;
    return prev.is_punct('!') || after_generics || tight_after_punct(i - 1);
  }
  return false;
}

// Punctuation after a word or a closing delimiter: `a, b`, `x.y`, `a::b`,
// `x: T`, `m!`, `Vec<T>`.
bool Printer::tight_before_punct(size_t i) const {
  const Atom& prev = atoms(i - 1);
  const Atom& p = atoms(i);
  switch (p.ch) {
    case ',': case ';': return true;
    // `x.y`, `a..b`, `x?.y`; but a range after an operator or separator
    // stands apart: `= ..=c`, `[x, ..]`.
    case '.': return !prev.is(Atom::Kind::Punct) || prev.is_punct('?');
    case '?': return !is_maybe_bound(i);
    case ':':
      // `a::b`, but `impl ::path` and `for ::path` keep their space.
      if (is_path_start(i)) {
        return prev.is_ident() ? !is_keyword(prev) && !is_word(prev, words_.impl) : !prev.is_word();
      }
      return true;
    case '!': return prev.is_ident() && !is_keyword(prev);
    case '<': {
      // `Vec<T>`, and the lifetimes of `for<'a> Fn(&'a T)`.
      if (!prev.is_ident()) return false;
      bool binder = is_word(prev, words_.for_) && at(i + 1) && at(i + 1)->is_punct('\'');
      return !is_keyword(prev) || binder;
    }
    case '>': return !(p.is_joint() && at(i + 1) && at(i + 1)->is_punct('='));
    default: return false;
  }
}

Gap Printer::compact_gap(size_t i) const {
  const Atom& prev = atoms(i - 1);
  const Atom& next = atoms(i);
  using K = Atom::Kind;
  // What the lexer needs. A lifetime's apostrophe never joins the punctuation
  // before it, so that pair is laid out like any other below.
  if (prev.is(K::Punct) && next.is(K::Punct) && !starts_lifetime(i)) {
    bool opens_comment = prev.is_punct('/') && (next.is_punct('/') || next.is_punct('*'));
    return prev.is_joint() && !opens_comment ? Gap::None : Gap::Space;
  }
  if (prev.is_word() && next.is_word()) return Gap::Space;
  if (prev.is_punct('\'')) return next.is_ident() ? Gap::None : Gap::Space;
  // `1 .x` (not the float `1.`) and `1. ..`, but `0..=9`: the lexer reads `..`
  // after digits as a range.
  if (prev.is(K::Number) && prev.token->literal().suffix.empty() && next.is_punct('.')) {
    bool range = next.is_joint() && at(i + 1) && at(i + 1)->is_punct('.') && !prev.token->literal().text.ends_with('.');
    if (!range) return Gap::Space;
  }
  // What reads naturally.
  if (prev.is(K::Open)) return prev.delimiter == Delimiter::Brace && !next.is(K::Close) ? Gap::Space : Gap::None;
  if (next.is(K::Close)) return next.delimiter == Delimiter::Brace ? Gap::Space : Gap::None;
  if (ends_lifetime(i - 1)) {
    // `&'a T`, `&'a [T]`, `&'a ()`, `&'a ::p::T`, `'a + Send`; but `<'a>`,
    // `<'a, T>`, `'a: 'b`, `break 'a;`.
    char c = next.is(K::Punct) ? next.ch : 0;
    bool separates = c == ',' || c == ';' || c == '>' || (c == ':' && !is_path_start(i));
    return separates ? Gap::None : Gap::Space;
  }
  if (next.is(K::Open)) return tight_before_group(i) ? Gap::None : Gap::Space;
  // `&'a`, `<'a`, `#'a`; but `T: 'a + 'b`, `x, 'a`.
  if (prev.is(K::Punct) && starts_lifetime(i)) return tight_after_punct(i - 1) ? Gap::None : Gap::Space;
  if (next.is(K::Punct)) return tight_before_punct(i) ? Gap::None : Gap::Space;
  if (prev.is(K::Punct)) return tight_after_punct(i - 1) ? Gap::None : Gap::Space;
  return Gap::Space;
}

// The `]` of `#[...]` or `#![...]`.
bool Printer::is_attribute_end(size_t i) const { return atoms(i).attribute_close; }

// Line breaks after `{`, around `}`, after statements, after the commas of
// braced lists and after attributes; only where a break cannot change the
// tokens (never inside a Joint pair or a lifetime).
Gap Printer::pretty_gap(size_t i, Gap compact) const {
  const Atom& prev = atoms(i - 1);
  const Atom& next = atoms(i);
  using K = Atom::Kind;
  bool breakable = !(prev.is(K::Punct) && next.is(K::Punct) && prev.is_joint()) && !prev.is_punct('\'');
  if (!breakable) return compact;
  if (prev.is_open(Delimiter::Brace)) return next.is(K::Close) ? Gap::None : Gap::Newline;
  if (next.is_close(Delimiter::Brace)) return Gap::Newline;
  if (prev.is_close(Delimiter::Brace)) {
    // `} else`, `},`, `};`, `}.f()`, and `} =>` after a braced pattern.
    bool continues = next.is(K::Close) || (next.is(K::Punct) && !next.is_punct('#')) ||
                     is_word(next, words_.else_);
    return continues ? compact : Gap::Newline;
  }
  if (prev.statement_level && (prev.is_punct(';') || (prev.is_punct(',') && prev.depth > 0 && !prev.in_angle)))
    return Gap::Newline;
  // Spacing that does not change how the tokens read is laid out for people:
  // `impl<'a, T,>` rather than `impl< 'a, T, >`.
  if (prev.is(K::Punct) && next.is(K::Punct) && !prev.is_joint() && !prev.is_punct('\'') &&
      !spacing_significant(prev.ch, next.ch)) {
    return !is_path_start(i) && (tight_after_punct(i - 1) || tight_before_punct(i)) ? Gap::None : Gap::Space;
  }
  if (prev.statement_level && is_attribute_end(i - 1)) return Gap::Newline;
  return compact;
}

}  // namespace

std::string print_tokens(const TokenStream& stream) {
  std::string out;
  Printer(stream, false, out).print(SIZE_MAX, [] {});
  return out;
}

std::string print_pretty(const TokenStream& stream) {
  std::string out;
  Printer(stream, true, out).print(SIZE_MAX, [] {});
  return out;
}

char print_pretty(const TokenStream& stream, std::ostream& os) {
  constexpr size_t kChunk = 1 << 16;
  std::string out;
  out.reserve(2 * kChunk);
  char last = 0;
  auto flush = [&] {
    if (out.empty()) return;
    last = out.back();
    os.write(out.data(), static_cast<std::streamsize>(out.size()));
    out.clear();
  };
  Printer(stream, true, out).print(kChunk, flush);
  flush();
  return last;
}

}  // namespace qarn
