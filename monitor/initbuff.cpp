#include "initbuff.h"
