#pragma once

#include <QColor>
#include <QIcon>

// The few line icons the native screens use, drawn as vectors so they stay sharp at any scale.
namespace icons {

enum class Glyph {
    Refresh,
    Globe,
    NetworkSearch,
    SearchOff,
    ArrowForward,
    Close,
    BrokenImage,
    Error,
    Menu,
    ArrowBack,
    MusicNote,
    Photos,
    Movie,
    EventNote,
    Pulse,
    Lock,
    Swap,
    Unlink,
    Padlock,
    Fingerprint,
    Microphone,
    Sparkle,
    CheckCircle,
    Info,
    Bell,
    Calendar,
    Clock,
    BellRinging,
    BellOff,
    Add,
    Heart, // filled
    HeartOutline,
    Share,
    Delete,
    ChevronLeft,
    ChevronRight,
    Search,
    SortAZ,
    Shuffle,
    Download, // keep offline
    DownloadDone, // kept offline
    Equalizer,
    Play, // filled
    Pause,
    SkipPrevious,
    SkipNext,
    Lyrics,
    CloudOff,
    MoreVert,
    LibraryMusic
};

QIcon icon(Glyph glyph, const QColor &colour, int size);
QPixmap pixmap(Glyph glyph, const QColor &colour, int size, qreal devicePixelRatio = 2.0);

} // namespace icons

class QToolButton;
class QWidget;

namespace icons {
// A round, borderless icon button named by its tooltip (what screen readers announce).
QToolButton *button(Glyph glyph, const QColor &colour, int size, const QString &label, QWidget *parent);
} // namespace icons
