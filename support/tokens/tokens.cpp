#include "support/tokens/tokens.h"

#include <cassert>

namespace qarn {

// The storage is created non-const (and only viewed as const), so that
// mutable_data() may change it in place while this stream is its only owner.
TokenStream::TokenStream(Data data)
    : data_(data.empty() ? nullptr : std::make_shared<Data>(std::move(data))) {}

size_t TokenStream::size() const { return data_ ? data_->size() : 0; }

const TokenTree& TokenStream::operator[](size_t i) const {
  assert(data_ && i < data_->size());
  return (*data_)[i];
}

const TokenTree* TokenStream::begin() const { return data_ ? data_->data() : nullptr; }
const TokenTree* TokenStream::end() const { return data_ ? data_->data() + data_->size() : nullptr; }

// Copy-on-write: a stream that shares its storage with another copy detaches
// before it changes, so every other owner keeps seeing what it had.
TokenStream::Data& TokenStream::mutable_data() {
  if (!data_) {
    data_ = std::make_shared<Data>();
  } else if (data_.use_count() > 1) {
    data_ = std::make_shared<Data>(*data_);
  }
  return const_cast<Data&>(*data_);
}

void TokenStream::push(TokenTree tree) { mutable_data().push_back(std::move(tree)); }

void TokenStream::append(const TokenStream& other) {
  if (other.empty()) return;
  if (empty()) {
    data_ = other.data_;
    return;
  }
  Data& d = mutable_data();
  d.insert(d.end(), other.begin(), other.end());
}

void TokenStream::reserve(size_t n) { mutable_data().reserve(n); }

Span TokenTree::span() const {
  switch (kind()) {
    case Kind::Group: return group().span;
    case Kind::Ident: return ident().span;
    case Kind::Punct: return punct().span;
    case Kind::Literal: return literal().span;
  }
  return {};
}

Span TokenTree::error_span() const { return is_group() ? group().open : span(); }

void TokenTree::set_span(Span s) {
  switch (kind()) {
    case Kind::Group: {
      Group& g = group();
      g.span = g.open = g.close = s;
      break;
    }
    case Kind::Ident: ident().span = s; break;
    case Kind::Punct: punct().span = s; break;
    case Kind::Literal: literal().span = s; break;
  }
}

bool spacing_significant(char first, char second) {
  switch (first) {
    case ':': return second == ':';
    case '-': return second == '>' || second == '=';
    case '=': return second == '>' || second == '=';
    case '<': return second == '=' || second == '<' || second == '-';
    case '>': return second == '=' || second == '>';
    case '!': case '+': case '*': case '/': case '%': case '^': return second == '=';
    case '&': return second == '&' || second == '=';
    case '|': return second == '|' || second == '=';
    case '.': return second == '.' || second == '=';
    default: return false;
  }
}

namespace {

bool puncts_equal(const Punct& a, const Punct& b, const TokenTree* next) {
  if (a.ch != b.ch) return false;
  if (a.spacing == b.spacing) return true;
  if (a.ch == '\'') return false;
  return !(next && next->is_punct() && spacing_significant(a.ch, next->punct().ch));
}

bool trees_equal(const TokenTree& a, const TokenTree& b, const TokenTree* next_a, const TokenTree* next_b);

bool streams_equal(const TokenStream& a, const TokenStream& b) {
  if (a.size() != b.size()) return false;
  for (size_t i = 0; i < a.size(); ++i) {
    const TokenTree* na = i + 1 < a.size() ? &a[i + 1] : nullptr;
    const TokenTree* nb = i + 1 < b.size() ? &b[i + 1] : nullptr;
    if (!trees_equal(a[i], b[i], na, nb)) return false;
  }
  return true;
}

bool trees_equal(const TokenTree& a, const TokenTree& b, const TokenTree* next_a, const TokenTree* next_b) {
  if (a.kind() != b.kind()) return false;
  switch (a.kind()) {
    case TokenTree::Kind::Group:
      return a.group().delimiter == b.group().delimiter && streams_equal(a.group().stream, b.group().stream);
    case TokenTree::Kind::Ident: return a.ident().text == b.ident().text;
    case TokenTree::Kind::Literal:
      return a.literal().kind == b.literal().kind && a.literal().text == b.literal().text &&
             a.literal().suffix == b.literal().suffix;
    case TokenTree::Kind::Punct: {
      // The spacing matters only where both streams agree on what follows.
      const TokenTree* next = (next_a && next_a->is_punct()) ? next_a : next_b;
      return puncts_equal(a.punct(), b.punct(), next);
    }
  }
  return false;
}

}  // namespace

bool syntax_equal(const TokenStream& a, const TokenStream& b) { return streams_equal(a, b); }
bool syntax_equal(const TokenTree& a, const TokenTree& b) { return trees_equal(a, b, nullptr, nullptr); }

}  // namespace qarn
