// upload_photo: sends one file to the gallery service as a multipart upload: create, then for each 8 MiB
// part (strictly one after the other) a signed URL and a PUT, then complete with the parts' ETags. Used by
// the folder watcher (one call per new photo) and by the sending of keepers (one call per keeper).
//
// Each part is read from disk while it is sent, so an upload holds no more than the client's send buffer
// in memory, whatever the file's size. Nothing is retried, resumed or aborted at the service. A file that
// changed while it was sent (written to, or replaced) is not completed: the object would differ from it.
#pragma once

#include <cstdint>
#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

#include "app/args.h"
#include "app/link/http_client.h"
#include "base/result.h"

namespace pictrail::app {

inline constexpr uint64_t k_part_size = 8388608;  // 8 MiB, also sent as partSize

struct UploadOptions {
  HttpLimits limits;  // the stall limit and cancellation of every request of the upload
};

inline constexpr const char* k_changed_while_sent = "the file changed while it was sent";

// Uploads the file at `path` with the service base `config.server` used exactly as given (no trimming)
// and the device key `config.key` (`config.folder` is not used). Fails with the read error's text ("not a
// regular file" for a FIFO or a device), the HTTP client's text, "no key", "no uploadId", "no token",
// "bad key", "no url" for an answer without them, or k_changed_while_sent (then the upload is left
// uncompleted at the service). Blocks the calling thread until the upload has ended.
Status upload_photo(const std::filesystem::path& path, const Config& config, const UploadOptions& options = {});

// The content type for a file name: the text after its last "." (the whole name without one), lower-cased:
// image/jpeg, image/png, image/tiff, image/webp, image/heic, image/heif, else application/octet-stream.
std::string mime_for_extension(std::string_view file_name);

// What the create answer gives, and its checks in order: "no key", "no uploadId", "no token", "bad key".
struct UploadSession {
  std::string key;
  std::string upload_id;
  std::string token;
  std::vector<std::string> part_urls;  // ready-made, in part order; non-strings left out
  std::string gallery_id;              // between the first and second "/" of key; may be empty
};
Result<UploadSession> read_upload_session(const shell::Json& answer);

}  // namespace pictrail::app
