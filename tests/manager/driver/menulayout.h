// Where an operator clicks to open a window of the manager from its menu
// bar and to close it again, read from the loaded widget tree. Push buttons
// are gadgets (no X window of their own), so scripts that drive the
// installed program with xdotool take these places from here (zlmgrlayout).
#pragma once

#include <string>
#include <vector>

#include "mgrdriver.h"

namespace mgrtest {

struct MenuPlace {
    bool found = false;           // the menu has that item
    int cascadeX = -1, cascadeY = -1;  // the cascade's centre in the main window
    std::string mnemonic;         // the item's key, lower case ("" none)
    std::string title;            // the window it opens ("" none)
    int closeX = -1, closeY = -1; // its closing button's centre in that window
    int width = -1, height = -1;  // the window's size
    std::string closeLabel;       // "Close", else "Cancel", else "OK" ("" none)
    bool closedByButton = false;  // pressing that button took the window away
};

struct MenuItem {
    std::string menu, item;  // the cascade's and the item's labels
    std::string mnemonic;    // the item's key, lower case ("" none)
};
// Every push-button item of the menu bar's pull-downs, in order.
std::vector<MenuItem> MenuItems(ManagerUi& ui);

// Presses the item as a click would, measures the window it opened, closes
// it with its own button and takes away whatever is still open.
MenuPlace MeasureMenuItem(ManagerUi& ui, const std::string& menu, const std::string& item);

}  // namespace mgrtest
