// The block-diagram window: the UPS's power path as nine boxes joined by
// channels, lit and animated by the operating mode, with the identity, the
// voltages with their bars, the load, the times and the status lines.
#pragma once

#include <cstdint>
#include <string>
#include <X11/Intrinsic.h>
#include <X11/Xlib.h>

#include "create.h"
#include "main_scr.h"
#include "meter.h"
#include "upsbuffer.h"

#define ZL_BLOCK_WIDGETS(W, A)                                                                  \
    W(Block_inlet_create_cb, Block_inlet)                                                       \
    W(Block_g_message6_create_cb, Block_g_message6) W(Block_g_message7_create_cb, Block_g_message7) \
    W(Block_g_message8_create_cb, Block_g_message8) W(Block_g_message9_create_cb, Block_g_message9) \
    W(Block_g_message10_create_cb, Block_g_message10)                                           \
    W(Block_input_num_create_cb, Block_input_num) W(Block_output_num_create_cb, Block_output_num) \
    W(Block_input_form_create_cb, Block_input_form) W(Block_output_form_create_cb, Block_output_form) \
    W(Block_outputload_num_create_cb, Block_outputload_num)                                     \
    W(Block_remaining_num_create_cb, Block_remaining_num)                                       \
    W(Block_countdown_num1_create_cb, Block_countdown_form1_num)                                \
    W(Block_countdown_num_create_cb, Block_countdown_form_num)                                  \
    W(Block_message5_label_create_cb, Block_message5_label)                                     \
    W(Block_message2_label_create_cb, Block_message2_label)                                     \
    W(Block_message3_label_create_cb, Block_message3_label)                                     \
    W(Block_message4_label_create_cb, Block_message4_label)

ZL_DECLARE_WIDGETS(ZL_BLOCK_WIDGETS)

// The backing pixmaps of the three drawing areas (only `face` is used).
extern MeterRecord Block_inlet_ma, Block_input_form_ma, Block_output_form_ma;
// Last shown input and output voltage and load; -1 makes the next refresh
// show them afresh (the tick resets them while the window is closed).
extern int wmz_Block_input_num, wmz_Block_output_num, wmz_Block_outputload_num;
// The arrows' offset along their channels: 0, 3, 6, 9, 12, 0, ...
extern int wmzdraw_count;

// ---- What the window shows (plain) ----
// 0 no model, 1 reducer, 2 normal, 3 booster, 4 on battery (the previous
// refresh's input voltage of 0 counts as on battery).
int BlockMode(const UpsBuffer& record, int previousInput);
// "%03d:%02d" of minutes and seconds, truncated toward zero (-1: "000:-1").
std::string BlockTimeText(int seconds);
std::string BlockLoadText(int load);  // " 85 %"
const char* BlockTestText(int summary, bool* red);
// The three lines as the main window holds them, with this window's texts.
using BlockStatus = LineStatus;
BlockStatus BlockStatusFor(uint32_t alarms, int outputSource, int commStatus);
// The voltage bar: yellow rows from the bottom and green rows above them.
void BlockBarHeights(int volts, int* yellow, int* green);

// ---- The window ----
void Block_timer();
void wmzdraw(Widget area, MeterRecord* record, int mode);
void wmzdraw_arrow(Display* display, Drawable d, GC gc, int mode);
void wmzdraw_arrow_right(Display* display, Drawable d, GC gc, int x, int y, int offset);
void wmzdraw_arrow_up(Display* display, Drawable d, GC gc, int x, int y, int offset);
void wmzdraw_arrow_down(Display* display, Drawable d, GC gc, int x, int y, int offset);
void wmz_Block_input_output_draw(Widget area, MeterRecord* record, int volts);
// Every cache back to its start (tests).
void ResetBlockWindow();
// Frees the pixmaps and the graphics context while the display is open.
void ReleaseBlockDrawing();

void popup_Block_shell_cb(Widget widget, XtPointer client, XtPointer call);
