// zlmgrpro: the graphical manager of the suite.
#include "kwenview.h"

int main(int argc, char** argv) { return ManagerMain(argc, argv); }
