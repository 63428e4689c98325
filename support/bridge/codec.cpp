#include "support/bridge/codec.h"

#include <algorithm>
#include <array>
#include <bit>
#include <cstring>
#include <string_view>

// Layout of an encoded stream: a sequence of records, each introduced by a tag
// byte; every multi-byte field is a little-endian fixed-width integer.
//
//   group open   0x01  delimiter:u8  span:u32  open:u32  close:u32  trees:u32
//   group close  0x02
//   ident        0x03  span:u32  len:u32  bytes[len]
//   punct        0x04  char:u8  spacing:u8  span:u32
//   literal      0x05  kind:u8  span:u32  len:u32  text[len]  len:u32  suffix[len]
//
// A group's trees follow its open record up to the matching close record, so
// a whole stream is one flat run of records. The open record announces how
// many trees the group holds, so that the decoder sizes each level once; the
// announcement is checked at the close.
//
// Layout of an encoded diagnostic:
//
//   level:u8  span:u32  len:u32  message[len]  count:u32
//   count times: level:u8  len:u32  message[len]

namespace qarn {
namespace {

enum Tag : uint8_t { kGroupOpen = 1, kGroupClose = 2, kIdent = 3, kPunct = 4, kLiteral = 5 };

// Largest enumerator of each enum that crosses the bridge.
constexpr uint8_t kLastDelimiter = static_cast<uint8_t>(Delimiter::None);
constexpr uint8_t kLastSpacing = static_cast<uint8_t>(Spacing::Joint);
constexpr uint8_t kLastLitKind = static_cast<uint8_t>(LitKind::ByteStrRaw);
constexpr uint8_t kLastLevel = static_cast<uint8_t>(Level::Help);

// The punctuation characters a Punct may hold (every one the lexer makes),
// as a table by byte value.
constexpr std::array<bool, 256> kIsPunctChar = [] {
  std::array<bool, 256> table{};
  for (char c : std::string_view("=<>!~+-*/%^&|@.,;:#$?'\\")) table[static_cast<uint8_t>(c)] = true;
  return table;
}();

// Encoded sizes of the fixed records. No tree takes fewer bytes than a punct,
// so a buffer of `len` bytes holds at most len / kMinTreeSize trees.
constexpr size_t kGroupOpenSize = 1 + 1 + 4 + 4 + 4 + 4;
constexpr size_t kGroupCloseSize = 1;
constexpr size_t kPunctSize = 1 + 1 + 1 + 4;
constexpr size_t kMinTreeSize = kPunctSize;

// ---- Writing ---------------------------------------------------------------

// Appends to `out` through a raw cursor; the vector grows geometrically ahead
// of the cursor and is cut to the written size by finish().
class Writer {
 public:
  Writer(std::vector<uint8_t>& out, size_t expected) : out_(out), pos_(out.size()) { out_.resize(pos_ + expected); }

  // Room for `n` more bytes; every record makes room once, then writes.
  void room(size_t n) {
    if (out_.size() - pos_ < n) out_.resize(std::max(2 * out_.size(), pos_ + n));
  }

  void u8(uint8_t v) { out_[pos_++] = v; }

  void u32(uint32_t v) {
    uint8_t* p = out_.data() + pos_;
    if constexpr (std::endian::native == std::endian::little) {
      std::memcpy(p, &v, 4);
    } else {
      for (int i = 0; i < 4; ++i) p[i] = static_cast<uint8_t>(v >> (8 * i));
    }
    pos_ += 4;
  }

  void text(std::string_view s) {
    u32(static_cast<uint32_t>(s.size()));
    if (!s.empty()) std::memcpy(out_.data() + pos_, s.data(), s.size());
    pos_ += s.size();
  }

  void finish() { out_.resize(pos_); }

 private:
  std::vector<uint8_t>& out_;
  size_t pos_;
};

void write_group_open(Writer& w, const Group& g) {
  w.room(kGroupOpenSize);
  w.u8(kGroupOpen);
  w.u8(static_cast<uint8_t>(g.delimiter));
  w.u32(g.span.id);
  w.u32(g.open.id);
  w.u32(g.close.id);
  w.u32(static_cast<uint32_t>(g.stream.size()));
}

void write_group_close(Writer& w) {
  w.room(kGroupCloseSize);
  w.u8(kGroupClose);
}

void write_ident(Writer& w, const Ident& ident) {
  w.room(1 + 4 + 4 + ident.text.size());
  w.u8(kIdent);
  w.u32(ident.span.id);
  w.text(ident.text);
}

void write_punct(Writer& w, const Punct& punct) {
  w.room(kPunctSize);
  w.u8(kPunct);
  w.u8(static_cast<uint8_t>(punct.ch));
  w.u8(static_cast<uint8_t>(punct.spacing));
  w.u32(punct.span.id);
}

void write_literal(Writer& w, const Literal& lit) {
  w.room(1 + 1 + 4 + 4 + lit.text.size() + 4 + lit.suffix.size());
  w.u8(kLiteral);
  w.u8(static_cast<uint8_t>(lit.kind));
  w.u32(lit.span.id);
  w.text(lit.text);
  w.text(lit.suffix);
}

// A first guess at the encoded size from the top level alone: about the size
// of a short identifier's record per tree.
size_t expected_size(const TokenStream& stream) { return 16 * stream.size() + 64; }

// ---- Reading ---------------------------------------------------------------

class Reader {
 public:
  Reader(const uint8_t* data, size_t len, std::string& error) : p_(data), begin_(data), end_(data + len), error_(error) {}

  bool at_end() const { return p_ == end_; }
  size_t offset() const { return static_cast<size_t>(p_ - begin_); }

  bool u8(uint8_t& v, const char* what) {
    if (!need(1, what)) return false;
    v = *p_++;
    return true;
  }

  bool u32(uint32_t& v, const char* what) {
    if (!need(4, what)) return false;
    if constexpr (std::endian::native == std::endian::little) {
      std::memcpy(&v, p_, 4);
    } else {
      v = uint32_t(p_[0]) | uint32_t(p_[1]) << 8 | uint32_t(p_[2]) << 16 | uint32_t(p_[3]) << 24;
    }
    p_ += 4;
    return true;
  }

  bool span(Span& s, const char* what) { return u32(s.id, what); }

  // A length-prefixed text, viewed in place.
  bool text(std::string_view& s, const char* what) {
    uint32_t len = 0;
    if (!u32(len, what) || !need(len, what)) return false;
    s = {reinterpret_cast<const char*>(p_), len};
    p_ += len;
    return true;
  }

  // An enumerator stored as one byte, refused when above `last`.
  template <class E>
  bool enumerator(E& v, uint8_t last, const char* what) {
    size_t at = offset();
    uint8_t raw = 0;
    if (!u8(raw, what)) return false;
    if (raw > last) return fail_at(at, std::string("invalid ") + what + " " + std::to_string(raw));
    v = static_cast<E>(raw);
    return true;
  }

  bool fail(std::string message) { return fail_at(offset(), std::move(message)); }

  bool fail_at(size_t at, std::string message) {
    error_ = message + " at byte " + std::to_string(at);
    return false;
  }

 private:
  bool need(size_t n, const char* what) {
    if (static_cast<size_t>(end_ - p_) >= n) return true;
    return fail(std::string("buffer ends inside ") + what);
  }

  const uint8_t* p_;
  const uint8_t* begin_;
  const uint8_t* end_;
  std::string& error_;
};

// The fields of one leaf record, with its texts still in the buffer.
struct IdentRecord {
  Span span;
  std::string_view text;
};
struct LiteralRecord {
  LitKind kind;
  Span span;
  std::string_view text, suffix;
};

bool read_group_open(Reader& r, Group& g, uint32_t& trees) {
  return r.enumerator(g.delimiter, kLastDelimiter, "delimiter") && r.span(g.span, "group") &&
         r.span(g.open, "group") && r.span(g.close, "group") && r.u32(trees, "group");
}

bool read_ident(Reader& r, IdentRecord& ident) {
  if (!r.span(ident.span, "identifier") || !r.text(ident.text, "identifier")) return false;
  return !ident.text.empty() || r.fail("empty identifier");
}

bool read_punct(Reader& r, Punct& punct) {
  size_t at = r.offset();
  uint8_t ch = 0;
  if (!r.u8(ch, "punctuation")) return false;
  if (!kIsPunctChar[ch]) return r.fail_at(at, "invalid punctuation character " + std::to_string(ch));
  punct.ch = static_cast<char>(ch);
  return r.enumerator(punct.spacing, kLastSpacing, "spacing") && r.span(punct.span, "punctuation");
}

bool read_literal(Reader& r, LiteralRecord& lit) {
  if (!r.enumerator(lit.kind, kLastLitKind, "literal kind") || !r.span(lit.span, "literal") ||
      !r.text(lit.text, "literal") || !r.text(lit.suffix, "literal suffix")) {
    return false;
  }
  return !lit.text.empty() || r.fail("empty literal");
}

// A level being decoded: the group's header (none for the top level), the
// number of trees its header announced, and the trees read so far.
struct OpenLevel {
  Group header;
  size_t announced;
  TokenStream::Data trees;
};

// Builds the trees level by level. Each level's vector is reserved for the
// trees its header announces, but all reservations together never exceed
// what the buffer could hold: a lying header costs memory proportional to the
// buffer at most, and is refused at its close.
class TreeBuilder {
 public:
  explicit TreeBuilder(size_t len) : budget_(len / kMinTreeSize) { levels_.push_back({Group{}, 0, {}}); }

  size_t depth() const { return levels_.size() - 1; }
  const OpenLevel& innermost() const { return levels_.back(); }
  TokenStream::Data& trees() { return levels_.back().trees; }

  void open(Group header, size_t announced) {
    levels_.push_back({std::move(header), announced, {}});
    size_t grant = std::min(announced, budget_);
    budget_ -= grant;
    levels_.back().trees.reserve(grant);
  }

  void close() {
    OpenLevel done = std::move(levels_.back());
    levels_.pop_back();
    done.header.stream = TokenStream(std::move(done.trees));
    trees().emplace_back(std::move(done.header));
  }

  TokenStream finish() { return TokenStream(std::move(levels_.front().trees)); }

 private:
  std::vector<OpenLevel> levels_;
  size_t budget_;
};

bool read_tree_or_close(Reader& r, TreeBuilder& b) {
  size_t at = r.offset();
  uint8_t tag = 0;
  r.u8(tag, "tag");
  switch (tag) {
    case kGroupOpen: {
      if (b.depth() == kMaxGroupNesting) {
        return r.fail_at(at, "groups nested deeper than " + std::to_string(kMaxGroupNesting) + " levels");
      }
      Group header;
      uint32_t announced = 0;
      if (!read_group_open(r, header, announced)) return false;
      b.open(std::move(header), announced);
      return true;
    }
    case kGroupClose: {
      if (b.depth() == 0) return r.fail_at(at, "group close without an open group");
      const OpenLevel& level = b.innermost();
      if (level.trees.size() != level.announced) {
        return r.fail_at(at, "group holds " + std::to_string(level.trees.size()) + " trees but announced " +
                                 std::to_string(level.announced));
      }
      b.close();
      return true;
    }
    case kIdent: {
      IdentRecord i;
      if (!read_ident(r, i)) return false;
      b.trees().emplace_back(Ident{std::string(i.text), i.span});
      return true;
    }
    case kPunct: {
      Punct p;
      if (!read_punct(r, p)) return false;
      b.trees().emplace_back(p);
      return true;
    }
    case kLiteral: {
      LiteralRecord l;
      if (!read_literal(r, l)) return false;
      b.trees().emplace_back(Literal{l.kind, std::string(l.text), std::string(l.suffix), l.span});
      return true;
    }
    default: return r.fail_at(at, "unknown tag " + std::to_string(tag));
  }
}

}  // namespace

void encode_stream(const TokenStream& stream, std::vector<uint8_t>& out) {
  Writer w(out, expected_size(stream));
  // The trees still to write at each level; a group pushes its own.
  struct Pending {
    const TokenTree* next;
    const TokenTree* end;
  };
  std::vector<Pending> stack;
  stack.push_back({stream.begin(), stream.end()});
  while (!stack.empty()) {
    if (stack.back().next == stack.back().end) {
      stack.pop_back();
      if (!stack.empty()) write_group_close(w);
      continue;
    }
    const TokenTree& tree = *stack.back().next++;
    switch (tree.kind()) {
      case TokenTree::Kind::Group:
        write_group_open(w, tree.group());
        stack.push_back({tree.group().stream.begin(), tree.group().stream.end()});
        break;
      case TokenTree::Kind::Ident: write_ident(w, tree.ident()); break;
      case TokenTree::Kind::Punct: write_punct(w, tree.punct()); break;
      case TokenTree::Kind::Literal: write_literal(w, tree.literal()); break;
    }
  }
  w.finish();
}

bool decode_stream(const uint8_t* data, size_t len, TokenStream& out, std::string& error) {
  Reader r(data, len, error);
  TreeBuilder builder(len);
  while (!r.at_end()) {
    if (!read_tree_or_close(r, builder)) return false;
  }
  if (builder.depth() != 0) return r.fail(std::to_string(builder.depth()) + " unclosed group(s)");
  out = builder.finish();
  return true;
}

void encode_diagnostic(const Diagnostic& diagnostic, std::vector<uint8_t>& out) {
  Writer w(out, 0);
  w.room(1 + 4 + 4 + diagnostic.message().size() + 4);
  w.u8(static_cast<uint8_t>(diagnostic.level()));
  w.u32(diagnostic.span().id);
  w.text(diagnostic.message());
  w.u32(static_cast<uint32_t>(diagnostic.children().size()));
  for (const Diagnostic::Child& child : diagnostic.children()) {
    w.room(1 + 4 + child.message.size());
    w.u8(static_cast<uint8_t>(child.level));
    w.text(child.message);
  }
  w.finish();
}

bool decode_diagnostic(const uint8_t* data, size_t len, Diagnostic& out, std::string& error) {
  Reader r(data, len, error);
  Level level{};
  Span span;
  std::string_view message;
  uint32_t count = 0;
  if (!r.enumerator(level, kLastLevel, "level") || !r.span(span, "diagnostic") || !r.text(message, "message") ||
      !r.u32(count, "child count")) {
    return false;
  }
  Diagnostic diagnostic = Diagnostic::spanned(span, level, std::string(message));
  // Each child takes at least five bytes, so `count` cannot make this loop
  // outlast the buffer.
  for (uint32_t i = 0; i < count; ++i) {
    Level child_level{};
    std::string_view child_message;
    if (!r.enumerator(child_level, kLastLevel, "level") || !r.text(child_message, "message")) return false;
    diagnostic.child(child_level, std::string(child_message));
  }
  if (!r.at_end()) return r.fail("trailing bytes after the diagnostic");
  out = std::move(diagnostic);
  return true;
}

}  // namespace qarn
