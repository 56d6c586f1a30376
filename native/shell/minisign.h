// Minisign signatures, checked with libsodium: the form in which updates are signed.
//
// A public-key file is two lines: "untrusted comment: ..." and the base64 of "Ed", the 8-byte key id and
// the 32-byte Ed25519 public key. A signature file is four lines:
//   untrusted comment: <anything; not covered by any signature>
//   base64 of the algorithm ("Ed": over the file itself; "ED": over the file's BLAKE2b-512 hash), the
//     signer's 8-byte key id and the 64-byte Ed25519 signature
//   trusted comment: <text>
//   base64 of the 64-byte global signature over the file's signature followed by the trusted comment
// A file verifies only when both signatures verify with the key and the key ids agree.
#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <string_view>

#include "base/result.h"

namespace pictrail::shell {

using MinisignKeyId = std::array<uint8_t, 8>;

struct MinisignKey {
  MinisignKeyId id{};
  std::array<uint8_t, 32> public_key{};
};

struct MinisignSignature {
  bool prehashed = false;  // "ED": the signature covers the BLAKE2b-512 hash of the file
  MinisignKeyId key_id{};
  std::array<uint8_t, 64> signature{};
  std::string trusted_comment;  // without its "trusted comment: " prefix
  std::array<uint8_t, 64> global_signature{};
};

// The key from the text of a public-key file, or from the base64 of that text (the build setting's form).
Result<MinisignKey> parse_minisign_key(std::string_view text);

// The signature from the text of a signature file, or from the base64 of that text (the manifest's form).
Result<MinisignSignature> parse_minisign_signature(std::string_view text);

// The key id as minisign prints it: 16 upper-case hex digits, most significant byte first.
std::string key_id_text(const MinisignKeyId& id);

// Ok when the signature was made with this key (their key ids agree); the first check of an update.
Status check_signer(const MinisignKey& key, const MinisignSignature& signature);

// Checks `data` against the signature with the key: the key ids, the signature over the file (or its hash)
// and the global signature over the trusted comment. The error says which of them failed.
Status verify_minisign(const MinisignKey& key, const MinisignSignature& signature, std::string_view data);

}  // namespace pictrail::shell
