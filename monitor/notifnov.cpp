#include "notifnov.h"
