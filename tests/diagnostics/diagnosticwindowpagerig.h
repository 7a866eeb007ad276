#pragma once

// The rig of the page tests: a diagnostic window without project or device,
// services added from the standard menu and pressed as a user does, and the
// table columns that set a service up, edit a page or say what it shows.

#include <diagnostics/diagnosticwindow.h>
#include <diagnostics/servicemodel.h>
#include <diagnostics/servicetreeitem.h>
#include <diagnostics/serviceobject.h>
#include <diagnostics/udsservicefactory.h>
#include <diagnostics/udstesterpresentcyclic.h>

#include <QAbstractButton>
#include <QComboBox>
#include <QLineEdit>
#include <QMap>
#include <QPlainTextEdit>
#include <QStringListModel>
#include <QTableWidget>
#include <QVariant>
#include <QtTest>

#include <functional>
#include <memory>

// Gives a service the values of a table row.
using Setup = std::function<void(UdsServiceObject *)>;
// An edit on the window's pages, as a user makes it.
using PageEdit = std::function<void(QWidget *)>;
Q_DECLARE_METATYPE(Setup)
Q_DECLARE_METATYPE(PageEdit)

namespace PageRig {

// "widget.property" of the page and the value it must show. Two keys are
// not Qt properties: "widget.shown" (not hidden, whether or not the window
// is on screen) and "table.cell:row:column" (a cell's text, "<none>"
// without a cell).
using Expect = QMap<QString, QVariant>;

inline QVariant widgetValue(QWidget *root, const QString &key)
{
    const QString name = key.section(QLatin1Char('.'), 0, 0);
    const QString property = key.section(QLatin1Char('.'), 1);
    auto *widget = root->findChild<QWidget *>(name);
    if (!widget)
        return QStringLiteral("<no widget %1>").arg(name);
    if (property == QLatin1String("shown"))
        return !widget->isHidden();
    if (property.startsWith(QLatin1String("cell:"))) {
        auto *table = qobject_cast<QTableWidget *>(widget);
        const QTableWidgetItem *cell =
            table ? table->item(property.section(QLatin1Char(':'), 1, 1).toInt(),
                                property.section(QLatin1Char(':'), 2, 2).toInt())
                  : nullptr;
        return cell ? cell->text() : QStringLiteral("<none>");
    }
    return widget->property(property.toLatin1().constData());
}

// Fails the calling test on the first key whose widget shows another value.
inline void compareExpect(QWidget *root, const Expect &expect)
{
    for (auto it = expect.cbegin(); it != expect.cend(); ++it) {
        const QString shown = widgetValue(root, it.key()).toString();
        if (shown != it.value().toString())
            QFAIL(qPrintable(QStringLiteral("%1 is %2, expected %3").arg(it.key(), shown, it.value().toString())));
    }
}

// The named widget; a name no widget has ends the run, as a table row
// that edits nothing would prove nothing.
template<typename T>
T *widget(QWidget *root, const QString &name)
{
    T *found = root->findChild<T *>(name);
    if (!found)
        qFatal("no widget %s", qPrintable(name));
    return found;
}

inline PageEdit chooseIndex(const QString &name, int index)
{
    return [=](QWidget *root) { widget<QComboBox>(root, name)->setCurrentIndex(index); };
}

inline PageEdit check(const QString &name, bool checked = true)
{
    return [=](QWidget *root) { widget<QAbstractButton>(root, name)->setChecked(checked); };
}

// As a user types into a line edit and leaves it.
inline PageEdit typeLine(const QString &name, const QString &text)
{
    return [=](QWidget *root) {
        auto *edit = widget<QLineEdit>(root, name);
        edit->setText(text);
        emit edit->editingFinished();
    };
}

inline PageEdit typeText(const QString &name, const QString &text)
{
    return [=](QWidget *root) { widget<QPlainTextEdit>(root, name)->setPlainText(text); };
}

inline PageEdit steps(const QList<PageEdit> &edits)
{
    return [=](QWidget *root) {
        for (const PageEdit &edit : edits)
            edit(root);
    };
}

inline PageEdit both(const PageEdit &first, const PageEdit &second)
{
    return steps({first, second});
}

} // namespace PageRig

class DiagnosticWindowPageRig : public QObject
{
    Q_OBJECT

private slots:
    // Every test gets a window of its own.
    void init() { openWindow(); }
    void cleanup() { closeWindow(); }

protected:
    void openWindow() { m_window.reset(new DiagnosticWindow(QStringLiteral("DiagnosticWindow"), nullptr, nullptr)); }

    // The window's tester present is a single instance: it must not run on
    // into the next test.
    void closeWindow()
    {
        testerPresentCyclicInstance->stopTimer();
        testerPresentCyclicInstance->setEnabled(false);
        m_window.reset();
    }

    // As the user's press: the page comes to the front and is filled.
    void press(ServiceTreeItem *item)
    {
        QMetaObject::invokeMethod(m_window.get(), "on_udsServiceManageTreeView_pressed",
                                  Q_ARG(QModelIndex, m_window->serviceModel()->indexOfItem(item)));
    }

    // Adds the menu's service to the current group, before its empty row.
    ServiceTreeItem *addItem(const QString &menuText)
    {
        QStringListModel list({menuText});
        m_window->insertFromStandardMenu(list.index(0));
        ServiceTreeItem *group = m_window->currentGroupItem();
        return group->child(group->childCount() - 2);
    }

    ServiceTreeItem *addAndPressItem(const QString &menuText)
    {
        ServiceTreeItem *item = addItem(menuText);
        press(item);
        return item;
    }
    ServiceObject *addAndPress(const QString &menuText) { return addAndPressItem(menuText)->service(); }

    // A fill table: the service ID, what a row sets on the service and what
    // its page must show then.
    static void addFillColumns()
    {
        QTest::addColumn<int>("serviceId");
        QTest::addColumn<Setup>("setup");
        QTest::addColumn<PageRig::Expect>("expect");
    }

    // A new service of the row (request ID 0x7E0), set up and filled into
    // its page: the page shows what the row expects, and the fill left the
    // service's request as it was.
    void checkFill()
    {
        QFETCH(int, serviceId);
        QFETCH(Setup, setup);
        QFETCH(PageRig::Expect, expect);

        std::unique_ptr<UdsServiceObject> service(createServiceObject(m_window->udsClient(), quint8(serviceId)));
        QVERIFY(service);
        service->setRequestId(0x7E0);
        setup(service.get());
        const QByteArray before = service->rawData();
        m_window->fillServiceData(service.get());
        PageRig::compareExpect(m_window.get(), expect);
        QCOMPARE(service->rawData(), before);
    }

    std::unique_ptr<DiagnosticWindow> m_window;
};
