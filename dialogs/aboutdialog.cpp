/*
 * Fills the About box once, in the constructor: the form is built first, then the icon, title and
 * version are set, and last the notices are rewritten as HTML to carry the build's Qt version and
 * a larger font.
 */
#include "aboutdialog.h"

#include "applicationicon.h"
#include "applicationinfo.h"
#include "ui_aboutdialog.h"

#include <QBoxLayout>
#include <QLabel>
#include <QRegularExpression>

AboutDialog::AboutDialog(QWidget* parent) : QDialog(parent), ui(std::make_unique<Ui::AboutDialog>())
{
    ui->setupUi(this);
    setWindowIcon(applicationIcon());
    // The program's own icon above its name, as on the desktop.
    auto* iconLabel = new QLabel(this);
    iconLabel->setObjectName(QStringLiteral("iconLabel"));
    iconLabel->setPixmap(applicationIcon().pixmap(aboutIconSize, aboutIconSize));
    if (auto* column = qobject_cast<QBoxLayout*>(layout()))
        column->insertWidget(0, iconLabel, 0, Qt::AlignHCenter);
    setWindowTitle(tr("About ") + QLatin1String(ApplicationInfo::displayName));
    ui->okButton->setMinimumSize(60, 24);
    ui->versionNumberLabel->setText(QLatin1String(ApplicationInfo::version));
    // The layout holds the dialog at its size hint, so the user cannot resize it.
    layout()->setSizeConstraint(QLayout::SetFixedSize);

    QString notices = ui->textEdit->toHtml();
    // The match stops at the next "<", so the tag after the version text survives the replacement.
    notices.replace(QRegularExpression(QStringLiteral("Qt Version: [^<]*")),
                    QStringLiteral("Qt Version: ") + QLatin1String(ApplicationInfo::qtVersion));
    // The form is written at 8 pt, too small to read on today's screens.
    notices.replace(QStringLiteral("font-size:8pt;"), QStringLiteral("font-size:10pt;"));
    ui->textEdit->setHtml(notices);
}

AboutDialog::~AboutDialog() = default;
