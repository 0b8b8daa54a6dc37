#include "exchmsg.h"
