/*
 * Shows a single label and runs Qt's event loop.
 */
#include <QApplication>
#include <QLabel>

int main(int argc, char** argv)
{
    QApplication app(argc, argv);
    QLabel label(QStringLiteral("G242CX5R1AC Display-Testprogramm"));
    label.show();
    return app.exec();
}
