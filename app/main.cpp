// Program entry: the editor window.

#include "app/MainWindow.h"

#include <QApplication>

#include <cstdio>

int main(int argc, char *argv[])
{
    std::printf("[Main] Starting Kelvane...\n");
    std::fflush(stdout);

    QApplication app(argc, argv);
    QApplication::setApplicationName(QStringLiteral("Kelvane"));
    QApplication::setOrganizationName(QStringLiteral("Kelvane"));

    MainWindow window;
    window.show();
    return app.exec();
}
