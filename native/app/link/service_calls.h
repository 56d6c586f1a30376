// What every call to the gallery service shares: the service base, the bearer header and the JSON body.
// Paths are appended directly to the base ("https://host" + "/api/ingest/me").
#pragma once

#include <string>
#include <string_view>

#include "app/link/http_client.h"

namespace pictrail::app {

// The service base of a call: Unicode white space removed at both ends, then every trailing "/".
std::string normalise_base(std::string_view server);

// Authorization: "Bearer " followed by the key, unchanged. A key that no header may carry (CR, LF, other
// control characters) makes the request a "builder error" before anything is sent.
Headers bearer(std::string_view key);

// Content-Type: application/json, plus extra headers.
Headers json_headers(Headers extra = {});

}  // namespace pictrail::app
