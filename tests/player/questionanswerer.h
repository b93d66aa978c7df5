#pragma once

#include <QAbstractButton>
#include <QApplication>
#include <QMessageBox>
#include <QStringList>
#include <QTimer>

// While alive, answers every question box the window puts up with `button`
// (the Unsaved Bookmarks question, say), and counts the answers.
class QuestionAnswerer
{
public:
    explicit QuestionAnswerer(QMessageBox::StandardButton button)
    {
        m_timer.setInterval(20);
        QObject::connect(&m_timer, &QTimer::timeout, [this, button]() {
            auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget());
            if (!box || !box->button(button))
                return;
            m_texts << box->windowTitle();
            box->button(button)->click();
        });
        m_timer.start();
    }
    int answers() const { return m_texts.size(); }
    const QStringList& titles() const { return m_texts; }

private:
    QTimer m_timer;
    QStringList m_texts;
};
