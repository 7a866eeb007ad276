#pragma once

#include <QAbstractButton>
#include <QApplication>
#include <QComboBox>
#include <QDialog>
#include <QElapsedTimer>
#include <QEvent>
#include <QFileDialog>
#include <QFileInfo>
#include <QLineEdit>
#include <QMessageBox>
#include <QPointer>
#include <QTimer>
#include <QtTest>

#include <functional>

// Answers the modal windows that come up, one handler each, in order; it
// records the class and text of every modal window it saw, so a test can
// look at what the user would have been asked.
//
// Every showing of a modal window is answered once. Showings are told apart
// by their show events, never by the address of the window last answered: a
// dialog that Qt builds on the stack, such as the file dialogs, comes back at
// the same address each time, and a kept dialog is shown again as the same
// object. A window already up when the answerer starts counts as shown. A
// window that is still up a while after its answer fails the test and is
// rejected, instead of leaving the test waiting in its event loop.
class ModalAnswerer : public QObject
{
public:
    using Handler = std::function<void(QWidget *)>;

    ModalAnswerer()
    {
        qApp->installEventFilter(this);
        if (QWidget *modal = QApplication::activeModalWidget())
            m_pending.append(modal);
        m_timer.setInterval(20);
        connect(&m_timer, &QTimer::timeout, this, &ModalAnswerer::poll);
        m_timer.start();
    }
    ~ModalAnswerer() override { qApp->removeEventFilter(this); }

    void then(Handler handler) { m_handlers.append(std::move(handler)); }
    // A handler that presses a standard button of a message box.
    static Handler press(QMessageBox::StandardButton button)
    {
        return [button](QWidget *widget) {
            auto *box = qobject_cast<QMessageBox *>(widget);
            QVERIFY2(box, widget->metaObject()->className());
            box->button(button)->click();
        };
    }
    static Handler reject()
    {
        return [](QWidget *widget) {
            if (auto *dialog = qobject_cast<QDialog *>(widget))
                dialog->reject();
        };
    }
    // A handler that chooses a file in a file dialog. The name goes into the
    // dialog's file name field whether or not that field has the focus
    // (selectFile leaves a focused field as it is).
    static Handler chooseFile(const QString &path)
    {
        return [path](QWidget *widget) {
            auto *dialog = qobject_cast<QFileDialog *>(widget);
            QVERIFY2(dialog, widget->metaObject()->className());
            dialog->setDirectory(QFileInfo(path).absolutePath());
            dialog->selectFile(path);
            if (auto *name = dialog->findChild<QLineEdit *>(QStringLiteral("fileNameEdit")))
                name->setText(QFileInfo(path).fileName());
            QMetaObject::invokeMethod(dialog, "accept");
        };
    }
    // A handler that answers a save dialog as a user would: picks the name
    // filter at filterIndex with the keyboard (none when negative), types
    // name into the file name field (nothing when empty) and saves. The
    // name the field proposed goes to proposed, when given.
    static Handler save(int filterIndex = -1, const QString &name = QString(),
                        QString *proposed = nullptr)
    {
        return [filterIndex, name, proposed](QWidget *widget) {
            auto *dialog = qobject_cast<QFileDialog *>(widget);
            QVERIFY2(dialog, widget->metaObject()->className());
            auto *types = dialog->findChild<QComboBox *>(QStringLiteral("fileTypeCombo"));
            auto *field = dialog->findChild<QLineEdit *>(QStringLiteral("fileNameEdit"));
            QVERIFY2(types && field, "not Qt's widget file dialog");
            if (proposed)
                *proposed = field->text();
            while (filterIndex > types->currentIndex())
                QTest::keyClick(types, Qt::Key_Down);
            while (filterIndex >= 0 && filterIndex < types->currentIndex())
                QTest::keyClick(types, Qt::Key_Up);
            if (!name.isEmpty())
                field->setText(name);
            QMetaObject::invokeMethod(dialog, "accept");
        };
    }
    bool allAnswered() const { return m_handlers.isEmpty(); }

    QStringList seenClasses;
    QStringList seenTexts;
    // Windows that stayed up after their answer.
    QStringList stuck;

protected:
    bool eventFilter(QObject *watched, QEvent *event) override
    {
        if (event->type() == QEvent::Show && watched->isWidgetType()) {
            auto *widget = static_cast<QWidget *>(watched);
            if (widget->isWindow() && widget->isModal())
                m_pending.append(widget);
        }
        return false;
    }

private:
    void poll()
    {
        checkAnswered();
        while (!m_pending.isEmpty()) {
            QPointer<QWidget> next = m_pending.first();
            // Gone or closed again before its turn: nothing to answer.
            if (!next || !next->isVisible()) {
                m_pending.removeFirst();
                continue;
            }
            // A window shown over it is answered first.
            if (QApplication::activeModalWidget() != next.data())
                return;
            m_pending.removeFirst();
            answer(next.data());
            return;
        }
    }

    void answer(QWidget *modal)
    {
        seenClasses.append(QString::fromLatin1(modal->metaObject()->className()));
        auto *box = qobject_cast<QMessageBox *>(modal);
        seenTexts.append(box ? box->text() : modal->windowTitle());
        if (m_handlers.isEmpty())
            return;
        m_handlers.takeFirst()(modal);
        m_answered = modal;
        m_answeredAt.start();
    }

    void checkAnswered()
    {
        if (!m_answered || !m_answered->isVisible() || m_pending.contains(m_answered)) {
            m_answered = nullptr;
            return;
        }
        if (m_answeredAt.elapsed() < 3000)
            return;
        stuck.append(QString::fromLatin1(m_answered->metaObject()->className()));
        QWidget *window = m_answered.data();
        m_answered = nullptr;
        if (auto *dialog = qobject_cast<QDialog *>(window))
            dialog->reject();
        else
            window->close();
    }

    QTimer m_timer;
    QList<Handler> m_handlers;
    QList<QPointer<QWidget>> m_pending;
    QPointer<QWidget> m_answered;
    QElapsedTimer m_answeredAt;
};
