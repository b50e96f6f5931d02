// cplogd: saves the CP's internal message log to the SD card.
#include "cplogd.h"

int main() { return cplogdMain(); }
