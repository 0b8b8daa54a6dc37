// Monitor defaults of a new segment "1".
#pragma once

void InitialUpsBuffer();
void InitOutlet();
