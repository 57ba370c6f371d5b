#pragma once

// Fetching a feed over the network, with Qt Network. It lives in a library of its own beside the
// executables, which the program loads at its first network fetch: most runs never make one, and
// Qt Network brings the Kerberos, GSSAPI and proxy libraries with it. Main thread, with a Qt
// application object.

#include <chrono>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>

#include "platform/Foundation.h"

namespace corvane::qt {

// Calls back once, later, on the main thread, with the text or, when the fetch failed, empty and
// why.
using FeedDelivery = std::function<void(std::optional<std::string> text, std::string failure)>;
// Fetches the text at `address`.
using FeedFetch = std::function<void(const std::string& address, FeedDelivery done)>;

// What one fetch may take. A body larger than `largestBody` is refused as soon as it is announced
// or has arrived that far, and the transfer is aborted; so is one during which nothing arrives for
// `inactivity` (counted from the request, then from the header and from each piece of the body),
// and one still running after `deadline`, however steadily a server trickles.
struct TransferLimits {
  std::int64_t largestBody = std::int64_t{4} * 1024 * 1024;
  std::chrono::milliseconds inactivity{30000};
  std::chrono::milliseconds deadline{120000};
};

// The library's file name, in the folder of the executables.
inline constexpr char kFeedTransferLibrary[] = "libcorvane_feed_transfer.so";

// The library's one entry point, by this name: it fills `fetch` with a fetch of "http:" and
// "https:" addresses held to `limits`, whose time limits are timers of `timers`; `timers` must
// outlive every fetch made. Which addresses may be fetched at all is the caller's decision.
inline constexpr char kMakeFeedTransferSymbol[] = "corvaneMakeFeedTransfer";
using MakeFeedTransfer = void (*)(const TransferLimits* limits, foundation::RunLoop* timers,
                                  FeedFetch* fetch);

}  // namespace corvane::qt
