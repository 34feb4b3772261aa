// Program entry. Until the main window exists this opens the empty editor
// window so that the build can be started and seen.

#include <QApplication>
#include <QMainWindow>

#include <cstdio>

int main(int argc, char *argv[])
{
    std::printf("[Main] Starting Kelvane...\n");
    std::fflush(stdout);

    QApplication app(argc, argv);
    QApplication::setApplicationName(QStringLiteral("Kelvane"));
    QApplication::setOrganizationName(QStringLiteral("Kelvane"));

    QMainWindow window;
    window.setWindowTitle(QStringLiteral("Kelvane - Untitled Project"));
    window.resize(1400, 900);
    window.show();
    return app.exec();
}
