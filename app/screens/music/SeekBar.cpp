/*
 * Shows the elapsed time, a slider counted in milliseconds and the track length, and turns the
 * user's moves of the slider into seekRequested. showTimes is how the player pushes times in. It
 * guards its own slider updates with m_settingValue so they are not taken for the user seeking,
 * and leaves the handle alone while it is held down.
 */
#include "SeekBar.h"

#include "MusicView.h"
#include "Theme.h"
#include "ui/Labels.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QSlider>

#include <climits>

namespace {
// QSlider holds an int, so spans are clamped to 0..INT_MAX milliseconds, about 24.8 days; a
// negative span becomes 0.
int clampedMs(std::chrono::milliseconds span)
{
    return int(std::clamp<qint64>(span.count(), 0, INT_MAX));
}
} // namespace

SeekBar::SeekBar(QWidget *parent)
    : QWidget(parent)
{
    setObjectName(QStringLiteral("seekBar"));
    auto *row = new QHBoxLayout(this);
    row->setContentsMargins(0, 0, 0, 0);
    row->setSpacing(10);
    m_position = ui::label(QStringLiteral("0:00"), theme::fontPx(11.5), theme::white(0.6), this);
    m_position->setObjectName(QStringLiteral("positionTime"));
    // Both labels reserve the width of "00:00", so the slider does not shift as the text widens,
    // for example from 9:59 to 10:00.
    m_position->setMinimumWidth(m_position->fontMetrics().horizontalAdvance(QStringLiteral("00:00")));
    m_position->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
    row->addWidget(m_position);
    m_slider = new QSlider(Qt::Horizontal, this);
    m_slider->setObjectName(QStringLiteral("seek"));
    m_slider->setAccessibleName(QStringLiteral("Seek"));
    m_slider->setFocusPolicy(Qt::StrongFocus);
    // Slider units are milliseconds, so one step is 5 s and a page step is 30 s.
    m_slider->setSingleStep(5000);
    m_slider->setPageStep(30000);
    m_slider->setStyleSheet(QStringLiteral(
        "QSlider::groove:horizontal { height: 4px; background: rgba(255,255,255,0.15); border-radius: 2px; }"
        " QSlider::sub-page:horizontal { background: #38BDF8; border-radius: 2px; }"
        " QSlider::handle:horizontal { background: #F8FAFC; width: 12px; height: 12px; margin: -4px 0; "
        "border-radius: 6px; }"
        " QSlider::handle:horizontal:focus { background: #38BDF8; }"
        " QSlider::sub-page:horizontal:disabled { background: rgba(255,255,255,0.15); }"
        " QSlider::handle:horizontal:disabled { background: rgba(255,255,255,0.3); }"));
    row->addWidget(m_slider, 1);
    m_duration = ui::label(QStringLiteral("0:00"), theme::fontPx(11.5), theme::white(0.6), this);
    m_duration->setObjectName(QStringLiteral("durationTime"));
    m_duration->setMinimumWidth(m_position->minimumWidth());
    row->addWidget(m_duration);

    // Every change the user makes (a drag, a click on the groove, the keys) moves the playback.
    connect(m_slider, &QSlider::valueChanged, this, [this](int value) {
        // setRange and setValue in showTimes also emit valueChanged; the flag and the enabled
        // check keep those from going out as seeks.
        if (!m_settingValue && m_slider->isEnabled())
            emit seekRequested(std::chrono::milliseconds(value));
    });
    showTimes(std::nullopt, std::chrono::milliseconds(0));
}

void SeekBar::showTimes(std::optional<std::chrono::milliseconds> duration, std::chrono::milliseconds position)
{
    const std::chrono::milliseconds length = duration.value_or(std::chrono::milliseconds(0));
    // The played time never passes the length: with a 205000 ms track and position 210000, both
    // the label and the handle show 205000.
    const std::chrono::milliseconds shown = std::min(position, length);
    m_position->setText(musicview::timeText(shown));
    m_duration->setText(musicview::timeText(length));
    const bool known = length.count() > 0;
    m_settingValue = true;
    m_slider->setEnabled(known);
    // With no known length the range is a placeholder 0..1 on a disabled slider, which holds the
    // handle at 0.
    m_slider->setRange(0, known ? clampedMs(length) : 1);
    // While the user drags, the handle stays where the user holds it.
    if (!m_slider->isSliderDown())
        m_slider->setValue(known ? clampedMs(shown) : 0);
    m_settingValue = false;
    m_slider->setAccessibleDescription(QStringLiteral("%1 of %2").arg(m_position->text(), m_duration->text()));
}

QString SeekBar::positionText() const
{
    return m_position->text();
}

QString SeekBar::durationText() const
{
    return m_duration->text();
}
