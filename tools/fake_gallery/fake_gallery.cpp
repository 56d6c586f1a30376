/*
 * Runs an HTTP server on the loopback interface that imitates a gallery's upload service: linking
 * a device by code and verifier, reading and changing its settings, and multipart uploads checked
 * by size, ETag and SHA-256. State::handle() takes the requests, records each one, applies the
 * fault set for its endpoint, and otherwise passes it to answer() for the real reply. An upload
 * goes through create, part and complete, with sign handing out part URLs on demand, and ends as a
 * StoredObject. Server threads and the test's own calls share State, so its mutex guards the
 * changing data and one condition variable wakes delayed or held requests. The constructor returns
 * with the server running; the destructor must wake the waiting requests before it joins the
 * thread.
 */
#include "fake_gallery/fake_gallery.h"

#include <arpa/inet.h>
#include <httplib.h>
#include <netinet/in.h>
#include <openssl/evp.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <condition_variable>
#include <mutex>
#include <random>
#include <thread>

namespace pictrail::fake {

using nlohmann::json;

namespace {

std::string to_hex(const unsigned char* data, size_t size) {
  static const char digits[] = "0123456789abcdef";
  std::string out;
  for (size_t i = 0; i < size; ++i) {
    out += digits[data[i] >> 4];
    out += digits[data[i] & 15];
  }
  return out;
}

// Returns the 32 digest bytes themselves, not text. They may include zero bytes, so the string is
// built with an explicit length.
std::string sha256_raw(const std::string& bytes) {
  unsigned char digest[EVP_MAX_MD_SIZE];
  unsigned int size = 0;
  EVP_Digest(bytes.data(), bytes.size(), digest, &size, EVP_sha256(), nullptr);
  return std::string(reinterpret_cast<char*>(digest), size);
}

std::string sha256_hex(const std::string& bytes) {
  std::string raw = sha256_raw(bytes);
  return to_hex(reinterpret_cast<const unsigned char*>(raw.data()), raw.size());
}

// Writes no '=' padding: one byte left over gives two characters and two give three, so a 32-byte
// digest becomes 43. token() compares the result with the client's code_challenge as plain text,
// so padding here would make every correct verifier fail.
std::string base64url(const std::string& bytes) {
  static const char alphabet[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789-_";
  std::string out;
  size_t i = 0;
  for (; i + 3 <= bytes.size(); i += 3) {
    // The uint8_t casts matter where char is signed: a byte of 0x80 or more would otherwise be
    // sign-extended and spoil the bits above it.
    uint32_t v = (uint8_t(bytes[i]) << 16) | (uint8_t(bytes[i + 1]) << 8) | uint8_t(bytes[i + 2]);
    for (int k = 3; k >= 0; --k) out += alphabet[(v >> (6 * k)) & 63];
  }
  // The last byte's 8 bits are split 6 and 2, the second group filled with zero bits: 0xFF gives
  // indexes 63 and 48, "_w".
  if (bytes.size() - i == 1) {
    uint32_t v = uint8_t(bytes[i]) << 16;
    out += alphabet[(v >> 18) & 63];
    out += alphabet[(v >> 12) & 63];
  } else if (bytes.size() - i == 2) {
    uint32_t v = (uint8_t(bytes[i]) << 16) | (uint8_t(bytes[i + 1]) << 8);
    out += alphabet[(v >> 18) & 63];
    out += alphabet[(v >> 12) & 63];
    out += alphabet[(v >> 6) & 63];
  }
  return out;
}

std::string percent_encode(const std::string& s) {
  std::string out;
  // An unsigned char keeps isalnum() within its valid range and "%02X" at two digits, so a space
  // becomes "%20" and buf holds exactly the three characters and the terminator.
  for (unsigned char c : s) {
    if (std::isalnum(c) || c == '-' || c == '.' || c == '_' || c == '~') {
      out += static_cast<char>(c);
    } else {
      char buf[4];
      std::snprintf(buf, sizeof buf, "%%%02X", c);
      out += buf;
    }
  }
  return out;
}

// The search resumes after the inserted text, so a replacement that itself contains the pattern is
// not expanded again and cannot loop for ever.
void replace_all(std::string& s, const std::string& from, const std::string& to) {
  for (size_t at = s.find(from); at != std::string::npos; at = s.find(from, at + to.size())) {
    s.replace(at, from.size(), to);
  }
}

// Skips the leading slash: "/parts/up-1/2" gives "parts", "up-1", "2". A trailing slash adds an
// empty last segment, and "/" alone gives one empty segment, so the segment counts in
// endpoint_of() reject such paths.
std::vector<std::string> split_path(const std::string& path) {
  std::vector<std::string> out;
  size_t start = 1;
  while (start <= path.size()) {
    size_t end = path.find('/', start);
    if (end == std::string::npos) end = path.size();
    out.push_back(path.substr(start, end - start));
    start = end + 1;
  }
  return out;
}

// Closes the connection that carries this request, so the client sees it dropped without an answer.
void drop_connection(const httplib::Request& req) {
  // The request does not carry its socket, so the process's descriptors are searched for the one
  // with the same pair of ports. Descriptors that are not sockets fail getsockname(), and a
  // listening socket fails getpeername(). A client in the same process has the two ports the other
  // way round, so its end is not taken for the server's. The socket is shut down rather than
  // closed, because the descriptor still belongs to the server library.
  for (int fd = 3; fd < 4096; ++fd) {
    sockaddr_in local{}, peer{};
    socklen_t local_size = sizeof local, peer_size = sizeof peer;
    if (getsockname(fd, reinterpret_cast<sockaddr*>(&local), &local_size) != 0) continue;
    if (getpeername(fd, reinterpret_cast<sockaddr*>(&peer), &peer_size) != 0) continue;
    if (local.sin_family != AF_INET || ntohs(local.sin_port) != req.local_port ||
        ntohs(peer.sin_port) != req.remote_port) {
      continue;
    }
    ::shutdown(fd, SHUT_RDWR);
    return;
  }
}

// An upload between create and complete. Copies would share one digest context through the
// shared_ptr, so it is moved into the map and then used in place.
struct Upload {
  std::string key;
  std::string upload_id;
  std::string token;
  std::string gallery_id;
  std::string name;
  std::string type;
  size_t size = 0;
  std::map<int, std::string> parts;  // part number -> bytes (emptied once hashed when bytes are not kept)
  std::map<int, size_t> part_sizes;
  std::map<int, std::string> etags;  // part number -> the ETag it was answered with
  // The object's digest, fed part by part as they arrive in order, so that completing a large upload
  // costs the service no more than any other request.
  std::shared_ptr<EVP_MD_CTX> digest{EVP_MD_CTX_new(), EVP_MD_CTX_free};
  // Parts 1 to hashed_parts are in the digest, so the next one it can take is hashed_parts + 1.
  int hashed_parts = 0;
  // Goes false at the first part that is out of turn or sent again, and stays false: a digest
  // cannot take back or reorder what it was fed.
  bool in_order = true;
};

}  // namespace

// Parses without exceptions, so an empty or malformed body reads as null. So does one above the 64
// KiB that handle() records, since its text is left empty.
json RecordedRequest::json() const {
  nlohmann::json value = nlohmann::json::parse(body, nullptr, false);
  return value.is_discarded() ? nlohmann::json(nullptr) : value;
}

struct FakeGallery::State {
  explicit State(bool keep) : keep_bytes(keep) {}

  // Fixed at construction, so handlers may read it without the mutex.
  const bool keep_bytes;
  httplib::Server server;
  std::thread thread;
  // Written before the server thread starts and only read afterwards, which is why base() takes no
  // lock.
  int port = 0;

  mutable std::mutex mutex;  // guards everything below
  std::condition_variable stopping_changed;
  bool stopping = false;  // the server is going: delays end at once
  uint64_t releases = 0;  // calls of release_held()
  std::vector<RecordedRequest> requests;
  std::map<std::string, Fault> faults;
  std::map<std::string, int> fault_seen;  // matching requests so far, per endpoint
  std::string device_key = "device-key-1";
  std::string label = "Studio PC";
  std::string gallery_id = "g-1";
  json galleries = json::array({{{"id", "g-1"}, {"name", "Weddings"}}, {{"id", "g-2"}, {"name", "Portraits"}}});
  // Set by me-delete and cleared by a successful token exchange. bearer_ok() compares the key
  // alone and does not consult it.
  bool signed_out = false;
  // The query for link-device's redirect, where "{state}" and "{code}" are filled in. Unset means
  // the normal query; an empty string means a redirect with no query at all.
  std::optional<std::string> redirect_query;
  std::map<std::string, std::string> challenges;  // code -> code_challenge
  int part_urls_in_create = 0;
  std::map<std::string, Upload> uploads;  // by upload id
  int next_upload = 1;
  // Uploads created but not yet completed. Only a successful complete lowers it, so an abandoned
  // upload goes on counting.
  int open_uploads = 0;
  int max_open_uploads = 0;
  std::vector<StoredObject> objects;

  std::string base() const { return "http://127.0.0.1:" + std::to_string(port); }

  // The names returned here are the keys for faults and recorded requests as well as for the
  // dispatch in answer(), so a new endpoint needs both this and a branch there. A known path with
  // another method falls through to "other", which is answered 404.
  static std::string endpoint_of(const std::string& method, const std::string& path) {
    auto segments = split_path(path);
    if (method == "GET" && path == "/link-device") return "link-device";
    if (method == "POST" && path == "/api/link-device/token") return "token";
    if (path == "/api/ingest/me") {
      if (method == "GET") return "me-get";
      if (method == "PATCH") return "me-patch";
      if (method == "DELETE") return "me-delete";
    }
    if (method == "GET" && path == "/api/ingest/galleries") return "galleries";
    if (method == "POST" && path == "/api/ingest/uploads/create") return "create";
    // "/api/galleries/g-1/uploads/sign" has five segments; the gallery at index 2 is not judged
    // here but by find_upload(), which relies on this count to index it.
    if (method == "POST" && segments.size() == 5 && segments[0] == "api" && segments[1] == "galleries" &&
        segments[3] == "uploads") {
      if (segments[4] == "sign") return "sign";
      if (segments[4] == "complete") return "complete";
    }
    // The count of three lets part() use segments 1 and 2 without checking again.
    if (method == "PUT" && segments.size() == 3 && segments[0] == "parts") return "part";
    if (method == "GET" && path == "/_stats") return "stats";
    return "other";
  }

  // A fault's effects are tried in a fixed order: delay, hold, drop, status, not_json. The first
  // two only postpone, so a fault with nothing else still gets the normal answer; each of the
  // others ends the request. The ETag settings are left for part() to apply.
  void handle(const httplib::Request& req, httplib::Response& res) {
    std::string endpoint = endpoint_of(req.method, req.path);
    std::optional<Fault> fault;
    {
      // This scope ends before any waiting, so a delayed or held request does not block the
      // others. The fault is copied out for the same reason: fail() or clear_faults() may change
      // the map meanwhile.
      std::lock_guard lock(mutex);
      RecordedRequest record;
      record.endpoint = endpoint;
      record.method = req.method;
      record.target = req.target;
      record.path = req.path;
      for (const auto& [name, value] : req.headers) {
        // The server library adds the peer's address as headers of its own.
        if (name == "REMOTE_ADDR" || name == "REMOTE_PORT" || name == "LOCAL_ADDR" || name == "LOCAL_PORT") continue;
        // Header names are case-insensitive in HTTP, so they are stored in lower case and must be
        // looked up that way.
        std::string lower = name;
        std::transform(lower.begin(), lower.end(), lower.begin(), ::tolower);
        record.headers.emplace(lower, value);
      }
      record.body_size = req.body.size();
      if (req.body.size() <= 64 * 1024) record.body = req.body;
      requests.push_back(std::move(record));

      auto it = faults.find(endpoint);
      if (it != faults.end()) {
        // Counts from zero, and only while a fault is set for the endpoint. With skip 1 and times
        // 2, the first request passes (seen 0), the next two fail (1 and 2) and the fourth passes
        // (3). A negative times fails every one after the skipped ones.
        int seen = fault_seen[endpoint]++;
        const Fault& f = it->second;
        if (seen >= f.skip && (f.times < 0 || seen < f.skip + f.times)) fault = f;
      }
    }
    if (fault) {
      if (fault->delay.count() > 0) {
        std::unique_lock lock(mutex);
        // release_held() wakes this wait too, but the predicate looks only at stopping, so a delay
        // runs its full time unless the server is going.
        stopping_changed.wait_for(lock, fault->delay, [&] { return stopping; });
      }
      if (fault->hold) {
        std::unique_lock lock(mutex);
        // The count is noted when the hold begins, so a release made earlier does not free this
        // request, while a single later one frees all that are held at that moment.
        const uint64_t seen = releases;
        stopping_changed.wait(lock, [&] { return stopping || releases != seen; });
      }
      if (fault->drop) {
        drop_connection(req);
        return;
      }
      if (fault->status != 0) {
        res.status = fault->status;
        res.set_content(fault->body.empty() ? "{}" : fault->body, "application/json");
        if (!fault->location.empty()) res.set_header("Location", fault->location);
        return;
      }
      if (fault->not_json) {
        res.status = 200;
        res.set_content("<html>not json</html>", "text/html");
        return;
      }
    }
    answer(endpoint, req, res, fault);
  }

  // Takes the mutex itself, and std::mutex is not recursive, so it must be called before the
  // caller locks.
  bool bearer_ok(const httplib::Request& req, httplib::Response& res) {
    std::lock_guard lock(mutex);
    if (req.get_header_value("Authorization") == "Bearer " + device_key) return true;
    res.status = 401;
    res.set_content(R"({"error":"unauthorized"})", "application/json");
    return false;
  }

  static void bad_request(httplib::Response& res, const std::string& why) {
    res.status = 400;
    res.set_content(json{{"error", why}}.dump(), "application/json");
  }

  void answer(const std::string& endpoint, const httplib::Request& req, httplib::Response& res,
              const std::optional<Fault>& fault) {
    if (endpoint == "link-device") return link_device(req, res);
    if (endpoint == "token") return token(req, res);
    // Only these endpoints need the device key. Linking happens before the client has one, sign
    // and complete rely on the upload's token, and a part on the signature in its URL.
    if (endpoint == "me-get" || endpoint == "me-patch" || endpoint == "me-delete" || endpoint == "galleries" ||
        endpoint == "create") {
      if (!bearer_ok(req, res)) return;
    }
    if (endpoint == "me-get") {
      std::lock_guard lock(mutex);
      std::string gallery_name;
      for (const auto& g : galleries) {
        // set_galleries() accepts any JSON, and value() throws on something that is not an object,
        // so is_object() has to come first. With no matching id the name stays empty.
        if (g.is_object() && g.value("id", json()) == gallery_id && g["name"].is_string()) gallery_name = g["name"];
      }
      res.set_content(json{{"label", label}, {"gallery", {{"name", gallery_name}}}}.dump(), "application/json");
      return;
    }
    if (endpoint == "me-patch") {
      json body = json::parse(req.body, nullptr, false);
      if (!body.is_object()) return bad_request(res, "not json");
      std::lock_guard lock(mutex);
      // Fields that are absent or not strings are left as they were, and the request still
      // succeeds. The gallery id is not checked against the list.
      if (body.contains("label") && body["label"].is_string()) label = body["label"];
      if (body.contains("galleryId") && body["galleryId"].is_string()) gallery_id = body["galleryId"];
      res.set_content("{}", "application/json");
      return;
    }
    if (endpoint == "me-delete") {
      std::lock_guard lock(mutex);
      signed_out = true;
      res.status = 204;
      return;
    }
    if (endpoint == "galleries") {
      std::lock_guard lock(mutex);
      res.set_content(json{{"galleries", galleries}}.dump(), "application/json");
      return;
    }
    if (endpoint == "create") return create(req, res);
    if (endpoint == "sign") return sign(req, res);
    if (endpoint == "part") return part(req, res, fault);
    if (endpoint == "complete") return complete(req, res);
    if (endpoint == "stats") return stats(res);
    res.status = 404;
    res.set_content("{}", "application/json");
  }

  void link_device(const httplib::Request& req, httplib::Response& res) {
    std::string redirect = req.get_param_value("redirect_uri");
    std::string state = req.get_param_value("state");
    std::string challenge = req.get_param_value("code_challenge");
    // The random number makes the code differ between requests that carry the same challenge.
    std::string code =
        "code-" + base64url(sha256_raw(challenge + std::to_string(std::random_device{}()))).substr(0, 16);
    std::string query;
    {
      std::lock_guard lock(mutex);
      challenges[code] = challenge;
      query = redirect_query.value_or("state={state}&code={code}");
    }
    // The values are encoded before they go in, which also protects the second replacement: a
    // state of "{code}" becomes "%7Bcode%7D" and is not mistaken for the placeholder.
    replace_all(query, "{state}", percent_encode(state));
    replace_all(query, "{code}", percent_encode(code));
    res.status = 302;
    res.set_header("Location", redirect + (query.empty() ? "" : "?" + query));
  }

  void token(const httplib::Request& req, httplib::Response& res) {
    json body = json::parse(req.body, nullptr, false);
    // Indexing a missing key of this non-const object inserts null, so an absent field fails
    // is_string() like one of the wrong type. The is_object() test must come first, because
    // indexing an array by name throws.
    if (!body.is_object() || !body["code"].is_string() || !body["code_verifier"].is_string()) {
      return bad_request(res, "code and code_verifier required");
    }
    std::lock_guard lock(mutex);
    auto it = challenges.find(body["code"]);
    // The PKCE check: the verifier's SHA-256 in base64url must equal the challenge given to
    // link-device. A wrong verifier leaves the code in place, so it can still be exchanged with
    // the right one.
    if (it == challenges.end() || base64url(sha256_raw(body["code_verifier"])) != it->second) {
      res.status = 400;
      res.set_content(R"({"error":"invalid_grant"})", "application/json");
      return;
    }
    // A code works once; a second exchange finds nothing and gets invalid_grant.
    challenges.erase(it);
    signed_out = false;
    res.set_content(json{{"token", device_key}}.dump(), "application/json");
  }

  void create(const httplib::Request& req, httplib::Response& res) {
    json body = json::parse(req.body, nullptr, false);
    // Negative, fractional and quoted numbers are all refused. partSize must be present but is not
    // kept; the later checks use only the total size.
    if (!body.is_object() || !body["name"].is_string() || !body["partSize"].is_number_unsigned() ||
        !body["size"].is_number_unsigned() || !body["type"].is_string()) {
      return bad_request(res, "name, partSize, size and type required");
    }
    std::lock_guard lock(mutex);
    Upload upload;
    int number = next_upload++;
    upload.upload_id = "up-" + std::to_string(number);
    upload.token = "tok-" + std::to_string(number) + "-" + std::to_string(std::random_device{}());
    // The gallery is fixed at creation: changing the device's gallery later does not move this
    // upload, and sign and complete must still name this one in their path.
    upload.gallery_id = gallery_id;
    upload.name = body["name"];
    upload.type = body["type"];
    upload.size = body["size"];
    // The number keeps keys apart when a name is repeated: "a.jpg" sent twice to g-1 gives
    // "uploads/g-1/1-a.jpg" and "uploads/g-1/2-a.jpg".
    upload.key = "uploads/" + gallery_id + "/" + std::to_string(number) + "-" + upload.name;
    EVP_DigestInit_ex(upload.digest.get(), EVP_sha256(), nullptr);
    json answer{{"key", upload.key}, {"uploadId", upload.upload_id}, {"token", upload.token}};
    if (part_urls_in_create > 0) {
      json urls = json::array();
      for (int i = 1; i <= part_urls_in_create; ++i) urls.push_back(part_url(upload.upload_id, i));
      answer["partUrls"] = urls;
    }
    // The answer already holds copies of the key, id and token, so the upload can be moved away
    // here.
    uploads[upload.upload_id] = std::move(upload);
    max_open_uploads = std::max(max_open_uploads, ++open_uploads);
    res.set_content(answer.dump(), "application/json");
  }

  // part() rebuilds the same signature to check it, so the two must change together. Part 2 of
  // up-3 gets "/parts/up-3/2?sig=secret-up-3-2".
  std::string part_url(const std::string& upload_id, int part) const {
    return base() + "/parts/" + upload_id + "/" + std::to_string(part) + "?sig=secret-" + upload_id + "-" +
           std::to_string(part);
  }

  // Finds the upload that a sign or complete body names, checking its token and the gallery in the path.
  Upload* find_upload(const httplib::Request& req, const json& body, httplib::Response& res) {
    if (!body.is_object() || !body["uploadId"].is_string() || !body["token"].is_string() || !body["key"].is_string()) {
      bad_request(res, "key, token and uploadId required");
      return nullptr;
    }
    auto it = uploads.find(body["uploadId"]);
    // The caller must hold the mutex. An unknown id, a wrong token, a wrong key and another
    // gallery all get the same 403.
    if (it == uploads.end() || it->second.token != body["token"] || it->second.key != body["key"] ||
        split_path(req.path)[2] != it->second.gallery_id) {
      res.status = 403;
      res.set_content(R"({"error":"forbidden"})", "application/json");
      return nullptr;
    }
    // Points into the map, so it is good only while the caller keeps the lock and until the upload
    // is erased.
    return &it->second;
  }

  void sign(const httplib::Request& req, httplib::Response& res) {
    json body = json::parse(req.body, nullptr, false);
    std::lock_guard lock(mutex);
    Upload* upload = find_upload(req, body, res);
    if (!upload) return;
    if (!body["partNumber"].is_number_unsigned() || body["partNumber"] < 1) return bad_request(res, "partNumber");
    res.set_content(json{{"url", part_url(upload->upload_id, body["partNumber"])}}.dump(), "application/json");
  }

  void part(const httplib::Request& req, httplib::Response& res, const std::optional<Fault>& fault) {
    auto segments = split_path(req.path);
    // atoi() gives 0 for text that is not a number, which the test for less than 1 then refuses.
    int number = std::atoi(segments[2].c_str());
    std::lock_guard lock(mutex);
    auto it = uploads.find(segments[1]);
    if (it == uploads.end() || number < 1 ||
        req.get_param_value("sig") != "secret-" + segments[1] + "-" + std::to_string(number)) {
      res.status = 403;
      return;
    }
    // The quotes are part of the stored value, and complete() compares the whole string, so the
    // client must send the ETag back exactly as received.
    std::string etag = "\"" + sha256_hex(req.body).substr(0, 32) + "\"";
    // A fault's ETag is stored as well as sent, so complete() expects the replacement. With
    // no_etag the value is stored but left out of the response.
    if (fault && fault->etag) etag = *fault->etag;
    Upload& upload = it->second;
    // Parts 1, 2, 3 are all hashed on arrival. With 1 then 3, the second arrival finds
    // hashed_parts at 1, expects 2, and ends the running digest for good.
    if (number == upload.hashed_parts + 1 && upload.in_order) {
      EVP_DigestUpdate(upload.digest.get(), req.body.data(), req.body.size());
      ++upload.hashed_parts;
    } else {
      upload.in_order = false;
    }
    // A part sent again replaces the earlier one. The entry is made even when its bytes are not
    // kept, because complete() takes its presence as proof that the part arrived.
    upload.parts[number] = keep_bytes ? req.body : std::string();
    upload.part_sizes[number] = req.body.size();
    upload.etags[number] = etag;
    if (!(fault && fault->no_etag)) res.set_header("ETag", etag);
    res.status = 200;
  }

  void complete(const httplib::Request& req, httplib::Response& res) {
    json body = json::parse(req.body, nullptr, false);
    std::lock_guard lock(mutex);
    Upload* upload = find_upload(req, body, res);
    if (!upload) return;
    if (!body["parts"].is_array() || body["parts"].empty()) return bad_request(res, "parts");
    std::string bytes;
    size_t size = 0;
    // The listed parts must be numbered 1, 2, 3 and so on without gaps or repeats. Any refusal in
    // this method leaves the upload open and unchanged, so the client can try again.
    int expected = 1;
    for (const json& p : body["parts"]) {
      if (!p.is_object() || p.value("PartNumber", -1) != expected || !p["ETag"].is_string()) {
        return bad_request(res, "parts out of order");
      }
      auto part = upload->parts.find(expected);
      if (part == upload->parts.end() || upload->etags[expected] != p["ETag"]) return bad_request(res, "etag");
      if (keep_bytes) bytes += part->second;
      size += upload->part_sizes[expected];
      ++expected;
    }
    if (size != upload->size) return bad_request(res, "size");
    std::string digest;
    // The running digest counts only if it covers exactly the listed parts: with three hashed and
    // two listed it would include too much. The kept bytes are then hashed instead, and if none
    // are kept the digest stays empty.
    if (upload->in_order && upload->hashed_parts == expected - 1) {
      unsigned char raw[EVP_MAX_MD_SIZE];
      unsigned int length = 0;
      EVP_DigestFinal_ex(upload->digest.get(), raw, &length);
      digest = to_hex(raw, length);
    } else if (keep_bytes) {
      digest = sha256_hex(bytes);
    }
    StoredObject object{upload->key, upload->gallery_id, upload->name, upload->type, size, digest, std::move(bytes)};
    objects.push_back(std::move(object));
    // This destroys the upload, so everything the stored object needs has been taken from it
    // above, and the pointer must not be used afterwards.
    uploads.erase(upload->upload_id);
    --open_uploads;
    res.set_content("{}", "application/json");
  }

  void stats(httplib::Response& res) {
    std::lock_guard lock(mutex);
    json list = json::array();
    for (const auto& o : objects)
      list.push_back({{"key", o.key}, {"name", o.name}, {"size", o.size}, {"sha256", o.sha256}});
    res.set_content(json{{"objects", list}, {"maxOpenUploads", max_open_uploads}}.dump(), "application/json");
  }
};

FakeGallery::FakeGallery(bool keep_bytes) : state_(std::make_unique<State>(keep_bytes)) {
  auto handler = [this](const httplib::Request& req, httplib::Response& res) { state_->handle(req, res); };
  // The pattern matches every path, so unknown ones are recorded too and get their 404 from
  // answer().
  state_->server.Get(".*", handler);
  state_->server.Post(".*", handler);
  state_->server.Put(".*", handler);
  state_->server.Patch(".*", handler);
  state_->server.Delete(".*", handler);
  // Answers go out in several writes: without this, delayed acknowledgements stall each by tens of ms.
  state_->server.set_tcp_nodelay(true);
  // The system picks a free port. Binding before the thread starts means the port is known to
  // base() before any request can arrive.
  state_->port = state_->server.bind_to_any_port("127.0.0.1");
  state_->thread = std::thread([this] { state_->server.listen_after_bind(); });
  while (!state_->server.is_running()) std::this_thread::sleep_for(std::chrono::milliseconds(1));
}

FakeGallery::~FakeGallery() {
  {
    std::lock_guard lock(state_->mutex);
    // Set under the mutex so that a handler which has just tested the predicate, but is not yet
    // asleep, cannot miss the wake-up. Without it a held request would keep its handler, and so
    // the join below, waiting.
    state_->stopping = true;
  }
  state_->stopping_changed.notify_all();
  state_->server.stop();
  if (state_->thread.joinable()) state_->thread.join();
}

int FakeGallery::port() const { return state_->port; }
std::string FakeGallery::base() const { return state_->base(); }

void FakeGallery::fail(const std::string& endpoint, Fault fault) {
  std::lock_guard lock(state_->mutex);
  state_->faults[endpoint] = std::move(fault);
  // Starting the count again makes the new fault's skip and times apply from this call, whatever
  // came before.
  state_->fault_seen[endpoint] = 0;
}

void FakeGallery::release_held() {
  {
    std::lock_guard lock(state_->mutex);
    ++state_->releases;
  }
  state_->stopping_changed.notify_all();
}

// Requests already waiting have their own copy of the fault and go on waiting; a held one still
// needs release_held().
void FakeGallery::clear_faults() {
  std::lock_guard lock(state_->mutex);
  state_->faults.clear();
  state_->fault_seen.clear();
}

std::vector<RecordedRequest> FakeGallery::requests() const {
  std::lock_guard lock(state_->mutex);
  return state_->requests;
}

std::vector<RecordedRequest> FakeGallery::requests_to(const std::string& endpoint) const {
  std::lock_guard lock(state_->mutex);
  std::vector<RecordedRequest> out;
  for (const auto& r : state_->requests) {
    if (r.endpoint == endpoint) out.push_back(r);
  }
  return out;
}

void FakeGallery::clear_requests() {
  std::lock_guard lock(state_->mutex);
  state_->requests.clear();
}

// Each use defines a getter that returns a copy and a setter, both under the lock. Being a macro
// argument, the type cannot contain a bare comma, as a map's would.
#define FAKE_GALLERY_FIELD(type, getter, setter, field) \
  type FakeGallery::getter() const {                    \
    std::lock_guard lock(state_->mutex);                \
    return state_->field;                               \
  }                                                     \
  void FakeGallery::setter(type value) {                \
    std::lock_guard lock(state_->mutex);                \
    state_->field = std::move(value);                   \
  }
FAKE_GALLERY_FIELD(std::string, device_key, set_device_key, device_key)
FAKE_GALLERY_FIELD(std::string, label, set_label, label)
FAKE_GALLERY_FIELD(std::string, gallery_id, set_gallery_id, gallery_id)
#undef FAKE_GALLERY_FIELD

bool FakeGallery::signed_out() const {
  std::lock_guard lock(state_->mutex);
  return state_->signed_out;
}

void FakeGallery::set_galleries(json galleries) {
  std::lock_guard lock(state_->mutex);
  state_->galleries = std::move(galleries);
}

void FakeGallery::set_redirect_query(std::optional<std::string> query) {
  std::lock_guard lock(state_->mutex);
  state_->redirect_query = std::move(query);
}

void FakeGallery::set_part_urls_in_create(int count) {
  std::lock_guard lock(state_->mutex);
  state_->part_urls_in_create = count;
}

std::vector<StoredObject> FakeGallery::objects() const {
  std::lock_guard lock(state_->mutex);
  return state_->objects;
}

// The highest number open at once since construction, not the number open now; no call resets it.
int FakeGallery::max_open_uploads() const {
  std::lock_guard lock(state_->mutex);
  return state_->max_open_uploads;
}

}  // namespace pictrail::fake
