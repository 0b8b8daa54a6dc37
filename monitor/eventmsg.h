// Notice texts.
#pragma once

// Replaces the first #HOST# and the first #TIME# (any letter case).
// out holds at least size bytes.
void MakeEventMessage(char* out, int size, const char* templ);
char* strupr(char* text);
