#include "trv_util.h"
