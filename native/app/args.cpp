/*
 * Turns members of the page's JSON arguments into C++ values, or into an error that names both the
 * command and the argument. Each reader looks its member up through member(), checks the JSON type
 * before converting, and returns a copy, so nlohmann's conversions are not reached with a wrong
 * type and do not throw. The two Config parsers report a mismatch as an empty optional, which lets
 * Args::config try one form after the other and word a single error for both.
 */
#include "app/args.h"

namespace pictrail::app {

namespace {

// Only integers written as such: nlohmann reads "-1" as a signed integer and "1.0" or "1e2" as a float.
bool is_index(const shell::Json& value) { return value.is_number_unsigned(); }

}  // namespace

// Returns null when the arguments are not an object or the name is absent. A member that is
// present but JSON null gives a valid pointer, so it is reported as a wrong type and not as a
// missing key. The pointer refers into args_ and is valid only as long as that object is.
const shell::Json* Args::member(std::string_view name) const {
  if (!args_.is_object()) return nullptr;
  auto it = args_.find(name);
  return it == args_.end() ? nullptr : &*it;
}

Error Args::unreadable(std::string_view name, std::string_view why) const {
  return Error("invalid args `" + std::string(name) + "` for command `" + std::string(command_) +
               "`: " + std::string(why));
}

Result<std::string> Args::text(std::string_view name) const {
  const shell::Json* value = member(name);
  if (!value)
    return unreadable(name, "command " + std::string(command_) + " missing required key " + std::string(name));
  if (!value->is_string()) return unreadable(name, "expected a string, found " + std::string(value->type_name()));
  return value->get<std::string>();
}

Result<uint64_t> Args::index(std::string_view name) const {
  const shell::Json* value = member(name);
  if (!value)
    return unreadable(name, "command " + std::string(command_) + " missing required key " + std::string(name));
  // An integer above 18446744073709551615 is refused here too, since nlohmann parses it as a
  // float.
  if (!is_index(*value)) return unreadable(name, "expected a non-negative integer, found " + value->dump());
  return value->get<uint64_t>();
}

Result<std::vector<uint64_t>> Args::indexes(std::string_view name) const {
  const shell::Json* value = member(name);
  if (!value)
    return unreadable(name, "command " + std::string(command_) + " missing required key " + std::string(name));
  if (!value->is_array()) return unreadable(name, "expected an array of non-negative integers");
  std::vector<uint64_t> out;
  out.reserve(value->size());
  for (const auto& element : *value) {
    if (!is_index(element)) {
      // The first bad element ends the whole read and is the one quoted; no partial list is
      // returned. Order and repeated values are kept as sent.
      return unreadable(name, "expected an array of non-negative integers, found " + element.dump());
    }
    out.push_back(element.get<uint64_t>());
  }
  return out;
}

// Members other than these three are ignored. An absent folder becomes an empty string, but a
// folder that is present with another type, null included, rejects the whole value.
std::optional<Config> uploader_config_from_map(const shell::Json& value) {
  if (!value.is_object()) return std::nullopt;
  auto server = value.find("server");
  auto key = value.find("key");
  auto folder = value.find("folder");
  if (server == value.end() || !server->is_string() || key == value.end() || !key->is_string()) {
    return std::nullopt;
  }
  Config config{server->get<std::string>(), key->get<std::string>(), ""};
  if (folder != value.end()) {
    if (!folder->is_string()) return std::nullopt;
    config.folder = folder->get<std::string>();
  }
  return config;
}

std::optional<Config> uploader_config_from_seq(const shell::Json& value) {
  // Position gives the meaning: server, key, then folder. A fourth element is refused, whereas the
  // object form tolerates extra members.
  if (!value.is_array() || value.size() < 2 || value.size() > 3) return std::nullopt;
  for (const auto& element : value) {
    if (!element.is_string()) return std::nullopt;
  }
  Config config{value[0].get<std::string>(), value[1].get<std::string>(), ""};
  if (value.size() == 3) config.folder = value[2].get<std::string>();
  return config;
}

Result<Config> Args::config() const {
  const shell::Json* value = member("config");
  if (!value) return unreadable("config", "command " + std::string(command_) + " missing required key config");
  // An object can only match the first form and an array only the second, so the order of the two
  // attempts does not affect the result.
  if (auto config = uploader_config_from_map(*value)) return *config;
  if (auto config = uploader_config_from_seq(*value)) return *config;
  // Unlike the index readers, this message does not quote the value received, which may contain
  // the key.
  return unreadable("config",
                    "expected an object with string members server, key and optional folder, or an array of two "
                    "or three strings");
}

}  // namespace pictrail::app
