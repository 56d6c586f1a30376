// A gallery service of our own for tests and benchmarks: a real HTTP server on 127.0.0.1 with a port that
// the system chooses, answering every endpoint the application calls as the real service does. It records
// each request, assembles uploaded objects from their parts (so a test compares bytes with the source file)
// and injects faults per endpoint.
//
// Endpoints (names used by fail()):
//   "link-device"  GET  /link-device?redirect_uri&state&code_challenge  302 back to redirect_uri with state, code
//   "token"        POST /api/link-device/token {code, code_verifier}     {"token": device key} (PKCE checked)
//   "me-get"       GET  /api/ingest/me                                    {"label", "gallery": {"name"}}
//   "me-patch"     PATCH /api/ingest/me {label} or {galleryId}
//   "me-delete"    DELETE /api/ingest/me
//   "galleries"    GET  /api/ingest/galleries                             {"galleries": [{id, name}...]}
//   "create"       POST /api/ingest/uploads/create {name, partSize, size, type}  {key, uploadId, token[, partUrls]}
//   "sign"         POST /api/galleries/{galleryId}/uploads/sign {key, partNumber, token, uploadId}  {url}
//   "part"         PUT  /parts/{uploadId}/{partNumber}?sig=...            header ETag
//   "complete"     POST /api/galleries/{galleryId}/uploads/complete {key, parts, token, uploadId}
//   (GET /_stats answers the objects and counters as JSON, for the benchmark's checks.)
// Bearer endpoints answer 401 to any key but the device key.
#pragma once

#include <chrono>
#include <cstddef>
#include <map>
#include <memory>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <vector>

namespace pictrail::fake {

struct RecordedRequest {
  std::string endpoint;  // one of the names above, or "other"
  std::string method;
  std::string target;                               // path and query as received
  std::string path;                                 // decoded path
  std::multimap<std::string, std::string> headers;  // names lower-cased
  std::string body;                                 // kept whole up to 64 KiB, else empty
  size_t body_size = 0;

  bool has_header(const std::string& name) const { return headers.count(name) > 0; }
  std::string header(const std::string& name) const {
    auto it = headers.find(name);
    return it == headers.end() ? "" : it->second;
  }
  nlohmann::json json() const;  // the body as JSON, or null
};

struct Fault {
  int status = 0;                      // answer this status (with `body`) instead of the endpoint's own
  std::string body;                    // body of that answer; "{}" when empty
  std::string location;                // Location header of that answer (redirects)
  bool not_json = false;               // answer 200 with a body that is not JSON
  bool drop = false;                   // close the connection without answering
  bool no_etag = false;                // part: answer without ETag
  std::optional<std::string> etag;     // part: answer with this ETag value as given
  std::chrono::milliseconds delay{0};  // wait this long before answering (or acting on the fault); a
                                       // delay still running when the server is released ends at once
  bool hold = false;                   // wait for release_held() before answering (or acting on the fault)
  int skip = 0;                        // let this many matching requests through first
  int times = -1;                      // act on this many requests after those (-1: all)
};

struct StoredObject {
  std::string key;
  std::string gallery_id;
  std::string name;
  std::string type;
  size_t size = 0;
  std::string sha256;  // hex of the assembled bytes
  std::string bytes;   // the assembled bytes, unless the server discards them
};

class FakeGallery {
 public:
  // keep_bytes = false keeps only size and digest of each object (benchmarks of many large files).
  explicit FakeGallery(bool keep_bytes = true);
  ~FakeGallery();
  FakeGallery(const FakeGallery&) = delete;
  FakeGallery& operator=(const FakeGallery&) = delete;

  int port() const;
  std::string base() const;  // "http://127.0.0.1:PORT"

  void fail(const std::string& endpoint, Fault fault);
  void clear_faults();
  // Lets every request held by a Fault with `hold` go on.
  void release_held();

  std::vector<RecordedRequest> requests() const;
  std::vector<RecordedRequest> requests_to(const std::string& endpoint) const;
  void clear_requests();

  // Account.
  std::string device_key() const;
  void set_device_key(std::string key);
  std::string label() const;
  void set_label(std::string label);
  std::string gallery_id() const;  // the device's gallery, used for new uploads
  void set_gallery_id(std::string id);
  bool signed_out() const;                       // a DELETE of /api/ingest/me arrived
  void set_galleries(nlohmann::json galleries);  // the answer's "galleries" member, as given

  // Sign-in: the query that /link-device sends the browser back with, in place of "state={state}&code={code}"
  // ({state} and {code} are replaced by the browser's state, percent-encoded, and a new code).
  void set_redirect_query(std::optional<std::string> query);

  // Uploads: how many ready-made part URLs the create answer carries (0: none, the member is left out).
  void set_part_urls_in_create(int count);
  std::vector<StoredObject> objects() const;  // completed, in completion order
  int max_open_uploads() const;               // the most uploads between create and complete at once

 private:
  struct State;
  std::unique_ptr<State> state_;
};

}  // namespace pictrail::fake
