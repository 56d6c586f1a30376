// Test support for the updater's tests: minisign keys and signatures made by Debian's minisign, and a
// self-signed certificate for a loopback https server made by the openssl tool. Included by *_test.cpp only.
#pragma once

#include <sodium.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <stdexcept>
#include <string>

#include "base/testing/test_folder.h"

namespace pictrail::shell::testing {

inline std::string read_text(const std::filesystem::path& path) {
  std::ifstream in(path, std::ios::binary);
  std::stringstream out;
  out << in.rdbuf();
  return out.str();
}

inline std::string quoted(const std::filesystem::path& path) { return "'" + path.string() + "'"; }

inline void run_tool(const std::string& command) {
  if (std::system((command + " >/dev/null 2>&1").c_str()) != 0) throw std::runtime_error("failed: " + command);
}

inline std::string base64(std::string_view bytes) {
  std::string out(sodium_base64_ENCODED_LEN(bytes.size(), sodium_base64_VARIANT_ORIGINAL), '\0');
  sodium_bin2base64(out.data(), out.size(), reinterpret_cast<const unsigned char*>(bytes.data()), bytes.size(),
                    sodium_base64_VARIANT_ORIGINAL);
  out.pop_back();  // the terminating zero
  return out;
}

// A key pair made by minisign, without a password.
struct TestKey {
  std::filesystem::path public_file, secret_file;
  std::string public_text() const { return read_text(public_file); }
  std::string public_base64() const { return base64(public_text()); }  // the build setting's form
};

inline TestKey make_minisign_key(const TestFolder& folder, const std::string& name) {
  TestKey key{folder / (name + ".pub"), folder / (name + ".key")};
  run_tool(std::string(PICTRAIL_MINISIGN) + " -G -W -p " + quoted(key.public_file) + " -s " + quoted(key.secret_file));
  return key;
}

// The text of the signature file of `file`: prehashed (minisign's default) or legacy.
inline std::string minisign_sign(const TestKey& key, const std::filesystem::path& file, const std::string& comment,
                                 bool legacy = false) {
  std::filesystem::path signature = file.string() + (legacy ? ".legacy.minisig" : ".minisig");
  run_tool(std::string(PICTRAIL_MINISIGN) + " -S" + (legacy ? " -l" : "") + " -s " + quoted(key.secret_file) + " -m " +
           quoted(file) + " -x " + quoted(signature) + " -t '" + comment + "'");
  return read_text(signature);
}

// A self-signed certificate for 127.0.0.1 and localhost, with its key.
struct TestCertificate {
  std::filesystem::path cert_file, key_file;
};

inline TestCertificate make_loopback_certificate(const TestFolder& folder) {
  TestCertificate cert{folder / "cert.pem", folder / "cert.key"};
  run_tool(
      "openssl req -x509 -newkey ec -pkeyopt ec_paramgen_curve:prime256v1 -nodes -days 2 -subj /CN=localhost"
      " -addext subjectAltName=IP:127.0.0.1,DNS:localhost -keyout " +
      quoted(cert.key_file) + " -out " + quoted(cert.cert_file));
  return cert;
}

}  // namespace pictrail::shell::testing
