// kestrel: the desktop data-recovery program.
#include "ui/shell/desktop_app.h"

int main(int argc, char** argv) { return kestrel::ui::RunDesktopApp(argc, argv); }
