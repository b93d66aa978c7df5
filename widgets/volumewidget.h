// Where this fits: docs/architecture.md
#pragma once

#include <QWidget>

class QPushButton;
class ZSlider;

// A mute button and a volume slider (0..150, 100 = unchanged level).
//
// The volume and the mute flag are not held here: they are AppSettings::volume
// and AppSettings::muted, read and written directly, so the stored settings
// always match the control. volumeChanged() carries the level to play at
// (0 while muted). Owns its button and slider. GUI thread only.
class VolumeWidget : public QWidget
{
    Q_OBJECT

public:
    static constexpr int maximumVolume = 150;

    // A stored volume outside 0..150 (an edited settings file) is reset to 100.
    explicit VolumeWidget(QWidget* parent = nullptr, Qt::WindowFlags flags = Qt::WindowFlags());

    // Clamps to 0..150, stores it and moves the slider to it; on a muted
    // control the slider change unmutes it.
    void setVolume(int volume);
    int volume() const;
    void setMuted(bool muted);
    bool isMuted() const;

signals:
    void volumeChanged(int volume);

public slots:
    void onSliderValueChange(int value);
    void toggleMute();

private:
    ZSlider* m_slider = nullptr;
    QPushButton* m_muteButton = nullptr;
    // Set while setMuted() moves the slider, so that the move is not taken for
    // the user's.
    bool m_settingSlider = false;
};
