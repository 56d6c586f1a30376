// Files compiled into the executable: a table of path -> bytes, made at build time by pictrail-embed
// (cmake/Embed.cmake). Each embedded set declares its own table function beside its files.
#pragma once

#include <cstddef>
#include <optional>
#include <string_view>

namespace pictrail::embedded {

struct EmbeddedFile {
  std::string_view path;   // begins with "/"
  std::string_view bytes;  // as stored: brotli for the page's files, plain for the models
};

struct EmbeddedTable {
  const EmbeddedFile* files = nullptr;
  size_t size = 0;

  const EmbeddedFile* begin() const { return files; }
  const EmbeddedFile* end() const { return files + size; }
  // The stored bytes of the entry with exactly this path, if any.
  std::optional<std::string_view> find(std::string_view path) const;
};

}  // namespace pictrail::embedded
