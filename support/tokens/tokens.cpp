/*
 * Holds the storage behind token streams, reads and sets the spans of trees, and compares streams
 * as syntax. A stream points at one counted node or, with no storage, at null. Appends and
 * reserves that need room or sole ownership pass through make_room, which must run before a tree
 * is written, since it may replace the node. The counted node is freed by release once its last
 * owner lets go. Comparison walks two streams in step and hands each tree its follower, because
 * punctuation spacing matters only in view of what comes next.
 */
#include "support/tokens/tokens.h"

#include <sys/mman.h>

#include <algorithm>
#include <cstdlib>
#include <cassert>

namespace qarn {

namespace {

// Storage of a few megabytes and more comes in huge pages where the kernel
// offers them: a large stream is then faulted in a page of 2 MB at a time,
// not 4 KB. Either way it is released with free().
constexpr size_t kHugePage = 2 << 20;
constexpr size_t kHugeStorage = 4 << 20;

// aligned_alloc wants a size that is a multiple of the alignment, hence the rounding: 5 MB becomes
// 6 MB. The madvise result is ignored because it is only a hint; without huge pages the memory
// works the same.
void* allocate_storage(size_t bytes) {
  void* raw = nullptr;
  if (bytes >= kHugeStorage) {
    const size_t rounded = (bytes + kHugePage - 1) / kHugePage * kHugePage;
    raw = std::aligned_alloc(kHugePage, rounded);
    if (raw) ::madvise(raw, rounded, MADV_HUGEPAGE);
  } else {
    raw = std::malloc(bytes);
  }
  if (!raw) throw std::bad_alloc();
  return raw;
}

// Size and capacity are 32-bit fields, so a larger request throws before anything is allocated.
// The node starts with one reference, the caller's, and no live trees; whoever constructs trees
// must also raise size, as release destroys only that many.
StreamNode* allocate_node(size_t capacity) {
  if (capacity > UINT32_MAX) throw std::length_error("token stream of more than 4 billion trees");
  void* raw = allocate_storage(sizeof(StreamNode) + capacity * sizeof(TokenTree));
  return new (raw) StreamNode{1, 0, static_cast<uint32_t>(capacity), 0};
}

// Destroying a group tree releases its nested stream in turn, so the last owner frees the whole
// nesting.
void release(StreamNode* node) noexcept {
  if (node == nullptr || --node->refs != 0) return;
  TokenTree* t = node->trees();
  for (uint32_t i = 0; i < node->size; ++i) t[i].~TokenTree();
  std::free(node);
}

}  // namespace

TokenStream::TokenStream(Data data) { *this = moved_from(data.data(), data.data() + data.size()); }

// The capacity is exactly the number of trees, so a later push reallocates. An empty range
// allocates nothing.
TokenStream TokenStream::moved_from(TokenTree* first, TokenTree* last) {
  TokenStream out;
  if (first == last) return out;
  const size_t n = static_cast<size_t>(last - first);
  out.node_ = allocate_node(n);
  TokenTree* to = out.node_->trees();
  for (TokenTree* t = first; t != last; ++t) new (to++) TokenTree(std::move(*t));
  out.node_->size = static_cast<uint32_t>(n);
  return out;
}

TokenStream::TokenStream(std::initializer_list<TokenTree> trees) : TokenStream(trees.begin(), trees.end()) {}

TokenStream::TokenStream(const TokenTree* first, const TokenTree* last) { append(first, last); }

TokenStream::TokenStream(const TokenStream& other) noexcept : node_(other.node_) {
  if (node_) ++node_->refs;
}

TokenStream& TokenStream::operator=(const TokenStream& other) noexcept {
  // Counting the new reference before dropping the old one lets a sole owner be assigned to
  // itself: the count goes 1, 2, 1 and never reaches zero.
  if (other.node_) ++other.node_->refs;
  release(node_);
  node_ = other.node_;
  return *this;
}

TokenStream& TokenStream::operator=(TokenStream&& other) noexcept {
  if (this != &other) {
    release(node_);
    node_ = other.node_;
    other.node_ = nullptr;
  }
  return *this;
}

TokenStream::~TokenStream() { release(node_); }


// Copy-on-write: a stream that shares its storage with another copy detaches
// before it changes, so every other owner keeps seeing what it had. Growth is
// geometric, and trees move between allocations as their bytes (a tree holds
// no pointer into itself).
void TokenStream::make_room(size_t extra) {
  const size_t size = this->size();
  const bool shared = node_ && node_->refs > 1;
  if (node_ && !shared && node_->capacity - size >= extra) return;
  size_t capacity = node_ ? node_->capacity : 0;
  size_t wanted = size + extra;
  // A full stream of 4 asked for 1 more grows to 8, while a shared one detaches with just the 5 it
  // needs. allocate_node may throw, but nothing has been changed by then.
  size_t grown = std::max<size_t>({wanted, 2 * capacity, 4});
  StreamNode* fresh = allocate_node(shared ? std::max(wanted, size_t{4}) : grown);
  if (size != 0) {
    if (shared) {
      TokenTree* to = fresh->trees();
      const TokenTree* from = node_->trees();
      // Copying a group only adds a reference to its nested stream, so detaching is shallow.
      for (size_t i = 0; i < size; ++i) new (to + i) TokenTree(from[i]);
      fresh->size = static_cast<uint32_t>(size);
      release(node_);
    } else {
      std::memcpy(static_cast<void*>(fresh->trees()), node_->trees(), size * sizeof(TokenTree));
      fresh->size = static_cast<uint32_t>(size);
      // Plain free, not release: the trees now live in the new node, and running their destructors
      // here would drop the groups' references a second time.
      std::free(node_);
    }
  } else {
    release(node_);
  }
  node_ = fresh;
}

void TokenStream::append(const TokenStream& other) {
  if (other.empty()) return;
  if (empty()) {
    *this = other;
    return;
  }
  // Holding a reference keeps `other`'s trees alive should they be this
  // stream's own (which then detaches before it grows).
  const TokenStream keep = other;
  append(keep.begin(), keep.end());
}

// The range must not lie in storage that only this stream owns, since make_room may free it before
// the copy.
void TokenStream::append(const TokenTree* first, const TokenTree* last) {
  if (first == last) return;
  make_room(static_cast<size_t>(last - first));
  TokenTree* to = node_->trees() + node_->size;
  for (const TokenTree* t = first; t != last; ++t) new (to++) TokenTree(*t);
  node_->size += static_cast<uint32_t>(last - first);
}

void TokenStream::reserve(size_t n) {
  // Here n is a total, not an addition; a smaller n never shrinks the stream.
  if (n > size()) make_room(n - size());
}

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

// A group's delimiters take the new span too, but the trees inside it keep theirs.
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

// Longer operators are covered pair by pair: `..=` is `.` before `.`, then `.` before `=`.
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
  // An apostrophe's spacing counts whatever follows. For others, a joint and an alone `:` differ
  // before another `:` but are equal before an identifier or at the end.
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
      // When the followers differ in kind or character, the streams already differ at the next
      // index, so picking either one cannot change the result.
      return puncts_equal(a.punct(), b.punct(), next);
    }
  }
  return false;
}

}  // namespace

bool syntax_equal(const TokenStream& a, const TokenStream& b) { return streams_equal(a, b); }
// A lone tree has no follower, so the spacing of a top-level punctuation character is ignored,
// except for an apostrophe.
bool syntax_equal(const TokenTree& a, const TokenTree& b) { return trees_equal(a, b, nullptr, nullptr); }

}  // namespace qarn
