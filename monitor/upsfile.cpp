#include "upsfile.h"
