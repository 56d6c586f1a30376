/*
 * Scans the table in order and returns the first exact match, or nullopt when none matches.
 */
#include "base/embedded_table.h"

namespace pictrail::embedded {

std::optional<std::string_view> EmbeddedTable::find(std::string_view path) const {
  for (const EmbeddedFile& file : *this) {
    if (file.path == path) return file.bytes;
  }
  return std::nullopt;
}

}  // namespace pictrail::embedded
