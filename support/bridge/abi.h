// The C interface between the host and the library. Both sides include this
// header; nothing but plain C types crosses it: no C++ exception, no standard
// library object, and no memory whose ownership passes from one side to the
// other (each side copies what it is handed during the call that hands it).
#pragma once

#include <stddef.h>
#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

// 2: streams cross as fixed-size records with a text table (support/bridge/codec.cpp).
#define QARN_BRIDGE_ABI_VERSION 2u

// The library's handle counters: twelve 64-bit counters, each starting at 1,
// with which the host numbers the handles it gives the library. The library's
// own code never reads or writes them.
enum {
  QARN_COUNTER_TOKEN_STREAM = 0,
  QARN_COUNTER_SPAN = 1,
  QARN_COUNTER_DIAGNOSTIC = 2,
  QARN_COUNTER_COUNT = 12
};
typedef struct QarnHandleCounters {
  uint64_t counters[QARN_COUNTER_COUNT];
} QarnHandleCounters;

// One macro's entry: one token-stream handle in, one out.
typedef uint32_t (*QarnEntryFn)(uint32_t input);

// Receives a buffer that is valid only during the call.
typedef void (*QarnBufferSink)(void* ctx, const uint8_t* data, size_t len);

// The host's side of the channel, current for the duration of one call.
// Every callback gets `host` back as its first argument.
typedef struct QarnHostBridge {
  uint32_t abi_version;  // QARN_BRIDGE_ABI_VERSION
  uint32_t flags;        // QARN_BRIDGE_SHOW_STOPS, ...
  void* host;
  uint32_t call_site;  // span handle of the invocation in progress
  uint32_t input;      // token-stream handle of the invocation's input

  // Hands the encoded stream `handle` to `sink` in one piece; 0 on success,
  // non-zero when the handle is unknown.
  int (*stream_read)(void* host, uint32_t handle, QarnBufferSink sink, void* ctx);
  // Builds a host stream from an encoded buffer; its handle, or 0 when the
  // buffer is malformed.
  uint32_t (*stream_create)(void* host, const uint8_t* data, size_t len);
  // The span covering `a` to `b`, or 0 when they cannot be joined (say, two
  // files).
  uint32_t (*span_join)(void* host, uint32_t a, uint32_t b);
  // Emits an encoded diagnostic at once.
  void (*diagnostic_emit)(void* host, const uint8_t* data, size_t len);
  // The message of a failed call, handed over before run_function returns.
  void (*failure_message)(void* host, const char* text, size_t len);
} QarnHostBridge;

// Stops are reported on standard error as they happen (for debugging macros).
#define QARN_BRIDGE_SHOW_STOPS 1u

enum {
  QARN_RUN_OK = 0,        // `output` holds the expansion
  QARN_RUN_FAILED = 1,    // the expansion stopped; failure_message was called
                          // when the stop carried a message
};
typedef struct QarnRunResult {
  uint32_t status;
  uint32_t output;
  uint32_t has_message;
} QarnRunResult;

typedef QarnHandleCounters* (*QarnCountersGetter)(void);
typedef QarnRunResult (*QarnRunFn)(const QarnHostBridge* bridge, QarnEntryFn entry);

// The macro table: the layout is fixed by the host.
typedef struct QarnName {
  const char* ptr;
  uint64_t len;
} QarnName;

enum { QARN_ENTRY_DERIVE = 0, QARN_ENTRY_ATTRIBUTE = 1, QARN_ENTRY_FUNCTION = 2 };

typedef struct QarnMacroEntry {
  uint64_t words[8];
} QarnMacroEntry;

typedef struct QarnMacroTable {
  const QarnMacroEntry* first_entry;
  uint64_t entry_count;
} QarnMacroTable;

// The metadata blob, exported under QARN_METADATA_SYMBOL.
#define QARN_METADATA_SYMBOL "qarn_macros_metadata"
#define QARN_METADATA_MAGIC "QARNMETA"
#define QARN_METADATA_FORMAT 1u
#define QARN_TABLE_SYMBOL_PREFIX "qarn_macro_table_"

typedef struct QarnMetadata {
  char magic[8];            // QARN_METADATA_MAGIC, no NUL
  uint32_t format_version;  // QARN_METADATA_FORMAT
  uint32_t reserved;
  char build_identity[32];  // 32 lowercase hex digits, no NUL
  QarnName library_name;
  QarnName library_version;
} QarnMetadata;

#ifdef __cplusplus
}
#endif
