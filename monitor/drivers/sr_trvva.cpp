#include "sr_trvva.h"
