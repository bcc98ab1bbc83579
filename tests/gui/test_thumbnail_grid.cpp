#include "ui/ThumbnailGrid.h"
#include "ui/ThumbnailModel.h"
#include "ui/TileImages.h"

#include <QPaintEvent>
#include <QScrollBar>
#include <QSignalSpy>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTest>
#include <QTextDocument>

// The grid's layout rule (as many columns as fit, each at most so wide, a fixed gap) checked against
// where the real list view puts its tiles, and how far its content reaches below the view.
class TestThumbnailGrid : public QObject {
    Q_OBJECT
private slots:
    void tilesFitTheWidth_data();
    void tilesFitTheWidth();
    void contentBelowTheView();
    void aTileIsRepaintedWhenItsPictureEnds();
    void aNewSizeLetsTheOldLoadGo();
    void namesStayPlainText();
};

namespace {

QList<Thumbnail> tiles(int count)
{
    QList<Thumbnail> list;
    for (int i = 0; i < count; ++i)
        list.append({QStringLiteral("p%1").arg(i), QStringLiteral("Image %1").arg(i), QString(), false, QString()});
    return list;
}

// A grid whose pictures are never fetched (the tiles have none).
struct GridFixture {
    explicit GridFixture(TileShape shape, int width, int count)
        : images(OrvaneServer(QStringLiteral("Edge"), QStringLiteral("127.0.0.1"), 1))
        , grid(shape, &images)
    {
        model.reset(tiles(count));
        grid.setModel(&model);
        grid.setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
        grid.resize(width, 400);
        grid.show();
    }
    TileImages images;
    ThumbnailModel model;
    ThumbnailGrid grid;
};

} // namespace

void TestThumbnailGrid::tilesFitTheWidth_data()
{
    QTest::addColumn<int>("maxWidth");
    QTest::addColumn<int>("gap");
    QTest::addColumn<double>("aspect");
    QTest::addColumn<int>("width");
    QTest::addColumn<int>("columns");
    QTest::addColumn<QSize>("tile");
    QTest::newRow("photos, exactly four") << 160 << 6 << 1.0 << 665 << 4 << QSize(160, 160);
    QTest::newRow("photos, a pixel short of four") << 160 << 6 << 1.0 << 664 << 4 << QSize(159, 159);
    QTest::newRow("photos, a little more than four") << 160 << 6 << 1.0 << 700 << 5 << QSize(133, 133);
    QTest::newRow("photos, narrower than one") << 160 << 6 << 1.0 << 100 << 1 << QSize(93, 93);
    QTest::newRow("videos") << 220 << 8 << 1.6 << 700 << 4 << QSize(166, 104);
    QTest::newRow("videos, wide") << 220 << 8 << 1.6 << 1500 << 7 << QSize(206, 129);
}

void TestThumbnailGrid::tilesFitTheWidth()
{
    QFETCH(int, maxWidth);
    QFETCH(int, gap);
    QFETCH(double, aspect);
    QFETCH(int, width);
    QFETCH(int, columns);
    QFETCH(QSize, tile);
    GridFixture fixture(TileShape{maxWidth, gap, aspect, false}, width, 40);
    ThumbnailGrid &grid = fixture.grid;
    QVERIFY(QTest::qWaitForWindowExposed(&grid));
    QCOMPARE(grid.viewport()->width(), width);
    QCOMPARE(grid.columns(), columns);
    QCOMPARE(grid.tileSize(), tile);

    // Where the view really put them: the last tile of the first row fits, the next one wraps, and
    // neighbours are one gap apart both ways.
    QTRY_VERIFY(grid.tileRect(columns).isValid());
    const QRect first = grid.tileRect(0);
    const QRect lastInRow = grid.tileRect(columns - 1);
    const QRect wrapped = grid.tileRect(columns);
    QCOMPARE(first.size(), tile);
    QCOMPARE(lastInRow.top(), first.top());
    QVERIFY2(lastInRow.right() < width, qPrintable(QString::number(lastInRow.right())));
    QCOMPARE(wrapped.left(), first.left());
    QCOMPARE(wrapped.top() - first.bottom() - 1, gap);
    if (columns > 1)
        QCOMPARE(grid.tileRect(1).left() - first.right() - 1, gap);
}

void TestThumbnailGrid::contentBelowTheView()
{
    // 130 tiles in 4 columns of 166 px cells: 33 rows, 5478 px, of which 400 are in view.
    GridFixture fixture(TileShape{160, 6, 1.0, false}, 665, 130);
    ThumbnailGrid &grid = fixture.grid;
    QVERIFY(QTest::qWaitForWindowExposed(&grid));
    QCOMPARE(grid.pixelsBelowView(), 33 * 166.0 - 400);
    // Counted from the tiles, so it is right before the view has laid them out.
    fixture.model.append(tiles(4));
    QCOMPARE(grid.pixelsBelowView(), 34 * 166.0 - 400);
    QTRY_COMPARE(grid.verticalScrollBar()->maximum(), 34 * 166 - 400);
    grid.verticalScrollBar()->setValue(grid.verticalScrollBar()->maximum());
    QCOMPARE(grid.pixelsBelowView(), 0.0);
    // The rows in view at the end: the last three lines (the first one partly).
    const QList<int> visible = grid.visibleRows();
    QVERIFY(!visible.isEmpty());
    QCOMPARE(visible.last(), 133);
    QCOMPARE(visible.first(), (34 * 166 - 400) / 166 * 4);
}

// The regions the viewport was painted in, from some moment on.
class PaintedRegions : public QObject {
public:
    QRegion painted;
    bool eventFilter(QObject *, QEvent *event) override
    {
        if (event->type() == QEvent::Paint)
            painted += static_cast<QPaintEvent *>(event)->region();
        return false;
    }
};

void TestThumbnailGrid::aTileIsRepaintedWhenItsPictureEnds()
{
    // Nothing listens on port 1: each picture fails at once, and its tile must show that by itself.
    GridFixture fixture(TileShape{160, 6, 1.0, false}, 665, 0);
    ThumbnailGrid &grid = fixture.grid;
    QVERIFY(QTest::qWaitForWindowExposed(&grid));
    QList<Thumbnail> list = tiles(6);
    list[5].image = QStringLiteral("/outputs/five.png");
    fixture.model.reset(list);
    QSignalSpy ended(&fixture.images, &TileImages::ready);
    PaintedRegions regions;
    grid.viewport()->installEventFilter(&regions);
    QVERIFY(ended.wait());
    regions.painted = QRegion();
    QTRY_VERIFY(regions.painted.contains(grid.tileRect(5)));
    // Only that tile: the others have no picture to wait for.
    QVERIFY(!regions.painted.intersects(grid.tileRect(0)));
}

// An appliance that takes every request and never answers: what is asked stays under way until the
// client lets it go, which the server sees as the connection closing.
struct SilentAppliance {
    SilentAppliance()
    {
        QObject::connect(&server, &QTcpServer::newConnection, &server, [this] {
            while (QTcpSocket *socket = server.nextPendingConnection()) {
                ++opened;
                QObject::connect(socket, &QTcpSocket::disconnected, &server, [this] { ++closed; });
            }
        });
        server.listen(QHostAddress::LocalHost);
    }
    QTcpServer server;
    int opened = 0;
    int closed = 0;
};

void TestThumbnailGrid::aNewSizeLetsTheOldLoadGo()
{
    // The grid's first paint may come before its final layout: the tiles' first size is then wrong,
    // and its loads would hold the connections the right size waits for.
    SilentAppliance appliance;
    QVERIFY(appliance.server.isListening());
    TileImages images(OrvaneServer(QStringLiteral("Edge"), QStringLiteral("127.0.0.1"), appliance.server.serverPort()));
    const QString path = QStringLiteral("/outputs/images/cat.png");
    QCOMPARE(images.look(path, QSize(150, 150)).state, TileImages::State::Loading);
    QTRY_COMPARE(images.loadsUnderWay(), 1);
    QTRY_COMPARE(appliance.opened, 1);

    QCOMPARE(images.look(path, QSize(145, 145)).state, TileImages::State::Loading);
    QCOMPARE(images.loadsUnderWay(), 0);
    QCOMPARE(images.loadsWaiting(), 1);
    QTRY_COMPARE(appliance.closed, 1);
    QTRY_COMPARE(images.loadsUnderWay(), 1);
    // Asked again at the new size, nothing more starts.
    QCOMPARE(images.look(path, QSize(145, 145)).state, TileImages::State::Loading);
    QCOMPARE(images.loadsWaiting(), 0);
    QCOMPARE(images.loadsUnderWay(), 1);
}

void TestThumbnailGrid::namesStayPlainText()
{
    ThumbnailModel model;
    const QString name = QStringLiteral("<b>bold</b> <img src=x>");
    model.reset({{QStringLiteral("k"), name, QString(), true, QStringLiteral("Favourite")}});
    const QModelIndex index = model.index(0);
    QCOMPARE(index.data(Qt::AccessibleTextRole).toString(), name);
    QCOMPARE(index.data(Qt::AccessibleDescriptionRole).toString(), QStringLiteral("Favourite"));
    // A tooltip decides by itself whether text is markup: the name must come out as its characters.
    QTextDocument shown;
    shown.setHtml(index.data(Qt::ToolTipRole).toString());
    QCOMPARE(shown.toPlainText(), name);
}

QTEST_MAIN(TestThumbnailGrid)
#include "test_thumbnail_grid.moc"
