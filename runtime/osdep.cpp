#include "osdep.h"
