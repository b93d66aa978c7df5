/*
 * Turns slider moves and button clicks into stored settings and a playback level. A click goes
 * through toggleMute() to setMuted(), and so does a slider move that ends muting. Muting puts the
 * slider at 0 but keeps the stored volume, so unmuting can restore it.
 */
#include "volumewidget.h"

#include "appsettings.h"
#include "zslider.h"

#include <QHBoxLayout>
#include <QIcon>
#include <QPushButton>

#include <algorithm>

VolumeWidget::VolumeWidget(QWidget* parent, Qt::WindowFlags flags) : QWidget(parent, flags)
{
    if (AppSettings::volume > maximumVolume || AppSettings::volume < 0)
        AppSettings::volume = 100;

    m_slider = new ZSlider(this);
    m_slider->setObjectName(QStringLiteral("volumeSlider"));
    m_slider->setOrientation(Qt::Horizontal);
    // Set before setMuted() places the slider, since the default maximum of 99 would cut a stored
    // 120 to 99.
    m_slider->setRange(0, maximumVolume);

    m_muteButton = new QPushButton(this);
    m_muteButton->setObjectName(QStringLiteral("muteButton"));
    m_muteButton->setFlat(true);
    m_muteButton->setFixedSize(19, 19);
    m_muteButton->setStyleSheet(QStringLiteral("QPushButton:flat:pressed { border: none; }"));

    auto* layout = new QHBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(2);
    layout->addWidget(m_muteButton);
    layout->addWidget(m_slider);

    // Invert the stored flag once so that setMuted() sees a change and sets the
    // icon and the slider from the stored state.
    const bool muted = AppSettings::muted;
    AppSettings::muted = !muted;
    setMuted(muted);

    connect(m_slider, &QSlider::valueChanged, this, &VolumeWidget::onSliderValueChange);
    connect(m_muteButton, &QPushButton::clicked, this, &VolumeWidget::toggleMute);
}

void VolumeWidget::setVolume(int volume)
{
    volume = std::clamp(volume, 0, maximumVolume);
    AppSettings::volume = volume;
    m_slider->setValue(volume);
}

int VolumeWidget::volume() const
{
    return AppSettings::volume;
}

bool VolumeWidget::isMuted() const
{
    return AppSettings::muted;
}

void VolumeWidget::setMuted(bool muted)
{
    if (muted == AppSettings::muted)
        return;
    AppSettings::muted = muted;
    m_muteButton->setIcon(
        QIcon(muted ? QStringLiteral(":/icons/mute") : QStringLiteral(":/icons/volume")));
    // Without the flag, muting at 80 would run onSliderValueChange(0), which would store 0 as the
    // volume and unmute at once.
    m_settingSlider = true;
    m_slider->setValue(muted ? 0 : AppSettings::volume);
    m_settingSlider = false;
    emit volumeChanged(muted ? 0 : AppSettings::volume);
}

void VolumeWidget::toggleMute()
{
    setMuted(!AppSettings::muted);
}

void VolumeWidget::onSliderValueChange(int value)
{
    if (m_settingSlider)
        return;
    // While muted, a value equal to the stored volume still has to unmute, as when the slider goes
    // from 0 to a stored 80.
    if (!AppSettings::muted && value == AppSettings::volume)
        return;
    // Stored before setMuted(false), which puts the slider at the stored volume; otherwise a move
    // to 30 would jump back to 80.
    AppSettings::volume = value;
    if (AppSettings::muted)
        setMuted(false); // moving the slider of a muted control unmutes it
    else
        emit volumeChanged(value);
}
