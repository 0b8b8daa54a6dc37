// Notice texts.
#pragma once

// Replaces the first #HOST# (the node name) and the first #TIME# (the
// on-battery countdown as m:ss), markers found in any letter case.
// out holds at least size bytes and is always terminated.
void MakeEventMessage(char* out, int size, const char* templ);
char* strupr(char* text);
