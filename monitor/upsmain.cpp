#include "upsmain.h"
