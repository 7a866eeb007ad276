/*
 * Collects the settings of one replay node and keeps its filter in step with the list on screen.
 * Edits to the list act on m_filter at once, while direction, exclusion and the loading of the log
 * wait for OK, which emits the frame's newReplayFile with a pointer to the dialog's own filter.
 * Identifiers typed by hand and those of a picked CAN node both pass through addMessage, which
 * refuses duplicates. File choice, notices and node choice go through handlers shared by all
 * dialogs, with real dialogs used when none is set.
 */
#include "replaydialog.h"

#include "simulationreplayframe.h"
#include "ui_replaydialog.h"
#include "xdialogobjselect.h"

#include <settings/appconfig.h>
#include <device/xbusframe.h>
#include <project/databasemanager.h>

#include <ASAM/FIBEX.h>
#include <Vector/DBC.h>

#include <QFileDialog>
#include <QFileInfo>
#include <QMessageBox>
#include <QStandardItemModel>

namespace {

// A function-local static is built on first use, so a handler can be set before any dialog exists
// and whatever the order of static initialisation.
ReplayDialog::FileChooser &fileChooser()
{
    static ReplayDialog::FileChooser chooser;
    return chooser;
}

ReplayDialog::Notice &notice()
{
    static ReplayDialog::Notice handler;
    return handler;
}

ReplayDialog::NodeChooser &nodeChooser()
{
    static ReplayDialog::NodeChooser chooser;
    return chooser;
}

} // namespace

void ReplayDialog::notify(QWidget *parent, bool warning, const QString &title, const QString &text)
{
    if (notice()) {
        notice()(warning, title, text);
        return;
    }
    if (warning)
        QMessageBox::warning(parent, title, text, QMessageBox::Ok);
    else
        QMessageBox::information(parent, title, text, QMessageBox::Ok);
}

void ReplayDialog::post(QWidget *window, bool warning, const QString &title, const QString &text)
{
    if (notice())
        notice()(warning, title, text);
    else
        SimulationFrame::postMessage(window, warning, title, text);
}

namespace {

// Serves both picker classes through exec and selectedNode. The picker is null on an interface
// that is neither CAN nor FlexRay, and that counts as a cancel.
template<typename Picker>
bool pickNode(Picker *picker, QString *name)
{
    if (!picker)
        return false;
    if (nodeChooser())
        return nodeChooser()(picker, name);
    return picker->exec() != 0 && picker->selectedNode(*name);
}

// Cells are read-only because deleting a row parses the identifier and bus back out of their text.
QStandardItem *centredItem(const QString &text)
{
    auto *item = new QStandardItem(text);
    item->setEditable(false);
    item->setData(int(Qt::AlignHCenter | Qt::AlignVCenter), Qt::TextAlignmentRole);
    return item;
}

} // namespace

void ReplayDialog::setFileChooser(FileChooser chooser)
{
    fileChooser() = std::move(chooser);
}

void ReplayDialog::setNotice(Notice handler)
{
    notice() = std::move(handler);
}

void ReplayDialog::setNodeChooser(NodeChooser chooser)
{
    nodeChooser() = std::move(chooser);
}

ReplayDialog::ReplayDialog(IProject *project, int interfaceIndex, SimulationReplayFrame *frame)
    : QDialog(nullptr)
    , m_ui(new Ui::ReplayDialog)
    , m_frame(frame)
    , m_filterModel(new QStandardItemModel(0, 2, this))
    , m_project(project)
    , m_interfaceIndex(interfaceIndex)
{
    // Must run before any other use of m_ui. It also connects the on_<object>_<signal> slots by
    // name, so renaming a widget or such a slot silently breaks the link.
    m_ui->setupUi(this);
    if (interfaceIndex == BusCan1 || interfaceIndex == BusCan2) {
        m_dbcNodeSelect = new XDialogDbcNodeSelect(project, this);
    } else if (interfaceIndex == BusFlexRay1) {
        m_fibexNodeSelect = new XDialogFibexNodeSelect(project, this);
        // The device transmits FlexRay frames from its buffers only: a
        // FlexRay log replays offline.
        m_ui->rbOnline->setEnabled(false);
    }
    m_filterModel->setHeaderData(0, Qt::Horizontal, tr("ID"), Qt::EditRole);
    m_filterModel->setHeaderData(1, Qt::Horizontal, tr("Bus"), Qt::EditRole);
    m_ui->tblViewFilterList->setModel(m_filterModel);
    m_ui->gbMsgFilter->hide();
    // Ties the window to its size hint, so it grows and shrinks as the advanced group is shown and
    // hidden.
    layout()->setSizeConstraint(QLayout::SetFixedSize);
    // Set by hand, since the slider's signal is connected only afterwards and reports changes, not
    // the starting value.
    m_ui->lbMultipleValue->setText(QString::number(m_ui->sliderMultiple->value()));
    connect(m_ui->sliderMultiple, &QSlider::valueChanged, this, &ReplayDialog::onSliderValueChanged);
    // Replay plays a log once; the count is kept for a later use.
    m_ui->spinBoxReplayCycles->setEnabled(false);
    // The filter a reader sees before the first OK is the dialog's default.
    m_filter.setDirection(ReplayFilter::Received);
    m_filter.setExclude(true);
}

ReplayDialog::~ReplayDialog()
{
    delete m_ui;
}

void ReplayDialog::onSliderValueChanged(int value)
{
    emit sliderValueChanged(value);
    m_ui->lbMultipleValue->setText(QString::number(value));
}

void ReplayDialog::on_pbLoadReplayFile_clicked()
{
    AppConfig *config = AppConfig::instance();
    const QString caption = tr("Open Log file");
    // The multi-argument arg fills all four places in one pass and gives "*.asc *.bin *.csv
    // *.blf".
    const QString filter = tr("Corvane Log Files (*.%1 *.%2 *.%3 *.%4);;All Files (*.*)")
                               .arg(QStringLiteral("asc"), QStringLiteral("bin"),
                                    QStringLiteral("csv"), QStringLiteral("blf"));
    const QString file = fileChooser()
        ? fileChooser()(caption, config->logFilePath, filter)
        : QFileDialog::getOpenFileName(this, caption, config->logFilePath, filter);
    // Cancelling keeps the log chosen before.
    if (file.isEmpty())
        return;
    // Only the name is noted here; the log is loaded when OK is pressed.
    m_logFileName = file;
    config->logFilePath = QFileInfo(file).path();
    m_ui->lineEdit->setText(file);
}

void ReplayDialog::on_btnBoxReplay_accepted()
{
    if (m_logFileName.isEmpty()) {
        notify(this, false, tr("Information"), tr("Please load a log in Replay Node!"));
        return;
    }
    m_radix = m_ui->sliderMultiple->value();
    // 0 means that no direction button is checked: the filter then keeps its direction and no load
    // is started.
    int direction = 0;
    if (m_ui->rbReplayRxEnable->isChecked())
        direction = ReplayFilter::Received;
    else if (m_ui->rbReplayTxEnable->isChecked())
        direction = ReplayFilter::Sent;
    else if (m_ui->rbReplayTxAndRxEnable->isChecked())
        direction = ReplayFilter::Both;
    if (direction != 0)
        m_filter.setDirection(direction);
    m_filter.setExclude(m_ui->rbExcludeReplay->isChecked());
    // The filter is already up to date here, so the reader starts with the new settings. Pressing
    // OK again with the same log changes the filter and m_radix but emits nothing; only another
    // file name starts a load.
    if (m_frame && direction != 0 && m_logFileName != m_loadedLogFileName) {
        m_loadedLogFileName = m_logFileName;
        // The receiver gets the address of a member, which is valid only as long as this dialog
        // lives.
        emit m_frame->newReplayFile(m_logFileName, &m_filter, m_radix);
    }
    hide();
}

// Cancel restores nothing: list edits have already reached the filter, and a newly chosen file
// name stays for the next OK.
void ReplayDialog::on_btnBoxReplay_rejected()
{
    hide();
}

void ReplayDialog::on_pbReplayFilterAdvanced_clicked()
{
    m_advancedShown = !m_advancedShown;
    m_ui->gbMsgFilter->setVisible(m_advancedShown);
}

void ReplayDialog::on_rbOnline_toggled(bool checked)
{
    // Listeners hear of the mode first. Moving the slider to 1 then runs onSliderValueChanged,
    // which updates the label and emits sliderValueChanged, unless it stood at 1 already. Going
    // back offline leaves it at 1.
    emit sigOnlineModeToggled(checked);
    // The device paces an online replay in real time: always multiple 1.
    if (checked)
        m_ui->sliderMultiple->setValue(1);
    m_ui->sliderMultiple->setEnabled(!checked);
}

void ReplayDialog::on_spinBoxReplayCycles_valueChanged(int value)
{
    emit totalCyclesChanged(value);
}

void ReplayDialog::on_pbAddSingleFilterMsg_clicked()
{
    bool ok = false;
    // Base 16 takes the digits with or without "0x": both "1A0" and "0x1A0" give 416. A value
    // beyond 32 bits clears ok.
    const quint32 id = m_ui->leAddMsgIdReplay->text().toUInt(&ok, 16);
    // 0 is a valid identifier; only text that is no hexadecimal number is
    // ignored.
    if (!ok)
        return;
    // The combo box index is used directly as the bus number, so the order of its entries must
    // follow the numbering that busName expects.
    addMessage(id, m_ui->cmbAddMsgBusReplay->currentIndex());
}

void ReplayDialog::addMessage(quint32 id, int busId)
{
    // The test comes before both changes, so a duplicate leaves neither a second row nor a changed
    // filter.
    if (m_filter.containsId(id, busId)) {
        showDuplicateWarning(id, busId);
        return;
    }
    appendFilterRow(id, busId);
    m_filter.addId(id, busId);
}

void ReplayDialog::appendFilterRow(quint32 id, int busId)
{
    // toUpper applies to the digits alone: 416 becomes "0x1A0", with a small x.
    m_filterModel->appendRow({centredItem(QStringLiteral("0x") + QString::number(id, 16).toUpper()),
                              centredItem(busName(busId))});
}

void ReplayDialog::showDuplicateWarning(quint32 id, int busId)
{
    notify(this, true, tr("Warning Info:"),
         tr("Message %1 bus %2 already Exists in the list")
             .arg(QStringLiteral("0x") + QString::number(id, 16).toUpper(), busName(busId)));
}

void ReplayDialog::on_pbDeleteSingleMsgInFilterList_clicked()
{
    const QModelIndex current = m_ui->tblViewFilterList->currentIndex();
    if (!current.isValid())
        return;
    const int row = current.row();
    bool ok = false;
    // The row's text is the only link back to the filter entry, so it is read before the row goes.
    // Base 16 accepts the "0x" prefix written by appendFilterRow.
    const quint32 id = m_filterModel->item(row, 0)->text().toUInt(&ok, 16);
    const int busId = busIdFromName(m_filterModel->item(row, 1)->text());
    // If either cell cannot be read back, both row and filter entry stay, which keeps them
    // matched.
    if (!ok || busId == -1)
        return;
    m_filter.removeId(id, busId);
    m_filterModel->removeRow(row);
}

void ReplayDialog::on_pbClearFilterList_clicked()
{
    // Removing the rows, rather than clearing the model, keeps the column headers.
    m_filterModel->removeRows(0, m_filterModel->rowCount());
    m_filter.clear();
}

void ReplayDialog::on_pbSelectNodeFromDBC_clicked()
{
    QString name;
    if (m_interfaceIndex == BusCan1 || m_interfaceIndex == BusCan2) {
        if (!pickNode(m_dbcNodeSelect, &name))
            return;
        const Vector::DBC::Network *network = DataBaseManager::instance()->dbcNetwork(m_interfaceIndex);
        if (!network)
            return;
        const Vector::DBC::Node *node = network->findNodeByName(name);
        if (!node)
            return;
        m_dbcNetwork = network;
        m_dbcNode = node;
        addNodeMessages(network, node);
    } else if (m_interfaceIndex == BusFlexRay1) {
        if (!pickNode(m_fibexNodeSelect, &name))
            return;
        m_fibexModel = DataBaseManager::instance()->fibexModel(BusFlexRay1);
        if (!m_fibexModel)
            return;
        // FlexRay frames are filtered by slot and cycle, which a node does
        // not give: the node is looked up, and nothing is added.
        m_fibexNode = m_fibexModel->getNodeByName(name, QStringLiteral("Channel_A"));
    }
}

void ReplayDialog::addNodeMessages(const Vector::DBC::Network *network, const Vector::DBC::Node *node)
{
    if (!network || !node)
        return;
    for (auto it = network->messages.cbegin(); it != network->messages.cend(); ++it) {
        const Vector::DBC::Message &message = it.value();
        // The list counts only when the single transmitter is empty. With transmitter "A" and a
        // list holding "B", the message is added for "A" but not for "B".
        const bool sends = message.transmitter.isEmpty() ? message.transmitters.contains(node->name)
                                                         : message.transmitter == node->name;
        if (sends)
            addMessage(message.id, m_interfaceIndex);
    }
}
