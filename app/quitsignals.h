// Where this fits: docs/architecture.md
#pragma once

#include <QObject>

class QSocketNotifier;

// Turns SIGTERM, SIGINT and SIGHUP into the `received` signal on the GUI
// thread, so that a player told to stop by its session, a terminal or a
// process manager closes the way a click on its close button does (settings
// saved, unsaved bookmarks kept) instead of dying on the spot. The handler
// only writes a byte to a socket pair; everything else runs from the event
// loop. One object per process; the default handling returns when it goes.
class QuitSignals : public QObject
{
    Q_OBJECT

public:
    explicit QuitSignals(QObject* parent = nullptr);
    ~QuitSignals() override;

    bool isActive() const { return m_notifier != nullptr; }

signals:
    void received(int signalNumber);

private:
    void readSignal();

    QSocketNotifier* m_notifier = nullptr;
};
