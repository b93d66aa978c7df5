#include "preferencesdialog.h"

#include "appsettings.h"
#include "ui_preferencesdialog.h"

#include <QMessageBox>

PreferencesDialog::PreferencesDialog(QWidget* parent)
    : QDialog(parent), ui(std::make_unique<Ui::PreferencesDialog>())
{
    ui->setupUi(this);
    // Every player has a cache of its own, and start-up always hands files to
    // the running player, so this option is not offered.
    ui->openMediaInNewPlayersCB->hide();
    loadSettings();
}

PreferencesDialog::~PreferencesDialog() = default;

void PreferencesDialog::loadSettings()
{
    ui->cacheSizeSB->setRange(AppSettings::minCacheSize, AppSettings::maxCacheSize);
    ui->cacheSizeSB->setValue(AppSettings::cacheSize);
    ui->cacheTrailingDSB->setValue(AppSettings::cacheTrailingPct);
    ui->numRecentFilesSB->setRange(0, AppSettings::maxNumRecent);
    ui->numRecentFilesSB->setValue(AppSettings::numRecentFiles);
    ui->numRecentBookmarksSB->setRange(0, AppSettings::maxNumRecent);
    ui->numRecentBookmarksSB->setValue(AppSettings::numRecentBookmarkFiles);
    ui->openMediaInNewPlayersCB->setChecked(AppSettings::openMediaInNewPlayers);
    ui->resizeToFitCB->setChecked(AppSettings::resizeToFit);
    ui->continuePlayingAfterSeekCB->setChecked(AppSettings::continuePlayingAfterSeek);
    ui->endlessMouseScrubCB->setChecked(AppSettings::endlessMouseScrub);
    ui->portSB->setValue(AppSettings::tcpPort);
}

void PreferencesDialog::openInNewPlayersWarning()
{
    if (!ui->openMediaInNewPlayersCB->isChecked())
        return;
    QMessageBox box(QMessageBox::Warning, tr("Multiple Players Warning"),
                    tr("A separate cache exists for each player"), QMessageBox::Ok, this);
    box.setWindowFlags(box.windowFlags() & ~Qt::WindowContextHelpButtonHint);
    box.exec();
}

int PreferencesDialog::cacheSize() const
{
    return ui->cacheSizeSB->value();
}

float PreferencesDialog::cacheTrailingPct() const
{
    return static_cast<float>(ui->cacheTrailingDSB->value());
}

int PreferencesDialog::numRecentFiles() const
{
    return ui->numRecentFilesSB->value();
}

int PreferencesDialog::numRecentBookmarkFiles() const
{
    return ui->numRecentBookmarksSB->value();
}

bool PreferencesDialog::openMediaInNewPlayers() const
{
    return ui->openMediaInNewPlayersCB->isChecked();
}

bool PreferencesDialog::resizeToFit() const
{
    return ui->resizeToFitCB->isChecked();
}

bool PreferencesDialog::continuePlayingAfterSeek() const
{
    return ui->continuePlayingAfterSeekCB->isChecked();
}

bool PreferencesDialog::endlessMouseScrub() const
{
    return ui->endlessMouseScrubCB->isChecked();
}

int PreferencesDialog::tcpPort() const
{
    return ui->portSB->value();
}
