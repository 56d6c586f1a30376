#include "app/link/upload.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <system_error>

#include "app/link/http_client.h"
#include "app/link/service_calls.h"
#include "app/link/web_encoding.h"
#include "base/regular_file.h"
#include "base/text_util.h"

namespace pictrail::app {

namespace {

using shell::Json;

std::string os_error_text(int code) {
  return std::system_category().message(code) + " (os error " + std::to_string(code) + ")";
}

// What tells one state of a file from another: a file that has been written to or replaced since differs.
struct FileMark {
  dev_t device = 0;
  ino_t inode = 0;
  off_t size = 0;
  timespec modified{};

  explicit FileMark(const struct stat& info)
      : device(info.st_dev), inode(info.st_ino), size(info.st_size), modified(info.st_mtim) {}
  bool operator==(const FileMark& o) const {
    return device == o.device && inode == o.inode && size == o.size && modified.tv_sec == o.modified.tv_sec &&
           modified.tv_nsec == o.modified.tv_nsec;
  }
};

// The file that was read and the file now at its path are still the same, unchanged since the upload began.
bool unchanged(const RegularFile& file, const std::filesystem::path& path) {
  struct stat read {};
  struct stat there {};
  const FileMark began(file.status());
  return ::fstat(file.fd(), &read) == 0 && ::stat(path.c_str(), &there) == 0 && FileMark(read) == began &&
         FileMark(there) == began;
}

// The ETag as received, or empty when missing or holding a byte a header value may not show.
std::string etag_of(const HttpResponse& response) {
  auto etag = response.header("ETag");
  if (!etag) return {};
  for (unsigned char c : *etag) {
    if ((c < 0x20 && c != '\t') || c > 0x7E) return {};
  }
  return *etag;
}

// Sends one request of the upload; a status of 400-599 and, when asked, an answer that is not JSON are
// the client's texts.
Result<HttpResponse> send(HttpClient& client, const HttpRequest& request) {
  auto response = client.send(request);
  if (!response.ok()) return response;
  if (is_status_failure(response->status)) return Error(status_error(response->status, request.url));
  return response;
}

Result<Json> send_for_json(HttpClient& client, const HttpRequest& request) {
  auto response = send(client, request);
  if (!response.ok()) return Error(response.error());
  return decode_json(*response);
}

HttpRequest json_post(std::string url, const Json& body, Headers extra = {}) {
  HttpRequest request;
  request.method = "POST";
  request.url = std::move(url);
  request.headers = json_headers(std::move(extra));
  request.body = json_body(body);
  return request;
}

}  // namespace

std::string mime_for_extension(std::string_view file_name) {
  size_t dot = file_name.rfind('.');
  const std::string extension = ascii_lower(dot == std::string_view::npos ? file_name : file_name.substr(dot + 1));
  if (extension == "jpg" || extension == "jpeg") return "image/jpeg";
  if (extension == "png") return "image/png";
  if (extension == "tif" || extension == "tiff") return "image/tiff";
  if (extension == "webp") return "image/webp";
  if (extension == "heic") return "image/heic";
  if (extension == "heif") return "image/heif";
  return "application/octet-stream";
}

Result<UploadSession> read_upload_session(const Json& answer) {
  auto text = [&](const char* name) -> const Json* {
    if (!answer.is_object()) return nullptr;
    auto it = answer.find(name);
    return it != answer.end() && it->is_string() ? &*it : nullptr;
  };
  UploadSession session;
  const Json* key = text("key");
  if (!key) return Error("no key");
  const Json* upload_id = text("uploadId");
  if (!upload_id) return Error("no uploadId");
  const Json* token = text("token");
  if (!token) return Error("no token");
  session.key = key->get<std::string>();
  session.upload_id = upload_id->get<std::string>();
  session.token = token->get<std::string>();
  size_t first = session.key.find('/');
  if (first == std::string::npos) return Error("bad key");
  size_t second = session.key.find('/', first + 1);
  session.gallery_id =
      session.key.substr(first + 1, second == std::string::npos ? std::string::npos : second - first - 1);
  if (auto urls = answer.find("partUrls"); urls != answer.end() && urls->is_array()) {
    for (const Json& url : *urls) {
      if (url.is_string()) session.part_urls.push_back(url.get<std::string>());
    }
  }
  return session;
}

Status upload_photo(const std::filesystem::path& path, const Config& config, const UploadOptions& options) {
  // Opened without waiting: a FIFO or a device put where a photo was is refused, not waited on.
  const RegularFile file(path);
  if (!file.is_open()) {
    return Error(file.error() == RegularFile::k_not_regular ? file.error_text() : os_error_text(file.error()));
  }
  const uint64_t size = static_cast<uint64_t>(file.status().st_size);

  std::string name = path.filename().string();
  if (name.empty() || !is_valid_utf8(name)) name = "photo.jpg";
  const std::string type = mime_for_extension(name);

  // One client for every request of this upload: they may share a connection.
  HttpClient client(options.limits);
  const std::string& server = config.server;

  auto created =
      send_for_json(client, json_post(server + "/api/ingest/uploads/create",
                                      Json{{"name", name}, {"partSize", k_part_size}, {"size", size}, {"type", type}},
                                      bearer(config.key)));
  if (!created.ok()) return Error(created.error());
  auto session = read_upload_session(*created);
  if (!session.ok()) return Error(session.error());
  const std::string gallery_path = server + "/api/galleries/" + path_segment(session->gallery_id);

  const uint64_t parts = std::max<uint64_t>(1, (size + k_part_size - 1) / k_part_size);
  Json completed = Json::array();
  for (uint64_t i = 0; i < parts; ++i) {
    const uint64_t part_number = i + 1;
    std::string url;
    if (i < session->part_urls.size()) {
      url = session->part_urls[i];
    } else {
      auto signed_url =
          send_for_json(client, json_post(gallery_path + "/uploads/sign", Json{{"key", session->key},
                                                                               {"partNumber", part_number},
                                                                               {"token", session->token},
                                                                               {"uploadId", session->upload_id}}));
      if (!signed_url.ok()) return Error(signed_url.error());
      if (!signed_url->is_object() || !signed_url->contains("url") || !(*signed_url)["url"].is_string()) {
        return Error("no url");
      }
      url = (*signed_url)["url"].get<std::string>();
    }

    // The part goes to the URL unchanged, with no header of ours, read from disk as it is sent.
    const uint64_t start = i * k_part_size;
    HttpRequest put;
    put.method = "PUT";
    put.url = url;
    put.body_size = std::min(size, start + k_part_size) - start;
    const int fd = file.fd();
    put.body_source = [fd, start](uint64_t offset, char* out, size_t length) -> Status {
      while (length > 0) {
        ssize_t got = ::pread(fd, out, length, static_cast<off_t>(start + offset));
        if (got < 0 && errno == EINTR) continue;
        if (got < 0) return Error(os_error_text(errno));
        if (got == 0) return Error("the file became shorter while it was sent");
        out += got;
        offset += static_cast<uint64_t>(got);
        length -= static_cast<size_t>(got);
      }
      return {};
    };
    auto answer = send(client, put);
    if (!answer.ok()) return Error(answer.error());
    completed.push_back(Json{{"ETag", etag_of(*answer)}, {"PartNumber", part_number}});
  }

  // A file written to while it was sent is not completed: the object would not be the file on disk.
  if (!unchanged(file, path)) return Error(k_changed_while_sent);
  auto done = send(client, json_post(gallery_path + "/uploads/complete", Json{{"key", session->key},
                                                                              {"parts", completed},
                                                                              {"token", session->token},
                                                                              {"uploadId", session->upload_id}}));
  if (!done.ok()) return Error(done.error());
  return {};
}

}  // namespace pictrail::app
