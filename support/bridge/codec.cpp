#include "support/bridge/codec.h"

#include <algorithm>
#include <array>
#include <bit>
#include <cstring>
#include <stdexcept>
#include <string_view>

// Layout of an encoded stream: a header, the token records, and the text
// table; every multi-byte field is a little-endian fixed-width integer.
//
//   header   record_count:u32  text_count:u32  text_bytes:u32  0:u32
//   records  record_count (at least one) times 16 bytes:
//            tag:u8  a:u8  b:u8  0:u8  w0:u32  w1:u32  w2:u32
//   texts    text_count times len:u32, then text_bytes bytes of text
//
//   group open   tag 1  a=delimiter          w0=span  w1=open   w2=trees
//   group close  tag 2                       w0=close
//   ident        tag 3                       w0=span  w1=text
//   punct        tag 4  a=char  b=spacing    w0=span
//   literal      tag 5  a=kind               w0=span  w1=text   w2=suffix
//
// A text is named by its index in the buffer's table, 1-based (0 is the
// empty text), so each distinct text crosses once and a record is as large as
// any other; fields a record does not use are zero. A group's trees follow its
// open record up to the matching close record, so a whole stream is one flat
// run of records; the open record announces how many trees the group holds,
// so that the decoder sizes each level once, and the close checks it. The
// empty stream is the empty buffer. Every stream has exactly one encoding: the
// decoder refuses repeated, unused or out-of-order texts and non-zero unused
// fields.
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
constexpr uint8_t kLastLitKind = static_cast<uint8_t>(LitKind::CStrRaw);
constexpr uint8_t kLastLevel = static_cast<uint8_t>(Level::Help);

// The punctuation characters a Punct may hold (every one the lexer makes),
// as a table by byte value.
constexpr std::array<bool, 256> kIsPunctChar = [] {
  std::array<bool, 256> table{};
  for (char c : std::string_view("=<>!~+-*/%^&|@.,;:#$?'\\")) table[static_cast<uint8_t>(c)] = true;
  return table;
}();

constexpr size_t kHeaderSize = 16;
constexpr size_t kRecordSize = 16;

struct Record {
  uint8_t tag = 0, a = 0, b = 0, zero = 0;
  uint32_t w0 = 0, w1 = 0, w2 = 0;
};
static_assert(sizeof(Record) == kRecordSize);

uint32_t to_le(uint32_t v) {
  if constexpr (std::endian::native == std::endian::little) return v;
  return (v >> 24) | ((v >> 8) & 0xFF00) | ((v << 8) & 0xFF0000) | (v << 24);
}

void put_u32(uint8_t* p, uint32_t v) {
  v = to_le(v);
  std::memcpy(p, &v, 4);
}

uint32_t get_u32(const uint8_t* p) {
  uint32_t v;
  std::memcpy(&v, p, 4);
  return to_le(v);
}

// ---- Writing ---------------------------------------------------------------

// An open-addressing map from table index to a buffer's 1-based index,
// numbering table indices in the order they are first added.
class IdNumbering {
 public:
  IdNumbering() : slots_(16, Slot{}) {}

  // The number of `id` (non-zero), and whether it was new.
  std::pair<uint32_t, bool> add(uint32_t id) {
    size_t mask = slots_.size() - 1;
    for (size_t i = hash(id) & mask;; i = (i + 1) & mask) {
      Slot& slot = slots_[i];
      if (slot.id == id) return {slot.number, false};
      if (slot.id != 0) continue;
      ids_.push_back(id);
      slot = {id, static_cast<uint32_t>(ids_.size())};
      if (2 * ids_.size() > slots_.size()) grow();
      return {static_cast<uint32_t>(ids_.size()), true};
    }
  }

  // Table indices by number - 1.
  const std::vector<uint32_t>& ids() const { return ids_; }

 private:
  struct Slot {
    uint32_t id = 0;
    uint32_t number = 0;
  };
  static size_t hash(uint32_t id) { return (id * 0x9E3779B1u) >> 7; }

  void grow() {
    std::vector<Slot> bigger(slots_.size() * 2, Slot{});
    size_t mask = bigger.size() - 1;
    for (const Slot& s : slots_) {
      if (s.id == 0) continue;
      size_t i = hash(s.id) & mask;
      while (bigger[i].id != 0) i = (i + 1) & mask;
      bigger[i] = s;
    }
    slots_.swap(bigger);
  }

  std::vector<Slot> slots_;
  std::vector<uint32_t> ids_;
};

// The distinct texts of one stream, numbered as they first appear.
class TextNumbering {
 public:
  explicit TextNumbering(const TextTable& table) : table_(table) {}

  uint32_t number(Symbol s) {
    if (s.empty()) return 0;
    auto [number, added] = numbers_.add(s.id());
    if (added) bytes_ += table_.text(s.id()).size();
    return number;
  }

  size_t count() const { return numbers_.ids().size(); }
  size_t bytes() const { return bytes_; }
  std::string_view text(size_t i) const { return table_.text(numbers_.ids()[i]); }

 private:
  const TextTable& table_;
  IdNumbering numbers_;
  size_t bytes_ = 0;
};

Record group_open_record(const Group& g) {
  return {kGroupOpen, static_cast<uint8_t>(g.delimiter), 0, 0, g.span.id, g.open.id,
          static_cast<uint32_t>(g.stream.size())};
}

// Records the stream takes: one per tree, and one more per group (its close).
size_t count_records(const TokenStream& stream) {
  size_t n = stream.size();
  for (const TokenTree& t : stream) {
    if (t.is_group()) n += 1 + count_records(t.group().stream);
  }
  return n;
}

void put_record(uint8_t* p, const Record& r) {
  if constexpr (std::endian::native == std::endian::little) {
    std::memcpy(p, &r, kRecordSize);
  } else {
    p[0] = r.tag;
    p[1] = r.a;
    p[2] = r.b;
    p[3] = 0;
    put_u32(p + 4, r.w0);
    put_u32(p + 8, r.w1);
    put_u32(p + 12, r.w2);
  }
}

// Writes the records of `stream` from `out` on (room for all of them),
// walking with an explicit stack.
void write_records(const TokenStream& stream, TextNumbering& texts, uint8_t* out) {
  struct Pending {
    const TokenTree* next;
    const TokenTree* end;
    Span close;
  };
  std::vector<Pending> stack;
  stack.push_back({stream.begin(), stream.end(), {}});
  auto put = [&](const Record& r) {
    put_record(out, r);
    out += kRecordSize;
  };
  while (!stack.empty()) {
    Pending& top = stack.back();
    if (top.next == top.end) {
      Span close = top.close;
      stack.pop_back();
      if (!stack.empty()) put({kGroupClose, 0, 0, 0, close.id, 0, 0});
      continue;
    }
    const TokenTree& tree = *top.next++;
    switch (tree.kind()) {
      case TokenTree::Kind::Group: {
        const Group& g = tree.group();
        put(group_open_record(g));
        stack.push_back({g.stream.begin(), g.stream.end(), g.close});
        break;
      }
      case TokenTree::Kind::Ident: {
        const Ident& i = tree.ident();
        put({kIdent, 0, 0, 0, i.span.id, texts.number(i.text), 0});
        break;
      }
      case TokenTree::Kind::Punct: {
        const Punct& p = tree.punct();
        put({kPunct, static_cast<uint8_t>(p.ch), static_cast<uint8_t>(p.spacing), 0, p.span.id, 0, 0});
        break;
      }
      case TokenTree::Kind::Literal: {
        const Literal& l = tree.literal();
        put({kLiteral, static_cast<uint8_t>(l.kind), 0, 0, l.span.id, texts.number(l.text), texts.number(l.suffix)});
        break;
      }
    }
  }
}

// ---- Reading ---------------------------------------------------------------

bool fail_at(std::string& error, size_t at, std::string message) {
  error = message + " at byte " + std::to_string(at);
  return false;
}

// A level being decoded: the group's header (none for the top level), the
// number of trees its header announced, and the trees read so far.
struct OpenLevel {
  Group header;
  size_t announced;
  TokenStream trees;
};

// Builds the trees level by level. Each level is reserved for the trees its
// header announces, but all reservations together never exceed the records
// the buffer holds: a lying header costs memory proportional to the buffer at
// most, and is refused at its close.
class TreeBuilder {
 public:
  explicit TreeBuilder(size_t records) : budget_(records) {
    levels_.push_back({Group{}, 0, {}});
    levels_.back().trees.reserve(std::min<size_t>(records, 1024));
  }

  size_t depth() const { return levels_.size() - 1; }
  const OpenLevel& innermost() const { return levels_.back(); }
  TokenStream& trees() { return levels_.back().trees; }

  void open(Group header, size_t announced) {
    levels_.push_back({std::move(header), announced, {}});
    size_t grant = std::min(announced, budget_);
    budget_ -= grant;
    if (grant != 0) levels_.back().trees.reserve(grant);
  }

  void close(Span close) {
    OpenLevel done = std::move(levels_.back());
    levels_.pop_back();
    done.header.stream = std::move(done.trees);
    done.header.close = close;
    trees().push(std::move(done.header));
  }

  TokenStream finish() { return std::move(levels_.front().trees); }

 private:
  std::vector<OpenLevel> levels_;
  size_t budget_;
};

// Reads the header and the text table; `ids` maps each buffer index to the
// table's index of its text.
bool read_texts(const uint8_t* data, size_t len, TextTable& table, std::vector<uint32_t>& ids, size_t& record_count,
                std::string& error) {
  if (len < kHeaderSize) return fail_at(error, len, "buffer ends inside the header");
  const uint64_t count = get_u32(data), text_count = get_u32(data + 4), text_bytes = get_u32(data + 8);
  if (get_u32(data + 12) != 0) return fail_at(error, 12, "non-zero reserved field");
  if (count == 0) return fail_at(error, 0, "no records (the empty stream is the empty buffer)");
  const uint64_t texts_at = kHeaderSize + kRecordSize * count;
  if (texts_at > len) {
    return fail_at(error, 0, "the header announces " + std::to_string(count) + " records but the buffer holds " +
                                 std::to_string((len - kHeaderSize) / kRecordSize));
  }
  if (texts_at + 4 * text_count + text_bytes != len) {
    return fail_at(error, 4, "the header's text table does not end with the buffer");
  }
  ids.resize(text_count + 1);
  ids[0] = 0;
  // Each text once: a repeated one would cross back as one text.
  IdNumbering seen;
  const uint8_t* lengths = data + texts_at;
  const char* text = reinterpret_cast<const char*>(lengths + 4 * text_count);
  uint64_t used = 0;
  for (uint64_t i = 0; i < text_count; ++i) {
    const uint64_t n = get_u32(lengths + 4 * i);
    const size_t at = texts_at + 4 * i;
    if (n == 0) return fail_at(error, at, "empty text in the text table");
    if (used + n > text_bytes) return fail_at(error, at, "text table overruns its bytes");
    ids[i + 1] = table.intern(std::string_view(text + used, n));
    if (!seen.add(ids[i + 1]).second) return fail_at(error, at, "text repeated in the text table");
    used += n;
  }
  if (used != text_bytes) return fail_at(error, 8, "text table leaves bytes unused");
  record_count = count;
  return true;
}

// The texts a buffer's records name: each index within the table, and new
// indices in increasing order (texts are numbered as they first appear).
struct TextRefs {
  const std::vector<uint32_t>& ids;
  uint32_t next_new = 1;
};

bool read_record(const uint8_t* p, size_t at, TextRefs& refs, TreeBuilder& b, std::string& error) {
  Record r;
  r.tag = p[0];
  r.a = p[1];
  r.b = p[2];
  r.zero = p[3];
  r.w0 = get_u32(p + 4);
  r.w1 = get_u32(p + 8);
  r.w2 = get_u32(p + 12);
  if (r.zero != 0) return fail_at(error, at, "non-zero reserved byte");
  auto text = [&](uint32_t index, Symbol& out) {
    if (index >= refs.ids.size()) return fail_at(error, at, "text index " + std::to_string(index) + " out of range");
    if (index > refs.next_new) return fail_at(error, at, "text index " + std::to_string(index) + " out of order");
    if (index == refs.next_new) ++refs.next_new;
    out = Symbol::from_id(refs.ids[index]);
    return true;
  };
  auto unused = [&](bool zero) { return zero || fail_at(error, at, "non-zero unused field"); };
  switch (r.tag) {
    case kGroupOpen: {
      if (b.depth() == kMaxGroupNesting) {
        return fail_at(error, at, "groups nested deeper than " + std::to_string(kMaxGroupNesting) + " levels");
      }
      if (r.a > kLastDelimiter) return fail_at(error, at, "invalid delimiter " + std::to_string(r.a));
      if (!unused(r.b == 0)) return false;
      Group header;
      header.delimiter = static_cast<Delimiter>(r.a);
      header.span = Span{r.w0};
      header.open = Span{r.w1};
      b.open(std::move(header), r.w2);
      return true;
    }
    case kGroupClose: {
      if (!unused(r.a == 0 && r.b == 0 && r.w1 == 0 && r.w2 == 0)) return false;
      if (b.depth() == 0) return fail_at(error, at, "group close without an open group");
      const OpenLevel& level = b.innermost();
      if (level.trees.size() != level.announced) {
        return fail_at(error, at,
                       "group holds " + std::to_string(level.trees.size()) + " trees but announced " +
                           std::to_string(level.announced));
      }
      b.close(Span{r.w0});
      return true;
    }
    case kIdent: {
      if (!unused(r.a == 0 && r.b == 0 && r.w2 == 0)) return false;
      if (r.w1 == 0) return fail_at(error, at, "empty identifier");
      Ident i;
      i.span = Span{r.w0};
      if (!text(r.w1, i.text)) return false;
      b.trees().push(i);
      return true;
    }
    case kPunct: {
      if (!kIsPunctChar[r.a]) return fail_at(error, at, "invalid punctuation character " + std::to_string(r.a));
      if (r.b > kLastSpacing) return fail_at(error, at, "invalid spacing " + std::to_string(r.b));
      if (!unused(r.w1 == 0 && r.w2 == 0)) return false;
      b.trees().push(Punct{static_cast<char>(r.a), static_cast<Spacing>(r.b), Span{r.w0}});
      return true;
    }
    case kLiteral: {
      if (r.a > kLastLitKind) return fail_at(error, at, "invalid literal kind " + std::to_string(r.a));
      if (!unused(r.b == 0)) return false;
      if (r.w1 == 0) return fail_at(error, at, "empty literal");
      Literal l;
      l.kind = static_cast<LitKind>(r.a);
      l.span = Span{r.w0};
      if (!text(r.w1, l.text) || !text(r.w2, l.suffix)) return false;
      b.trees().push(l);
      return true;
    }
    default: return fail_at(error, at, "unknown tag " + std::to_string(r.tag));
  }
}

// ---- Diagnostics -------------------------------------------------------------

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
    put_u32(out_.data() + pos_, v);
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
    v = get_u32(p_);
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
  bool fail_at(size_t at, std::string message) { return qarn::fail_at(error_, at, std::move(message)); }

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

}  // namespace

void encode_stream(const TokenStream& stream, const TextTable& table, std::vector<uint8_t>& out) {
  if (stream.empty()) return;  // the empty stream is the empty buffer
  const size_t start = out.size();
  const size_t count = count_records(stream);
  if (count > UINT32_MAX) throw std::length_error("token stream too large for the bridge");
  out.resize(start + kHeaderSize + kRecordSize * count);
  TextNumbering texts(table);
  write_records(stream, texts, out.data() + start + kHeaderSize);
  // The text table after the records, now that it is known.
  const size_t texts_at = out.size();
  out.resize(texts_at + 4 * texts.count() + texts.bytes());
  uint8_t* base = out.data();
  put_u32(base + start, static_cast<uint32_t>(count));
  put_u32(base + start + 4, static_cast<uint32_t>(texts.count()));
  put_u32(base + start + 8, static_cast<uint32_t>(texts.bytes()));
  put_u32(base + start + 12, 0);
  uint8_t* bytes = base + texts_at + 4 * texts.count();
  for (size_t i = 0; i < texts.count(); ++i) {
    std::string_view t = texts.text(i);
    put_u32(base + texts_at + 4 * i, static_cast<uint32_t>(t.size()));
    std::memcpy(bytes, t.data(), t.size());
    bytes += t.size();
  }
}

void encode_stream(const TokenStream& stream, std::vector<uint8_t>& out) {
  encode_stream(stream, TextTable::current(), out);
}

bool decode_stream(const uint8_t* data, size_t len, TextTable& table, TokenStream& out, std::string& error) {
  if (len == 0) {
    // No bytes: the empty stream.
    out = TokenStream();
    return true;
  }
  if (data == nullptr) return fail_at(error, 0, "null buffer");
  std::vector<uint32_t> ids;
  size_t count = 0;
  if (!read_texts(data, len, table, ids, count, error)) return false;
  size_t at = kHeaderSize;
  TreeBuilder builder(count);
  TextRefs refs{ids};
  for (size_t i = 0; i < count; ++i, at += kRecordSize) {
    if (!read_record(data + at, at, refs, builder, error)) return false;
  }
  if (builder.depth() != 0) return fail_at(error, at, std::to_string(builder.depth()) + " unclosed group(s)");
  if (refs.next_new != ids.size()) return fail_at(error, at, "text table holds texts no record names");
  out = builder.finish();
  return true;
}

bool decode_stream(const uint8_t* data, size_t len, TokenStream& out, std::string& error) {
  return decode_stream(data, len, TextTable::current(), out, error);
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
