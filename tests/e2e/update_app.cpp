// The application as the update tests build it: the product in every respect but its build settings. Its
// version is set by the build, its updates must be signed with the tests' own key (made when the build was
// configured), and it looks for them on the loopback https server that the test names in
// PICTRAIL_TEST_UPDATE_HOST (host:port), trusting only the certificate in PICTRAIL_TEST_UPDATE_CA.
#include <cstdlib>

#include "app/startup.h"

int main() {
  pictrail::app::BuildSettings settings;
  settings.version = PICTRAIL_TEST_VERSION;
  settings.update_pubkey = PICTRAIL_TEST_UPDATE_PUBKEY;
  const char* host = std::getenv("PICTRAIL_TEST_UPDATE_HOST");
  const char* ca = std::getenv("PICTRAIL_TEST_UPDATE_CA");
  settings.update_host = host ? host : "127.0.0.1:9";  // the discard port: nothing answers
  settings.update_ca_file = ca ? ca : "/nonexistent";  // nothing is trusted without the test's certificate
  pictrail::app::run(settings);
}
