// The fake gallery service as a program, for benchmarks: prints its base address on the first line of
// standard output and serves until it gets SIGTERM or SIGINT. With --discard it keeps only the size and
// digest of each uploaded object (GET /_stats lists them).
#include <csignal>
#include <cstring>
#include <iostream>

#include "fake_gallery/fake_gallery.h"

int main(int argc, char** argv) {
  bool keep_bytes = !(argc > 1 && std::strcmp(argv[1], "--discard") == 0);
  sigset_t signals;
  sigemptyset(&signals);
  sigaddset(&signals, SIGTERM);
  sigaddset(&signals, SIGINT);
  // Blocked before the server's threads start, so that they inherit the mask and sigwait gets the signal.
  pthread_sigmask(SIG_BLOCK, &signals, nullptr);
  pictrail::fake::FakeGallery gallery(keep_bytes);
  std::cout << gallery.base() << std::endl;
  int signal = 0;
  sigwait(&signals, &signal);
  return 0;
}
