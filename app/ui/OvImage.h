#pragma once

#include "models/OrvaneServer.h"
#include "services/OvResult.h"
#include "services/images/ImageDecode.h"
#include "services/images/ImageLoader.h"

#include <QImage>
#include <QPixmap>
#include <QPointer>
#include <QWidget>

#include <QCoroTask>

#include <chrono>
#include <functional>

class ProgressRing;

// How an image fills its box.
enum class OvImageFit {
    Contain, // all of it, as large as fits; bands left empty
    Cover, // the whole box, as small as covers it; the overflow cut off
    Fill, // the whole box, stretched
    FitWidth, // the box's width; cut off or banded vertically
    FitHeight, // the box's height; cut off or banded horizontally
    None, // its own size, centred, cut off
    ScaleDown, // as Contain, but never larger than its own size
};

// How carefully it is scaled: None takes the nearest pixel; the others smooth.
enum class OvImageQuality { None, Low, Medium, High };

struct OvImageOptions {
    OvImageFit fit = OvImageFit::Cover;
    OvImageQuality quality = OvImageQuality::Medium;
    // Gives the widget shown when the image cannot be (it fills the box), or nullptr; without a
    // builder, or when it gives nullptr, a broken-image icon in white at 30 % is shown.
    std::function<QWidget *(QWidget *parent)> fallback = {};
    // A progress ring in the middle while the image loads.
    bool showLoading = false;
    // The size it is decoded at, in device pixels (imagedecode::scaledSize); empty: its own size,
    // which is also what sizeHint() gives.
    QSize decodeSize = {};
};

// An image stored on an appliance, loaded by ImageLoader (under the same rules as OvHttp): an image
// decoded before shows at once; otherwise, with the page fetch route empty, it is requested directly
// and the previous image stays while a new one loads; with the route set, its bytes come through the
// page (and the byte cache) and the box is empty, or shows the ring, until they are there. A failure
// shows the fallback and is not remembered: the next display tries again. Nothing is ever reported
// to the user.
class OvImage : public QWidget {
    Q_OBJECT
public:
    enum class State { Loading, Shown, Failed };
    Q_ENUM(State)

    // The loader's limits, under their former names.
    static constexpr std::chrono::milliseconds kDirectTimeout = ImageLoader::kDirectTimeout;
    static constexpr int kMaxSidePixels = imagedecode::kMaxSidePixels;
    static constexpr qint64 kMaxPixels = imagedecode::kMaxPixels;
    static constexpr int kDecodeLimitMiB = imagedecode::kDecodeLimitMiB;

    OvImage(OrvaneServer server, QString path, OvImageOptions options = {}, QWidget *parent = nullptr);

    // Shows another image (a screen reusing the element); the load under way is abandoned.
    void setSource(OrvaneServer server, QString path);

    State state() const { return m_state; }
    // The decoded image when Shown (and, in direct mode, the previous one while Loading).
    const QImage &image() const { return m_image; }
    // Why the last load failed (never shown; for logs and tests).
    const OvError &failure() const { return m_failure; }
    // The widget the fallback builder gave for the current failure, if any.
    QWidget *fallbackWidget() const { return m_fallback; }
    bool loadingRingVisible() const;

    QSize sizeHint() const override;

signals:
    void stateChanged(OvImage::State state);

protected:
    void paintEvent(QPaintEvent *event) override;
    void resizeEvent(QResizeEvent *event) override;

private:
    // One load, tied to `scope`: deleting the scope (a new source, or this widget going) aborts the
    // request and ends the coroutine where it waits.
    QCoro::Task<> load(QObject *scope);
    void present(OvResult<QImage> decoded);
    void setState(State state);
    QRectF targetRect() const;
    void placeChildren();

    OrvaneServer m_server;
    QString m_path;
    OvImageOptions m_options;
    State m_state = State::Loading;
    QImage m_image;
    QPixmap m_scaled; // m_image at the size last painted
    OvError m_failure;
    QObject *m_scope = nullptr;
    ProgressRing *m_ring = nullptr;
    QPointer<QWidget> m_fallback;
};
