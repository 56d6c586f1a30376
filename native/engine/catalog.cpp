#include "engine/catalog.h"

#include <tbb/parallel_for.h>

#include <algorithm>
#include <atomic>
#include <charconv>
#include <system_error>
#include <thread>

#include "base/text_util.h"
#include "engine/raw_decoder.h"

namespace pictrail::engine {

namespace {

// Lower-cases an extension for comparison with our lists, which are ASCII. Full Unicode lower-casing
// maps exactly one non-ASCII letter to ASCII, the Kelvin sign (U+212A) to "k"; every other non-ASCII
// letter stays non-ASCII and so cannot match, whatever its lower case.
std::string lower_extension(std::string_view ext) {
  std::string out;
  out.reserve(ext.size());
  for (size_t i = 0; i < ext.size(); ++i) {
    const auto c = static_cast<unsigned char>(ext[i]);
    if (c == 0xE2 && i + 2 < ext.size() && static_cast<unsigned char>(ext[i + 1]) == 0x84 &&
        static_cast<unsigned char>(ext[i + 2]) == 0xAA) {
      out += 'k';
      i += 2;
    } else if (c >= 'A' && c <= 'Z') {
      out += static_cast<char>(c - 'A' + 'a');
    } else {
      out += static_cast<char>(c);
    }
  }
  return out;
}

// Reads a signed 64-bit decimal: an optional sign, then one or more ASCII digits and nothing else.
std::optional<int64_t> parse_i64(std::string_view text) {
  std::string_view digits = text;
  if (!digits.empty() && (digits[0] == '+' || digits[0] == '-')) digits.remove_prefix(1);
  if (digits.empty() || digits.find_first_not_of("0123456789") != std::string_view::npos) return std::nullopt;
  // from_chars takes "-" but not "+": drop a plus sign first.
  std::string_view body = text[0] == '+' ? text.substr(1) : text;
  int64_t value = 0;
  const auto [end, error] = std::from_chars(body.data(), body.data() + body.size(), value);
  if (error != std::errc() || end != body.data() + body.size()) return std::nullopt;
  return value;
}

// The first three pieces of `text` split at every ":", or nothing when there are fewer.
std::optional<std::array<std::string_view, 3>> three_pieces(std::string_view text) {
  std::array<std::string_view, 3> pieces;
  for (size_t i = 0; i < 3; ++i) {
    const auto colon = text.find(':');
    if (colon == std::string_view::npos) {
      if (i < 2) return std::nullopt;
      pieces[i] = text;
      return pieces;
    }
    pieces[i] = text.substr(0, colon);
    text.remove_prefix(colon + 1);
  }
  return pieces;
}

// Arithmetic that wraps on overflow like the hardware does, without undefined behaviour.
int64_t wrap_add(int64_t a, int64_t b) {
  return static_cast<int64_t>(static_cast<uint64_t>(a) + static_cast<uint64_t>(b));
}
int64_t wrap_sub(int64_t a, int64_t b) {
  return static_cast<int64_t>(static_cast<uint64_t>(a) - static_cast<uint64_t>(b));
}
int64_t wrap_mul(int64_t a, int64_t b) {
  return static_cast<int64_t>(static_cast<uint64_t>(a) * static_cast<uint64_t>(b));
}
int64_t trunc_div(int64_t a, int64_t b) { return (a == INT64_MIN && b == -1) ? a : a / b; }

// Days since 1970-01-01 in the proleptic Gregorian calendar; months and days out of range carry over.
int64_t days_from_civil(int64_t year, int64_t month, int64_t day) {
  const int64_t y = month < 3 ? wrap_sub(year, 1) : year;
  const int64_t mp = month > 2 ? wrap_sub(month, 3) : wrap_add(month, 9);
  const int64_t era = trunc_div(y >= 0 ? y : wrap_sub(y, 399), 400);
  const int64_t yoe = wrap_sub(y, wrap_mul(era, 400));
  const int64_t doy = wrap_sub(wrap_add(trunc_div(wrap_add(wrap_mul(153, mp), 2), 5), day), 1);
  const int64_t doe = wrap_add(wrap_sub(wrap_add(wrap_mul(yoe, 365), trunc_div(yoe, 4)), trunc_div(yoe, 100)), doy);
  return wrap_sub(wrap_add(wrap_mul(era, 146097), doe), 719468);
}

// Takes the next supported path from the listing; false when the listing is done.
bool next_supported_entry(std::filesystem::directory_iterator& it, std::filesystem::path& out) {
  const std::filesystem::directory_iterator end;
  while (it != end) {
    const std::filesystem::path path = it->path();
    std::error_code ec;
    it.increment(ec);
    if (ec) it = end;  // the listing cannot go on; what was read so far stays
    // The extension first: it costs no system call, and most entries of a shoot qualify anyway.
    if ((extension_in(path, k_raw_extensions) || extension_in(path, k_jpeg_extensions)) && is_supported_photo(path)) {
      out = path;
      return true;
    }
  }
  return false;
}

std::vector<std::filesystem::path> collect_folder_entries(const std::filesystem::path& folder) {
  std::vector<std::filesystem::path> paths;
  std::error_code ec;
  std::filesystem::directory_iterator it(folder, ec);
  if (ec) return paths;
  std::filesystem::path path;
  while (next_supported_entry(it, path)) paths.push_back(std::move(path));
  return paths;
}

#if defined(__SANITIZE_THREAD__)
#define PICTRAIL_THREAD_SANITIZER 1
#elif defined(__has_feature)
#if __has_feature(thread_sanitizer)
#define PICTRAIL_THREAD_SANITIZER 1
#endif
#endif

// Runs fn(0) .. fn(n - 1) on the process-wide data-parallel pool and returns when all are done.
template <class F>
void for_each_index_in_parallel(size_t n, const F& fn) {
#if defined(PICTRAIL_THREAD_SANITIZER)
  // ThreadSanitizer cannot see the synchronisation inside the prebuilt oneTBB library and reports the
  // pool's own bookkeeping as races, so under it the same loop runs on plain threads: the reads still run
  // side by side, and a race between them is still found.
  std::atomic<size_t> next{0};
  std::vector<std::thread> threads;
  const unsigned count = std::max(2u, std::thread::hardware_concurrency());
  for (unsigned t = 0; t < count; ++t) {
    threads.emplace_back([&] {
      for (size_t i = next++; i < n; i = next++) fn(i);
    });
  }
  for (auto& t : threads) t.join();
#else
  tbb::parallel_for(size_t{0}, n, fn);
#endif
}

}  // namespace

bool extension_in(const std::filesystem::path& path, std::span<const std::string_view> list) {
  const std::string name = path.filename().native();
  if (name.empty() || name == "." || name == "..") return false;
  const auto dot = name.rfind('.');
  if (dot == std::string::npos || dot == 0) return false;
  const std::string_view ext = std::string_view(name).substr(dot + 1);
  if (!is_valid_utf8(ext)) return false;
  const std::string lowered = lower_extension(ext);
  return std::any_of(list.begin(), list.end(), [&](std::string_view entry) { return entry == lowered; });
}

bool is_supported_photo(const std::filesystem::path& path) {
  std::error_code ec;
  const auto status = std::filesystem::status(path, ec);  // follows links
  if (ec || !std::filesystem::is_regular_file(status)) return false;
  return extension_in(path, k_raw_extensions) || extension_in(path, k_jpeg_extensions);
}

std::optional<double> parse_exif_datetime(std::optional<std::string_view> date,
                                          std::optional<std::string_view> sub_seconds) {
  if (!date) return std::nullopt;
  const std::string_view text = trim_unicode(*date);
  const auto space = text.find(' ');
  if (space == std::string_view::npos) return std::nullopt;
  const auto day_pieces = three_pieces(text.substr(0, space));
  const auto time_pieces = three_pieces(text.substr(space + 1));
  if (!day_pieces || !time_pieces) return std::nullopt;
  int64_t v[6];
  for (int i = 0; i < 6; ++i) {
    const auto n = parse_i64(i < 3 ? (*day_pieces)[i] : (*time_pieces)[i - 3]);
    if (!n) return std::nullopt;
    v[i] = *n;
  }
  const int64_t days = days_from_civil(v[0], v[1], v[2]);
  const int64_t seconds =
      wrap_add(wrap_add(wrap_add(wrap_mul(days, 86400), wrap_mul(v[3], 3600)), wrap_mul(v[4], 60)), v[5]);
  double result = static_cast<double>(seconds);
  if (sub_seconds) {
    const std::string_view sub = trim_unicode(*sub_seconds);
    if (!sub.empty()) {
      const std::string fraction = "0." + std::string(sub);
      double value = 0;
      const auto [end, error] = std::from_chars(fraction.data(), fraction.data() + fraction.size(), value);
      if (error == std::errc() && end == fraction.data() + fraction.size()) result += value;
    }
  }
  return result;
}

bool photo_order(const CatalogEntry& a, const CatalogEntry& b) {
  if (a.capture_time && !b.capture_time) return true;
  if (!a.capture_time && b.capture_time) return false;
  if (a.capture_time && b.capture_time) {
    if (*a.capture_time < *b.capture_time) return true;
    if (*a.capture_time > *b.capture_time) return false;
  }
  return a.path.compare(b.path) < 0;  // component by component, bytes in order
}

CatalogEntry read_photo_metadata(const std::filesystem::path& path) {
  CatalogEntry entry;
  entry.path = path;
  entry.is_raw = extension_in(path, k_raw_extensions);
  if (!entry.is_raw) return entry;  // JPEG files are not opened
  auto file = RawFile::open(path);
  if (!file) {
    entry.error = file.error();  // "open: ..." or "no decoder: ..."
    return entry;
  }
  auto metadata = (*file)->metadata();
  if (!metadata) {
    entry.error = "metadata: " + metadata.error();
    return entry;
  }
  entry.capture_time = parse_exif_datetime(metadata->date_time_original, metadata->sub_sec_time_original);
  entry.orientation = metadata->orientation.value_or(1);
  const std::string joined =
      std::string(trim_unicode(metadata->make)) + " " + std::string(trim_unicode(metadata->model));
  entry.camera = std::string(trim_unicode(joined));
  entry.raw_layout = (*file)->layout();
  return entry;
}

std::vector<CatalogEntry> list_photos(const std::filesystem::path& folder) {
  std::vector<std::filesystem::path> paths = collect_folder_entries(folder);
  std::sort(paths.begin(), paths.end(), [](const auto& a, const auto& b) { return a.compare(b) < 0; });
  std::vector<CatalogEntry> entries(paths.size());
  for_each_index_in_parallel(paths.size(), [&](size_t i) { entries[i] = read_photo_metadata(paths[i]); });
  std::stable_sort(entries.begin(), entries.end(), photo_order);
  return entries;
}

}  // namespace pictrail::engine
