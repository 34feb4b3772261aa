// Program entry: `kelvane [project.kvproj]` starts the editor,
// `kelvane --show-crash LOG` shows the crash report window.

#include "app/shell/Startup.h"

int main(int argc, char *argv[])
{
    return runKelvane(argc, argv);
}
