// Where this fits: docs/architecture.md
#pragma once

#include <QDialog>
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

public slots:
    // Fills the widgets from AppSettings; values outside a widget's range are
    // shown clamped by the widget.
    void loadSettings();
    // Modal warning about the per-player cache, only while the (hidden)
    // "Open media in new players" box is checked. Nothing is connected to it.
    void openInNewPlayersWarning();

private:
    std::unique_ptr<Ui::PreferencesDialog> ui;
};
