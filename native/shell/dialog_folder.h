// The folder an open dialog starts in, without GTK: tested on its own, used by the dialog facility.
#pragma once

#include <string>
#include <string_view>

namespace pictrail::shell {

// The parent of `last` (the folder chosen last, as the page remembers it), so that it and its neighbours
// are in view; else `pictures` (the user's Pictures folder); else `home`. Each is taken only when it is an
// absolute path naming an existing folder; empty ones are skipped. GTK's own start, the "Recent" view,
// offers no folder and lets no typed path be chosen.
std::string dialog_start_folder(std::string_view last, std::string_view pictures, std::string_view home);

}  // namespace pictrail::shell
