#include "upstool.h"
