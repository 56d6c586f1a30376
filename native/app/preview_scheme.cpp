#include "app/preview_scheme.h"

namespace pictrail::app {

void preview_protocol_handler(App&, shell::SchemeRequest, shell::SchemeResponder responder) {
  // No folder can be open yet: every preview is missing.
  responder.respond(shell::SchemeResponse{404, {}, {}});
}

}  // namespace pictrail::app
