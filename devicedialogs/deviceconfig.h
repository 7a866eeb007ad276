#pragma once

#include <device/canbittimingcal.h>
#include <device/deviceconfigfile.h>
#include <device/sysconf.h>

#include <QDialog>
#include <QMap>
#include <QModelIndex>
#include <QSet>
#include <QStringList>
#include <QTimer>

class IProject;
class ProjectStoreNode;
class QAbstractButton;
class QButtonGroup;
class QCheckBox;
class QComboBox;
class QLabel;
class QLineEdit;
class QTableWidget;
class QTableWidgetItem;
class XCmdFrame;

namespace Ui {
class DeviceConfig;
}

// "Device Settings": reads every setting of the connected device in one
// query cycle, shows it page by page and writes back what the user changed.
// The dialog never waits: commands leave through the project, replies come
// back through handleCmdResponse, which hands each to the page that owns it.
//
// Definitions are split by concern: deviceconfig.cpp (construction, reload,
// query cycle, navigation, buttons), deviceconfig_dispatch.cpp (replies and
// Basic Info), deviceconfig_interfaces.cpp (interface list, protocol list,
// fill step), deviceconfig_readstate.cpp (which replies are in, the pages
// waiting for them, and the status line that tells the user about both and
// about what an Apply wrote), and one deviceconfig_<page>.cpp per page.
class DeviceConfig : public QDialog
{
    Q_OBJECT

public:
    // Delays of the query cycle; tests may shorten them.
    static int fillDelayMs;
    static int replyWindowMs;
    static int applyTimerMs;
    // The wait dialog of the management buttons and the reload after a
    // restore or reboot.
    static int waitDialogMs;
    static int reloadAfterResetMs;

    enum PageFlag { FilledCan1, FilledCan2, FilledLin1, FilledLin2, FilledIp, FilledFlagCount };

    // Shows the warnings of the LIN, ISO 15765-2, cyclic message and IP
    // pages (title, text, detail); tests record them instead of a box.
    using WarningFunction = void (*)(QWidget *parent, const QString &title, const QString &text,
                                     const QString &detail);
    static WarningFunction showWarning;

    DeviceConfig(IProject *project, QWidget *parent = nullptr);
    ~DeviceConfig() override;

    static const QStringList &pageNames();

    void refreshForDevice();
    void reloadFromDevice();
    void queryInterfaceInfos();
    void rebuildTables();
    void applySettings();

    void addInterfaceItem(const QString &name, const QString &flag);
    bool isHwInterface(const QString &name) const;
    static void appendTableRow(QTableWidget *table, int columns);

    const SysConf &sysConfRead() const { return m_sysConfRead; }
    const SysConf &sysConfWrite() const { return m_sysConfWrite; }
    bool pageFilled(int flag) const { return m_pageFilled[flag]; }
    // The fill step of the current query cycle has run; pages whose replies
    // were all in are filled, the others follow as their replies come.
    bool fillStepDone() const { return m_fillStepDone; }
    // The wait for the replies of the current query cycle is over: pages
    // still not read are reported as such. Replies that come later are
    // still taken up and fill their pages.
    bool replyWindowClosed() const { return m_replyWindowClosed; }
    // The line under the pages: what the last Apply wrote, and which
    // settings are not read from the device and why.
    QString statusText() const;

public slots:
    void handleCmdResponse(QByteArray raw);

private slots:
    void on_treeWidget_clicked(QModelIndex index);
    void on_btnRefresh_clicked();
    void on_btnApply_clicked();
    void on_btnCancel_clicked();
    void applayFinish();

    // CAN pages
    void onManual_gpCan1StdRateMode_toggled(int id, bool checked);
    void onManual_gpCan2StdRateMode_toggled(int id, bool checked);
    void onManual_gpCan1FDRateMode_toggled(int id, bool checked);
    void onManual_gpCan2FDRateMode_toggled(int id, bool checked);
    void on_cbCAN1Enable_toggled(bool checked);
    void on_cbCAN2Enable_toggled(bool checked);
    void on_radioTTypeHCAN1_clicked();
    void on_radioTTypeFTCAN1_clicked();
    void on_radioTTypeSCAN1_clicked();
    void on_radioTTypeHCAN2_clicked();
    void on_radioTTypeFTCAN2_clicked();
    void on_radioTTypeSCAN2_clicked();
    void on_canFreq1_activated(int index);
    void on_canFreq2_activated(int index);
    void on_fdDataFreq1_activated(int index);
    void on_fdDataFreq2_activated(int index);
    void on_btnCan1BtList_clicked();
    void on_btnCan2BtList_clicked();
    void on_btnCan1FDBtList_clicked();
    void on_btnCan2FDBtList_clicked();
    void on_leCan1BtPrs_editingFinished();
    void onManual_canBitTimingSelected(int subBusId);
    // LIN pages
    void on_cbLIN1Enable_toggled(bool checked);
    void on_cbLIN2Enable_toggled(bool checked);
    // ISO 15765-2 pages
    void on_cb_Isotp1_toggled(bool checked);
    void on_cb_Isotp2_toggled(bool checked);
    // LIN slave response tables
    void on_pbLIN1SSTAdd_clicked();
    void on_pbLIN2SSTAdd_clicked();
    void on_pbLIN1SSTDelete_clicked();
    void on_pbLIN2SSTDelete_clicked();
    void on_tblLIN1SST_itemChanged(QTableWidgetItem *item);
    void on_tblLIN2SST_itemChanged(QTableWidgetItem *item);
    // Filter page
    void on_pb_filterEnAll_clicked();
    void on_pb_filterDisAll_clicked();
    void on_pb_filterDeleteAll_clicked();
    // Cyclic message page
    void on_btnPmTblEnAll_clicked();
    void on_btnPmTblDisAll_clicked();
    void on_btnPmTblClear_clicked();
    // FlexRay page
    void on_cbFR1Controller_currentIndexChanged(int index);
    // Management page and configuration files
    void on_btnSave_clicked();
    void on_btnRestore_clicked();
    void on_btnReboot_clicked();
    void on_btnSaveConfig_clicked();
    void on_btnLoadConfig_clicked();

private:
    // deviceconfig_dispatch.cpp
    void handleDeviceReply(const XCmdFrame &frame, int kind);
    void handleChannelReply(const XCmdFrame &frame, int kind);
    void handleVersionReply(const XCmdFrame &frame);
    void handleInfoReply(const XCmdFrame &frame);

    // deviceconfig_interfaces.cpp
    void buildInterfaceItems();
    void fillInterfaceInfos();
    void refillInterfacePages();
    void addFlexRayProtocol();
    void writeProtocols();
    void handleProtocolsReply(const XCmdFrame &frame);

    // deviceconfig_readstate.cpp: which replies of the cycle are in, and the
    // pages that wait for them.
    enum ReadPage { ReadIsotp1 = FilledFlagCount, ReadIsotp2, ReadPageCount };
    // The page stack index of such a page.
    static int readPageStackIndex(int page);
    static int replyKey(int kind, int ch = 0) { return kind * 2 + (ch == 1 ? 1 : 0); }
    void markReplyRead(int kind, int ch = 0);
    bool replyRead(int kind, int ch = 0) const { return m_repliesRead.contains(replyKey(kind, ch)); }
    QList<int> pageReplies(int page) const;
    bool pageRead(int page) const;
    bool pageShown(int page) const;
    void fillPage(int page);
    void showPageReadState(int page, bool read);
    void fillReadPages();
    QStringList unreadPageNames() const;
    QString readStateText() const;
    void updateStatusLine();
    void endReplyWait();
    // Counts what an Apply writes and tells the user when it writes nothing
    // or leaves a page out.
    void beginApplyReport();
    void endApplyReport();
    // An apply step's note of a change it could not write (the device does
    // not take it); shown with the Apply's outcome.
    void noteNotWritten(const QString &text) { m_applyNotWritten << text; }

    // deviceconfig_can.cpp
    void setupCanPages();
    // Fits the CAN pages to the connected device: its rate lists and clock,
    // and the controls it takes.
    void adaptCanPages();
    void fillCanPage(int n, ProjectStoreNode *node);
    void applyCanSettings(int chn);
    void handleCanReply(const XCmdFrame &frame, int kind);
    void enableTransceiverModes(int n, bool normal, bool standby, bool sleep, bool highSpeed, bool highVoltage);
    void showNominalRateRow(int row, int ch);
    void showDataRateRow(int row, int ch);
    void updateStdRateMode(int ch);
    void updateFdRateMode(int ch);
    void openBitTimingList(bool dataPhase, int ch);
    void applyTransceiver(int ch);
    void sendBaudCode(int ch, quint16 code);
    void sendFdOptions(int ch, quint8 fdEnable, quint8 brsEnable, quint8 arbitrationRow, quint8 dataRow);
    // The nominal row the device reports it runs, -1 when it reports none.
    int reportedNominalRow(int ch) const;
    // Tells the user what an Apply of a CAN page could not write, and why.
    void warnCanNotWritten(int ch, const QStringList &reasons);
    // The configuration file's side of a CAN page's nominal rate: the rate
    // a file records (none while the page runs a customised timing or shows
    // no rate), and the rate a file names, chosen on the page as the user
    // would choose it; what could not be taken is added to `problems`.
    std::optional<quint32> nominalRateForFile(int ch) const;
    void takeNominalRateFromFile(int ch, const DeviceConfigRecord::Can &can, QStringList &problems);

    // deviceconfig_lin.cpp
    void setupLinSstTable(int chn);
    void fillLinPage(int chn, ProjectStoreNode *node);
    void queryLinSlaveTable(int chn);
    void applyLinPage(int chn, QAbstractButton *enable, QComboBox *version, QLineEdit *speed,
                      QCheckBox *autoChecksum);
    void handleLinReply(const XCmdFrame &frame, int kind);
    void handleLinSstReply(const XCmdFrame &frame);
    QTableWidget *linSstTable(int chn) const;
    void addLinSstRow(int chn);
    void deleteLinSstRow(int chn);
    void updateLinSstProtectedId(QTableWidgetItem *item);
    void showLinSlaveTable(int chn);
    void showLinSstEntry(int chn, int row);
    void applyLinSlaveTable(int chn, bool versionChanged);

    // deviceconfig_isotp.cpp
    void fillIsotpPage(int chn);
    void queryIsotpOptions(int chn);
    void applyIsotpPage(int chn);
    void handleIsotpReply(const XCmdFrame &frame, int kind);
    bool storeIsotpTxOptions(int busId, const QByteArray &payload);
    bool storeIsotpRxOptions(int busId, const QByteArray &payload);
    bool storeIsotpFlowControlOptions(int busId, const QByteArray &payload);
    bool scanIsotpPage(int chn);
    unsigned readHexField(bool *ok, QLineEdit *field, unsigned min, unsigned max);
    void warnIsotpValue(const QString &name);
    static QList<QByteArray> isotpOptionCommands(int chn, const IsotpConf &conf);
    bool sendIsotpOptions(int chn);

    // deviceconfig_filter.cpp
    void setupFilterTable();
    void rebuildFilterTable();
    void applyFilters();
    void handleFilterReply(const XCmdFrame &frame);
    // Appends the bytes of a table row's typed identifier (none for an empty
    // text); false, with the row's reason in refused, for a text of no
    // hexadecimal number. Shared by the filter and cyclic message tables.
    bool appendRowIdentifier(QByteArray &data, const QString &idText, quint8 bus, int row, QStringList &refused);
    void showFilterRow(int n);
    void checkFilterModeButton(int mode);
    int filterModeChosen() const;

    // deviceconfig_cyclic.cpp
    void setupCyclicTable();
    void rebuildCyclicTable();
    void applyCyclicMessages();
    void handleCyclicReply(const XCmdFrame &frame, int kind);
    void showCyclicRow(int n);
    void showCyclicDelay(int n);

    // deviceconfig_ip.cpp
    void showIpSettings();
    void applyIpSettings();
    void handleIpReply(const XCmdFrame &frame, int kind);

    // deviceconfig_flexray.cpp
    void setupFlexRayTable();
    void fillFlexRayPage();
    void setFlexRayTableRow(int row, const QString &name, const QString &unit, const QString &description,
                            const QString &custom, const QString &database);
    void showClusterParams(const FlexRayClusterConf &conf);
    void showNodeParams(const FlexRayNodeConf &conf);
    void applyFlexRaySettings();
    void handleFlexRayReply(const XCmdFrame &frame);

    // deviceconfig_management.cpp
    void saveToDevice();
    void runWaitDialog();
    void readConfigFile(const QString &path);
    void writeConfigFile(const QString &path);

    void sendRaw(const QByteArray &raw);

    IProject *const project;
    Ui::DeviceConfig *ui;
    QButtonGroup *gpCan1StdRateMode = nullptr;
    QButtonGroup *gpCan2StdRateMode = nullptr;
    QButtonGroup *gpCan1FDRateMode = nullptr;
    QButtonGroup *gpCan2FDRateMode = nullptr;
    QMap<QString, int> m_pageIndex;
    QStringList hwInterfacesList;
    ProjectStoreNode *m_interfacesNode = nullptr;
    bool m_replyWindowClosed = false;
    bool sstComplete[2] = {false, false};
    bool m_pageFilled[FilledFlagCount] = {};
    // The ISO 15765-2 pages are filled by the same step; without a fill
    // since the last reload, Apply keeps the device's own byte for them.
    bool m_isotpPageFilled[2] = {false, false};
    bool m_fillStepDone = false;
    // The filter mode the page showed after the reload or the mode reply.
    int m_filterModeShown = -1;
    // Replies of the current cycle that were read, by replyKey.
    QSet<int> m_repliesRead;
    // What each such page showed when it was last filled.
    QString m_pageState[ReadPageCount];
    QTimer m_applyTimer;
    QTimer *m_replyWindowTimer = nullptr;
    QLabel *m_statusLine = nullptr;
    // The device family the current cycle was built for. Without a known
    // family the channel settings are not queried; the family may become
    // known later, when the device's version reply comes late.
    int m_cycleFamily = 0;
    bool m_familyKnownSince = false;
    bool m_applying = false;
    int m_applyCommands = 0;
    QStringList m_applyNotWritten;
    QString m_applyNote;
    int m_saveAfterApply = 0;
    int m_frControllerIndex = 0;
    SysConf m_sysConfRead;
    SysConf m_sysConfWrite;
    // CAN pages: the candidate dialog's request, then its choice.
    BitTimingCandidate m_btRequest;
};
