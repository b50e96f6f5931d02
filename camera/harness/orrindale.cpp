#include "harness.h"

int main(int argc, char **argv) { return OrrindaleMain(argc, argv); }
