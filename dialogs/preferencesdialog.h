// Where this fits: docs/architecture.md
#pragma once

#include <QDialog>
#include <cstdint>
#include <memory>

namespace Ui {
class PreferencesDialog;
}

// Shows the [preferences] group of AppSettings and hands the edited values back
// through its accessors. It never writes the store: the main window reads the
// accessors after an accepted exec() and applies them. GUI thread only; created
// for one use and destroyed when the command returns.
class PreferencesDialog : public QDialog
{
    Q_OBJECT

public:
    explicit PreferencesDialog(QWidget* parent = nullptr);
    ~PreferencesDialog() override;

    int cacheSize() const;          // megabytes (10^6 bytes)
    float cacheTrailingPct() const; // share of the cache behind the playhead
    int numRecentFiles() const;
    int numRecentBookmarkFiles() const;
    bool openMediaInNewPlayers() const;
    bool resizeToFit() const;
    bool continuePlayingAfterSeek() const;
    bool endlessMouseScrub() const;
    int tcpPort() const;
    // Frames per second: the chosen one of the usual rates, or the custom value.
    double imageSequenceFrameRate() const;
    // The rates offered by name; "Custom" after them takes any other.
    static const QList<double>& sequenceRateChoices();

    // The machine's physical memory in bytes (0 when it cannot be read),
    // shown beside the cache size. The dialog reads it when it is built;
    // setPhysicalMemory replaces the figure (a test's machine of its own).
    static int64_t machinePhysicalMemory();
    void setPhysicalMemory(int64_t bytes);

public slots:
    // Fills the widgets from AppSettings; values outside a widget's range are
    // shown clamped by the widget.
    void loadSettings();
    // Modal warning about the per-player cache, only while the (hidden)
    // "Open media in new players" box is checked. Nothing is connected to it.
    void openInNewPlayersWarning();

protected:
    void showEvent(QShowEvent* event) override;

private:
    // The physical memory beside the cache size, and the warning while the
    // size asked for is more than three quarters of it.
    void showMemoryFigures();
    // The custom rate's box is shown only while "Custom" is chosen.
    void showCustomRate();

    std::unique_ptr<Ui::PreferencesDialog> ui;
    int64_t physicalMemory = 0; // bytes
};
