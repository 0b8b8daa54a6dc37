// Conversion tables of TRV version A.
#pragma once
