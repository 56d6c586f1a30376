/*
 * Turns minisign key and signature texts into fixed-size structs and checks data against them with
 * libsodium. Both parsers send their input through file_text, lines_of and base64_decode and test
 * each decoded length before copying, so a struct they return is completely filled. Parsing proves
 * nothing by itself: verify_minisign compares the key ids, then checks the signature over the
 * data, then the global signature over the trusted comment. A trusted comment should be relied on
 * only after that last step.
 */
#include "shell/minisign.h"

#include <sodium.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <optional>
#include <vector>

namespace pictrail::shell {

namespace {

constexpr std::string_view k_untrusted_prefix = "untrusted comment: ";
constexpr std::string_view k_trusted_prefix = "trusted comment: ";

bool sodium_ready() {
  // sodium_init gives 0 on the first start, 1 when already started and -1 on failure, hence >= 0;
  // a failure is remembered for the life of the process.
  static const bool ready = sodium_init() >= 0;  // thread-safe, and safe to call again
  return ready;
}

// Strict base64 (standard alphabet, with padding); `ignore` lists characters skipped anywhere.
std::optional<std::vector<uint8_t>> base64_decode(std::string_view text, const char* ignore = nullptr) {
  // Three bytes for every four characters, plus room for a partial group: the 56 characters of a
  // 42-byte key line get 45 bytes.
  std::vector<uint8_t> out(text.size() / 4 * 3 + 3);
  size_t length = 0;
  const char* end = nullptr;
  // Given an end pointer, libsodium stops at the first character it cannot use and still reports
  // success, so the comparison with the end of the text is what refuses trailing rubbish.
  if (sodium_base642bin(out.data(), out.size(), text.data(), text.size(), ignore, &length, &end,
                        sodium_base64_VARIANT_ORIGINAL) != 0 ||
      end != text.data() + text.size()) {
    return std::nullopt;
  }
  out.resize(length);
  return out;
}

// The file's text: given as is, or as the base64 of the file (line breaks and blanks ignored).
std::optional<std::string> file_text(std::string_view text) {
  // The prefix holds a colon, which base64 does not have, so the two forms cannot be confused.
  if (text.starts_with(k_untrusted_prefix)) return std::string(text);
  auto decoded = base64_decode(text, " \t\r\n");
  if (!decoded) return std::nullopt;
  std::string out(decoded->begin(), decoded->end());
  if (!std::string_view(out).starts_with(k_untrusted_prefix)) return std::nullopt;
  return out;
}

// The lines are views into `text`, so the caller's string must outlive them. "a\nb\n" gives two
// lines, as a final line break adds no empty one.
std::vector<std::string_view> lines_of(std::string_view text) {
  std::vector<std::string_view> lines;
  while (!text.empty()) {
    size_t end = text.find('\n');
    std::string_view line = text.substr(0, end);
    // The parsers decode single lines without an ignore list, so a carriage return left here would
    // make base64_decode fail.
    if (line.ends_with('\r')) line.remove_suffix(1);
    lines.push_back(line);
    if (end == std::string_view::npos) break;
    text.remove_prefix(end + 1);
  }
  return lines;
}

}  // namespace

Result<MinisignKey> parse_minisign_key(std::string_view text) {
  constexpr std::string_view k_not_a_key = "The update key of this build is not a minisign public key.";
  auto file = file_text(text);
  if (!file) return Error(std::string(k_not_a_key));
  auto lines = lines_of(*file);
  if (lines.size() < 2) return Error(std::string(k_not_a_key));
  auto bytes = base64_decode(lines[1]);
  // "Ed", the key id and the public key.
  if (!bytes || bytes->size() != 2 + 8 + 32 || (*bytes)[0] != 'E' || (*bytes)[1] != 'd') {
    return Error(std::string(k_not_a_key));
  }
  MinisignKey key;
  // Bytes 0-1 are the algorithm, 2-9 the id and 10-41 the key; the size check above keeps both
  // copies in range.
  std::copy_n(bytes->begin() + 2, 8, key.id.begin());
  std::copy_n(bytes->begin() + 10, 32, key.public_key.begin());
  return key;
}

Result<MinisignSignature> parse_minisign_signature(std::string_view text) {
  auto file = file_text(text);
  if (!file) return Error("The update's signature is not a minisign signature.");
  auto lines = lines_of(*file);
  // The count comes first because lines[2] and lines[3] are read below.
  if (lines.size() < 4 || !lines[2].starts_with(k_trusted_prefix)) {
    return Error("The update's signature is incomplete.");
  }
  MinisignSignature signature;
  auto bytes = base64_decode(lines[1]);
  if (!bytes || bytes->size() != 2 + 8 + 64 || (*bytes)[0] != 'E' || ((*bytes)[1] != 'd' && (*bytes)[1] != 'D')) {
    return Error("The update's signature is damaged or cut short.");
  }
  signature.prehashed = (*bytes)[1] == 'D';
  std::copy_n(bytes->begin() + 2, 8, signature.key_id.begin());
  std::copy_n(bytes->begin() + 10, 64, signature.signature.begin());
  // Kept exactly as written after the prefix, spaces included, because the global signature covers
  // these bytes.
  signature.trusted_comment = std::string(lines[2].substr(k_trusted_prefix.size()));
  auto global = base64_decode(lines[3]);
  if (!global || global->size() != 64) return Error("The update's signature is damaged or cut short.");
  std::copy_n(global->begin(), 64, signature.global_signature.begin());
  return signature;
}

std::string key_id_text(const MinisignKeyId& id) {
  std::string out;
  char digits[3];
  // The id is stored least significant byte first, so it is printed from the end: DC 48 ... 77 C1
  // reads "C177...48DC".
  for (size_t i = id.size(); i-- > 0;) {
    std::snprintf(digits, sizeof digits, "%02X", id[i]);
    out += digits;
  }
  return out;
}

// Compares only the ids the two files state; whether the key really made the signature is settled
// by verify_minisign.
Status check_signer(const MinisignKey& key, const MinisignSignature& signature) {
  if (signature.key_id == key.id) return {};
  return Error("The update is signed with another key (" + key_id_text(signature.key_id) +
               ") than the one this build trusts (" + key_id_text(key.id) + ").");
}

Status verify_minisign(const MinisignKey& key, const MinisignSignature& signature, std::string_view data) {
  if (!sodium_ready()) return Error("The signature cannot be checked: libsodium did not start.");
  if (Status signer = check_signer(key, signature); !signer) return signer;
  std::array<uint8_t, crypto_generichash_BYTES_MAX> hash{};
  const auto* message = reinterpret_cast<const unsigned char*>(data.data());
  size_t message_size = data.size();
  // For the "ED" form the 64-byte unkeyed hash takes the place of the data as the signed message;
  // `hash` is declared outside this block because `message` still points to it afterwards.
  if (signature.prehashed) {
    static_assert(crypto_generichash_BYTES_MAX == 64, "BLAKE2b-512");
    crypto_generichash(hash.data(), hash.size(), message, message_size, nullptr, 0);
    message = hash.data();
    message_size = hash.size();
  }
  if (crypto_sign_verify_detached(signature.signature.data(), message, message_size, key.public_key.data()) != 0) {
    return Error("The update's signature does not match the downloaded file.");
  }
  // The signed text is the 64 raw signature bytes followed by the comment, which ties the comment
  // to this one signature.
  std::string signed_comment(signature.signature.begin(), signature.signature.end());
  signed_comment += signature.trusted_comment;
  if (crypto_sign_verify_detached(signature.global_signature.data(),
                                  reinterpret_cast<const unsigned char*>(signed_comment.data()), signed_comment.size(),
                                  key.public_key.data()) != 0) {
    return Error("The update's signature does not cover its trusted comment: the comment was changed.");
  }
  return {};
}

}  // namespace pictrail::shell
