#include "preferencesdialog.h"

#include "appsettings.h"
#include "ui_preferencesdialog.h"

#include <QMessageBox>
#include <QTimer>
#include <unistd.h>

PreferencesDialog::PreferencesDialog(QWidget* parent)
    : QDialog(parent), ui(std::make_unique<Ui::PreferencesDialog>())
{
    ui->setupUi(this);
    // Every player has a cache of its own, and start-up always hands files to
    // the running player, so this option is not offered.
    ui->openMediaInNewPlayersCB->hide();
    ui->cacheWarningLabel->setStyleSheet(QStringLiteral("color: #e0a030;"));
    physicalMemory = machinePhysicalMemory();
    connect(ui->cacheSizeSB, qOverload<int>(&QSpinBox::valueChanged), this,
            &PreferencesDialog::showMemoryFigures);
    for (double rate : sequenceRateChoices())
        ui->sequenceRateCB->addItem(QString::number(rate), rate);
    ui->sequenceRateCB->addItem(tr("Custom"));
    ui->sequenceRateDSB->setRange(AppSettings::minFrameRate, AppSettings::maxFrameRate);
    connect(ui->sequenceRateCB, qOverload<int>(&QComboBox::currentIndexChanged), this,
            &PreferencesDialog::showCustomRate);
    loadSettings();
    showMemoryFigures();
}

void PreferencesDialog::showEvent(QShowEvent* event)
{
    // The form's size is from another font; at the one in use every group
    // must show whole, so the dialog opens at least at its layout's wish.
    // Children polished for the first show (style sheet fonts) only ask for
    // their size once the layout has run, hence the second look.
    QDialog::showEvent(event);
    resize(size().expandedTo(sizeHint()));
    QTimer::singleShot(0, this, [this] { resize(size().expandedTo(sizeHint())); });
}

int64_t PreferencesDialog::machinePhysicalMemory()
{
    const long pages = sysconf(_SC_PHYS_PAGES);
    const long pageSize = sysconf(_SC_PAGESIZE);
    return pages > 0 && pageSize > 0 ? int64_t(pages) * pageSize : 0;
}

void PreferencesDialog::setPhysicalMemory(int64_t bytes)
{
    physicalMemory = bytes;
    showMemoryFigures();
}

void PreferencesDialog::showMemoryFigures()
{
    // Megabytes of 10^6 bytes, as the cache size is given.
    const int64_t physicalMB = physicalMemory / 1000000;
    const int cacheMB = ui->cacheSizeSB->value();
    ui->physicalMemoryLabel->setVisible(physicalMB > 0);
    ui->physicalMemoryLabel->setText(tr("of %1 MB physical memory").arg(physicalMB));
    // The cache is what the player holds beyond its own hundred or two MB; past
    // three quarters of the machine the rest of the system starts to swap.
    const bool tooLarge = physicalMB > 0 && int64_t(cacheMB) * 4 > physicalMB * 3;
    ui->cacheWarningLabel->setVisible(tooLarge);
    ui->cacheWarningLabel->setText(
        tooLarge
            ? tr("A cache of %1 MB is more than three quarters of the %2 MB of physical memory.")
                  .arg(cacheMB)
                  .arg(physicalMB)
            : QString());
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

    const double rate = AppSettings::imageSequenceFrameRate;
    const int choice = sequenceRateChoices().indexOf(rate);
    ui->sequenceRateCB->setCurrentIndex(choice >= 0 ? choice : sequenceRateChoices().size());
    ui->sequenceRateDSB->setValue(rate);
    showCustomRate();
}

const QList<double>& PreferencesDialog::sequenceRateChoices()
{
    static const QList<double> rates = {23.976, 24, 25, 29.97, 30, 48, 50, 60};
    return rates;
}

void PreferencesDialog::showCustomRate()
{
    const bool custom = ui->sequenceRateCB->currentIndex() >= sequenceRateChoices().size();
    ui->sequenceRateDSB->setVisible(custom);
}

double PreferencesDialog::imageSequenceFrameRate() const
{
    const int choice = ui->sequenceRateCB->currentIndex();
    if (choice >= 0 && choice < sequenceRateChoices().size())
        return sequenceRateChoices().at(choice);
    return ui->sequenceRateDSB->value();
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
