#include "upsinfo.h"
