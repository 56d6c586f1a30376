// Reading a command's arguments out of the page's JSON object. Each reader names the command and the
// argument in its error, which is the shell's message the page sees when an argument cannot be read.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "base/result.h"
#include "shell/shell.h"

namespace pictrail::app {

// The argument `config` of start_uploader: where to send and what to watch.
struct Config {
  std::string server;
  std::string key;
  std::string folder;  // empty when absent
};

class Args {
 public:
  Args(std::string_view command, const shell::Json& args) : command_(command), args_(args) {}

  // A JSON string (empty allowed). Missing, null or any other type is unreadable.
  Result<std::string> text(std::string_view name) const;
  // A JSON integer that is not negative, written without fraction or exponent.
  Result<uint64_t> index(std::string_view name) const;
  // A JSON array whose elements are all such integers.
  Result<std::vector<uint64_t>> indexes(std::string_view name) const;
  // The member `config`: {server, key[, folder]} as strings, or an array of two or three strings.
  Result<Config> config() const;

 private:
  const shell::Json* member(std::string_view name) const;
  Error unreadable(std::string_view name, std::string_view why) const;

  std::string_view command_;
  const shell::Json& args_;
};

// The two accepted JSON forms of a Config; empty when the value has neither form.
std::optional<Config> uploader_config_from_map(const shell::Json& value);
std::optional<Config> uploader_config_from_seq(const shell::Json& value);

}  // namespace pictrail::app
