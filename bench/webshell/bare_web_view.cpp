// The floor for the web shell's start: the least a Qt program does to show the appliance's page, a
// QWebEngineView in a window of the main window's size, placed where the shell places its page, loading
// the address the shell loads first. run-webshell-start times it next to orvanemobile.
//
//   webshell_bare_view HOST:PORT [--button-rect]
//
// Prints "bench: load finished ok=1" (or ok=0) when the first load ends. With --button-rect it then
// prints "bench: button X Y W H", the page's submit button in window coordinates, and exits.
#include "services/web/WebShellUrls.h"

#include <QApplication>
#include <QCommandLineParser>
#include <QWebEngineView>
#include <QWidget>

#include <cstdio>

namespace {
// As the main window and the web shell lay themselves out: the window's size and place, and the strip
// above the page that the shell keeps for its top bar.
constexpr QPoint kOrigin{10, 10};
constexpr QSize kWindowSize{1500, 930};
constexpr int kPageTop = 14;

void say(const QByteArray &text)
{
    std::printf("bench: %s\n", text.constData());
    std::fflush(stdout); // read through a pipe as it comes
}
} // namespace

int main(int argc, char *argv[])
{
    // As the program does: the web view shares the window's graphics context.
    QCoreApplication::setAttribute(Qt::AA_ShareOpenGLContexts);
    QApplication application(argc, argv);

    QCommandLineParser parser;
    parser.addHelpOption();
    parser.addPositionalArgument(QStringLiteral("appliance"), QStringLiteral("HOST:PORT of the devbox."));
    const QCommandLineOption buttonRect(QStringLiteral("button-rect"),
                                        QStringLiteral("Print where the page's submit button is, then exit."));
    parser.addOption(buttonRect);
    parser.process(application);
    const std::optional<OrvaneServer> server = parser.positionalArguments().size() == 1
        ? OrvaneServer::parse(parser.positionalArguments().first())
        : std::nullopt;
    if (!server)
        parser.showHelp(2);

    QWidget window;
    window.setWindowTitle(QStringLiteral("Orvane bare web view"));
    window.move(kOrigin);
    window.resize(kWindowSize);
    QPalette black = window.palette();
    black.setColor(QPalette::Window, Qt::black);
    window.setPalette(black);
    window.setAutoFillBackground(true);
    auto *view = new QWebEngineView(&window);
    view->setGeometry(0, kPageTop, kWindowSize.width(), kWindowSize.height() - kPageTop);
    view->page()->setBackgroundColor(Qt::black);

    QObject::connect(view, &QWebEngineView::loadFinished, &window, [&](bool ok) {
        static bool reported = false;
        if (reported)
            return;
        reported = true;
        say(ok ? "load finished ok=1" : "load finished ok=0");
        if (!parser.isSet(buttonRect))
            return;
        view->page()->runJavaScript(
            QStringLiteral("(function(){var b=document.querySelector('button[type=submit]');if(!b)return null;"
                           "var r=b.getBoundingClientRect();return [r.left,r.top,r.width,r.height];})()"),
            [&](const QVariant &result) {
                const QVariantList rect = result.toList();
                if (rect.size() == 4) {
                    say(QStringLiteral("button %1 %2 %3 %4")
                            .arg(qRound(rect[0].toDouble()))
                            .arg(qRound(rect[1].toDouble()) + kPageTop)
                            .arg(qRound(rect[2].toDouble()))
                            .arg(qRound(rect[3].toDouble()))
                            .toLatin1());
                }
                QCoreApplication::exit(rect.size() == 4 ? 0 : 1);
            });
    });
    view->load(webshell::bootstrapUrl(*server));
    window.show();
    return application.exec();
}
