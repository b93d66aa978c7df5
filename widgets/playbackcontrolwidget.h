// Where this fits: docs/architecture.md
#pragma once

#include <QWidget>

class QPushButton;

// The centred row of transport buttons: seek to range start, step back,
// play/pause backward, play/pause, step forward, seek to range end. It only emits signals; the
// owner carries them out and calls setPlaying() when playback starts or stops.
// Owns its six buttons. GUI thread only.
class PlaybackControlWidget : public QWidget
{
    Q_OBJECT

public:
    explicit PlaybackControlWidget(QWidget* parent = nullptr,
                                   Qt::WindowFlags flags = Qt::WindowFlags());

    // The pause icon on the button of the way it plays (direction 1 forward,
    // -1 backward), the play icons otherwise.
    void setPlaying(bool playing, int direction = 1);

signals:
    void playForwardClicked();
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
    QPushButton* m_playBackwardButton = nullptr;
    QPushButton* m_playButton = nullptr;
    QPushButton* m_stepForwardButton = nullptr;
    QPushButton* m_seekEndButton = nullptr;
};
