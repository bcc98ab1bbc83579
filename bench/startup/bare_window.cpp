// The floor of this stack: the least a Qt Widgets program does to put a window of the main window's size
// on screen. The startup benchmark measures it next to orvanemobile, so the ratio shows what the
// program itself adds on top of Qt.

#include <QApplication>
#include <QWidget>

int main(int argc, char *argv[])
{
    QApplication application(argc, argv);
    QWidget window;
    window.setWindowTitle(QStringLiteral("Orvane bare window"));
    window.move(10, 10);
    window.resize(1500, 930);
    window.show();
    return application.exec();
}
