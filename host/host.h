// The compiler's side of the macro interface: loading the macro library and
// serving its bridge during calls.
//
// A MacroLibrary is one loaded shared object with its metadata and macro
// table. A Host is one expansion session: it owns the source files, the span
// and token-stream handles the library sees, and calls entries through the
// library's run_function.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "support/bridge/diagnostic.h"
#include "support/bridge/abi.h"
#include "support/tokens/lexer.h"
#include "support/tokens/tokens.h"

namespace qarn::host {

enum class MacroKind : uint8_t { Derive, Attribute, FunctionLike };

struct MacroEntry {
  MacroKind kind = MacroKind::Derive;
  std::string name;
  std::vector<std::string> helper_attributes;  // derives only
  QarnCountersGetter counters_getter = nullptr;
  QarnRunFn run_function = nullptr;
  QarnEntryFn entry_function = nullptr;
};

struct LibraryMetadata {
  uint32_t format_version = 0;
  std::string build_identity;  // 32 lowercase hex digits
  std::string name;
  std::string version;
};

// Entries and name lengths beyond these mark a table as malformed.
inline constexpr uint64_t kMaxMacroEntries = 4096;
inline constexpr uint64_t kMaxNameBytes = 4096;
inline constexpr uint64_t kMaxHelperAttributes = 4096;

// The entry of kind `kind` named `name`, or null.
const MacroEntry* find_macro(const std::vector<MacroEntry>& entries, MacroKind kind, std::string_view name);

class MacroLibrary {
 public:
  // Loads the shared object at `path` and reads its metadata and macro table;
  // null with the reason in `error` when any of it is missing or malformed.
  static std::unique_ptr<MacroLibrary> open(const std::string& path, std::string& error);
  ~MacroLibrary();
  MacroLibrary(const MacroLibrary&) = delete;
  MacroLibrary& operator=(const MacroLibrary&) = delete;

  const LibraryMetadata& metadata() const { return metadata_; }
  const std::vector<MacroEntry>& entries() const { return entries_; }
  // The handle counters shared by every entry of the table.
  QarnHandleCounters* counters() const;

 private:
  MacroLibrary(void* handle, LibraryMetadata metadata, std::vector<MacroEntry> entries)
      : handle_(handle), metadata_(std::move(metadata)), entries_(std::move(entries)) {}

  void* handle_;
  LibraryMetadata metadata_;
  std::vector<MacroEntry> entries_;
};

struct SourceFile {
  std::string name;
  std::string text;
  std::vector<uint32_t> line_starts;  // byte offset of each line's first byte
  std::vector<bool> ascii_lines;      // per line: no byte above 0x7F (columns are byte offsets)
};

// Where a span lies: a file and a byte range of its text.
struct SpanData {
  uint32_t file = 0;
  uint32_t lo = 0;
  uint32_t hi = 0;
};

// A point of a file for reports: 1-based line, 1-based column in characters.
struct LineColumn {
  uint32_t line = 1;
  uint32_t column = 1;
};

struct SpanLocation {
  const SourceFile* file = nullptr;
  LineColumn start;
  LineColumn end;
};

struct RunResult {
  bool ok = false;
  TokenStream output;
  std::optional<std::string> failure_message;
};

class Host {
 public:
  // `counters` are the library's handle counters, from which span and stream
  // handles are numbered; they may be shared with Hosts on other threads.
  explicit Host(QarnHandleCounters* counters);
  Host(const Host&) = delete;
  Host& operator=(const Host&) = delete;

  // Source map. Spans hold 32-bit offsets, so a file has at most
  // kMaxFileBytes bytes.
  static constexpr size_t kMaxFileBytes = UINT32_MAX;
  uint32_t add_file(std::string name, std::string text);
  const SourceFile& file(uint32_t index) const { return files_[index]; }
  Span new_span(uint32_t file, uint32_t lo, uint32_t hi);
  std::optional<SpanData> span_data(Span span) const;
  std::optional<SpanLocation> locate(Span span) const;
  LineColumn line_column(const SourceFile& file, uint32_t offset) const;
  // The span from the start of `a` to the end of `b`; none across files.
  std::optional<Span> join(Span a, Span b);

  // Diagnostics that the library emits during a call go here at once.
  void on_diagnostic(std::function<void(const Diagnostic&)> handler) { diagnostic_handler_ = std::move(handler); }
  // QARN_BRIDGE_* flags passed with every call.
  void set_flags(uint32_t flags) { flags_ = flags; }

  // Calls `entry` with `input` at `call_site`; every stream handle of the call
  // is released when it returns.
  RunResult run(const MacroEntry& entry, const TokenStream& input, Span call_site);

  // The table in which this session's token text lives.
  TextTable& texts() { return texts_.table(); }

 private:
  static int stream_read(void* host, uint32_t handle, QarnBufferSink sink, void* ctx);
  static uint32_t stream_create(void* host, const uint8_t* data, size_t len);
  static uint32_t span_join(void* host, uint32_t a, uint32_t b);
  static void diagnostic_emit(void* host, const uint8_t* data, size_t len);
  static void failure_message(void* host, const char* text, size_t len);

  uint32_t next_handle(int counter);
  uint32_t store_stream(TokenStream stream);
  void report_malformed_diagnostic(const std::string& reason);

  // The text of every token of this session: the thread's current table, or
  // one of the Host's own (made current while the Host lives) when there is
  // none. The bridge's callbacks make it current while they run.
  OwnTextTable texts_;
  QarnHandleCounters* counters_;
  uint32_t flags_ = 0;
  std::vector<SourceFile> files_;
  // Span handles come in increasing order (from counters that only grow), in
  // runs of consecutive numbers in one file while no other Host takes one:
  // the byte range of each span in one array, and where each run starts in
  // it and in which file.
  struct SpanRun {
    uint32_t first;  // handle of the run's first span
    uint32_t index;  // its position in span_ranges_
    uint32_t file;
  };
  struct SpanRange {
    uint32_t lo, hi;
  };
  std::vector<SpanRun> span_runs_;
  std::vector<SpanRange> span_ranges_;
  std::unordered_map<uint32_t, TokenStream> streams_;
  std::function<void(const Diagnostic&)> diagnostic_handler_;
  // State of the call in progress.
  Span call_site_;
  std::optional<std::string> failure_;
};

// Gives the lexer's tokens spans of one file of a Host.
class FileSpans final : public SpanSource {
 public:
  FileSpans(Host& host, uint32_t file) : host_(host), file_(file) {}
  Span span(uint32_t lo, uint32_t hi) override { return host_.new_span(file_, lo, hi); }

 private:
  Host& host_;
  uint32_t file_;
};

}  // namespace qarn::host
