#include <cstdio>
#include <exception>
#include <new>
#include <string_view>

#include "support/bridge/client.h"
#include "support/bridge/codec.h"

namespace qarn {
namespace {

// The bridge of the call in progress on this thread, or null between calls,
// and the table of the call's token text.
thread_local const QarnHostBridge* t_current_bridge = nullptr;
thread_local TextTable* t_call_texts = nullptr;

const QarnHostBridge& current_bridge() {
  if (t_current_bridge == nullptr) throw BridgeUnavailable();
  return *t_current_bridge;
}

// Makes `bridge` current for one call and restores the previous one after,
// so a call made from inside another call on the same thread unwinds cleanly.
class CurrentBridgeScope {
 public:
  CurrentBridgeScope(const QarnHostBridge* bridge, TextTable& texts)
      : previous_(t_current_bridge), previous_texts_(t_call_texts), texts_scope_(texts) {
    t_current_bridge = bridge;
    t_call_texts = &texts;
  }
  ~CurrentBridgeScope() {
    t_current_bridge = previous_;
    t_call_texts = previous_texts_;
  }
  CurrentBridgeScope(const CurrentBridgeScope&) = delete;
  CurrentBridgeScope& operator=(const CurrentBridgeScope&) = delete;

 private:
  const QarnHostBridge* previous_;
  TextTable* previous_texts_;
  TextTableScope texts_scope_;
};

// What the stream_read sink leaves behind. The sink runs inside the host's
// code, so nothing may be thrown out of it: an exception is parked here and
// rethrown once the host has returned.
struct StreamReadResult {
  bool received = false;
  bool decoded = false;
  TokenStream stream;
  std::string error;
  std::exception_ptr exception;
};

void decode_into_result(void* ctx, const uint8_t* data, size_t len) {
  auto& result = *static_cast<StreamReadResult*>(ctx);
  result.received = true;
  try {
    // The sink runs inside the host's code, whose own table may be current.
    result.decoded = decode_stream(data, len, *t_call_texts, result.stream, result.error);
  } catch (...) {
    result.exception = std::current_exception();
  }
}

}  // namespace

[[noreturn]] void stop() { throw Stop(); }
[[noreturn]] void stop(std::string message) { throw Stop(std::move(message)); }

void Diagnostic::emit() const {
  const QarnHostBridge& b = current_bridge();
  std::vector<uint8_t> buffer;
  encode_diagnostic(*this, buffer);
  b.diagnostic_emit(b.host, buffer.data(), buffer.size());
}

namespace bridge {

bool in_call() { return t_current_bridge != nullptr; }

Span call_site() { return Span{current_bridge().call_site}; }

std::optional<Span> join(Span a, Span b) {
  const QarnHostBridge& br = current_bridge();
  uint32_t joined = br.span_join(br.host, a.id, b.id);
  if (joined == 0) return std::nullopt;
  return Span{joined};
}

TokenStream from_host(HostStream stream) {
  const QarnHostBridge& br = current_bridge();
  StreamReadResult result;
  if (br.stream_read(br.host, stream.handle, decode_into_result, &result) != 0) {
    throw Stop("the host does not know token stream " + std::to_string(stream.handle));
  }
  if (result.exception) std::rethrow_exception(result.exception);
  if (!result.received) throw Stop("the host sent nothing for token stream " + std::to_string(stream.handle));
  if (!result.decoded) throw Stop("malformed token stream from the host: " + result.error);
  return std::move(result.stream);
}

HostStream into_host_stream(TokenStream stream) {
  const QarnHostBridge& br = current_bridge();
  std::vector<uint8_t> buffer;
  encode_stream(stream, *t_call_texts, buffer);
  stream = TokenStream();
  uint32_t handle = br.stream_create(br.host, buffer.data(), buffer.size());
  if (handle == 0) throw Stop("the host refused the generated token stream");
  return HostStream{handle};
}

}  // namespace bridge

namespace {

void show_stop(std::string_view message) {
  std::fprintf(stderr, "macro stopped: %.*s\n", static_cast<int>(message.size()), message.data());
}

// Hands the failure (with or without message) to the host and shows it on
// standard error when the host asked for that.
QarnRunResult report_failure(const QarnHostBridge& bridge, const std::optional<std::string_view>& message) {
  if (bridge.flags & QARN_BRIDGE_SHOW_STOPS) show_stop(message.value_or("(no message)"));
  if (!message) return {QARN_RUN_FAILED, 0, 0};
  bridge.failure_message(bridge.host, message->data(), message->size());
  return {QARN_RUN_FAILED, 0, 1};
}

// Runs the entry; every way out of it other than a return becomes a failure.
QarnRunResult run_guarded(const QarnHostBridge& bridge, QarnEntryFn entry) {
  constexpr std::string_view kOutOfMemory = "macro panicked: out of memory";
  try {
    try {
      return {QARN_RUN_OK, entry(bridge.input), 0};
    } catch (const Stop& s) {
      return report_failure(bridge, s.message());
    } catch (const std::bad_alloc&) {
      return report_failure(bridge, kOutOfMemory);
    } catch (const std::exception& e) {
      return report_failure(bridge, "macro panicked: " + std::string(e.what()));
    } catch (...) {
      return report_failure(bridge, "macro panicked with an exception of unknown type");
    }
  } catch (...) {
    // Building the message itself failed (out of memory).
    return report_failure(bridge, kOutOfMemory);
  }
}

}  // namespace

extern "C" QarnRunResult qarn_run_function(const QarnHostBridge* bridge, QarnEntryFn entry) noexcept {
  // A bridge of another layout cannot even be told about the failure.
  if (bridge == nullptr || bridge->abi_version != QARN_BRIDGE_ABI_VERSION || entry == nullptr) {
    return {QARN_RUN_FAILED, 0, 0};
  }
  // Token text of the call lives in a table of its own, released on return.
  try {
    TextTable texts;
    CurrentBridgeScope scope(bridge, texts);
    return run_guarded(*bridge, entry);
  } catch (...) {
    // Only making the table can fail here (out of memory).
    return report_failure(*bridge, "macro panicked: out of memory");
  }
}

namespace {
// The host's numbering state for the handles it gives this library. The host
// increments these; the library's own code never touches them.
constinit QarnHandleCounters g_handle_counters = {{1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1}};
}  // namespace

extern "C" QarnHandleCounters* qarn_counters_getter(void) { return &g_handle_counters; }

}  // namespace qarn
