// The library's side of the bridge: what generators and the support layer use
// to reach the host during a call. Every operation here works only while a
// call is in progress on the calling thread (inside run_function); outside one
// it throws BridgeUnavailable.
#pragma once

#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

#include "support/bridge/abi.h"
#include "support/bridge/diagnostic.h"
#include "support/tokens/tokens.h"

namespace qarn {

// A token stream that lives on the host's side, named by its handle.
struct HostStream {
  uint32_t handle = 0;
};

struct BridgeUnavailable : std::logic_error {
  BridgeUnavailable() : std::logic_error("token operation outside a macro call") {}
};

// The stop of an expansion: caught by run_function and reported by the host as
// a failed expansion carrying the message (when there is one).
class Stop {
 public:
  Stop() = default;
  explicit Stop(std::string message) : message_(std::move(message)) {}
  const std::optional<std::string>& message() const { return message_; }

 private:
  std::optional<std::string> message_;
};

[[noreturn]] void stop();
[[noreturn]] void stop(std::string message);

namespace bridge {

bool in_call();
// The span of the invocation in progress.
Span call_site();
// The span from `a` to `b`, or nothing when the host cannot join them.
std::optional<Span> join(Span a, Span b);
// Copies a host stream into the library's token model (one bridge call).
TokenStream from_host(HostStream stream);
// Hands a finished stream to the host (one bridge call). A stream handed over
// as a temporary is released before the host reads it back, so the two copies
// never live together.
HostStream into_host_stream(TokenStream stream);

}  // namespace bridge

// Our spans are host span handles already; kept for the generators' vocabulary.
inline Span to_host_span(Span span) { return span; }
inline HostStream into_host_stream(TokenStream stream) { return bridge::into_host_stream(std::move(stream)); }

// The run_function routine of every macro table entry.
extern "C" QarnRunResult qarn_run_function(const QarnHostBridge* bridge, QarnEntryFn entry) noexcept;
// The counters_getter of every entry.
extern "C" QarnHandleCounters* qarn_counters_getter(void);

}  // namespace qarn
