#pragma once

#include <QApplication>
#include <QFileDialog>
#include <QFileInfo>
#include <QLineEdit>
#include <QMessageBox>
#include <QPushButton>
#include <QStringList>
#include <QTimer>

// Answers every message box that a test's action opens with its default
// button and records title and text, so that a warning can be checked
// without a user. Kept alive for the whole action.
class ModalBoxCatcher : public QObject
{
public:
    ModalBoxCatcher()
    {
        m_timer.setInterval(10);
        QObject::connect(&m_timer, &QTimer::timeout, [this] {
            auto *box = qobject_cast<QMessageBox *>(QApplication::activeModalWidget());
            if (!box || !box->isVisible())
                return;
            titles.append(box->windowTitle());
            texts.append(box->text());
            box->done(QMessageBox::Ok);
        });
        m_timer.start();
    }

    QStringList titles;
    QStringList texts;

private:
    QTimer m_timer;
};

// Answers the next modal message box with the given button and notes what
// it showed.
struct MessageBoxAnswer
{
    QString title;
    QString text;
    QMessageBox::Icon icon = QMessageBox::NoIcon;

    void arm(QMessageBox::StandardButton button)
    {
        QTimer::singleShot(0, [this, button] { answer(button); });
    }

private:
    void answer(QMessageBox::StandardButton button)
    {
        auto *box = qobject_cast<QMessageBox *>(QApplication::activeModalWidget());
        if (!box) {
            QTimer::singleShot(10, [this, button] { answer(button); });
            return;
        }
        title = box->windowTitle();
        text = box->text();
        icon = box->icon();
        box->button(button)->click();
    }
};

// Answers the next file dialog: records where it started and what it
// offered, then chooses a file (or cancels when none is given).
class FileDialogAnswer : public QObject
{
public:
    explicit FileDialogAnswer(const QString &choose)
        : m_choose(choose)
    {
        m_timer.setInterval(10);
        connect(&m_timer, &QTimer::timeout, this, [this] {
            auto *dialog = qobject_cast<QFileDialog *>(QApplication::activeModalWidget());
            if (!dialog || !dialog->isVisible())
                return;
            m_timer.stop();
            startFolder = dialog->directory().absolutePath();
            caption = dialog->windowTitle();
            filters = dialog->nameFilters();
            if (m_choose.isEmpty()) {
                dialog->reject();
                return;
            }
            dialog->setDirectory(QFileInfo(m_choose).absolutePath());
            dialog->selectFile(m_choose);
            if (auto *name = dialog->findChild<QLineEdit *>(QStringLiteral("fileNameEdit")))
                name->setText(QFileInfo(m_choose).fileName());
            QMetaObject::invokeMethod(dialog, "accept");
        });
        m_timer.start();
    }

    QString startFolder;
    QString caption;
    QStringList filters;

private:
    QString m_choose;
    QTimer m_timer;
};
