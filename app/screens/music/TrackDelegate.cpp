/*
 * Paints each track row straight from the model's TrackItem and the shared MusicState, with no
 * widgets per row. paint lays the row out from left to right: cover, text, the optional equalizer
 * mark, then the download control, which paintDownload draws from the state's download mark.
 * downloadRect is static so the list view can hit-test taps and tooltips on the same square
 * painted here. The turn of the indeterminate ring comes from setSpinAngle.
 */
#include "TrackDelegate.h"

#include "CoverImages.h"
#include "MusicView.h"
#include "Theme.h"
#include "TrackListModel.h"
#include "ui/Icons.h"

#include <QPainter>
#include <QPainterPath>
#include <QStyle>

namespace {
constexpr int kPad = 12;
constexpr int kControl = 32;
constexpr int kMark = 18;
const QColor kGreen{0x22, 0xC5, 0x5E};
} // namespace

TrackDelegate::TrackDelegate(const MusicState &state, const TrackListModel &model, CoverImages &covers, QObject *parent)
    : QStyledItemDelegate(parent)
    , m_state(state)
    , m_model(model)
    , m_covers(covers)
{
}

QRect TrackDelegate::downloadRect(const QRect &row)
{
    return {row.right() - kPad - kControl + 1, row.top() + (row.height() - kControl) / 2, kControl, kControl};
}

QSize TrackDelegate::sizeHint(const QStyleOptionViewItem &option, const QModelIndex &) const
{
    return {option.rect.width(), kRowHeight};
}

void TrackDelegate::paint(QPainter *painter, const QStyleOptionViewItem &option, const QModelIndex &index) const
{
    // A row the model has no track for is left blank rather than indexing past the list.
    if (index.row() >= m_model.tracks().size())
        return;
    const TrackItem &track = m_model.tracks()[index.row()];
    const bool current = index.data(TrackListModel::CurrentRole).toBool();
    QPainter &p = *painter;
    p.save();
    p.setRenderHint(QPainter::Antialiasing);
    const QRect row = option.rect;

    const bool hovered = option.state & QStyle::State_MouseOver;
    // The outline needs both focus and selection, so a row that is focused but not selected gets
    // no ring.
    const bool focused = (option.state & QStyle::State_HasFocus) && (option.state & QStyle::State_Selected);
    if (hovered || focused || current) {
        QPainterPath band;
        band.addRoundedRect(QRectF(row).adjusted(2, 2, -2, -2), 12, 12);
        p.fillPath(band, theme::white(current ? 0.07 : 0.04));
        if (focused) {
            p.setPen(QPen(theme::white(0.35), 1));
            p.drawPath(band);
        }
    }

    const QRect coverArea(row.left() + kPad, row.top() + (row.height() - kCoverSide) / 2, kCoverSide, kCoverSide);
    const qreal ratio = p.device()->devicePixelRatioF();
    if (const std::optional<QPixmap> cover = m_covers.cover(track.artUrl)) {
        QPainterPath clip;
        clip.addRoundedRect(QRectF(coverArea), 9, 9);
        p.save();
        p.setClipPath(clip);
        p.drawPixmap(coverArea, *cover);
        p.restore();
    } else {
        // With no cover for the art URL yet, the stock picture is drawn in its place at the device
        // pixel ratio.
        p.drawPixmap(coverArea.topLeft(), CoverImages::fallback(kCoverSide, ratio));
    }

    const QRect download = downloadRect(row);
    // Text stops 8 px before the download control and, on the current row, 8 px before the mark as
    // well. With the control at x 356, text ends at 348, or at 322 when the mark takes 330..347.
    int textRight = download.left() - 8;
    if (current) {
        const QRect mark(textRight - kMark, row.top() + (row.height() - kMark) / 2, kMark, kMark);
        p.drawPixmap(mark.topLeft(), icons::pixmap(icons::Glyph::Equalizer, theme::kAccent, kMark, ratio));
        textRight = mark.left() - 8;
    }
    paintDownload(p, download, track.id);

    const int textLeft = coverArea.right() + 1 + kPad;
    // Clamped at 0 so that a very narrow row elides everything instead of passing a negative
    // width.
    const int textWidth = std::max(0, textRight - textLeft);
    const QFont titleFont = theme::fontPx(15, current ? QFont::Bold : QFont::Medium);
    const QFont artistFont = theme::fontPx(12.5);
    const QFontMetrics titleMetrics(titleFont);
    const QFontMetrics artistMetrics(artistFont);
    // The title, a 2 px gap and the artist line form one block, centred in the row.
    const int block = titleMetrics.height() + 2 + artistMetrics.height();
    const int top = row.top() + (row.height() - block) / 2;
    p.setFont(titleFont);
    p.setPen(current ? theme::kAccent : theme::kText);
    p.drawText(QRect(textLeft, top, textWidth, titleMetrics.height()), Qt::AlignLeft | Qt::AlignVCenter,
               titleMetrics.elidedText(track.title, Qt::ElideRight, textWidth));
    p.setFont(artistFont);
    p.setPen(theme::white(0.55));
    p.drawText(QRect(textLeft, top + titleMetrics.height() + 2, textWidth, artistMetrics.height()),
               Qt::AlignLeft | Qt::AlignVCenter,
               artistMetrics.elidedText(musicview::artistText(track), Qt::ElideRight, textWidth));
    p.restore();
}

void TrackDelegate::paintDownload(QPainter &p, const QRect &area, const QString &trackId) const
{
    const musicview::DownloadMark mark = musicview::downloadMark(m_state, trackId);
    const qreal ratio = p.device()->devicePixelRatioF();
    constexpr int kGlyph = 22;
    const QPoint glyphAt = area.center() - QPoint(kGlyph / 2 - 1, kGlyph / 2 - 1);
    switch (mark.kind) {
    case musicview::DownloadMark::Kind::Progress: {
        const QRectF ring = QRectF(area).adjusted(8, 8, -8, -8);
        p.setPen(QPen(theme::white(0.15), 2.2));
        p.drawEllipse(ring);
        p.setPen(QPen(theme::kAccent, 2.2, Qt::SolidLine, Qt::RoundCap));
        if (mark.fraction > 0)
            p.drawArc(ring, 90 * 16, -int(mark.fraction * 360 * 16));
        else // the size is not known yet: a turning arc
            p.drawArc(ring, int(-m_spinAngle * 16), 90 * 16);
        break;
    }
    case musicview::DownloadMark::Kind::Offline:
        p.drawPixmap(glyphAt, icons::pixmap(icons::Glyph::DownloadDone, kGreen, kGlyph, ratio));
        break;
    case musicview::DownloadMark::Kind::Available:
        p.drawPixmap(glyphAt, icons::pixmap(icons::Glyph::Download, theme::white(0.55), kGlyph, ratio));
        break;
    }
}
