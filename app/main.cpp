#include "startup.h"

#include <QApplication>
#include <QWidget>

int main(int argc, char* argv[])
{
    QApplication app(argc, argv);
    applyDarkLook(app);
    const CommandLine commandLine = parseCommandLine(app.arguments());
    Q_UNUSED(commandLine);

    // The player window is not built yet: show an empty dark window for now.
    QWidget window;
    window.setWindowTitle(QStringLiteral("Tavella"));
    window.resize(640, 400);
    window.show();
    return app.exec();
}
