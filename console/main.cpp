#include <QApplication>
#include <QLabel>

int main(int argc, char *argv[])
{
    QApplication app(argc, argv);
    QLabel window(QStringLiteral("VESK - PC Console"));
    window.setWindowTitle(QStringLiteral("VESK - PC Console"));
    window.show();
    return app.exec();
}
