/*
 * Runs the minisign code on keys and signatures made by the helpers make_minisign_key and
 * minisign_sign, and on altered copies of them. check() chains the two parsers and verify_minisign
 * and reduces the outcome to one error text, so that a table can hold good and bad inputs side by
 * side. A second test pins the printed form of a key id to a fixed key.
 */
#include "shell/minisign.h"

#include <gtest/gtest.h>

#include "shell/update_testing.h"

namespace pictrail::shell {
namespace {

using namespace testing;

// Parses the key and the signature and verifies; the first error, or "" when all is well.
std::string check(std::string_view key_text, std::string_view signature_text, std::string_view data) {
  // The key is parsed first, so a bad key is reported whatever the signature looks like.
  auto key = parse_minisign_key(key_text);
  if (!key) return key.error();
  auto signature = parse_minisign_signature(signature_text);
  if (!signature) return signature.error();
  Status verified = verify_minisign(*key, *signature, data);
  return verified ? "" : verified.error();
}

// Without a second line break the count passed to substr is larger than what is left, and the rest
// of the text is returned.
std::string second_line(const std::string& text) {
  size_t start = text.find('\n') + 1;
  return text.substr(start, text.find('\n', start) - start);
}

// Decoding yields fewer bytes than there are characters, so a buffer of text.size() is large
// enough before it is cut to `length`.
std::string unbase64(const std::string& text) {
  std::string out(text.size(), '\0');
  size_t length = 0;
  sodium_base642bin(reinterpret_cast<unsigned char*>(out.data()), out.size(), text.data(), text.size(), nullptr,
                    &length, nullptr, sodium_base64_VARIANT_ORIGINAL);
  out.resize(length);
  return out;
}

// Replaces the first occurrence of `from` in `text`.
std::string replaced(std::string text, const std::string& from, const std::string& to) {
  // When `from` is absent the text comes back unchanged; a case that expects its altered text to
  // fail then shows up as a test failure.
  size_t at = text.find(from);
  if (at != std::string::npos) text.replace(at, from.size(), to);
  return text;
}

// Each failing case spoils one thing and names the error it must end in, so a check that fires too
// early or too late is noticed as well as one that does not fire.
TEST(Minisign, SignaturesMadeByMinisign) {
  TestFolder folder;
  TestKey ours = make_minisign_key(folder, "ours");
  TestKey theirs = make_minisign_key(folder, "theirs");
  const std::string data = "the new program\n" + std::string(100000, 'x');
  auto file = folder.write("pictrail", data);
  std::string prehashed = minisign_sign(ours, file, "timestamp:1 file:pictrail hashed");
  std::string legacy = minisign_sign(ours, file, "timestamp:1 file:pictrail", true);
  std::string by_them = minisign_sign(theirs, file, "timestamp:1 file:pictrail hashed");

  std::string changed_byte = data;
  // Index 5000 lies in the run of 'x'; flipping the lowest bit makes it 'y' and leaves the length
  // alone.
  changed_byte[5000] ^= 1;
  // Their signature with our key id in front: the id alone must not pass.
  std::string our_sig_line = second_line(prehashed), their_sig_line = second_line(by_them);
  // Bytes 2 to 9 of the decoded line are the key id. Only they are swapped, so check_signer passes
  // and the Ed25519 check has to refuse the signature.
  std::string forged = unbase64(their_sig_line);
  forged.replace(2, 8, unbase64(our_sig_line).substr(2, 8));
  std::string forged_id = replaced(by_them, their_sig_line, base64(forged));
  std::string pubkey_line = second_line(ours.public_text());
  // 40 of the 56 characters are still whole groups of four: they decode to 30 bytes, so the length
  // check, not the base64 decoder, refuses the key.
  std::string short_key = replaced(ours.public_text(), pubkey_line, pubkey_line.substr(0, 40));

  // Where a signature is cut decides its error. Ending 40 characters past the first line break
  // leaves two lines, which is "incomplete". Taking 8 characters off the 100 of the signature line
  // keeps four lines and valid base64 but gives 69 bytes instead of 74, which is "damaged".
  struct Case {
    const char* name;
    std::string key, signature, data;
    const char* error;  // part of the expected error; "" when the file verifies
  } cases[] = {
      {"prehashed, key as the build setting gives it", ours.public_base64(), prehashed, data, ""},
      {"prehashed, signature as the manifest gives it", ours.public_text(), base64(prehashed), data, ""},
      {"legacy form over the file itself", ours.public_base64(), legacy, data, ""},
      {"signature by another key", ours.public_base64(), by_them, data, "signed with another key"},
      {"another key's signature under our key id", ours.public_base64(), forged_id, data, "does not match"},
      {"a byte of the file changed", ours.public_base64(), prehashed, changed_byte, "does not match"},
      {"a byte of the file changed, legacy", ours.public_base64(), legacy, changed_byte, "does not match"},
      {"file cut short", ours.public_base64(), prehashed, data.substr(0, data.size() - 1), "does not match"},
      {"trusted comment changed", ours.public_base64(), replaced(prehashed, "timestamp:1", "timestamp:2"), data,
       "trusted comment"},
      {"trusted comment changed, legacy", ours.public_base64(), replaced(legacy, "file:pictrail", "file:other"), data,
       "trusted comment"},
      {"signature cut in its signature line", ours.public_base64(), prehashed.substr(0, prehashed.find('\n') + 40),
       data, "incomplete"},
      {"signature line shortened", ours.public_base64(),
       replaced(prehashed, our_sig_line, our_sig_line.substr(0, our_sig_line.size() - 8)), data, "damaged"},
      {"global signature cut short", ours.public_base64(), prehashed.substr(0, prehashed.size() - 10), data, "damaged"},
      {"no signature", ours.public_base64(), "", data, "not a minisign signature"},
      {"signature not in minisign's form", ours.public_base64(), base64("a signature"), data,
       "not a minisign signature"},
      {"key of the wrong length", base64(short_key), prehashed, data, "not a minisign public key"},
      {"key of the wrong length, as text", short_key, prehashed, data, "not a minisign public key"},
      {"no key", "", prehashed, data, "not a minisign public key"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::string error = check(c.key, c.signature, c.data);
    // The empty text needs its own branch: find("") succeeds in any string, so the search below
    // would accept every error.
    if (*c.error == '\0') {
      EXPECT_EQ(error, "");
    } else {
      EXPECT_NE(error.find(c.error), std::string::npos) << error;
    }
  }
}

TEST(Minisign, KeyIdsReadAsMinisignPrintsThem) {
  // The product's key, as its public-key file names it.
  auto key = parse_minisign_key(
      "dW50cnVzdGVkIGNvbW1lbnQ6IG1pbmlzaWduIHB1YmxpYyBrZXkgQzE3NzE0N0RBOUM0NDhEQwpSV1RjU01TcGZSUjN3YjZ5djJrbmYrK1c3c2"
      "1qWXhzTlhGaXFDODhHSXd1YUtsQk9CV0tCMkpCeQo=");
  // Stops the test here on a parse failure, since key-> below needs a value.
  ASSERT_TRUE(key.ok()) << key.error();
  // Printing the bytes in stored order would give DC48C4A97D1477C1 instead.
  EXPECT_EQ(key_id_text(key->id), "C177147DA9C448DC");
}

}  // namespace
}  // namespace pictrail::shell
