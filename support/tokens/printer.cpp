// Token streams back to source text.
//
// The stream is first flattened into atoms (words, punctuation, delimiters)
// without recursion; the gap between two neighbouring atoms is then decided
// from the pair: what the lexer needs to read the same tokens back (spacing of
// punctuation, words kept apart, lifetimes kept together) comes first, then
// what makes the text read naturally (`a::b`, `x.y`, `f(x)`, `#[doc]`).
// Pretty printing turns some of the gaps into line breaks with indentation.
#include "support/tokens/printer.h"

#include <array>
#include <string>
#include <string_view>
#include <vector>

namespace qarn {
namespace {

struct Atom {
  enum class Kind : uint8_t { Word, Number, Punct, Open, Close };
  Kind kind = Kind::Word;
  const TokenTree* token = nullptr;  // Word, Number, Punct
  Delimiter delimiter = Delimiter::None;  // Open, Close
  uint32_t depth = 0;                // braces around the atom (for a delimiter: around its group)
  bool statement_level = false;      // directly inside braces or at the top
  size_t open = 0;                   // Close: index of its Open
  bool in_angle = false;             // inside `<...>` of its level (generics)

  bool is(Kind k) const { return kind == k; }
  bool is_punct(char c) const { return kind == Kind::Punct && token->punct().ch == c; }
  bool is_joint() const { return kind == Kind::Punct && token->punct().spacing == Spacing::Joint; }
  bool is_word() const { return kind == Kind::Word || kind == Kind::Number; }
  bool is_ident() const { return kind == Kind::Word && token->is_ident(); }
  bool is_open(Delimiter d) const { return kind == Kind::Open && delimiter == d; }
  bool is_close(Delimiter d) const { return kind == Kind::Close && delimiter == d; }
};

bool is_number(const Literal& lit) { return lit.kind == LitKind::Integer || lit.kind == LitKind::Float; }

Atom token_atom(const TokenTree& t) {
  Atom a;
  a.token = &t;
  if (t.is_punct()) {
    a.kind = Atom::Kind::Punct;
  } else if (t.is_literal() && is_number(t.literal())) {
    a.kind = Atom::Kind::Number;
  }
  return a;
}

// Counts the angle brackets of generics around a comma, so that pretty
// printing keeps `<'a, T>` on one line; the `>` of `->` and `=>` closes
// nothing. Only layout depends on it.
void track_angle(uint32_t& angle, const Atom& a, const std::vector<Atom>& before) {
  if (a.is_punct('<')) {
    ++angle;
  } else if (a.is_punct('>') && angle > 0) {
    bool arrow = !before.empty() && before.back().is_joint() &&
                 (before.back().is_punct('-') || before.back().is_punct('='));
    if (!arrow) --angle;
  }
}

// Flattens the stream with an explicit stack; None-delimited groups leave no
// atoms of their own.
std::vector<Atom> flatten(const TokenStream& stream) {
  struct Level {
    const TokenTree* it;
    const TokenTree* end;
    Delimiter delimiter;  // None for the top and for invisible groups
    bool visible;
    size_t open;
    uint32_t depth;  // braces around the level's tokens
    bool statement_level;
    uint32_t angle = 0;  // open `<` of generics at this level
  };
  std::vector<Atom> atoms;
  atoms.reserve(stream.size() * 2);
  std::vector<Level> stack{{stream.begin(), stream.end(), Delimiter::None, false, 0, 0, true}};
  while (!stack.empty()) {
    Level& level = stack.back();
    if (level.it == level.end) {
      if (level.visible) {
        Atom close{Atom::Kind::Close, nullptr, level.delimiter, 0, false, level.open};
        close.depth = atoms[level.open].depth;
        close.statement_level = atoms[level.open].statement_level;
        atoms.push_back(close);
      }
      stack.pop_back();
      continue;
    }
    const TokenTree& t = *level.it++;
    if (!t.is_group()) {
      Atom a = token_atom(t);
      a.depth = level.depth;
      a.statement_level = level.statement_level;
      track_angle(level.angle, a, atoms);
      a.in_angle = level.angle > 0;
      atoms.push_back(a);
      continue;
    }
    const Group& g = t.group();
    uint32_t depth = level.depth;
    bool statement_level = level.statement_level;
    if (g.delimiter == Delimiter::None) {
      stack.push_back({g.stream.begin(), g.stream.end(), Delimiter::None, false, 0, depth, statement_level});
      continue;
    }
    atoms.push_back(Atom{Atom::Kind::Open, nullptr, g.delimiter, depth, statement_level, 0});
    bool brace = g.delimiter == Delimiter::Brace;
    stack.push_back({g.stream.begin(), g.stream.end(), g.delimiter, true, atoms.size() - 1, depth + (brace ? 1 : 0), brace});
  }
  return atoms;
}

constexpr std::array<std::string_view, 14> kSpacedKeywords = {
    "if", "match", "while", "for", "in", "return", "let", "mut", "else", "move", "break", "as", "where", "dyn"};

bool is_keyword(const Atom& a) {
  if (!a.is_ident()) return false;
  for (std::string_view k : kSpacedKeywords)
    if (a.token->ident().text == k) return true;
  return false;
}

enum class Gap { None, Space, Newline };

class Printer {
 public:
  Printer(const TokenStream& stream, bool pretty) : atoms_(flatten(stream)), pretty_(pretty) {}

  std::string print() {
    for (size_t i = 0; i < atoms_.size(); ++i) {
      if (i > 0) write_gap(i);
      write_atom(atoms_[i]);
    }
    return std::move(out_);
  }

 private:
  const Atom* at(size_t i) const { return i < atoms_.size() ? &atoms_[i] : nullptr; }

  void write_atom(const Atom& a);
  void write_gap(size_t i);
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

  std::vector<Atom> atoms_;
  bool pretty_;
  std::string out_;
};

void Printer::write_atom(const Atom& a) {
  switch (a.kind) {
    case Atom::Kind::Punct: out_ += a.token->punct().ch; return;
    case Atom::Kind::Open: out_ += a.delimiter == Delimiter::Parenthesis ? '(' : a.delimiter == Delimiter::Bracket ? '[' : '{'; return;
    case Atom::Kind::Close: out_ += a.delimiter == Delimiter::Parenthesis ? ')' : a.delimiter == Delimiter::Bracket ? ']' : '}'; return;
    case Atom::Kind::Word:
    case Atom::Kind::Number:
      if (a.token->is_ident()) {
        out_ += a.token->ident().text;
      } else {
        out_ += a.token->literal().text;
        out_ += a.token->literal().suffix;
      }
      return;
  }
}

void Printer::write_gap(size_t i) {
  Gap gap = compact_gap(i);
  if (pretty_) gap = pretty_gap(i, gap);
  if (gap == Gap::Space) {
    out_ += ' ';
  } else if (gap == Gap::Newline) {
    out_ += '\n';
    out_.append(4 * static_cast<size_t>(atoms_[i].depth), ' ');
  }
}

// `&`, `*`, `-` or `!` in front of an operand: at the start, after an opening
// delimiter, another operator or a keyword. In a run of Joint `&`, the first
// two after an operand are the operator `&&` and the rest are prefixes:
// `a && -b`, `a &&&x`, `&&x`.
bool Printer::is_prefix_operator(size_t i) const {
  const Atom& a = atoms_[i];
  if (!(a.is_punct('&') || a.is_punct('*') || a.is_punct('-') || a.is_punct('!'))) return false;
  if (a.is_punct('&')) {
    size_t run = i;
    while (run > 0 && atoms_[run - 1].is_punct('&') && atoms_[run - 1].is_joint()) --run;
    if (run < i) return i - run >= 2 || is_prefix_operator(run);
  }
  if (i == 0) return true;
  const Atom& before = atoms_[i - 1];
  return before.is(Atom::Kind::Punct) || before.is(Atom::Kind::Open) || is_keyword(before);
}

// The `?` of a bound that may not hold: `T: ?Sized`, `Send + ?Sized`.
bool Printer::is_maybe_bound(size_t i) const {
  if (!atoms_[i].is_punct('?') || i == 0) return false;
  const Atom& before = atoms_[i - 1];
  if (before.is_punct('+')) return true;
  bool after_path_separator = i >= 2 && atoms_[i - 2].is_punct(':') && atoms_[i - 2].is_joint();
  return before.is_punct(':') && !after_path_separator;
}

// The name of a lifetime or label: `'a`.
bool Printer::ends_lifetime(size_t i) const {
  return atoms_[i].is_ident() && i > 0 && atoms_[i - 1].is_punct('\'');
}

// The apostrophe of a lifetime at `i`.
bool Printer::starts_lifetime(size_t i) const {
  return atoms_[i].is_punct('\'') && at(i + 1) && at(i + 1)->is_ident();
}

// The `::` that starts a path at `i`.
bool Printer::is_path_start(size_t i) const {
  return atoms_[i].is_punct(':') && atoms_[i].is_joint() && at(i + 1) && at(i + 1)->is_punct(':');
}

// A word or group right after the punctuation at `i` needs no space.
bool Printer::tight_after_punct(size_t i) const {
  const Atom& p = atoms_[i];
  char c = p.token->punct().ch;
  if (c == '.' || c == '#' || c == '$' || c == '<' || c == '\'') return true;
  if (c == ':') return i > 0 && atoms_[i - 1].is_punct(':') && atoms_[i - 1].is_joint();
  // The end of `..=`: `a..=b`.
  if (c == '=' && i > 0 && atoms_[i - 1].is_punct('.') && atoms_[i - 1].is_joint()) return true;
  return is_prefix_operator(i) || is_maybe_bound(i);
}

// `f(x)`, `a[0]`, `m!(x)`, `#[attr]`, `f(a)(b)`; but `if (x)`, `= [1]`.
bool Printer::tight_before_group(size_t i) const {
  const Atom& prev = atoms_[i - 1];
  if (atoms_[i].delimiter == Delimiter::Brace) return false;
  if (prev.is(Atom::Kind::Close)) return true;
  if (prev.is_ident()) return !is_keyword(prev);
  if (prev.is(Atom::Kind::Punct)) {
    // `fn f<T>(x)`: the parameters follow the generics directly.
    bool arrow = i >= 2 && atoms_[i - 2].is_joint() && (atoms_[i - 2].is_punct('-') || atoms_[i - 2].is_punct('='));
    bool after_generics = prev.is_punct('>') && !arrow && atoms_[i].delimiter == Delimiter::Parenthesis;
    return prev.is_punct('!') || after_generics || tight_after_punct(i - 1);
  }
  return false;
}

// Punctuation after a word or a closing delimiter: `a, b`, `x.y`, `a::b`,
// `x: T`, `m!`, `Vec<T>`.
bool Printer::tight_before_punct(size_t i) const {
  const Atom& prev = atoms_[i - 1];
  const Atom& p = atoms_[i];
  switch (p.token->punct().ch) {
    case ',': case ';': return true;
    // `x.y`, `a..b`, `x?.y`; but a range after an operator or separator
    // stands apart: `= ..=c`, `[x, ..]`.
    case '.': return !prev.is(Atom::Kind::Punct) || prev.is_punct('?');
    case '?': return !is_maybe_bound(i);
    case ':':
      // `a::b`, but `impl ::path` and `for ::path` keep their space.
      if (is_path_start(i)) {
        return prev.is_ident() ? !is_keyword(prev) && prev.token->ident().text != "impl" : !prev.is_word();
      }
      return true;
    case '!': return prev.is_ident() && !is_keyword(prev);
    case '<': {
      // `Vec<T>`, and the lifetimes of `for<'a> Fn(&'a T)`.
      if (!prev.is_ident()) return false;
      bool binder = prev.token->ident().text == "for" && at(i + 1) && at(i + 1)->is_punct('\'');
      return !is_keyword(prev) || binder;
    }
    case '>': return !(p.is_joint() && at(i + 1) && at(i + 1)->is_punct('='));
    default: return false;
  }
}

Gap Printer::compact_gap(size_t i) const {
  const Atom& prev = atoms_[i - 1];
  const Atom& next = atoms_[i];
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
    char c = next.is(K::Punct) ? next.token->punct().ch : 0;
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
bool Printer::is_attribute_end(size_t i) const {
  const Atom& close = atoms_[i];
  if (!close.is_close(Delimiter::Bracket) || close.open == 0) return false;
  size_t before = close.open - 1;
  if (atoms_[before].is_punct('!') && before > 0) --before;
  return atoms_[before].is_punct('#');
}

// Line breaks after `{`, around `}`, after statements, after the commas of
// braced lists and after attributes; only where a break cannot change the
// tokens (never inside a Joint pair or a lifetime).
Gap Printer::pretty_gap(size_t i, Gap compact) const {
  const Atom& prev = atoms_[i - 1];
  const Atom& next = atoms_[i];
  using K = Atom::Kind;
  bool breakable = !(prev.is(K::Punct) && next.is(K::Punct) && prev.is_joint()) && !prev.is_punct('\'');
  if (!breakable) return compact;
  if (prev.is_open(Delimiter::Brace)) return next.is(K::Close) ? Gap::None : Gap::Newline;
  if (next.is_close(Delimiter::Brace)) return Gap::Newline;
  if (prev.is_close(Delimiter::Brace)) {
    // `} else`, `},`, `};`, `}.f()`, and `} =>` after a braced pattern.
    bool continues = next.is(K::Close) || (next.is(K::Punct) && !next.is_punct('#')) ||
                     (next.is_ident() && next.token->ident().text == "else");
    return continues ? compact : Gap::Newline;
  }
  if (prev.statement_level && (prev.is_punct(';') || (prev.is_punct(',') && prev.depth > 0 && !prev.in_angle)))
    return Gap::Newline;
  // Spacing that does not change how the tokens read is laid out for people:
  // `impl<'a, T,>` rather than `impl< 'a, T, >`.
  if (prev.is(K::Punct) && next.is(K::Punct) && !prev.is_joint() && !prev.is_punct('\'') &&
      !spacing_significant(prev.token->punct().ch, next.token->punct().ch)) {
    return !is_path_start(i) && (tight_after_punct(i - 1) || tight_before_punct(i)) ? Gap::None : Gap::Space;
  }
  if (prev.statement_level && is_attribute_end(i - 1)) return Gap::Newline;
  return compact;
}

}  // namespace

std::string print_tokens(const TokenStream& stream) { return Printer(stream, false).print(); }

std::string print_pretty(const TokenStream& stream) { return Printer(stream, true).print(); }

}  // namespace qarn
