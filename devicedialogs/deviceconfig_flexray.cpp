// The page "FlexRay 1": cluster and node parameters of the FlexRay channel,
// beside the values of the FIBEX database of the FlexRay interface.
#include "deviceconfig.h"

#include <device/devicelog.h>
#include <device/flexrayparams.h>
#include <device/hextext.h>
#include "ui_deviceconfig.h"
#include <device/xcmdframe.h>

#include <project/databasemanager.h>
#include <project/iproject.h>

#include <ASAM/FIBEX.h>

#include <QComboBox>
#include <QFont>
#include <QHeaderView>
#include <QTableWidget>

// Lists the FlexRay parameters one per row, with the device's value in an editable column beside
// the FIBEX value, and sends the changed ones from whichever column is in use. The shared
// parameter tables tie a parameter id to its row; fillFlexRayPage assigns those rows, and later
// lookups go through them, so it has to run before replies can be shown or settings applied.
// Replies update m_sysConfRead and the Custom column. Apply compares with m_sysConfRead in both
// cases, so database values are also sent only where they differ from the device's.
Q_DECLARE_METATYPE(ASAM::FIBEX::FBEcu *)

namespace {

// The order has to match the header labels in setupFlexRayTable and the texts array in
// setFlexRayTableRow.
enum FlexRayColumn { ColName, ColCustom, ColDatabase, ColUnit, ColDescription };

constexpr int kFibexChannel = 4;

// Registers the pointer type by name while the program starts. The variable exists only to make
// that call happen, hence the maybe_unused.
[[maybe_unused]] const int s_ecuMetaType = qRegisterMetaType<ASAM::FIBEX::FBEcu *>("ASAM::FIBEX::FBEcu *");

// Null when the manager, the file or its content is missing. The pointer is looked up at each use
// and not kept, so a database that has gone is noticed the next time.
ASAM::FIBEX::Fibex *flexRayDatabase()
{
    DataBaseManager *manager = DataBaseManager::instance();
    ASAM::FIBEX::File *file = manager ? manager->fibexFile(kFibexChannel) : nullptr;
    return file ? file->fibex() : nullptr;
}

// Plain decimal digits without group separators, the form applyFlexRayParam can parse back from
// the cell.
QString numberText(quint64 value)
{
    return QString::number(value);
}

// The database text of a node parameter for the chosen ECU's first
// controller and first connector (either may be missing).
QString nodeDatabaseText(const QString &name, const ASAM::FIBEX::FBController *controller,
                         const ASAM::FIBEX::FBConnector *connector)
{
    // The only value taken from the connector. It is handled before the controller test so that it
    // shows even for an ECU without a controller.
    if (name == QLatin1String("pWakeupChannel"))
        return connector ? numberText(connector->wakeUpChannel) : QString();
    if (!controller)
        return QString();
    // Two parameters come from one setting: StartupSync gives 1 for startup and 1 for sync,
    // NoKeySlot gives 0 and 0, and any other usage gives 0 and 1.
    if (name == QLatin1String("pKeySlotUsedForStartup"))
        return numberText(controller->keySlotUsage == ASAM::FIBEX::FBController::StartupSync ? 1 : 0);
    if (name == QLatin1String("pKeySlotUsedForSync"))
        return numberText(controller->keySlotUsage == ASAM::FIBEX::FBController::NoKeySlot ? 0 : 1);
    qulonglong value = 0;
    // A parameter the database lacks becomes an empty text and not 0; Apply then skips it as
    // NoValue.
    return controller->parameter(name, value) ? numberText(value) : QString();
}

// The first controller and connector of the ECU chosen in the box; none
// without a chosen ECU or when the ECU has none.
void chosenController(const QComboBox *box, const ASAM::FIBEX::FBController **controller,
                      const ASAM::FIBEX::FBConnector **connector)
{
    *controller = nullptr;
    *connector = nullptr;
    const QVariant data = box->currentData();
    // With nothing chosen the data is an invalid variant of another type, so this leaves both
    // pointers null.
    if (data.userType() != qMetaTypeId<ASAM::FIBEX::FBEcu *>())
        return;
    const ASAM::FIBEX::FBEcu *ecu = data.value<ASAM::FIBEX::FBEcu *>();
    if (!ecu)
        return;
    if (!ecu->controllers.isEmpty())
        *controller = ecu->controllers.first();
    if (!ecu->connectors.isEmpty())
        *connector = ecu->connectors.first();
}

// What became of one parameter at Apply.
enum class ParamOutcome { Unchanged, Sent, NoValue, NotANumber, TooWide };

// Checks one cell and sends it if it holds a new value. The text is validated before it is
// compared with current, the value the device last reported.
ParamOutcome applyFlexRayParam(quint8 selector, quint8 id, quint64 current, QTableWidget *table, int column,
                               IProject *project)
{
    const QMap<quint8, FlexRayParamRow> &params = selector == FlexRayCluster ? clusterParamTable : nodeParamTable;
    const auto it = params.constFind(id);
    if (it == params.constEnd())
        return ParamOutcome::Unchanged;
    // The row was stored by fillFlexRayPage. A missing cell is treated like an empty one.
    QTableWidgetItem *cell = table->item(it->row, column);
    const QString text = cell ? cell->text() : QString();
    // An empty cell is no value: the database may simply not give one.
    if (text.isEmpty())
        return ParamOutcome::NoValue;
    bool ok = false;
    const quint64 value = text.toULongLong(&ok, 10);
    // toULongLong accepts a leading plus sign, which this page does not count as a plain number.
    if (!ok || text.startsWith(QLatin1Char('+')))
        return ParamOutcome::NotANumber;
    const int bits = flexRayParamBits(selector, id);
    // Shifting a 64-bit value by 64 is undefined in C++, so full-width parameters skip the test.
    // For 7 bits, 127 >> 7 is 0 and passes, while 128 >> 7 is 1 and is too wide.
    if (bits < 64 && (value >> bits) != 0)
        return ParamOutcome::TooWide;
    if (value == current)
        return ParamOutcome::Unchanged;
    if (project)
        project->sendRawData(XCmdFrame::buildFlexRayCmdSetParam(selector, id, value));
    return ParamOutcome::Sent;
}

// Cluster and node parameters are looked up in separate tables, so an id means something only
// together with its selector; the two wrappers fix that pairing.
ParamOutcome applyClusterParam(quint8 id, quint64 current, QTableWidget *table, int column, IProject *project)
{
    return applyFlexRayParam(FlexRayCluster, id, current, table, column, project);
}

ParamOutcome applyNodeParam(quint8 id, quint64 current, QTableWidget *table, int column, IProject *project)
{
    return applyFlexRayParam(FlexRayNode, id, current, table, column, project);
}

} // namespace

void DeviceConfig::setupFlexRayTable()
{
    QTableWidget *table = ui->tblFR1Protocol;
    table->setColumnCount(5);
    table->setHorizontalHeaderLabels({tr("Parameter"), tr("Custom"), tr("Database"), tr("Unit"), tr("Description")});
    table->setColumnWidth(ColName, 180);
    table->setColumnWidth(ColCustom, 70);
    table->setColumnWidth(ColDatabase, 70);
    // A fixed-pitch face keeps the numbers of the two value columns aligned.
    QFont font(QStringLiteral("DejaVu Sans Mono"), 8, QFont::Normal, false);
    table->setFont(font);
}

void DeviceConfig::setFlexRayTableRow(int row, const QString &name, const QString &unit, const QString &description,
                                      const QString &custom, const QString &database)
{
    QTableWidget *table = ui->tblFR1Protocol;
    appendTableRow(table, 5);
    const int appended = table->rowCount() - 1;
    // The caller has already stored row in the parameter table. If the table was not empty
    // beforehand the numbers differ, and later lookups would reach another parameter's cells.
    if (appended != row)
        qCWarning(lcDevice) << "FlexRay parameter row" << row << "appended as" << appended;
    const QString texts[5] = {name, custom, database, unit, description};
    for (int column = 0; column < 5; ++column) {
        QTableWidgetItem *item = table->item(appended, column);
        item->setText(texts[column]);
        // Only the Custom column can be edited; Apply may read the Database column, so its text
        // has to stay what the database gave.
        if (column != ColCustom)
            item->setFlags(item->flags() & ~Qt::ItemIsEditable);
    }
    table->item(appended, ColDescription)->setToolTip(description);
}

// Appends the cluster rows and then the node rows, so the table has to be empty on entry. Without
// a database the rows still appear, with the Database column blank.
void DeviceConfig::fillFlexRayPage()
{
    ASAM::FIBEX::Fibex *fibex = flexRayDatabase();
    ASAM::FIBEX::FBCluster *cluster = nullptr;
    ui->ckIsFR1DbUsed->setEnabled(fibex != nullptr);
    ui->cbFR1DbName->clear();
    ui->cbFR1Controller->clear();
    if (fibex) {
        cluster = fibex->getFirstCluster();
        if (cluster) {
            ui->cbFR1DbName->addItem(cluster->name());
            // The ECUs offered are those of the channel named "Channel_A"; without such a channel
            // the box stays empty and most node parameters have no database text.
            if (ASAM::FIBEX::FBChannel *channel = fibex->getChannelByName(QStringLiteral("Channel_A"))) {
                // The items hold pointers into the database and not copies, so they are usable
                // only as long as those objects exist.
                for (ASAM::FIBEX::FBEcu *ecu : qAsConst(channel->nodes))
                    ui->cbFR1Controller->addItem(ecu->name(), QVariant::fromValue(ecu));
            }
            // Restores the ECU chosen earlier. An index beyond the new list leaves nothing
            // selected.
            ui->cbFR1Controller->setCurrentIndex(m_frControllerIndex);
        }
    }

    int row = 0;
    for (auto it = clusterParamTable.begin(); it != clusterParamTable.end(); ++it, ++row) {
        // Stored in the shared table itself, since replies and Apply find the cell of a parameter
        // through it.
        it->row = row;
        qulonglong value = 0;
        const QString database = cluster && cluster->parameter(it->name, value) ? numberText(value) : QString();
        const QString custom = numberText(flexRayClusterValue(m_sysConfRead.frConf.cluster, it.key()));
        setFlexRayTableRow(row, it->name, it->unit, it->description, custom, database);
    }

    const ASAM::FIBEX::FBController *controller = nullptr;
    const ASAM::FIBEX::FBConnector *connector = nullptr;
    // Has to follow the restored selection above, so that the node values belong to the ECU the
    // box shows.
    chosenController(ui->cbFR1Controller, &controller, &connector);
    // row keeps counting from the cluster loop: after 10 cluster rows, numbered 0 to 9, the first
    // node parameter would be in row 10.
    for (auto it = nodeParamTable.begin(); it != nodeParamTable.end(); ++it, ++row) {
        it->row = row;
        const QString database = nodeDatabaseText(it->name, controller, connector);
        const QString custom = numberText(flexRayNodeValue(m_sysConfRead.frConf.node, it.key()));
        setFlexRayTableRow(row, it->name, it->unit, it->description, custom, database);
    }
    ui->tblFR1Protocol->setCurrentItem(nullptr);
}

void DeviceConfig::on_cbFR1Controller_currentIndexChanged(int index)
{
    QTableWidget *table = ui->tblFR1Protocol;
    // Clearing and filling the box changes its index as well. While the table is still empty those
    // changes end here, so they cannot overwrite m_frControllerIndex before fillFlexRayPage
    // restores the selection from it.
    if (table->rowCount() == 0)
        return;
    const ASAM::FIBEX::FBController *controller = nullptr;
    const ASAM::FIBEX::FBConnector *connector = nullptr;
    chosenController(ui->cbFR1Controller, &controller, &connector);
    // Only node values depend on the ECU; the cluster rows and the Custom column stay as they are.
    for (const FlexRayParamRow &param : qAsConst(nodeParamTable)) {
        if (QTableWidgetItem *cell = table->item(param.row, ColDatabase))
            cell->setText(nodeDatabaseText(param.name, controller, connector));
    }
    m_frControllerIndex = index;
}

// Overwrites the Custom cells, including text typed but not yet applied. Rows that do not exist
// yet are skipped, and fillFlexRayPage later shows the values from m_sysConfRead.
void DeviceConfig::showClusterParams(const FlexRayClusterConf &conf)
{
    for (auto it = clusterParamTable.cbegin(); it != clusterParamTable.cend(); ++it) {
        if (QTableWidgetItem *cell = ui->tblFR1Protocol->item(it->row, ColCustom))
            cell->setText(numberText(flexRayClusterValue(conf, it.key())));
    }
}

void DeviceConfig::showNodeParams(const FlexRayNodeConf &conf)
{
    for (auto it = nodeParamTable.cbegin(); it != nodeParamTable.cend(); ++it) {
        if (QTableWidgetItem *cell = ui->tblFR1Protocol->item(it->row, ColCustom))
            cell->setText(numberText(flexRayNodeValue(conf, it.key())));
    }
}

void DeviceConfig::handleFlexRayReply(const XCmdFrame &frame)
{
    const QByteArray data = frame.data();
    qCDebug(lcDevice).noquote() << "flexray command response received:" << hexByteString(data).toLower();
    if (data.isEmpty())
        return;
    // The first byte tells cluster from node parameters. The parsers get the data with this byte
    // still in front, and any other selector is ignored.
    const quint8 selector = quint8(data.at(0));
    if (selector == FlexRayCluster) {
        parseCmdResponseFrGetClusterAll(data, m_sysConfRead.frConf.cluster);
        showClusterParams(m_sysConfRead.frConf.cluster);
    } else if (selector == FlexRayNode) {
        parseCmdResponseFrGetNodeAll(data, m_sysConfRead.frConf.node);
        showNodeParams(m_sysConfRead.frConf.node);
    }
}

// Goes through the parameters one at a time, so a bad cell holds back only itself. Cells that are
// empty or unchanged are passed over silently; the rest of the refusals are gathered into one
// warning.
void DeviceConfig::applyFlexRaySettings()
{
    // The database column counts only while there is a database to fill
    // it; a box left checked from an earlier database does not send blanks.
    const bool useDatabase = ui->ckIsFR1DbUsed->isChecked() && flexRayDatabase() != nullptr;
    const int column = useDatabase ? ColDatabase : ColCustom;
    QTableWidget *table = ui->tblFR1Protocol;
    QStringList notANumber;
    QStringList tooWide;
    // Collects the names by reason, so that the warning needs one line per kind of error and not
    // one per parameter.
    auto note = [&](ParamOutcome outcome, const QString &name) {
        if (outcome == ParamOutcome::NotANumber)
            notANumber << name;
        else if (outcome == ParamOutcome::TooWide)
            tooWide << name;
    };
    // The row order of the page is also the sending order: cluster parameters first, then node
    // parameters.
    for (auto it = clusterParamTable.cbegin(); it != clusterParamTable.cend(); ++it)
        note(applyClusterParam(it.key(), flexRayClusterValue(m_sysConfRead.frConf.cluster, it.key()), table, column,
                               project),
             it->name);
    for (auto it = nodeParamTable.cbegin(); it != nodeParamTable.cend(); ++it)
        note(applyNodeParam(it.key(), flexRayNodeValue(m_sysConfRead.frConf.node, it.key()), table, column, project),
             it->name);
    if (notANumber.isEmpty() && tooWide.isEmpty())
        return;
    QStringList lines;
    if (!tooWide.isEmpty())
        lines << tr("value too large for the parameter: %1").arg(tooWide.join(QStringLiteral(", ")));
    if (!notANumber.isEmpty())
        lines << tr("not an unsigned decimal number: %1").arg(notANumber.join(QStringLiteral(", ")));
    const QString text = tr("These FlexRay parameters were not sent:");
    const QString detail = lines.join(QLatin1Char('\n'));
    qCWarning(lcDevice).noquote() << text << lines.join(QLatin1Char(' '));
    // Shown once the whole Apply has gone out, not between its steps.
    QTimer::singleShot(0, this, [this, text, detail] { showWarning(this, tr("FlexRay 1"), text, detail); });
}
