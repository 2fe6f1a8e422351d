// Orva: the desktop client of the Orvanta cloud disk.
#include "client/orva_app.h"

int main(int argc, char** argv) { return orvaapp::run(argc, argv); }
