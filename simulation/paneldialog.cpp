#include "paneldialog.h"

#include "panelsignalform.h"

#include <project/projectstore.h>

#include <QDebug>
#include <QHBoxLayout>
#include <QMessageBox>
#include <QPushButton>
#include <QScrollArea>
#include <QSet>
#include <QUrl>
#include <QVBoxLayout>

namespace {

PanelDialog::Warner &warnerHook()
{
    static PanelDialog::Warner warner;
    return warner;
}

QString childText(ProjectStoreNode *node, const QString &key)
{
    const auto &children = node->children();
    const auto it = children.constFind(key);
    return it == children.constEnd() ? QString() : (*it)->value;
}

// A saved panel holds at most this many controls; a larger count in a
// project file is not believed.
constexpr int MaxForms = 4096;

} // namespace

void PanelDialog::setWarner(Warner warner)
{
    warnerHook() = std::move(warner);
}

PanelDialog::PanelDialog(const QString &name, ProjectStoreNode *node, IProject *project,
                         int interfaceIndex, QWidget *parent)
    : QDialog(parent), m_node(node), m_project(project), m_interfaceIndex(interfaceIndex)
{
    setObjectName(QStringLiteral("PanelDialog"));
    setWindowTitle(name);
    resize(760, 520);
    auto *layout = new QVBoxLayout(this);
    auto *buttons = new QHBoxLayout;
    m_startButton = new QPushButton(tr("Start"), this);
    m_startButton->setObjectName(QStringLiteral("startSignalButton"));
    buttons->addWidget(m_startButton);
    buttons->addStretch(1);
    layout->addLayout(buttons);
    auto *scroll = new QScrollArea(this);
    m_canvas = new QWidget;
    m_canvas->setObjectName(QStringLiteral("canvas"));
    m_canvas->setMinimumSize(1200, 900);
    scroll->setWidget(m_canvas);
    layout->addWidget(scroll, 1);
    QMetaObject::connectSlotsByName(this);
    loadConfig();
}

PanelDialog::~PanelDialog() = default;

QList<PanelSignalForm *> PanelDialog::forms() const
{
    QList<PanelSignalForm *> list;
    for (const QPointer<PanelSignalForm> &form : m_forms) {
        if (form)
            list.append(form.data());
    }
    return list;
}

bool PanelDialog::hasSignal(const QString &signalName) const
{
    for (const PanelSignalForm *form : forms()) {
        if (form->signalName() == signalName)
            return true;
    }
    return false;
}

PanelSignalForm *PanelDialog::addSignal(const PanelSignalEntry &entry, const QString &comment,
                                        const QString &value)
{
    if (hasSignal(entry.signalName)) {
        const QString title = tr("Exist Already");
        const QString text = tr("Signal Has Already Existed In The Panel!!!");
        if (warnerHook())
            warnerHook()(title, text);
        else
            QMessageBox::warning(this, title, text);
        return nullptr;
    }
    const int kind = entry.values.size() == 1 || entry.values.isEmpty() ? 0 : 1;
    auto *form = new PanelSignalForm(kind, entry, this, m_canvas, comment, value);
    connect(form, &PanelSignalForm::sigValueChanged, this, &PanelDialog::UpdateSigValue);
    form->setMovable(!m_running);
    form->move(10, 10 + 85 * (m_forms.size() % 10));
    form->show();
    m_forms.append(form);
    return form;
}

void PanelDialog::on_startSignalButton_clicked()
{
    m_running = !m_running;
    m_startButton->setText(m_running ? tr("Stop") : tr("Start"));
    for (PanelSignalForm *form : forms())
        form->setMovable(!m_running);
}

void PanelDialog::UpdateSigValue(QString frameName, QString sigName, QString sigValue)
{
    qDebug().noquote() << QStringLiteral("panel %1.%2 = %3").arg(frameName, sigName, sigValue);
}

void PanelDialog::customEvent(QEvent *event)
{
    if (event->type() != PanelCustomEvent::DeleteForm)
        return;
    PanelSignalForm *sender = static_cast<PanelCustomEvent *>(event)->form();
    if (!sender)
        return;
    if (m_running) {
        const QString title = tr("Warning!");
        const QString text = tr("Please don't delete signal when running");
        if (warnerHook())
            warnerHook()(title, text);
        else
            QMessageBox::warning(this, title, text);
        return;
    }
    for (int i = 0; i < m_forms.size(); ++i) {
        PanelSignalForm *form = m_forms.at(i);
        if (form && form->frameName() == sender->frameName()
            && form->signalName() == sender->signalName()) {
            m_forms.removeAt(i);
            // The form is still sending this event.
            form->deleteLater();
            form->hide();
            return;
        }
    }
}

void PanelDialog::saveConfig()
{
    if (!m_node)
        return;
    QSet<QString> onPanel;
    for (PanelSignalForm *form : forms()) {
        const PanelSignalEntry &entry = form->entry();
        onPanel.insert(entry.signalName);
        ProjectStoreNode *saved = m_node->child(entry.signalName);
        saved->child(QStringLiteral("type"))->setValue(PanelSignalForm::TypeName);
        saved->child(QStringLiteral("FrameName"))->setValue(entry.frameName);
        QStringList encoded;
        for (const QString &text : entry.values)
            encoded.append(QString::fromLatin1(QUrl::toPercentEncoding(text)));
        saved->child(QStringLiteral("values"))->setValue(encoded.join(QLatin1Char(',')));
        saved->child(QStringLiteral("unit"))->setValue(entry.unit);
        saved->child(QStringLiteral("min"))->setValue(QString::number(entry.minimum, 'g', 17));
        saved->child(QStringLiteral("max"))->setValue(QString::number(entry.maximum, 'g', 17));
        saved->child(QStringLiteral("comment"))->setValue(form->comment());
        saved->child(QStringLiteral("value"))->setValue(form->value());
        saved->child(QStringLiteral("x"))->setValue(QString::number(form->x()));
        saved->child(QStringLiteral("y"))->setValue(QString::number(form->y()));
    }
    // A signal taken off the panel must not come back when the project is
    // opened again; what else the block keeps under its node is not ours.
    QStringList names;
    m_node->childNames(names);
    for (const QString &name : qAsConst(names)) {
        if (!onPanel.contains(name)
            && childText(m_node->child(name), QStringLiteral("type")) == PanelSignalForm::TypeName)
            m_node->removeChild(&name);
    }
}

void PanelDialog::loadConfig()
{
    if (!m_node)
        return;
    QStringList names;
    m_node->childNames(names);
    int count = 0;
    for (const QString &name : qAsConst(names)) {
        ProjectStoreNode *saved = m_node->child(name);
        if (childText(saved, QStringLiteral("type")) != PanelSignalForm::TypeName)
            continue;
        if (++count > MaxForms)
            break;
        PanelSignalEntry entry;
        entry.frameName = childText(saved, QStringLiteral("FrameName"));
        // Each control's node is named by its signal; projects saved
        // before that carry the name as a key.
        entry.signalName = childText(saved, QStringLiteral("SignalName"));
        if (entry.signalName.isEmpty())
            entry.signalName = name;
        if (hasSignal(entry.signalName))
            continue;
        const QString values = childText(saved, QStringLiteral("values"));
        if (!values.isEmpty()) {
            for (const QString &text : values.split(QLatin1Char(',')))
                entry.values.append(QUrl::fromPercentEncoding(text.toLatin1()));
        }
        entry.unit = childText(saved, QStringLiteral("unit"));
        entry.minimum = childText(saved, QStringLiteral("min")).toDouble();
        entry.maximum = childText(saved, QStringLiteral("max")).toDouble();
        PanelSignalForm *form = addSignal(entry, childText(saved, QStringLiteral("comment")),
                                          childText(saved, QStringLiteral("value")));
        form->move(childText(saved, QStringLiteral("x")).toInt(),
                   childText(saved, QStringLiteral("y")).toInt());
    }
}
