#include "errorlog.h"
