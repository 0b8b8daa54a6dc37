/*
 * Defines and clears the main window's handles; other windows' handles go through their callback
 * lists.
 */
#include "create.h"

#include "callback.h"

ZL_DEFINE_WIDGETS(ZL_MAIN_WIDGETS)

void ForgetMainWidgets() {
    ZL_FORGET_WIDGETS(ZL_MAIN_WIDGETS)
    countdown_dsp = nullptr;
}

void ForgetAllWidgets() {
    for (const CallbackList* list : CallbackLists())
        if (list->forget) list->forget();
}
