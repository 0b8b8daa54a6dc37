#include "create.h"

#define ZL_DEFINE_WIDGET(name, global) \
    Widget global = nullptr;           \
    void name##_create_cb(Widget widget, XtPointer, XtPointer) { global = widget; }
ZL_MAIN_WIDGETS(ZL_DEFINE_WIDGET)
#undef ZL_DEFINE_WIDGET

void ForgetMainWidgets() {
#define ZL_FORGET_WIDGET(name, global) global = nullptr;
    ZL_MAIN_WIDGETS(ZL_FORGET_WIDGET)
#undef ZL_FORGET_WIDGET
    countdown_dsp = nullptr;
}
