#include "sharemem.h"
#include "upsbuffer.h"
UpsBuffer* lpUpsBuffer = nullptr;
