// The files of a drag-and-drop onto the window, from the URIs GTK hands over.
#pragma once

#include <string>
#include <vector>

namespace pictrail::shell {

// Local file paths of the URIs, in order ("file:///a%20b.jpg" -> "/a b.jpg"). URIs of other schemes or of
// another host are skipped: the page can only open what is on this computer.
std::vector<std::string> local_paths_from_uris(const std::vector<std::string>& uris);

}  // namespace pictrail::shell
