// diag: relays diagnostics between the CP and the PC tool.
#include "diag_core.h"

int main(int argc, char **argv) { return diagMain(argc, argv); }
