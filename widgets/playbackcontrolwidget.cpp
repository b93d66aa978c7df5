/*
 * Builds a row of six transport buttons and turns each click into one signal. A click goes through
 * the public slot of the same purpose, so code that calls the slot gets the same effect as the
 * button. No playback state is kept here: a click leaves the icons alone, and they change only
 * when setPlaying() is called with the new state.
 */
#include "playbackcontrolwidget.h"

#include <QHBoxLayout>
#include <QIcon>
#include <QPushButton>
#include <QVariant>

PlaybackControlWidget::PlaybackControlWidget(QWidget* parent, Qt::WindowFlags flags)
    : QWidget(parent, flags)
{
    setSizePolicy(QSizePolicy::MinimumExpanding, QSizePolicy::Fixed);

    m_seekStartButton =
        makeButton(QStringLiteral(":/icons/seekstart"), QStringLiteral("seekStartButton"));
    m_stepBackwardButton =
        makeButton(QStringLiteral(":/icons/stepbwd"), QStringLiteral("stepBackwardButton"));
    m_playBackwardButton =
        makeButton(QStringLiteral(":/icons/playbwd"), QStringLiteral("playBackwardButton"));
    m_playButton = makeButton(QStringLiteral(":/icons/play"), QStringLiteral("playButton"));
    m_stepForwardButton =
        makeButton(QStringLiteral(":/icons/stepfwd"), QStringLiteral("stepForwardButton"));
    m_seekEndButton =
        makeButton(QStringLiteral(":/icons/seekend"), QStringLiteral("seekEndButton"));

    auto* layout = new QHBoxLayout(this);
    layout->setContentsMargins(0, 6, 0, 6);
    layout->setSpacing(4);
    // Equal stretches at both ends keep the buttons centred when the widget widens.
    layout->addStretch();
    layout->addWidget(m_seekStartButton);
    layout->addWidget(m_stepBackwardButton);
    layout->addWidget(m_playBackwardButton);
    layout->addWidget(m_playButton);
    layout->addWidget(m_stepForwardButton);
    layout->addWidget(m_seekEndButton);
    layout->addStretch();

    connect(m_playButton, &QPushButton::clicked, this, &PlaybackControlWidget::playForward);
    connect(m_playBackwardButton, &QPushButton::clicked, this,
            &PlaybackControlWidget::playBackward);
    connect(m_stepForwardButton, &QPushButton::clicked, this, &PlaybackControlWidget::stepForward);
    connect(m_stepBackwardButton, &QPushButton::clicked, this,
            &PlaybackControlWidget::stepBackward);
    connect(m_seekStartButton, &QPushButton::clicked, this, &PlaybackControlWidget::seekStart);
    connect(m_seekEndButton, &QPushButton::clicked, this, &PlaybackControlWidget::seekEnd);
}

// The button is a child of this widget and is deleted with it. Having no text, it is told apart by
// its object name, which findChild() and style sheets can use.
QPushButton* PlaybackControlWidget::makeButton(const QString& icon, const QString& name)
{
    auto* button = new QPushButton(QIcon(icon), QString(), this);
    button->setObjectName(name);
    button->setFlat(false);
    button->setFixedSize(30, 30);
    return button;
}

void PlaybackControlWidget::setPlaying(bool playing, int direction)
{
    // At most one of the two is true, so the pause icon never shows on both buttons. A direction
    // of 0 counts as forward, and when not playing the direction has no effect.
    const bool forward = playing && direction >= 0;
    const bool backward = playing && direction < 0;
    m_playButton->setIcon(
        QIcon(forward ? QStringLiteral(":/icons/pause") : QStringLiteral(":/icons/play")));
    m_playBackwardButton->setIcon(
        QIcon(backward ? QStringLiteral(":/icons/pause") : QStringLiteral(":/icons/playbwd")));
    // The state is also readable without the icons (tests, accessibility).
    m_playButton->setProperty("showsPause", forward);
    m_playBackwardButton->setProperty("showsPause", backward);
}

// Emits the same signal whether the button shows play or pause, so the receiver has to decide
// which of the two is meant.
void PlaybackControlWidget::playForward()
{
    emit playForwardClicked();
}

void PlaybackControlWidget::playBackward()
{
    emit playBackwardClicked();
}

void PlaybackControlWidget::stepForward()
{
    emit stepForwardClicked();
}

void PlaybackControlWidget::stepBackward()
{
    emit stepBackwardClicked();
}

void PlaybackControlWidget::seekStart()
{
    emit seekStartClicked();
}

void PlaybackControlWidget::seekEnd()
{
    emit seekEndClicked();
}
