/*
 * Loads a macro library with dlopen, checks its metadata and macro table, and runs its macros over
 * a bridge of C function pointers. The metadata has to be read first, because the build identity
 * in it completes the table's symbol name. A Host keeps the source files, spans and token streams
 * that a running macro knows only by number. Host::run stores the input stream and enters the
 * library, which calls back into the static functions with the Host as their first argument.
 * Streams are dropped at the end of each run, but files and spans stay, so that the output's
 * tokens can still be located.
 */
#include "host/host.h"

#include <dlfcn.h>

#include <algorithm>
#include <cstring>
#include <stdexcept>

#include "support/bridge/codec.h"

namespace qarn::host {

// ---------------------------------------------------------------------------
// Loading the library
// ---------------------------------------------------------------------------

namespace {

// dlerror returns null when no error is pending, and a std::string must not be built from null.
// Reading the error also clears it, hence the single call.
std::string dl_error() {
  const char* e = dlerror();
  return e ? e : "unknown error";
}

bool is_lower_hex(std::string_view s) {
  return std::all_of(s.begin(), s.end(), [](char c) { return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f'); });
}

// Tested before a pointer from the library is read as an array of records, since a misaligned read
// is undefined behaviour.
bool aligned(const void* p) { return reinterpret_cast<uintptr_t>(p) % alignof(uint64_t) == 0; }

// A name record of the library: non-null pointer, bounded length.
bool read_name(const void* ptr, uint64_t len, std::string& out) {
  // An empty name still needs a non-null pointer. The length is tested before the copy, so a
  // corrupt one never decides how much memory is read.
  if (ptr == nullptr || len > kMaxNameBytes) return false;
  out.assign(static_cast<const char*>(ptr), len);
  return true;
}

// The magic number and the format come first because the other fields mean something only when
// both match. On failure `out` may be partly filled and must be dropped, as MacroLibrary::open
// does.
bool read_metadata(const QarnMetadata& blob, LibraryMetadata& out, std::string& error) {
  if (std::memcmp(blob.magic, QARN_METADATA_MAGIC, sizeof blob.magic) != 0) {
    error = "the metadata blob has a wrong magic number";
    return false;
  }
  if (blob.format_version != QARN_METADATA_FORMAT) {
    error = "unsupported metadata format " + std::to_string(blob.format_version);
    return false;
  }
  out.format_version = blob.format_version;
  // The whole fixed-size field is taken, so no terminator is needed. A zero byte in it fails the
  // digit test; it would otherwise cut short the symbol name built from the identity.
  out.build_identity.assign(blob.build_identity, sizeof blob.build_identity);
  if (!is_lower_hex(out.build_identity)) {
    error = "the build identity is not 32 lowercase hexadecimal digits";
    return false;
  }
  if (!read_name(blob.library_name.ptr, blob.library_name.len, out.name) ||
      !read_name(blob.library_version.ptr, blob.library_version.len, out.version)) {
    error = "the metadata blob's name or version is malformed";
    return false;
  }
  return true;
}

template <typename Fn>
Fn code_pointer(uint64_t word) {
  return reinterpret_cast<Fn>(static_cast<uintptr_t>(word));
}

const void* data_pointer(uint64_t word) { return reinterpret_cast<const void*>(static_cast<uintptr_t>(word)); }

// A derive without helpers still needs a non-null, aligned pointer beside its count of 0.
bool read_helper_attributes(uint64_t ptr_word, uint64_t count, std::vector<std::string>& out) {
  const auto* names = static_cast<const QarnName*>(data_pointer(ptr_word));
  if (names == nullptr || !aligned(names) || count > kMaxHelperAttributes) return false;
  for (uint64_t i = 0; i < count; ++i) {
    if (!read_name(names[i].ptr, names[i].len, out.emplace_back())) return false;
  }
  return true;
}

// Reads one 64-byte entry (word layout of the host's macro table).
bool read_entry(const QarnMacroEntry& raw, MacroEntry& out, std::string& error) {
  // Words 0 to 2 hold the kind, the name's pointer and the name's length. The three code pointers
  // follow at words 3 to 5, or at 5 to 7 for a derive, whose helper list takes words 3 and 4.
  const uint64_t* w = raw.words;
  if (w[0] > QARN_ENTRY_FUNCTION) {
    error = "unknown entry kind " + std::to_string(w[0]);
    return false;
  }
  if (!read_name(data_pointer(w[1]), w[2], out.name)) {
    error = "malformed macro name";
    return false;
  }
  uint64_t code = 3;  // index of the first code pointer
  switch (w[0]) {
    case QARN_ENTRY_DERIVE:
      out.kind = MacroKind::Derive;
      if (!read_helper_attributes(w[3], w[4], out.helper_attributes)) {
        error = "malformed helper attributes of `" + out.name + "`";
        return false;
      }
      code = 5;
      break;
    case QARN_ENTRY_ATTRIBUTE: out.kind = MacroKind::Attribute; break;
    default:
      out.kind = MacroKind::FunctionLike;
      // A function-like entry's code pointers end at word 5, which leaves these two without a use.
      if (w[6] != 0 || w[7] != 0) {
        error = "the last two words of `" + out.name + "` are not zero";
        return false;
      }
      break;
  }
  out.counters_getter = code_pointer<QarnCountersGetter>(w[code]);
  out.run_function = code_pointer<QarnRunFn>(w[code + 1]);
  out.entry_function = code_pointer<QarnEntryFn>(w[code + 2]);
  // Host::run and MacroLibrary::counters call through these pointers without a test of their own.
  if (!out.counters_getter || !out.run_function || !out.entry_function) {
    error = "a code pointer of `" + out.name + "` is null";
    return false;
  }
  return true;
}

bool read_table(const QarnMacroTable& table, std::vector<MacroEntry>& out, std::string& error) {
  // A table with a count of 0 passes if its pointer is non-null and aligned;
  // MacroLibrary::counters then returns null.
  if (table.first_entry == nullptr || !aligned(table.first_entry)) {
    error = "the macro table has no entries";
    return false;
  }
  if (table.entry_count > kMaxMacroEntries) {
    error = "the macro table claims " + std::to_string(table.entry_count) + " entries";
    return false;
  }
  for (uint64_t i = 0; i < table.entry_count; ++i) {
    std::string why;
    if (!read_entry(table.first_entry[i], out.emplace_back(), why)) {
      error = "macro table entry " + std::to_string(i) + ": " + why;
      return false;
    }
  }
  // MacroLibrary::counters asks only the first entry's getter, so that one answer has to hold for
  // every macro of the table.
  if (!out.empty() && std::any_of(out.begin(), out.end(), [&](const MacroEntry& e) {
        return e.counters_getter != out.front().counters_getter;
      })) {
    error = "the macro table's entries disagree on their handle counters";
    return false;
  }
  return true;
}

}  // namespace

std::unique_ptr<MacroLibrary> MacroLibrary::open(const std::string& path, std::string& error) {
  // RTLD_NOW makes an unresolved function show up here as a load error instead of in the middle of
  // a macro run. RTLD_LOCAL keeps the library's symbols from resolving references in libraries
  // loaded later.
  void* handle = dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL);
  if (handle == nullptr) {
    error = "cannot load macro library: " + dl_error();
    return nullptr;
  }
  // Every failure after dlopen has to leave through here, or the handle stays open. On success the
  // MacroLibrary takes the handle over and closes it in its destructor.
  auto fail = [&](std::string why) {
    error = path + ": " + why;
    dlclose(handle);
    return nullptr;
  };
  const auto* blob = static_cast<const QarnMetadata*>(dlsym(handle, QARN_METADATA_SYMBOL));
  if (blob == nullptr) return fail("no metadata blob `" QARN_METADATA_SYMBOL "`");
  LibraryMetadata metadata;
  std::string why;
  if (!read_metadata(*blob, metadata, why)) return fail(why);

  const std::string table_symbol = QARN_TABLE_SYMBOL_PREFIX + metadata.build_identity;
  const auto* table = static_cast<const QarnMacroTable*>(dlsym(handle, table_symbol.c_str()));
  if (table == nullptr) return fail("no macro table `" + table_symbol + "`");
  std::vector<MacroEntry> entries;
  if (!read_table(*table, entries, why)) return fail(why);
  return std::unique_ptr<MacroLibrary>(new MacroLibrary(handle, std::move(metadata), std::move(entries)));
}

// The entries hold code addresses inside the library, so neither they nor copies of them may be
// run after this.
MacroLibrary::~MacroLibrary() { dlclose(handle_); }

// The kind is part of the key, so a derive and a function-like macro may share a name. The result
// points into `entries` and is valid only as long as that vector is left unchanged.
const MacroEntry* find_macro(const std::vector<MacroEntry>& entries, MacroKind kind, std::string_view name) {
  for (const MacroEntry& e : entries) {
    if (e.kind == kind && e.name == name) return &e;
  }
  return nullptr;
}

// Null for a library without macros, which the Host constructor refuses with an exception.
QarnHandleCounters* MacroLibrary::counters() const {
  return entries_.empty() ? nullptr : entries_.front().counters_getter();
}

// ---------------------------------------------------------------------------
// Source map and spans
// ---------------------------------------------------------------------------

Host::Host(QarnHandleCounters* counters) : counters_(counters) {
  if (counters_ == nullptr) throw std::invalid_argument("a Host needs the library's handle counters");
}

uint32_t Host::add_file(std::string name, std::string text) {
  SourceFile f{std::move(name), std::move(text), {0}, {true}};
  for (size_t i = 0; i < f.text.size(); ++i) {
    if (f.text[i] == '\n') {
      f.line_starts.push_back(static_cast<uint32_t>(i + 1));
      f.ascii_lines.push_back(true);
    } else if (static_cast<unsigned char>(f.text[i]) >= 0x80) {
      f.ascii_lines.back() = false;
    }
  }
  files_.push_back(std::move(f));
  return static_cast<uint32_t>(files_.size() - 1);
}

// Handles come from the library's counters, which every Host of the process
// (on any thread) shares; 0 is never handed out.
uint32_t Host::next_handle(int counter) {
  // Relaxed order is enough because only the uniqueness of the number matters. The counter is
  // wider than a handle, so running past 32 bits is noticed and throws instead of wrapping round
  // to numbers in use.
  uint64_t n = __atomic_fetch_add(&counters_->counters[counter], 1, __ATOMIC_RELAXED);
  if (n == 0 || n > UINT32_MAX) throw std::overflow_error("the library's handle numbers are exhausted");
  return static_cast<uint32_t>(n);
}

// Ranges lie in one array, and a run records where consecutive ids of one file begin in it. Other
// Hosts draw from the same counter, so ids can skip: after 5 and 6, an id of 9 differs from the
// expected 5 + 2 = 7 and starts a new run with index 2.
Span Host::new_span(uint32_t file, uint32_t lo, uint32_t hi) {
  Span s{next_handle(QARN_COUNTER_SPAN)};
  if (span_runs_.empty() || span_runs_.back().file != file ||
      s.id != span_runs_.back().first + (span_ranges_.size() - span_runs_.back().index)) {
    span_runs_.push_back({s.id, static_cast<uint32_t>(span_ranges_.size()), file});
  }
  span_ranges_.push_back({lo, hi});
  return s;
}

std::optional<SpanData> Host::span_data(Span span) const {
  // Runs are sorted by first id, so the candidate is the one before the first run that starts
  // later. With runs at 5 (index 0) and 9 (index 2), id 6 gives position 1 and is found. Id 7
  // gives position 2, which belongs to the next run, so the test against `run_end` rejects it.
  auto run = std::upper_bound(span_runs_.begin(), span_runs_.end(), span.id,
                              [](uint32_t id, const SpanRun& r) { return id < r.first; });
  if (run == span_runs_.begin()) return std::nullopt;
  --run;
  const size_t run_end = run + 1 == span_runs_.end() ? span_ranges_.size() : (run + 1)->index;
  const size_t at = run->index + (span.id - run->first);
  if (at >= run_end) return std::nullopt;
  return SpanData{run->file, span_ranges_[at].lo, span_ranges_[at].hi};
}

LineColumn Host::line_column(const SourceFile& file, uint32_t offset) const {
  offset = std::min<uint32_t>(offset, static_cast<uint32_t>(file.text.size()));
  auto next_line = std::upper_bound(file.line_starts.begin(), file.line_starts.end(), offset);
  uint32_t line_start = *(next_line - 1);
  uint32_t line = static_cast<uint32_t>(next_line - file.line_starts.begin());
  // Long generated lines are mostly ASCII: there a column is a byte offset,
  // which keeps span queries from walking the line each time.
  if (line - 1 < file.ascii_lines.size() && file.ascii_lines[line - 1]) return {line, offset - line_start + 1};
  uint32_t column = 1;
  for (uint32_t i = line_start; i < offset; ++i) {
    // Count characters: every byte but a UTF-8 continuation byte starts one.
    if ((static_cast<unsigned char>(file.text[i]) & 0xC0) != 0x80) ++column;
  }
  return {line, column};
}

std::optional<SpanLocation> Host::locate(Span span) const {
  auto data = span_data(span);
  if (!data) return std::nullopt;
  const SourceFile& f = files_[data->file];
  return SpanLocation{&f, line_column(f, data->lo), line_column(f, data->hi)};
}

std::optional<Span> Host::join(Span a, Span b) {
  auto da = span_data(a), db = span_data(b);
  if (!da || !db || da->file != db->file) return std::nullopt;
  return new_span(da->file, std::min(da->lo, db->lo), std::max(da->hi, db->hi));
}

// ---------------------------------------------------------------------------
// The bridge
// ---------------------------------------------------------------------------

// Nothing may unwind out of a callback into the library's frames: a callback
// that fails answers with its failure value instead.
template <typename T, typename Fn>
T without_unwinding(T failure, Fn&& fn) noexcept {
  try {
    return fn();
  } catch (...) {
    return failure;
  }
}

uint32_t Host::store_stream(TokenStream stream) {
  uint32_t handle = next_handle(QARN_COUNTER_TOKEN_STREAM);
  streams_.emplace(handle, std::move(stream));
  return handle;
}

// Returns 0 on success and 1 for an unknown handle or a failed encoding, in which case the sink is
// not called. The buffer is freed on return, so the sink has to copy what it wants to keep.
int Host::stream_read(void* host, uint32_t handle, QarnBufferSink sink, void* ctx) {
  auto& self = *static_cast<Host*>(host);
  auto it = self.streams_.find(handle);
  if (it == self.streams_.end()) return 1;
  std::vector<uint8_t> buffer;
  if (!without_unwinding(false, [&] { return encode_stream(it->second, self.texts(), buffer), true; })) return 1;
  sink(ctx, buffer.data(), buffer.size());
  return 0;
}

// 0 reports failure, which is unambiguous because next_handle never returns it. A new handle is
// valid until the current run ends.
uint32_t Host::stream_create(void* host, const uint8_t* data, size_t len) {
  auto& self = *static_cast<Host*>(host);
  if (data == nullptr && len != 0) return 0;
  return without_unwinding(0u, [&] {
    TokenStream stream;
    std::string error;
    return decode_stream(data, len, self.texts(), stream, error) ? self.store_stream(std::move(stream)) : 0u;
  });
}

uint32_t Host::span_join(void* host, uint32_t a, uint32_t b) {
  return without_unwinding(0u, [&] {
    auto joined = static_cast<Host*>(host)->join(Span{a}, Span{b});
    return joined ? joined->id : 0u;
  });
}

void Host::diagnostic_emit(void* host, const uint8_t* data, size_t len) {
  auto& self = *static_cast<Host*>(host);
  without_unwinding(false, [&] {
    Diagnostic diagnostic;
    // This text is used only for a null buffer, where the condition below stops before decoding.
    std::string error = "null buffer";
    if ((data == nullptr && len != 0) || !decode_diagnostic(data, len, diagnostic, error)) {
      self.report_malformed_diagnostic(error);
    } else if (self.diagnostic_handler_) {
      self.diagnostic_handler_(diagnostic);
    }
    return true;
  });
}

void Host::report_malformed_diagnostic(const std::string& reason) {
  if (!diagnostic_handler_) return;
  // Without a decoded diagnostic there is no span to point at, so the error goes to the invocation
  // being run.
  diagnostic_handler_(Diagnostic::spanned(call_site_, Level::Error, "malformed diagnostic from the macro library: " + reason));
}

void Host::failure_message(void* host, const char* text, size_t len) {
  auto& self = *static_cast<Host*>(host);
  without_unwinding(false, [&] {
    // The text is copied because it is read only after the library has returned. A null pointer
    // counts as an empty message.
    self.failure_ = text ? std::string(text, len) : std::string();
    return true;
  });
}

RunResult Host::run(const MacroEntry& entry, const TokenStream& input, Span call_site) {
  // The bridge lives on this stack frame, so the library may use it only during the call. Runs on
  // one Host must not overlap, since they share the stream table, the call site and the failure
  // text.
  QarnHostBridge bridge{};
  bridge.abi_version = QARN_BRIDGE_ABI_VERSION;
  bridge.flags = flags_;
  bridge.host = this;
  bridge.call_site = call_site.id;
  bridge.input = store_stream(input);
  bridge.stream_read = &Host::stream_read;
  bridge.stream_create = &Host::stream_create;
  bridge.span_join = &Host::span_join;
  bridge.diagnostic_emit = &Host::diagnostic_emit;
  bridge.failure_message = &Host::failure_message;
  call_site_ = call_site;
  failure_.reset();

  QarnRunResult r = entry.run_function(&bridge, entry.entry_function);

  RunResult result;
  if (r.status == QARN_RUN_OK) {
    // A success status alone is not enough: the output must name a stream stored during this run.
    // The input's own handle qualifies, so a macro may return its input unchanged.
    auto it = streams_.find(r.output);
    if (it != streams_.end()) {
      result.ok = true;
      result.output = std::move(it->second);
    } else {
      result.failure_message = "the macro returned an unknown token stream";
    }
  } else if (r.has_message) {
    // The stored text counts only when the library says that there is a message; otherwise the
    // failure carries none.
    result.failure_message = std::move(failure_);
  }
  // Ends every handle of this run, including streams the macro made and never returned. The output
  // has to be moved out before this.
  streams_.clear();
  failure_.reset();
  return result;
}

}  // namespace qarn::host
