// OwnerWindow TITLE X Y WIDTH HEIGHT: shows one top-level window with that
// title at that place (a design tool's main window) and ends after a minute,
// or earlier when it is asked to end.

#include <QApplication>
#include <QTimer>
#include <QWidget>
#include <cstdlib>

int main(int argc, char** argv) {
    QApplication app(argc, argv);
    if (argc != 6) return 2;
    QWidget window;
    window.setWindowTitle(QString::fromLocal8Bit(argv[1]));
    window.setGeometry(std::atoi(argv[2]), std::atoi(argv[3]), std::atoi(argv[4]), std::atoi(argv[5]));
    window.setStyleSheet(QStringLiteral("background: #3a6ea5;"));
    window.show();
    QTimer::singleShot(60000, &app, &QCoreApplication::quit);
    return app.exec();
}
