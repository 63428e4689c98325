// The bridge: the codec that carries streams and diagnostics across, and the
// library's side of a call (current bridge, stops, failures), driven by a
// small in-process host.

#include <dlfcn.h>
#include <gtest/gtest.h>

#include <cstring>
#include <latch>
#include <map>
#include <new>
#include <random>
#include <stdexcept>
#include <thread>

#include "support/bridge/client.h"
#include "support/bridge/codec.h"
#include "support/parse/cursor.h"

namespace qarn {
namespace {

// ---- Building and showing streams ------------------------------------------

TokenTree ident(std::string text, uint32_t span) { return Ident{std::move(text), Span{span}}; }
TokenTree punct(char ch, Spacing spacing, uint32_t span) { return Punct{ch, spacing, Span{span}}; }
TokenTree lit(LitKind kind, std::string text, std::string suffix, uint32_t span) {
  return Literal{kind, std::move(text), std::move(suffix), Span{span}};
}
// The span ids come in the order whole, open, close, so `group(d, 16, 17, 18, ...)` gives the
// whole group 16, its opening delimiter 17 and its closing one 18.
TokenTree group(Delimiter d, uint32_t whole, uint32_t open, uint32_t close, std::vector<TokenTree> trees) {
  return Group{d, TokenStream(std::move(trees)), Span{whole}, Span{open}, Span{close}};
}

// Every field of every token, spans included, one token per line.
void dump(const TokenStream& stream, std::string& out, int depth = 0) {
  // Indexed by the enumerator's value, so both arrays must keep the order of Delimiter and
  // LitKind. Bracket is 2 and prints as "[]"; Integer is 2 and prints as "int".
  static const char* const kDelims[] = {"()", "{}", "[]", "none"};
  static const char* const kKinds[] = {"byte", "char", "int", "float", "str", "str_raw", "bstr", "bstr_raw"};
  for (const TokenTree& t : stream) {
    out.append(2 * depth, ' ');
    switch (t.kind()) {
      case TokenTree::Kind::Group: {
        const Group& g = t.group();
        out += std::string("group ") + kDelims[int(g.delimiter)] + " @" + std::to_string(g.span.id) + " open@" +
               std::to_string(g.open.id) + " close@" + std::to_string(g.close.id) + "\n";
        dump(g.stream, out, depth + 1);
        // The group's line already carries its three spans and its newline, so this goes on to the
        // next token and skips the shared ending below the switch.
        continue;
      }
      case TokenTree::Kind::Ident: out += "ident " + t.ident().text; break;
      case TokenTree::Kind::Punct:
        out += std::string("punct ") + t.punct().ch + (t.punct().spacing == Spacing::Joint ? " joint" : " alone");
        break;
      case TokenTree::Kind::Literal:
        out += std::string("lit ") + kKinds[int(t.literal().kind)] + " " + t.literal().text + " suffix=" +
               t.literal().suffix;
        break;
    }
    // Shared ending for identifiers, punctuation and literals, which the switch leaves without a
    // span or newline.
    out += " @" + std::to_string(t.span().id) + "\n";
  }
}

std::string dump(const TokenStream& stream) {
  std::string out;
  dump(stream, out);
  return out;
}

// Every kind of token: all literal kinds, raw identifiers, joint and alone
// punctuation (a lifetime among them), groups of every delimiter nested in one
// another, an empty group and an invisible group.
TokenStream every_kind_of_token() {
  // The span ids run from 1 to 38 without a repeat, so a span that is lost or swapped with another
  // changes the dump. When adding a token, give it an unused id.
  return TokenStream({
      ident("fn", 1),
      ident("r#match", 2),
      punct(':', Spacing::Joint, 3),
      punct(':', Spacing::Alone, 4),
      punct('\'', Spacing::Joint, 5),
      ident("a", 6),
      lit(LitKind::Byte, "b'a'", "", 7),
      lit(LitKind::Char, "'\\u{e9}'", "", 8),
      lit(LitKind::Integer, "42", "u32", 9),
      lit(LitKind::Integer, "0x_ff", "", 10),
      lit(LitKind::Float, "1.5e3", "f64", 11),
      lit(LitKind::Str, "\"h\\\"\u00e9llo\\n\"", "", 12),
      lit(LitKind::StrRaw, "r#\"raw \" text\"#", "", 13),
      lit(LitKind::ByteStr, "b\"bytes\\x00\"", "", 14),
      lit(LitKind::ByteStrRaw, "br##\"x\"##", "suffix", 15),
      group(Delimiter::Parenthesis, 16, 17, 18,
            {ident("x", 19),
             group(Delimiter::Brace, 20, 21, 22,
                   {group(Delimiter::Bracket, 23, 24, 25,
                          {group(Delimiter::None, 26, 27, 28, {ident("inner", 29), punct('>', Spacing::Alone, 30)})}),
                    punct(';', Spacing::Alone, 31)}),
             group(Delimiter::Bracket, 32, 33, 34, {})}),
      group(Delimiter::None, 35, 36, 37, {}),
      punct('#', Spacing::Alone, 38),
  });
}

std::vector<uint8_t> encode(const TokenStream& stream) {
  std::vector<uint8_t> out;
  encode_stream(stream, out);
  return out;
}

// Decodes and reports the refusal reason ("" when accepted).
std::string decode_error(const std::vector<uint8_t>& bytes) {
  TokenStream out;
  std::string error;
  bool ok = decode_stream(bytes.data(), bytes.size(), out, error);
  // Acceptance and an empty reason must go together; a refusal without a reason would otherwise
  // look like success to callers that only compare the returned string. EXPECT is used because
  // ASSERT needs a function returning void.
  EXPECT_EQ(ok, error.empty()) << error;
  return ok ? "" : error;
}

// ---- An in-process host ------------------------------------------------------

// Holds streams by handle and implements the callbacks of the bridge, with
// switches to make each one misbehave.
class FakeHost {
 public:
  // The bridge's `host` field points back at this object, which is how the callbacks, plain
  // functions without captures, find their state. Fields not set here stay zero from the
  // initialiser of `bridge_`, among them `flags`.
  explicit FakeHost(uint32_t call_site = 7) {
    bridge_.abi_version = QARN_BRIDGE_ABI_VERSION;
    bridge_.host = this;
    bridge_.call_site = call_site;
    bridge_.stream_read = [](void* h, uint32_t handle, QarnBufferSink sink, void* ctx) {
      return self(h).read(handle, sink, ctx);
    };
    bridge_.stream_create = [](void* h, const uint8_t* data, size_t len) { return self(h).create(data, len); };
    // The sum makes a join easy to check: 3 and 4 give span 7. For 3 and 600, on either side of
    // 500, the result is 0, which the library's side reports as no span.
    bridge_.span_join = [](void*, uint32_t a, uint32_t b) -> uint32_t {
      // Spans below 500 are in one file, the others in another.
      return (a < 500) == (b < 500) ? a + b : 0;
    };
    // A failed ASSERT returns from this callback at once, so a diagnostic that does not decode
    // fails the test and is not recorded.
    bridge_.diagnostic_emit = [](void* h, const uint8_t* data, size_t len) {
      Diagnostic d;
      std::string error;
      ASSERT_TRUE(decode_diagnostic(data, len, d, error)) << error;
      self(h).diagnostics.push_back(std::move(d));
    };
    // The text arrives as a pointer and a length and is copied, so tests can read it after the
    // call is over.
    bridge_.failure_message = [](void* h, const char* text, size_t len) {
      self(h).failure = std::string(text, len);
    };
  }
  // Not copyable, because a copied `bridge_` would still hold the address of the first host and
  // its callbacks would act on that one.
  FakeHost(const FakeHost&) = delete;
  FakeHost& operator=(const FakeHost&) = delete;

  // Handles count up from 1, so 0 stays free to mean "no stream" when `create` refuses. A handle
  // is not reused, and its stream is kept as long as the host lives.
  uint32_t add(TokenStream stream) {
    streams_[next_handle_] = std::move(stream);
    return next_handle_++;
  }
  // Throws std::out_of_range for a handle this host did not give out, including the 0 of a failed
  // call, so tests check the status first.
  const TokenStream& stream(uint32_t handle) { return streams_.at(handle); }

  // Registers the input under a new handle and leaves that handle in the bridge, where a test can
  // still compare it with the output handle afterwards. Switches and bridge fields must be set
  // before this call.
  QarnRunResult run(QarnEntryFn entry, TokenStream input = {}) {
    bridge_.input = add(std::move(input));
    return qarn_run_function(&bridge_, entry);
  }
  // Mutable on purpose: tests change the version or the flags through it before a run.
  QarnHostBridge& bridge() { return bridge_; }

  std::optional<std::vector<uint8_t>> reply_instead;  // sent by stream_read in place of the stream
  // Makes `read` report success without calling the sink. That differs from sending an empty
  // stream, for which the sink is called with a length of 0.
  bool send_nothing = false;
  bool refuse_create = false;
  std::vector<Diagnostic> diagnostics;
  // Stays empty until the library reports a message, so a silent failure can be told from one with
  // an empty text.
  std::optional<std::string> failure;

 private:
  static FakeHost& self(void* h) { return *static_cast<FakeHost*>(h); }

  // Returns 0 for success and 1 for a handle the host does not know. The handle is checked before
  // the switches, so an unknown one is refused whatever they say.
  int read(uint32_t handle, QarnBufferSink sink, void* ctx) {
    auto it = streams_.find(handle);
    if (it == streams_.end()) return 1;
    if (send_nothing) return 0;
    std::vector<uint8_t> bytes;
    if (reply_instead) bytes = *reply_instead;
    else encode_stream(it->second, texts_.table(), bytes);
    // The bytes belong to this function and go away when it returns, so they are valid for the
    // receiver only during this call of the sink.
    sink(ctx, bytes.data(), bytes.size());
    return 0;
  }

  // Returns the handle of the new stream, or 0 both for a deliberate refusal and for bytes that do
  // not decode. The decoder's reason is dropped here; the library's side sees only the 0.
  uint32_t create(const uint8_t* data, size_t len) {
    TokenStream s;
    std::string error;
    if (refuse_create || !decode_stream(data, len, texts_.table(), s, error)) return 0;
    return add(std::move(s));
  }

  // The host's token text, apart from the call's (its callbacks run while the
  // call's table is current).
  OwnTextTable texts_;
  QarnHostBridge bridge_{};
  // A std::map keeps its elements in place, so a reference returned by `stream` stays valid while
  // later calls add more streams.
  std::map<uint32_t, TokenStream> streams_;
  uint32_t next_handle_ = 1;
};

// The entry of a macro that returns its input as it read it.
uint32_t echo_entry(uint32_t input) { return bridge::into_host_stream(bridge::from_host(HostStream{input})).handle; }

// ---- Codec -------------------------------------------------------------------

TEST(StreamCodec, EveryKindOfTokenRoundTripsWithSpans) {
  TokenStream original = every_kind_of_token();
  std::vector<uint8_t> bytes = encode(original);
  TokenStream decoded;
  std::string error;
  ASSERT_TRUE(decode_stream(bytes.data(), bytes.size(), decoded, error)) << error;
  EXPECT_EQ(dump(decoded), dump(original));
  // The encoding is canonical: the decoded stream encodes to the same bytes.
  EXPECT_EQ(encode(decoded), bytes);
}

TEST(StreamCodec, EveryPunctuationCharacterOfTheLexerCrosses) {
  TokenStream puncts;
  // Brackets, braces and parentheses are left out because they are group delimiters; the table of
  // malformed records shows '(' being refused as punctuation.
  for (char c : std::string_view("~!@#$%^&*-+=|\\:;,.<>/?'")) puncts.push(punct(c, Spacing::Alone, 1));
  std::vector<uint8_t> bytes = encode(puncts);
  TokenStream decoded;
  std::string error;
  ASSERT_TRUE(decode_stream(bytes.data(), bytes.size(), decoded, error)) << error;
  EXPECT_EQ(dump(decoded), dump(puncts));
}

TEST(StreamCodec, EmptyStreamIsAnEmptyBuffer) {
  EXPECT_TRUE(encode(TokenStream()).empty());
  // The target starts out full, so the test also shows that decoding an empty buffer clears what
  // was there. A null pointer is accepted together with length 0.
  TokenStream out = every_kind_of_token();
  std::string error;
  ASSERT_TRUE(decode_stream(nullptr, 0, out, error));
  EXPECT_TRUE(out.empty());
}

// One record of the encoding: tag, two small fields and three words.
struct Rec {
  // Tags: 1 opens a group, 2 closes it, 3 is an identifier, 4 punctuation, 5 a literal. `a` holds
  // the delimiter, the character or the literal kind, and `b` the spacing, 1 for joint.
  uint8_t tag, a, b;
  // `w0` is a span: the whole group's for an open, the closing delimiter's for a close. For an
  // open, `w1` is the opening delimiter's span and `w2` the number of direct trees. For
  // identifiers and literals `w1` is a text index, and `w2` the literal's suffix. Text indexes
  // start at 1; 0 stands for the empty text.
  uint32_t w0, w1, w2;
};

// Lowest byte first whatever the machine's own order: 0x01020304 is written as 4, 3, 2, 1.
void put(std::vector<uint8_t>& out, uint32_t v) {
  for (int i = 0; i < 4; ++i) out.push_back(uint8_t(v >> (8 * i)));
}

// A buffer from its text table and records, laid out by hand.
std::vector<uint8_t> wire(const std::vector<std::string>& texts, const std::vector<Rec>& records) {
  // Nothing is checked, so the same helper builds both valid and malformed buffers. The header and
  // each record take 16 bytes, which puts record i at byte 16 + 16 * i and the first text length
  // right after the last record.
  std::vector<uint8_t> out;
  size_t bytes = 0;
  for (const std::string& t : texts) bytes += t.size();
  // The header's four words: number of records, number of texts, total bytes of all texts, and a
  // reserved word that must be zero.
  put(out, uint32_t(records.size()));
  put(out, uint32_t(texts.size()));
  put(out, uint32_t(bytes));
  put(out, 0);
  for (const Rec& r : records) {
    // The fourth byte is reserved and must be zero. It also brings the record to 4 + 3 * 4 = 16
    // bytes.
    out.insert(out.end(), {r.tag, r.a, r.b, 0});
    put(out, r.w0);
    put(out, r.w1);
    put(out, r.w2);
  }
  // All lengths come first and the bytes follow without separators, so a reader finds where a text
  // starts by adding up the lengths before it.
  for (const std::string& t : texts) put(out, uint32_t(t.size()));
  for (const std::string& t : texts) out.insert(out.end(), t.begin(), t.end());
  return out;
}

TEST(StreamCodec, FieldsAreLittleEndianFixedWidth) {
  std::vector<uint8_t> bytes = encode(TokenStream({ident("ab", 0x01020304),
                                                   group(Delimiter::Bracket, 0x11, 0x12, 0x13,
                                                         {punct('+', Spacing::Joint, 0x0a0b0c0d), ident("ab", 5),
                                                          lit(LitKind::Integer, "7", "u8", 6)})}));
  // Spelled out byte by byte, so the layout is pinned independently of `put` and `wire`. The group
  // announces three trees, its direct children; its close record is not counted.
  std::vector<uint8_t> expected = {
      6, 0, 0, 0, 3, 0, 0, 0, 5, 0, 0, 0, 0, 0, 0, 0,                  // six records, three texts of five bytes
      3, 0, 0, 0, 4, 3, 2, 1, 1, 0, 0, 0, 0, 0, 0, 0,                  // ident `ab`
      1, 2, 0, 0, 0x11, 0, 0, 0, 0x12, 0, 0, 0, 3, 0, 0, 0,            // group open, three trees
      4, '+', 1, 0, 0x0d, 0x0c, 0x0b, 0x0a, 0, 0, 0, 0, 0, 0, 0, 0,    // punct
      3, 0, 0, 0, 5, 0, 0, 0, 1, 0, 0, 0, 0, 0, 0, 0,                  // `ab` again: the same text
      5, 2, 0, 0, 6, 0, 0, 0, 2, 0, 0, 0, 3, 0, 0, 0,                  // literal 7u8
      2, 0, 0, 0, 0x13, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0,               // group close
      2, 0, 0, 0, 1, 0, 0, 0, 2, 0, 0, 0,                              // the texts' lengths
      'a', 'b', '7', 'u', '8',                                         // and their bytes
  };
  EXPECT_EQ(bytes, expected);
  // Ties the helper to the real encoder: if `wire` drifted from the format, the malformed cases
  // below would be refused for the wrong reason. The texts stand in the order of their first use,
  // and `ab`, used twice, is listed once.
  EXPECT_EQ(wire({"ab", "7", "u8"}, {{3, 0, 0, 0x01020304, 1, 0},
                                     {1, 2, 0, 0x11, 0x12, 3},
                                     {4, '+', 1, 0x0a0b0c0d, 0, 0},
                                     {3, 0, 0, 5, 1, 0},
                                     {5, 2, 0, 6, 2, 3},
                                     {2, 0, 0, 0x13, 0, 0}}),
            expected);
}

TEST(StreamCodec, EveryTruncationIsRefused) {
  // Wrapped in a group, no proper prefix of the encoding is a whole stream.
  TokenStream tokens = every_kind_of_token();
  std::vector<uint8_t> bytes =
      encode(TokenStream({group(Delimiter::Brace, 1, 2, 3, std::vector<TokenTree>(tokens.begin(), tokens.end()))}));
  // Starts at 1 because a buffer of length 0 is the empty stream and is accepted.
  for (size_t len = 1; len < bytes.size(); ++len) {
    std::vector<uint8_t> prefix(bytes.begin(), bytes.begin() + len);
    EXPECT_NE(decode_error(prefix), "") << "prefix of " << len << " bytes";
  }
}

TEST(StreamCodec, MalformedRecordsAreRefusedWithAReason) {
  struct Case {
    const char* what;
    std::vector<uint8_t> bytes;
    const char* reason;
  };
  // Building blocks that are well formed by themselves, each with span 1. `open2` announces two
  // trees, and `ident_x` names text 1, so it needs a table with at least one text.
  const Rec plus{4, '+', 0, 1, 0, 0};
  const Rec open2{1, 0, 0, 1, 1, 2};
  const Rec close{2, 0, 0, 1, 0, 0};
  const Rec ident_x{3, 0, 0, 1, 1, 0};
  // Buffers that take an edit after they are laid out.
  auto edited = [](std::vector<uint8_t> bytes, size_t at, uint8_t value) {
    // The offsets used below follow from the layout: byte 12 is the header's reserved word, byte
    // 19 the reserved byte of the first record, and byte 32 the first text length when there is
    // one record. Writing 3 at byte 32 makes the two-byte text "ab" claim one byte too many.
    bytes[at] = value;
    return bytes;
  };
  // The header still announces one text byte while the buffer now holds two, so its sizes no
  // longer add up to the buffer's length.
  std::vector<uint8_t> trailing_byte = wire({"x"}, {ident_x});
  trailing_byte.push_back('y');
  // Each buffer is meant to break one rule, and the reason is compared in full, offset included.
  // With two records the text lengths start at byte 48, so a repeated second text is reported at
  // 52. A wrong tree count is noticed at the group's close record: after `open2` at 16 and `plus`
  // at 32, that is byte 48.
  const Case cases[] = {
      {"short header", {0, 0, 0, 0, 0, 0, 0, 0}, "buffer ends inside the header at byte 8"},
      {"no records", wire({}, {}), "no records (the empty stream is the empty buffer) at byte 0"},
      {"fewer records than announced", {2, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0},
       "the header announces 2 records but the buffer holds 0 at byte 0"},
      {"reserved header field", edited(wire({}, {plus}), 12, 1), "non-zero reserved field at byte 12"},
      {"bytes after the text table", trailing_byte, "the header's text table does not end with the buffer at byte 4"},
      {"text longer than the text bytes", edited(wire({"ab"}, {ident_x}), 32, 3),
       "text table overruns its bytes at byte 32"},
      {"empty text", wire({""}, {plus}), "empty text in the text table at byte 32"},
      {"repeated text", wire({"x", "x"}, {ident_x, {3, 0, 0, 1, 2, 0}}), "text repeated in the text table at byte 52"},
      {"unused text", wire({"x", "y"}, {ident_x}), "text table holds texts no record names at byte 32"},
      {"text out of order", wire({"x", "y"}, {{3, 0, 0, 1, 2, 0}, ident_x}), "text index 2 out of order at byte 16"},
      {"text index out of range", wire({"x"}, {{3, 0, 0, 1, 2, 0}}), "text index 2 out of range at byte 16"},
      {"reserved record byte", edited(wire({}, {plus}), 19, 1), "non-zero reserved byte at byte 16"},
      {"unknown tag", wire({}, {{9, 0, 0, 1, 0, 0}}), "unknown tag 9 at byte 16"},
      {"tag zero", wire({}, {{0, 0, 0, 1, 0, 0}}), "unknown tag 0 at byte 16"},
      {"delimiter out of range", wire({}, {{1, 4, 0, 1, 1, 0}, close}), "invalid delimiter 4 at byte 16"},
      {"spacing out of range", wire({}, {{4, '+', 2, 1, 0, 0}}), "invalid spacing 2 at byte 16"},
      {"letter as punctuation", wire({}, {{4, 'a', 0, 1, 0, 0}}), "invalid punctuation character 97 at byte 16"},
      {"NUL as punctuation", wire({}, {{4, 0, 0, 1, 0, 0}}), "invalid punctuation character 0 at byte 16"},
      {"delimiter as punctuation", wire({}, {{4, '(', 0, 1, 0, 0}}), "invalid punctuation character 40 at byte 16"},
      {"punctuation with a text", wire({}, {{4, '+', 0, 1, 1, 0}}), "non-zero unused field at byte 16"},
      {"literal kind out of range", wire({"1"}, {{5, 10, 0, 1, 1, 0}}), "invalid literal kind 10 at byte 16"},
      {"empty identifier", wire({}, {{3, 0, 0, 1, 0, 0}}), "empty identifier at byte 16"},
      {"empty literal", wire({}, {{5, 2, 0, 1, 0, 0}}), "empty literal at byte 16"},
      {"close without open", wire({}, {plus, close}), "group close without an open group at byte 32"},
      {"unclosed groups", wire({}, {open2, {1, 3, 0, 1, 1, 0}}), "2 unclosed group(s) at byte 48"},
      {"group with fewer trees than announced", wire({}, {open2, plus, close}),
       "group holds 1 trees but announced 2 at byte 48"},
      {"group with more trees than announced", wire({}, {{1, 0, 0, 1, 1, 0}, plus, close}),
       "group holds 1 trees but announced 0 at byte 48"},
      {"group announcing more trees than the buffer could hold", wire({}, {{1, 0, 0, 1, 1, 0xffffffff}, close}),
       "group holds 0 trees but announced 4294967295 at byte 32"},
  };
  // A failing case does not end the loop; `what` names it in the output.
  for (const Case& c : cases) EXPECT_EQ(decode_error(c.bytes), c.reason) << c.what;
}

// `depth` groups, each holding the next one.
std::vector<uint8_t> nested_groups(size_t depth) {
  std::vector<Rec> records;
  // Every group but the innermost announces one tree. For depth 2 the records are open(1),
  // open(0), close, close, so the counts are right and depth is the only thing that can be
  // refused.
  for (size_t i = 0; i < depth; ++i) records.push_back({1, 0, 0, 1, 2, i + 1 < depth ? 1u : 0u});
  for (size_t i = 0; i < depth; ++i) records.push_back({2, 0, 0, 3, 0, 0});
  return wire({}, records);
}

TEST(StreamCodec, NestingIsBoundedByTheGroupLimit) {
  EXPECT_EQ(decode_error(nested_groups(kMaxGroupNesting)), "");
  // The record refused is the open that goes one level too deep. After the 16-byte header come
  // 1024 accepted opens of 16 bytes each, so the offset is 16 + 16 * 1024 = 16400.
  EXPECT_EQ(decode_error(nested_groups(kMaxGroupNesting + 1)),
            "groups nested deeper than 1024 levels at byte " + std::to_string(16 + 16 * kMaxGroupNesting));
  // Far deeper input is refused at the limit too, without growing the stack.
  EXPECT_NE(decode_error(nested_groups(200000)), "");
}

TEST(StreamCodec, TextsAreInternedInTheGivenTable) {
  // A call's table is not the host's: what one side encodes from its table,
  // the other decodes into its own, where equal texts are one index.
  TextTable host_side, call_side;
  TokenStream stream;
  {
    // Makes the host's table current while the tokens are built, so that their texts are interned
    // there; the encoder is then given the same table. A stream's text ids mean something only
    // together with the table they came from.
    TextTableScope scope(host_side);
    stream = TokenStream({ident("shared", 1), ident("host_only", 2), ident("shared", 3)});
  }
  std::vector<uint8_t> bytes;
  encode_stream(stream, host_side, bytes);
  // Interned before decoding, so the test can tell whether the decoder reuses an existing entry or
  // adds a second one for the same text.
  const uint32_t before = call_side.intern("shared");
  TokenStream decoded;
  std::string error;
  ASSERT_TRUE(decode_stream(bytes.data(), bytes.size(), call_side, decoded, error)) << error;
  ASSERT_EQ(decoded.size(), 3u);
  EXPECT_EQ(decoded[0].ident().text.id(), before);
  EXPECT_EQ(decoded[0].ident().text, decoded[2].ident().text);
  EXPECT_EQ(call_side.text(decoded[1].ident().text.id()), "host_only");
  EXPECT_EQ(call_side.size(), 3u);  // the empty text, "shared" and "host_only"
  std::vector<uint8_t> again;
  encode_stream(decoded, call_side, again);
  // The bytes match although the tables are separate, because a record names a text by its place
  // in the buffer's own text table and not by its id in either side's table.
  EXPECT_EQ(again, bytes);
}

TEST(StreamCodec, DeepestAcceptedStreamEncodesBack) {
  TokenStream deep({ident("core", 1)});
  // Wraps from the inside out, once per allowed level, so the result sits exactly at the limit.
  // The delimiter cycles through all four kinds, and the whole span i + 2 differs at each level,
  // starting above the identifier's span 1.
  for (unsigned i = 0; i < kMaxGroupNesting; ++i) {
    deep = TokenStream({group(static_cast<Delimiter>(i % 4), i + 2, 0, 0, {TokenTree(deep[0])})});
  }
  std::vector<uint8_t> bytes = encode(deep);
  TokenStream decoded;
  std::string error;
  ASSERT_TRUE(decode_stream(bytes.data(), bytes.size(), decoded, error)) << error;
  EXPECT_EQ(encode(decoded), bytes);
}

TEST(StreamCodec, CorruptedBuffersNeverCrashAndWhatDecodesIsCanonical) {
  std::vector<uint8_t> valid = encode(every_kind_of_token());
  // A fixed seed gives the same edits on every run, so a reported round can be reproduced.
  std::mt19937 rng(12345);
  for (int round = 0; round < 20000; ++round) {
    std::vector<uint8_t> bytes = valid;
    // One to four edits per round. Each overwrites, removes or inserts a byte, so lengths and
    // offsets go wrong as well as values.
    int edits = 1 + int(rng() % 4);
    for (int e = 0; e < edits; ++e) {
      size_t at = rng() % bytes.size();
      switch (rng() % 3) {
        case 0: bytes[at] = uint8_t(rng()); break;
        case 1: bytes.erase(bytes.begin() + at); break;
        // Inserts a value from 0 to 5, the range of the valid tags and other small fields, which
        // gives the edit a better chance of getting past the first checks than an arbitrary byte.
        case 2: bytes.insert(bytes.begin() + at, uint8_t(rng() % 6)); break;
      }
      // The next edit takes a remainder by `bytes.size()`, which must not be zero. The break
      // leaves the loop over edits, not the round.
      if (bytes.empty()) break;
    }
    TokenStream out;
    std::string error;
    if (decode_stream(bytes.data(), bytes.size(), out, error)) {
      // An edited buffer may still be valid, for instance when only a span changed. It must then
      // be the one encoding of its stream; if two different buffers decoded to the same stream,
      // one of them would fail here.
      ASSERT_EQ(encode(out), bytes) << "round " << round;
    } else {
      ASSERT_FALSE(error.empty());
    }
  }
}

TEST(DiagnosticCodec, RoundTripsLevelsSpanMessageAndChildren) {
  Diagnostic d = Diagnostic::spanned(Span{77}, Level::Warning, "unused `x` \u00e9");
  // The child with an empty message checks that a length of 0 is legal and does not shift the
  // child after it.
  d.help("remove it").child(Level::Note, "").child(Level::Error, "second");
  std::vector<uint8_t> bytes;
  encode_diagnostic(d, bytes);
  Diagnostic out;
  std::string error;
  ASSERT_TRUE(decode_diagnostic(bytes.data(), bytes.size(), out, error)) << error;
  EXPECT_EQ(out.level(), Level::Warning);
  EXPECT_EQ(out.span(), Span{77});
  EXPECT_EQ(out.message(), "unused `x` \u00e9");
  ASSERT_EQ(out.children().size(), 3u);
  EXPECT_EQ(out.children()[0].level, Level::Help);
  EXPECT_EQ(out.children()[0].message, "remove it");
  EXPECT_EQ(out.children()[1].level, Level::Note);
  EXPECT_EQ(out.children()[1].message, "");
  EXPECT_EQ(out.children()[2].level, Level::Error);
}

TEST(DiagnosticCodec, MalformedBuffersAreRefused) {
  std::vector<uint8_t> valid;
  encode_diagnostic(Diagnostic::spanned(Span{1}, Level::Error, "m").help("h"), valid);
  // Starts at 0, unlike the stream test: an empty buffer is a valid stream but not a valid
  // diagnostic.
  for (size_t len = 0; len < valid.size(); ++len) {
    Diagnostic out;
    std::string error;
    EXPECT_FALSE(decode_diagnostic(valid.data(), len, out, error)) << "prefix of " << len << " bytes";
  }
  struct Case {
    const char* what;
    std::vector<uint8_t> bytes;
    const char* reason;
  };
  // Layout: one byte of level, four of span, four of message length, the message, four of child
  // count, then for each child a level, a length and a message. With an empty message the child
  // count ends at byte 12, so the first child's level is at byte 13.
  const Case cases[] = {
      {"level out of range", {4, 1, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0}, "invalid level 4 at byte 0"},
      {"child level out of range", {0, 1, 0, 0, 0, 0, 0, 0, 0, 1, 0, 0, 0, 9, 0, 0, 0, 0}, "invalid level 9 at byte 13"},
      {"child count beyond the buffer", {0, 1, 0, 0, 0, 0, 0, 0, 0, 0xff, 0xff, 0xff, 0xff}, "buffer ends inside level"},
      {"trailing bytes", {0, 1, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 7}, "trailing bytes after the diagnostic at byte 13"},
  };
  for (const Case& c : cases) {
    Diagnostic out;
    std::string error;
    EXPECT_FALSE(decode_diagnostic(c.bytes.data(), c.bytes.size(), out, error)) << c.what;
    // Only the beginning is compared, as far as the expected text goes, which lets a case leave
    // out the offset, as the one with the oversized child count does.
    EXPECT_EQ(error.substr(0, std::strlen(c.reason)), c.reason) << c.what;
  }
}

// ---- Calls -------------------------------------------------------------------

TEST(BridgeCall, StreamCrossesBothWaysWithSpansIntact) {
  FakeHost host;
  QarnRunResult r = host.run(echo_entry, every_kind_of_token());
  ASSERT_EQ(r.status, QARN_RUN_OK);
  EXPECT_EQ(r.has_message, 0u);
  // The echo entry decodes its input and creates a new stream from it, so the output has a handle
  // of its own. Equal handles would mean the stream had not crossed at all.
  EXPECT_NE(r.output, host.bridge().input);
  EXPECT_EQ(dump(host.stream(r.output)), dump(every_kind_of_token()));
}

uint32_t entry_reporting_call_site_and_joins(uint32_t input) {
  Span site = bridge::call_site();
  TokenStream out;
  out.push(ident("site", site.id));
  // The host joins 3 and 4 to 7. If the join failed, the fallback 0 would show in the dump as @0
  // instead of ending the entry.
  out.push(ident("joined", bridge::join(Span{3}, Span{4}).value_or(Span{0}).id));
  // The two spans are on different sides of the host's boundary at 500, so `join` must come back
  // empty; the token is added only in that case.
  if (!bridge::join(Span{3}, Span{600})) out.push(ident("unjoinable", 1));
  (void)input;
  return bridge::into_host_stream(out).handle;
}

TEST(BridgeCall, CallSiteAndJoinComeFromTheHost) {
  FakeHost host(/*call_site=*/42);
  QarnRunResult r = host.run(entry_reporting_call_site_and_joins);
  ASSERT_EQ(r.status, QARN_RUN_OK) << host.failure.value_or("");
  EXPECT_EQ(dump(host.stream(r.output)), "ident site @42\nident joined @7\nident unjoinable @1\n");
}

uint32_t entry_emitting_diagnostics(uint32_t input) {
  Diagnostic::spanned(Span{5}, Level::Error, "first").help("try this").emit();
  Diagnostic::spanned(Span{6}, Level::Error, "second").emit();
  // Hands back the input handle itself, which the host already knows, so the call succeeds without
  // creating a stream.
  return input;
}

TEST(BridgeCall, DiagnosticsReachTheHostAtOnceAndTheCallGoesOn) {
  FakeHost host;
  QarnRunResult r = host.run(entry_emitting_diagnostics);
  ASSERT_EQ(r.status, QARN_RUN_OK);
  ASSERT_EQ(host.diagnostics.size(), 2u);
  EXPECT_EQ(host.diagnostics[0].message(), "first");
  EXPECT_EQ(host.diagnostics[0].span(), Span{5});
  ASSERT_EQ(host.diagnostics[0].children().size(), 1u);
  EXPECT_EQ(host.diagnostics[0].children()[0].message, "try this");
  EXPECT_EQ(host.diagnostics[1].message(), "second");
}

uint32_t entry_stopping_with_message(uint32_t) {
  Diagnostic::spanned(Span{5}, Level::Error, "before the stop").emit();
  // `stop` does not come back to its caller, which is why no return follows in a function that has
  // a result.
  stop("no description provided for query `q`");
}
uint32_t entry_stopping_silently(uint32_t) { stop(); }
uint32_t entry_out_of_memory(uint32_t) { throw std::bad_alloc(); }
uint32_t entry_throwing_runtime_error(uint32_t) { throw std::runtime_error("index out of range"); }
uint32_t entry_throwing_int(uint32_t) { throw 42; }
// A fresh host gives the input handle 1, so 999 is unknown to it. The call ends inside
// `from_host`, and `into_host_stream` is not reached.
uint32_t entry_reading_unknown_handle(uint32_t) { return bridge::into_host_stream(bridge::from_host(HostStream{999})).handle; }

TEST(BridgeCall, StopsAndForeignExceptionsBecomeFailures) {
  struct Case {
    const char* what;
    QarnEntryFn entry;
    std::optional<std::string> message;
  };
  const Case cases[] = {
      {"stop with message", entry_stopping_with_message, "no description provided for query `q`"},
      {"stop without message", entry_stopping_silently, std::nullopt},
      {"std::bad_alloc", entry_out_of_memory, "macro panicked: out of memory"},
      {"std::exception", entry_throwing_runtime_error, "macro panicked: index out of range"},
      {"not an exception class", entry_throwing_int, "macro panicked with an exception of unknown type"},
      {"unknown stream handle", entry_reading_unknown_handle, "the host does not know token stream 999"},
  };
  for (const Case& c : cases) {
    // A new host for each case, so that a message from one failure cannot be taken for that of the
    // next.
    FakeHost host;
    QarnRunResult r = host.run(c.entry);
    EXPECT_EQ(r.status, QARN_RUN_FAILED) << c.what;
    EXPECT_EQ(r.output, 0u) << c.what;
    // `has_message` and the host's recorded text must agree: a silent stop leaves the flag at 0
    // and `failure` empty, while the other cases set both.
    EXPECT_EQ(r.has_message, c.message ? 1u : 0u) << c.what;
    EXPECT_EQ(host.failure, c.message) << c.what;
    // The bridge must be taken down on the failure path too, whatever kind of exception ended the
    // entry.
    EXPECT_FALSE(bridge::in_call()) << c.what;
  }
}

TEST(BridgeCall, DiagnosticsEmittedBeforeAStopStay) {
  FakeHost host;
  host.run(entry_stopping_with_message);
  ASSERT_EQ(host.diagnostics.size(), 1u);
  EXPECT_EQ(host.diagnostics[0].message(), "before the stop");
}

TEST(BridgeCall, StopsGoToStandardErrorOnlyWhenTheHostAsks) {
  struct Case {
    uint32_t flags;
    QarnEntryFn entry;
    std::string expected_stderr;
  };
  // The first case stops with the flag off and the last succeeds with it on; both must print
  // nothing. A silent stop still prints a line, with a placeholder for its message.
  const Case cases[] = {
      {0, entry_stopping_with_message, ""},
      {QARN_BRIDGE_SHOW_STOPS, entry_stopping_with_message,
       "macro stopped: no description provided for query `q`\n"},
      {QARN_BRIDGE_SHOW_STOPS, entry_stopping_silently, "macro stopped: (no message)\n"},
      {QARN_BRIDGE_SHOW_STOPS, echo_entry, ""},
  };
  for (const Case& c : cases) {
    FakeHost host;
    host.bridge().flags = c.flags;
    // The capture surrounds just the run, and reading it also ends it, so each case starts with an
    // empty one.
    testing::internal::CaptureStderr();
    host.run(c.entry);
    EXPECT_EQ(testing::internal::GetCapturedStderr(), c.expected_stderr);
  }
}

TEST(BridgeCall, BadStreamsFromOrToTheHostStopTheCall) {
  {
    FakeHost host;
    // One byte cannot hold the 16-byte header, and the decoder's reason is passed on after a
    // prefix that says where the stream came from.
    host.reply_instead = std::vector<uint8_t>{7};
    host.run(echo_entry);
    EXPECT_EQ(host.failure, "malformed token stream from the host: buffer ends inside the header at byte 1");
  }
  {
    FakeHost host;
    // The host reports success but the sink is not called. The library's side has to notice this
    // by itself, or it would take the silence for an empty stream. The 1 in the message is the
    // input's handle, the first this host gives out.
    host.send_nothing = true;
    host.run(echo_entry);
    EXPECT_EQ(host.failure, "the host sent nothing for token stream 1");
  }
  {
    FakeHost host;
    // Reading the input still works, so the call gets as far as handing over its output and fails
    // there.
    host.refuse_create = true;
    host.run(echo_entry);
    EXPECT_EQ(host.failure, "the host refused the generated token stream");
  }
}

TEST(BridgeCall, ABridgeOfAnotherVersionIsRefusedUntouched) {
  FakeHost host;
  host.bridge().abi_version = QARN_BRIDGE_ABI_VERSION + 1;
  // This entry would emit a diagnostic and stop with a message if it ran. That neither reaches the
  // host shows that the entry was not started and that no callback was used to report the refusal.
  QarnRunResult r = host.run(entry_stopping_with_message);
  EXPECT_EQ(r.status, QARN_RUN_FAILED);
  EXPECT_EQ(r.has_message, 0u);
  EXPECT_FALSE(host.failure);
  EXPECT_TRUE(host.diagnostics.empty());
}

TEST(BridgeCall, TokenOperationsOutsideACallThrow) {
  EXPECT_FALSE(bridge::in_call());
  EXPECT_THROW(bridge::call_site(), BridgeUnavailable);
  EXPECT_THROW(bridge::join(Span{1}, Span{2}), BridgeUnavailable);
  EXPECT_THROW(bridge::from_host(HostStream{1}), BridgeUnavailable);
  EXPECT_THROW(bridge::into_host_stream(TokenStream()), BridgeUnavailable);
  EXPECT_THROW(Diagnostic::spanned(Span{1}, Level::Error, "x").emit(), BridgeUnavailable);
  FakeHost host;
  // The failing call is made between two checks on the same thread, so the last one shows that the
  // state outside a call is restored after an exception as well.
  host.run(entry_throwing_int);
  EXPECT_THROW(bridge::call_site(), BridgeUnavailable) << "a failed call leaves no bridge behind";
}

// An entry is a plain function that receives only a handle, so the second host has to reach it
// through a global. It must be set before the outer call, because `outer_entry` uses it without a
// check.
FakeHost* g_inner_host = nullptr;  // the host of the nested call below

uint32_t inner_entry(uint32_t input) {
  // The two hosts differ in their call site, 1 for the outer and 2 for the inner, so the id tells
  // which bridge is current.
  if (bridge::call_site().id != 2) stop("inner call sees the outer bridge");
  return input;
}

uint32_t outer_entry(uint32_t input) {
  QarnRunResult inner = g_inner_host->run(inner_entry);
  if (inner.status != QARN_RUN_OK) stop(g_inner_host->failure.value_or("inner call failed"));
  // Checked after the inner call has returned: its end must bring back the outer bridge, not
  // merely clear the current one.
  if (bridge::call_site().id != 1) stop("outer bridge not restored");
  return input;
}

TEST(BridgeCall, ANestedCallRestoresTheOuterBridge) {
  FakeHost outer(1), inner(2);
  g_inner_host = &inner;
  QarnRunResult r = outer.run(outer_entry);
  EXPECT_EQ(r.status, QARN_RUN_OK) << outer.failure.value_or("");
}

// Checks, many times over, that the bridge it sees is its own: the call site
// names the identifier of its input.
uint32_t entry_checking_own_bridge(uint32_t input) {
  // For call site 103 the expected identifier is "t103". The site comes from the bridge and the
  // identifier from a stream read through it, so a mix-up between threads makes the two disagree.
  std::string expected = "t" + std::to_string(bridge::call_site().id);
  for (int i = 0; i < 200; ++i) {
    TokenStream in = bridge::from_host(HostStream{input});
    // Relies on the input having at least one token; the test passes exactly one.
    if (!in[0].is_ident(expected)) stop("saw " + in[0].ident().text + " instead of " + expected);
    // Gives the other threads a chance to run between two reads, which makes an overlap of the
    // calls more likely.
    std::this_thread::yield();
  }
  return bridge::into_host_stream(bridge::from_host(HostStream{input})).handle;
}

TEST(BridgeCall, ParallelCallsSeeOnlyTheirOwnBridge) {
  constexpr int kThreads = 8;
  // Each thread builds its host first and then waits here for the others, so that thread start-up
  // does not spread the calls out in time.
  std::latch start(kThreads);
  // Given its full size before the threads start and not resized after. Each thread writes only
  // its own element, so no lock is needed.
  std::vector<std::string> outcomes(kThreads);
  std::vector<std::thread> threads;
  for (int t = 0; t < kThreads; ++t) {
    // `t` is captured by value because the loop goes on changing it while the thread runs; the
    // rest is captured by reference and outlives the threads, which are joined below.
    threads.emplace_back([&, t] {
      uint32_t site = 100 + t;
      FakeHost host(site);
      start.arrive_and_wait();
      QarnRunResult r = host.run(entry_checking_own_bridge, TokenStream({ident("t" + std::to_string(site), site)}));
      outcomes[t] = r.status == QARN_RUN_OK ? dump(host.stream(r.output)) : host.failure.value_or("failed");
      // Asked on the thread that made the call, as the current bridge is a matter of the calling
      // thread.
      if (bridge::in_call()) outcomes[t] += " (bridge left behind)";
    });
  }
  // All threads must have ended before the outcomes are read and before the latch they refer to
  // goes out of scope.
  for (std::thread& th : threads) th.join();
  for (int t = 0; t < kThreads; ++t) {
    EXPECT_EQ(outcomes[t], "ident t" + std::to_string(100 + t) + " @" + std::to_string(100 + t) + "\n");
  }
}

// ---- Through the loaded library ------------------------------------------------

TEST(LoadedLibrary, RunFunctionTurnsForeignExceptionsIntoFailures) {
  // RTLD_NOW resolves the library's functions at once, so an unresolved one fails here and not in
  // the middle of a call. RTLD_LOCAL keeps its symbols out of later lookups, so they are reached
  // only through this handle.
  void* handle = dlopen(QARN_LIBRARY_PATH, RTLD_NOW | RTLD_LOCAL);
  ASSERT_NE(handle, nullptr) << dlerror();
  const auto* meta = static_cast<const QarnMetadata*>(dlsym(handle, QARN_METADATA_SYMBOL));
  ASSERT_NE(meta, nullptr);
  // The name of the table's symbol is a prefix followed by the 32 characters of the build
  // identity, which are taken by count and need no terminator.
  std::string table_name = QARN_TABLE_SYMBOL_PREFIX + std::string(meta->build_identity, 32);
  const auto* table = static_cast<const QarnMacroTable*>(dlsym(handle, table_name.c_str()));
  ASSERT_NE(table, nullptr);
  // Word 6 of a derive entry is the library's run_function.
  auto run = reinterpret_cast<QarnRunFn>(table->first_entry[2].words[6]);
  struct Case {
    QarnEntryFn entry;
    std::string message;
  };
  // The entries belong to the test program and throw from there, while the catching is done by the
  // loaded library, so each exception has to be recognised across that border.
  const Case cases[] = {
      {entry_throwing_int, "macro panicked with an exception of unknown type"},
      {entry_throwing_runtime_error, "macro panicked: index out of range"},
      {entry_out_of_memory, "macro panicked: out of memory"},
  };
  for (const Case& c : cases) {
    FakeHost host;
    // Done by hand because `FakeHost::run` would call the function linked into the test and not
    // the one found in the library.
    host.bridge().input = host.add(TokenStream());
    QarnRunResult r = run(&host.bridge(), c.entry);
    EXPECT_EQ(r.status, QARN_RUN_FAILED);
    EXPECT_EQ(host.failure, c.message);
  }
  // Comes last, since `run`, `meta` and `table` all point into the library and are dead once it is
  // unloaded.
  dlclose(handle);
}

}  // namespace
}  // namespace qarn
