#include "shutproc.h"
