#include "app/cull/json_number.h"

#include <array>
#include <charconv>
#include <cmath>

namespace pictrail::app {

shell::Json float32_json(float value) {
  if (!std::isfinite(value)) return nullptr;
  // The JSON writer prints a double in the shortest form of a double. The double nearest to the float's own
  // shortest text (at most 9 digits) has that text as its shortest form, so it prints exactly that text.
  std::array<char, 32> text{};
  auto written = std::to_chars(text.data(), text.data() + text.size(), value);
  double widened = 0.0;
  std::from_chars(text.data(), written.ptr, widened);
  return widened;
}

shell::Json float64_json(double value) {
  if (!std::isfinite(value)) return nullptr;
  return value;
}

}  // namespace pictrail::app
