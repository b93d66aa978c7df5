// Where this fits: docs/architecture.md
#pragma once

#include <QWidget>

class QPushButton;

// The centred row of transport buttons: seek to range start, step back,
// play/pause, step forward, seek to range end. It only emits signals; the
// owner carries them out and calls setPlaying() when playback starts or stops.
// Owns its five buttons. GUI thread only.
class PlaybackControlWidget : public QWidget
{
    Q_OBJECT

public:
    explicit PlaybackControlWidget(QWidget* parent = nullptr,
                                   Qt::WindowFlags flags = Qt::WindowFlags());

    // Pause icon while playing, play icon otherwise.
    void setPlaying(bool playing);

signals:
    void playForwardClicked();
    // No button emits this; kept for owners that offer reverse play elsewhere.
    void playBackwardClicked();
    void stepForwardClicked();
    void stepBackwardClicked();
    void seekStartClicked();
    void seekEndClicked();

public slots:
    void playForward();
    void playBackward();
    void stepForward();
    void stepBackward();
    void seekStart();
    void seekEnd();

private:
    QPushButton* makeButton(const QString& icon, const QString& name);

    QPushButton* m_seekStartButton = nullptr;
    QPushButton* m_stepBackwardButton = nullptr;
    QPushButton* m_playButton = nullptr;
    QPushButton* m_stepForwardButton = nullptr;
    QPushButton* m_seekEndButton = nullptr;
};
