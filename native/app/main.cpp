// Pictrail: links this computer to a Pictrail gallery account, uploads new photos from a watched folder,
// and culls a shoot. The program takes no command-line options of its own.
#include "app/startup.h"

int main() { pictrail::app::run(); }
