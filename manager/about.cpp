/*
 * Sets the text of the about box's two labels as each is created, opens the dialog on request, and
 * exports its callbacks as one list together with Forget, which nulls the stored label handles.
 */
#include "about.h"

#include "callback.h"
#include "util.h"

ZL_DEFINE_WIDGETS(ZL_ABOUT_WIDGETS)

Widget about_string_1 = nullptr;
Widget about_string_3 = nullptr;

void about_string_1_create_cb(Widget widget, XtPointer, XtPointer) {
    about_string_1 = widget;
    SetLabelText(widget, ABOUT_PRODUCT_LINE);
}

void about_string_3_create_cb(Widget widget, XtPointer, XtPointer) {
    about_string_3 = widget;
    SetLabelText(widget, ABOUT_MAKER_LINE);
}

void about_shell_cb(Widget, XtPointer client, XtPointer) {
    TimerCanRun = 0;
    // Without client data no dialog opens, yet TimerCanRun is still cleared.
    if (client) XtManageChild(static_cast<Widget>(client));
}

namespace {
void Forget() {
    ZL_FORGET_WIDGETS(ZL_ABOUT_WIDGETS)
    about_string_1 = nullptr;
    about_string_3 = nullptr;
}

const MrmRegisterArg kCallbacks[] = {
    ZL_REGISTER_WIDGETS(ZL_ABOUT_WIDGETS)
    ZL_CALLBACK(about_string_1_create_cb),
    ZL_CALLBACK(about_string_3_create_cb),
    ZL_CALLBACK(about_shell_cb),
};
}  // namespace

const CallbackList about_callbacks = MakeCallbackList("about", kCallbacks, Forget);
