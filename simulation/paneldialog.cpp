#include "paneldialog.h"

#include "ui_paneldialog.h"

#include "frcommander.h"
#include "panelsignalform.h"
#include "savedkeys.h"
#include "signalcoding.h"
#include "simulationview.h"
#include "xdialogobjselect.h"

#include <device/fibexframekey.h>
#include <device/framekeycache.h>
#include <device/xframedata.h>
#include <project/databasemanager.h>
#include <project/deviceentryregistry.h>
#include <project/iproject.h>
#include <project/projectstore.h>
#include <settings/typednumber.h>

#include <ASAM/FIBEX.h>

#include <QMessageBox>
#include <QSet>
#include <QUrl>

#include <cmath>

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

// A saved panel holds at most this many forms; a larger count in a
// project file is not believed.
constexpr int MaxForms = 4096;
// What a saved form's frame key may hold: a FlexRay slot, a base cycle and a
// repetition of the 64-cycle FlexRay schedule.
constexpr qint64 MaxSlot = 2047;
constexpr qint64 MaxBaseCycle = 63;
constexpr qint64 MaxRepetition = 64;

int formKind(const PanelSignalInfo &info)
{
    return info.values.size() == 1 ? 0 : 1;
}

} // namespace

void PanelDialog::setWarner(Warner warner)
{
    warnerHook() = std::move(warner);
}

PanelDialog::PanelDialog(const QString &name, ProjectStoreNode *node, IProject *project,
                         int interfaceIndex, QWidget *parent)
    : QDialog(parent), ui(new Ui::PanelDialog), m_project(project),
      m_interfaceIndex(interfaceIndex), m_name(name), m_node(node)
{
    ui->setupUi(this);
    loadConfig();
    setWindowFlags(windowFlags() | Qt::WindowMinimizeButtonHint | Qt::WindowMaximizeButtonHint);
}

PanelDialog::~PanelDialog()
{
    // Hiding the dialog takes the focus from a value field, which reports
    // its value as finished: that report must not reach a panel half gone.
    for (PanelSignalForm *form : forms())
        form->disconnect(this);
    // Closing the panel (its block removed, the project closed) takes its
    // frames out of the device's transmit buffers, but for those another
    // item still sends.
    for (const QSharedPointer<XFrameData> &frame : qAsConst(m_frames))
        releaseFrame(frame.data(), DeleteBuffer);
    delete ui;
}

QPushButton *PanelDialog::startButton() const
{
    return ui->startSignalButton;
}

QPushButton *PanelDialog::addSignalButton() const
{
    return ui->addSignalButton;
}

QPushButton *PanelDialog::deleteAllButton() const
{
    return ui->DeleteAllButton;
}

QWidget *PanelDialog::canvas() const
{
    return ui->panelAera;
}

Project *PanelDialog::sendPath() const
{
    return m_project.data();
}

void PanelDialog::warn(const QString &title, const QString &text)
{
    if (warnerHook())
        warnerHook()(title, text);
    else
        QMessageBox::warning(this, title, text, QMessageBox::Ok);
}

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

PanelSignalInfo PanelDialog::buildSignalInfo(const XFrameData &frame, const QString &sigName)
{
    PanelSignalInfo info;
    info.frameName = frame.frameName();
    info.signalName = sigName;
    for (const FrameSignalValue &entry : frame.signalValues()) {
        if (entry.signal.signalName() != sigName)
            continue;
        const ASAM::FIBEX::FBSignal *signal = entry.signal.fibexSignal();
        if (!signal)
            continue;
        info.values = signal->getValueDescriptionTextAll();
        if (info.values.isEmpty()) {
            double value = 0;
            signal->getDefaultValue(value);
            info.values = QStringList{QStringLiteral("%1").arg(value, 0, 'g', -1)};
        }
        info.unit = signal->unit;
        info.minimum = signal->minimum;
        info.maximum = signal->maximum;
        info.resolution = signal->encoding() == ASAM::FIBEX::FBSignal::Float
                              ? 0.0
                              : std::abs(signal->rawToPhysicalValue(1) - signal->rawToPhysicalValue(0));
    }
    return info;
}

QSharedPointer<XFrameData> PanelDialog::frameFor(const FibexFrameKey &key) const
{
    return FrameKeyCache::instance()->sharedFibexFrame(
        key, DataBaseManager::instance()->fibexModel(m_interfaceIndex), m_interfaceIndex);
}

PanelSignalForm *PanelDialog::placeForm(const PanelSignalInfo &info, const QString &comment,
                                        const QString &value)
{
    auto *form = new PanelSignalForm(formKind(info), info, this, ui->panelAera, comment, value);
    connect(form, &PanelSignalForm::sigValueChanged, this, &PanelDialog::UpdateSigValue);
    form->setMovable(!m_running);
    m_forms.append(form);
    return form;
}

void PanelDialog::on_addSignalButton_clicked()
{
    XDialogFibexSignalSelect *picker = nullptr;
    if (m_project) {
        for (XDialogObjSelect *each : m_project->objectPickers()) {
            if ((picker = qobject_cast<XDialogFibexSignalSelect *>(each)))
                break;
        }
    }
    if (!picker || !picker->exec())
        return;
    QString sigName;
    FibexFrameKey key{0, 0, 1};
    if (!picker->selectedSignal(sigName, key))
        return;
    addSignal(sigName, key);
}

PanelSignalForm *PanelDialog::addSignal(const QString &sigName, const FibexFrameKey &key)
{
    if (hasSignal(sigName)) {
        warn(tr("Exist Already"), tr("Signal Has Already Existed In The Panel!!!"));
        return nullptr;
    }
    const QSharedPointer<XFrameData> frame = frameFor(key);
    if (!frame)
        return nullptr;
    const PanelSignalInfo info = buildSignalInfo(*frame, sigName);
    if (!m_frames.contains(info.frameName))
        m_frames.insert(info.frameName, frame);
    m_frameSignals.insert(info.frameName, sigName);
    PanelSignalForm *form = placeForm(info, QString(), QString());
    showBusValue(*frame, sigName);
    // The area has its size once the layout ran, also before the first show.
    layout()->activate();
    form->move(ui->panelAera->rect().center() - form->rect().center());
    form->show();
    // Nothing is sent: the signal reaches the device with the next value
    // change or the next start.
    return form;
}

PanelSignalForm *PanelDialog::addSignal(const PanelSignalInfo &entry, const QString &comment,
                                        const QString &value)
{
    if (hasSignal(entry.signalName)) {
        warn(tr("Exist Already"), tr("Signal Has Already Existed In The Panel!!!"));
        return nullptr;
    }
    if (m_frames.contains(entry.frameName))
        m_frameSignals.insert(entry.frameName, entry.signalName);
    PanelSignalForm *form = placeForm(entry, comment, value);
    layout()->activate();
    form->move(ui->panelAera->rect().center() - form->rect().center());
    form->show();
    return form;
}

void PanelDialog::UpdateSigValue(QString frameName, QString sigName, QString sigValue)
{
    const QSharedPointer<XFrameData> frame = m_frames.value(frameName);
    if (!frame)
        return;
    QList<FrameSignalValue> &entries = frame->signalValues();
    for (int i = 0; i < entries.size(); ++i) {
        FrameSignalValue &entry = entries[i];
        if (entry.signal.signalName() != sigName)
            continue;
        if (const ASAM::FIBEX::FBSignal *signal = entry.signal.fibexSignal()) {
            const std::optional<double> typed = TypedNumber::read(sigValue, QLocale::c());
            const bool isNumber = typed.has_value();
            const double number = typed.value_or(0.0);
            double raw = 0;
            if (!isNumber)
                signal->getValueDescriptionValue(sigValue, raw);
            // A float signal gets the exact pattern of the number: a double
            // raw value cannot hold a 64-bit one.
            const quint64 bits = isNumber ? signal->bitsOfPhysical(number) : signal->bitsOfRaw(raw);
            QByteArray payload = frame->data();
            signal->encode(reinterpret_cast<unsigned char *>(payload.data()), payload.size(), bits);
            frame->setData(payload);
            entry.phyValue = signal->physicalOfBits(bits);
            entry.rawValue = signal->physicalToRawValue(entry.phyValue);
            // The checksums of an E2E-protected frame are computed from the
            // signal objects' current values, not from the payload.
            SignalCoding::storeFibexCurrentValues(*frame, i);
            // The field shows what went into the frame: a value between two
            // steps of the signal's resolution (a slider's) is the step sent.
            showBusValue(*frame, sigName);
        }
        break;
    }
    if (!m_running)
        return;
    const DeviceEntryRegistry::OwnerScope owner(placingName());
    for (const QSharedPointer<XFrameData> &each : qAsConst(m_frames))
        FRCommander::sendFrame(each.data(), sendPath(), true);
}

void PanelDialog::showBusValue(const XFrameData &frame, const QString &sigName)
{
    PanelSignalForm *form = nullptr;
    for (PanelSignalForm *each : forms()) {
        if (each->signalName() == sigName)
            form = each;
    }
    if (!form)
        return;
    for (const FrameSignalValue &entry : frame.signalValues()) {
        if (entry.signal.signalName() == sigName && entry.signal.fibexSignal()) {
            form->showBusValue(TypedNumber::text(entry.phyValue));
            return;
        }
    }
}

void PanelDialog::on_startSignalButton_clicked()
{
    if (m_frames.isEmpty())
        return;
    m_running = !m_running;
    const DeviceEntryRegistry::OwnerScope owner(placingName());
    for (const QSharedPointer<XFrameData> &frame : qAsConst(m_frames)) {
        // The frame's enable flag is the Enable box of the node or the
        // generator that also sends it: the panel sends through its hold
        // and leaves the box as the user set it.
        if (m_running) {
            FRCommander::holdFrame(frame.data(), this, FRCommander::Want::Always);
            FRCommander::sendFrame(frame.data(), sendPath(), true);
        } else {
            releaseFrame(frame.data(), DisableBuffer);
        }
    }
    // Not translated: the words on the device's own tools.
    ui->startSignalButton->setText(m_running ? QStringLiteral("Stop") : QStringLiteral("Start"));
    ui->addSignalButton->setEnabled(!m_running);
    ui->DeleteAllButton->setEnabled(!m_running);
    for (PanelSignalForm *form : forms())
        form->setMovable(!m_running);
}

QString PanelDialog::placingName() const
{
    return SimulationView::devicePlacingName(m_name, m_interfaceIndex);
}

void PanelDialog::setPanelName(const QString &name)
{
    m_name = name;
    setWindowTitle(name);
}

void PanelDialog::releaseFrame(XFrameData *frame, BufferLeft left)
{
    const DeviceEntryRegistry::OwnerScope owner(placingName());
    const bool held = FRCommander::holds(frame, this);
    if (!FRCommander::letGo(frame, this)) {
        // Another item sends the frame: without the panel's hold it goes on
        // as that item wants it.
        if (held)
            FRCommander::sendFrame(frame, sendPath(), true);
    } else if (left == DeleteBuffer) {
        FRCommander::stopFrame(frame, sendPath());
    } else if (left == GiveBackBuffer) {
        FRCommander::giveBack(frame, sendPath());
    } else {
        FRCommander::sendFrameDisabled(frame, sendPath(), true);
    }
}

void PanelDialog::placeFramesAgain()
{
    if (!m_running)
        return;
    const DeviceEntryRegistry::OwnerScope owner(placingName());
    for (const QSharedPointer<XFrameData> &frame : qAsConst(m_frames))
        FRCommander::sendFrame(frame.data(), sendPath(), true);
}

void PanelDialog::customEvent(QEvent *event)
{
    if (event->type() != PanelCustomEvent::DeleteForm)
        return;
    PanelSignalForm *form = static_cast<PanelCustomEvent *>(event)->form();
    if (!form)
        return;
    if (m_running) {
        warn(QStringLiteral("Warning!"), QStringLiteral("Please don't delete signal when running"));
        return;
    }
    removeForm(form);
}

void PanelDialog::removeForm(PanelSignalForm *form)
{
    const int at = m_forms.indexOf(form);
    if (at < 0)
        return;
    const QString frameName = form->frameName();
    m_frameSignals.remove(frameName, form->signalName());
    if (!m_frameSignals.contains(frameName)) {
        if (const QSharedPointer<XFrameData> frame = m_frames.take(frameName))
            releaseFrame(frame.data(), DeleteBuffer);
    }
    m_forms.removeAt(at);
    // The form is still sending the request that removes it.
    form->hide();
    form->deleteLater();
}

void PanelDialog::on_DeleteAllButton_clicked()
{
    const DeviceEntryRegistry::OwnerScope owner(placingName());
    for (const QSharedPointer<XFrameData> &frame : qAsConst(m_frames))
        releaseFrame(frame.data(), GiveBackBuffer);
    m_frames.clear();
    m_frameSignals.clear();
    const QList<PanelSignalForm *> gone = forms();
    m_forms.clear();
    qDeleteAll(gone);
    qDeleteAll(ui->panelAera->findChildren<QWidget *>(QString(), Qt::FindDirectChildrenOnly));
}

void PanelDialog::saveConfig(const QString &, const QString &)
{
    if (!m_node)
        return;
    if (m_keepsSavedEntries) {
        if (m_project && m_project->projectStore()) {
            m_project->projectStore()->noteKeptItem(
                QStringLiteral("%1 \"%2\"").arg(busName(m_interfaceIndex), m_name));
        }
        return;
    }
    QSet<QString> onPanel;
    for (QObject *child : ui->panelAera->children()) {
        if (!child->inherits("PanelSignalForm"))
            continue;
        auto *form = qobject_cast<PanelSignalForm *>(child);
        // A removed form may wait a little longer for its deletion.
        if (!form || !m_forms.contains(form))
            continue;
        const PanelSignalInfo &info = form->entry();
        // Node names are file sections that every item shares: one named by
        // the signal alone would be written by every panel showing that
        // signal, and the last one would win. The panel's name leads, so
        // that a rename of the panel carries its forms along.
        const QString nodeName = m_node->key + QLatin1Char('_') + info.signalName;
        onPanel.insert(nodeName);
        ProjectStoreNode *saved = m_node->child(nodeName);
        saved->child(QStringLiteral("SignalName"))->setValue(info.signalName);
        saved->child(QStringLiteral("FrameName"))->setValue(info.frameName);
        if (const QSharedPointer<XFrameData> frame = m_frames.value(info.frameName)) {
            saved->child(QStringLiteral("id"))->setValue(QString::number(frame->id(), 16));
            if (frame->isFlexRay()) {
                saved->child(QStringLiteral("frOffset"))
                    ->setValue(QString::number(frame->baseCycle()));
                saved->child(QStringLiteral("frRepetition"))
                    ->setValue(QString::number(frame->repetition()));
                saved->child(QStringLiteral("frChannel"))
                    ->setValue(QString::number(frame->channelBits()));
                saved->child(QStringLiteral("frTxMode"))
                    ->setValue(QString::number(frame->triggering()));
            }
        }
        saved->child(QStringLiteral("comment"))->setValue(form->comment());
        saved->child(QStringLiteral("value"))->setValue(form->value());
        saved->child(QStringLiteral("type"))->setValue(PanelSignalForm::TypeName);
        saved->child(QStringLiteral("x"))->setValue(QString::number(form->x()));
        saved->child(QStringLiteral("y"))->setValue(QString::number(form->y()));
        // The form's description as well: a panel opened before its
        // database is loaded still shows its controls.
        QStringList encoded;
        for (const QString &text : info.values)
            encoded.append(QString::fromLatin1(QUrl::toPercentEncoding(text)));
        saved->child(QStringLiteral("values"))->setValue(encoded.join(QLatin1Char(',')));
        saved->child(QStringLiteral("unit"))->setValue(info.unit);
        saved->child(QStringLiteral("min"))->setValue(QString::number(info.minimum, 'g', 17));
        saved->child(QStringLiteral("max"))->setValue(QString::number(info.maximum, 'g', 17));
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
        // The signal's name is a key of the form's node; in projects that
        // named the node by the signal alone the node's name is the signal.
        QString sigName = childText(saved, QStringLiteral("SignalName"));
        if (sigName.isEmpty())
            sigName = name;
        if (hasSignal(sigName))
            continue;
        const QString value = childText(saved, QStringLiteral("value"));

        PanelSignalInfo info;
        SavedKeys keys(saved);
        const bool hasId = !keys.text("id").trimmed().isEmpty();
        const auto slot = quint32(keys.number("id", 0, MaxSlot, 0, 16));
        const auto baseCycle = quint16(keys.number("frOffset", 0, MaxBaseCycle));
        const auto repetition = quint16(keys.number("frRepetition", 0, MaxRepetition));
        if (!keys.problem().isEmpty()) {
            if (m_project && m_project->projectStore()) {
                m_project->projectStore()->noteLeftOutEntry(
                    QStringLiteral("%1 \"%2\", signal %3: %4")
                        .arg(busName(m_interfaceIndex), m_name, sigName, keys.problem()));
            }
            continue;
        }
        if (hasId && !DataBaseManager::instance()->fibexModel(m_interfaceIndex))
            m_keepsSavedEntries = true;
        if (hasId) {
            const FibexFrameKey key{qint32(slot), qint16(baseCycle), qint16(repetition)};
            if (const QSharedPointer<XFrameData> frame = frameFor(key)) {
                const QString frameName = frame->frameName();
                if (!m_frames.contains(frameName))
                    m_frames.insert(frameName, frame);
                m_frameSignals.insert(frameName, sigName);
                // Into the frame only: the panel is not running.
                UpdateSigValue(frameName, sigName, value);
                info = buildSignalInfo(*frame, sigName);
            }
        } else {
            info.frameName = childText(saved, QStringLiteral("FrameName"));
            info.signalName = sigName;
        }
        if (info.values.isEmpty()) {
            // The database does not describe the signal (not loaded yet):
            // the saved description.
            const QString values = childText(saved, QStringLiteral("values"));
            if (!values.isEmpty()) {
                for (const QString &text : values.split(QLatin1Char(',')))
                    info.values.append(QUrl::fromPercentEncoding(text.toLatin1()));
            }
            info.unit = childText(saved, QStringLiteral("unit"));
            info.minimum = childText(saved, QStringLiteral("min")).toDouble();
            info.maximum = childText(saved, QStringLiteral("max")).toDouble();
        }
        PanelSignalForm *form = placeForm(info, childText(saved, QStringLiteral("comment")), value);
        if (const QSharedPointer<XFrameData> frame = m_frames.value(info.frameName))
            showBusValue(*frame, sigName);
        form->move(childText(saved, QStringLiteral("x")).toInt(),
                   childText(saved, QStringLiteral("y")).toInt());
        form->showNormal();
    }
}
