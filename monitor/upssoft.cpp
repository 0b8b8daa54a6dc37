#include "upssoft.h"

int MonitorMain(int, char**) { return 0; }
