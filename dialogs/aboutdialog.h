// Where this fits: docs/architecture.md
#pragma once

#include <QDialog>
#include <memory>

namespace Ui {
class AboutDialog;
}

// The modal About box: name, version, maker and the library notices with the
// Qt version of the build. Created by the main window for one exec() and
// destroyed afterwards. GUI thread only.
class AboutDialog : public QDialog
{
    Q_OBJECT

public:
    explicit AboutDialog(QWidget* parent = nullptr);
    ~AboutDialog() override;

    static constexpr int aboutIconSize = 64; // pixels

private:
    std::unique_ptr<Ui::AboutDialog> ui;
};
