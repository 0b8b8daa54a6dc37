#include "trv_vb.h"
