#include "eventmsg.h"
