// The CAN 1 and CAN 2 pages: channel switch, transceiver, traffic mode,
// nominal and data-phase bit rates (a predefined row or customised
// segments, typed or picked from the bit-timing candidates), CAN FD.
#include "deviceconfig.h"

#include "bittimingdialog.h"
#include "canfilerate.h"
#include <device/canbittimingcal.h>
#include <device/devicefeatureflags.h>
#include <device/devicelog.h>
#include "ui_deviceconfig.h"
#include "wholenumber.h"
#include <device/xbusframe.h>
#include <device/xcmdframe.h>
#include <settings/typednumber.h>

#include <QButtonGroup>
#include <QSignalMapper>

#include <cmath>
#include <optional>

namespace {

// The widgets of one CAN page; both pages are built alike.
struct CanPage
{
    QCheckBox *enable;
    QWidget *container;
    QRadioButton *typeHighSpeed, *typeFaultTolerant, *typeSingleWire;
    QRadioButton *modeNormal, *modeStandby, *modeSleep, *modeHighSpeed, *modeHighVoltage;
    QRadioButton *turbo, *fifo;
    QComboBox *freq;
    QGroupBox *btConfig;
    QComboBox *btRate;
    QLineEdit *spt, *prs, *ps1, *ps2, *sjw, *brp, *div8;
    QGroupBox *fdEnable;
    QCheckBox *brsEnable;
    QComboBox *dataFreq;
    QGroupBox *fdBtConfig;
    QComboBox *fdBtRate;
    QLineEdit *fdSpt, *fdPrs, *fdPs1, *fdPs2, *fdSjw, *fdBrp;
};

CanPage canPage(Ui::DeviceConfig *ui, int ch)
{
    if (ch == 0) {
        return {ui->cbCAN1Enable, ui->widgetCAN1, ui->radioTTypeHCAN1, ui->radioTTypeFTCAN1, ui->radioTTypeSCAN1,
                ui->radioTModeNormal1, ui->radioTModeStandby1, ui->radioTModeSleep1, ui->radioTModeHighSpeed1,
                ui->radioTModeHighVol1, ui->rbCan1TurBoMode, ui->rbCan1FIFOMode, ui->canFreq1, ui->gpCan1BtConfig,
                ui->cbCan1BtRate, ui->leCan1BtSpt, ui->leCan1BtPrs, ui->leCan1BtPs1, ui->leCan1BtPs2,
                ui->leCan1BtSjw, ui->leCan1BtBrp, ui->leCan1BtDiv8, ui->gpFdEnable1, ui->fdBrsEnable1,
                ui->fdDataFreq1, ui->gpCan1FDBtConfig, ui->cbCan1FDBtRate, ui->leCan1FDBtSpt, ui->leCan1FDBtPrs,
                ui->leCan1FDBtPs1, ui->leCan1FDBtPs2, ui->leCan1FDBtSjw, ui->leCan1FDBtBrp};
    }
    return {ui->cbCAN2Enable, ui->widgetCAN2, ui->radioTTypeHCAN2, ui->radioTTypeFTCAN2, ui->radioTTypeSCAN2,
            ui->radioTModeNormal2, ui->radioTModeStandby2, ui->radioTModeSleep2, ui->radioTModeHighSpeed2,
            ui->radioTModeHighVol2, ui->rbCan2TurBoMode, ui->rbCan2FIFOMode, ui->canFreq2, ui->gpCan2BtConfig,
            ui->cbCan2BtRate, ui->leCan2BtSpt, ui->leCan2BtPrs, ui->leCan2BtPs1, ui->leCan2BtPs2,
            ui->leCan2BtSjw, ui->leCan2BtBrp, ui->leCan2BtDiv8, ui->gpFdEnable2, ui->fdBrsEnable2,
            ui->fdDataFreq2, ui->gpCan2FDBtConfig, ui->cbCan2FDBtRate, ui->leCan2FDBtSpt, ui->leCan2FDBtPrs,
            ui->leCan2FDBtPs1, ui->leCan2FDBtPs2, ui->leCan2FDBtSjw, ui->leCan2FDBtBrp};
}

// The bit rate the candidate search is asked for: 0 when the text is no
// rate, which finds no candidate.
quint32 fieldNumber(const QString &text)
{
    return wholeNumberFromText(text, 0xFFFFFFFFu).value_or(0);
}

// "87.5" (or "87,5" where the comma is the decimal separator) → 875: the
// percentage times 10, truncated toward zero. The small bias keeps a
// decimal like 57.3, stored just below itself, whole. None for a text that
// is no percentage above 0.
std::optional<quint32> samplePointFromText(const QString &text)
{
    const std::optional<double> value = TypedNumber::read(text);
    if (!value || !std::isfinite(*value) || *value <= 0 || *value > 100)
        return std::nullopt;
    return quint32(std::trunc(*value * 10 + 1e-9));
}

QString samplePointText(quint32 perMille)
{
    return QString::number(perMille / 10.0, 'f', 1);
}

// The timing widgets of one phase of a CAN page: the nominal phase has a DIV8
// field, the data phase none.
struct TimingWidgets
{
    QComboBox *rate;
    QLineEdit *spt, *prs, *ps1, *ps2, *sjw, *brp, *div8;
};

TimingWidgets nominalWidgets(const CanPage &page)
{
    return {page.btRate, page.spt, page.prs, page.ps1, page.ps2, page.sjw, page.brp, page.div8};
}

TimingWidgets dataWidgets(const CanPage &page)
{
    return {page.fdBtRate, page.fdSpt, page.fdPrs, page.fdPs1, page.fdPs2, page.fdSjw, page.fdBrp, nullptr};
}

void showTiming(const TimingWidgets &f, quint32 bitRate, quint32 samplePoint, uint prs, uint ps1, uint ps2,
                uint sjw, uint brp, uint div8)
{
    f.rate->setCurrentText(QString::number(bitRate));
    f.spt->setText(samplePointText(samplePoint));
    f.prs->setText(QString::number(prs));
    f.ps1->setText(QString::number(ps1));
    f.ps2->setText(QString::number(ps2));
    f.sjw->setText(QString::number(sjw));
    f.brp->setText(QString::number(brp));
    if (f.div8)
        f.div8->setText(QString::number(div8));
}

void showTiming(const TimingWidgets &f, quint32 bitRate, quint32 samplePoint, const CanBitTiming &t)
{
    showTiming(f, bitRate, samplePoint, t.prs, t.ps1, t.ps2, t.sjw, t.brp, t.div8);
}

// The segments as the device takes them in a bit-timing command.
struct TimingFields
{
    quint8 prs = 0, ps1 = 0, ps2 = 0, sjw = 0, div8 = 0;
    quint16 brp = 0;
    quint32 bitRate = 0;
    quint16 samplePoint = 0;
    // The captions of the fields whose text is no number the device takes.
    QStringList refused;
};

TimingFields readTiming(const TimingWidgets &f)
{
    TimingFields t;
    auto take = [&t](const QString &text, quint32 max, const QString &caption) -> quint32 {
        const std::optional<quint32> value = wholeNumberFromText(text, max);
        if (!value)
            t.refused << QStringLiteral("%1 \"%2\"").arg(caption, text);
        return value.value_or(0);
    };
    t.prs = quint8(take(f.prs->text(), 0xFF, QStringLiteral("PROP_SEG")));
    t.ps1 = quint8(take(f.ps1->text(), 0xFF, QStringLiteral("PHASE_SEG1")));
    t.ps2 = quint8(take(f.ps2->text(), 0xFF, QStringLiteral("PHASE_SEG2")));
    t.sjw = quint8(take(f.sjw->text(), 0xFF, QStringLiteral("SJW")));
    t.brp = quint16(take(f.brp->text(), 0xFFFF, QStringLiteral("Prescaler")));
    if (f.div8)
        t.div8 = quint8(take(f.div8->text(), 1, QStringLiteral("DIV8")));
    t.bitRate = take(f.rate->currentText(), 0xFFFFFFFFu, QStringLiteral("Bit Rate"));
    const std::optional<quint32> samplePoint = samplePointFromText(f.spt->text());
    if (!samplePoint)
        t.refused << QStringLiteral("Sample Point \"%1\"").arg(f.spt->text());
    t.samplePoint = quint16(samplePoint.value_or(0));
    return t;
}

// The controllers of the 40 MHz families run the rows of the CAN FD
// arbitration list; the classic list is laid out for the 75 MHz clock.
bool usesArbitrationList()
{
    const DeviceFeatureFlags &flags = DeviceFeatureFlags::instance();
    return flags.isFamily(DeviceFeatureFlags::Talmor) || flags.isFamily(DeviceFeatureFlags::Talmor2);
}

bool nominalRowTiming(int row, CanBitTiming &t)
{
    return row >= 0
        && (usesArbitrationList() ? canFdArbitrationBitTimingAt(uint(row), t) : canBitTimingAt(uint(row), t));
}

// Only where the family writes CAN FD settings and the device answered the
// CAN FD query.
bool canFdOffered()
{
    const DeviceFeatureFlags &flags = DeviceFeatureFlags::instance();
    return flags.canFdSupported() && !flags.isFamilyCodeFrom16To32();
}

// The bit rate a timing gives at the family clock; a DIV8 timing runs the
// controller at an eighth of it.
bool timingRate(const CanBitTiming &t, quint32 &samplePoint, quint32 &bitRate)
{
    if (!canBitRateFromSegments(t.prs, t.ps1, t.ps2, t.brp, samplePoint, bitRate))
        return false;
    if (t.div8)
        bitRate /= 8;
    return true;
}

// A predefined row of one phase as the device runs it: the row's own
// segments and the rate and sample point they give at the family clock.
struct PhaseRow
{
    bool known = false;
    CanBitTiming timing;
    quint32 samplePoint = 0;
    quint32 bitRate = 0;
};

PhaseRow nominalPhaseRow(int row)
{
    PhaseRow r;
    r.known = nominalRowTiming(row, r.timing) && timingRate(r.timing, r.samplePoint, r.bitRate);
    return r;
}

PhaseRow dataPhaseRow(int row)
{
    PhaseRow r;
    r.known = row >= 0 && canFdDataBitTimingAt(uint(row), r.timing) && timingRate(r.timing, r.samplePoint, r.bitRate);
    return r;
}

// The transceiver encoding: type byte and, per mode button, its mode byte.
enum ModeButton { Normal, Standby, Sleep, HighSpeed, HighVoltage };
struct TransceiverMode
{
    ModeButton button;
    quint8 mode;
};
// In the order the apply reads them.
const QVector<TransceiverMode> &transceiverModes(int type)
{
    static const QVector<TransceiverMode> highSpeed{{Normal, 0}, {Standby, 1}};
    static const QVector<TransceiverMode> faultTolerant{{Sleep, 1}, {Normal, 3}};
    static const QVector<TransceiverMode> singleWire{{Sleep, 0}, {HighSpeed, 1}, {HighVoltage, 2}, {Normal, 3}};
    static const QVector<TransceiverMode> none;
    switch (type) {
    case 0:
        return highSpeed;
    case 1:
        return faultTolerant;
    case 2:
        return singleWire;
    default:
        return none;
    }
}

QRadioButton *modeButton(const CanPage &page, ModeButton button)
{
    switch (button) {
    case Normal:
        return page.modeNormal;
    case Standby:
        return page.modeStandby;
    case Sleep:
        return page.modeSleep;
    case HighSpeed:
        return page.modeHighSpeed;
    case HighVoltage:
        return page.modeHighVoltage;
    }
    return page.modeNormal;
}

} // namespace

// Every number field of the pages reads the user's language and refuses
// what is no number as it is typed.
void DeviceConfig::setupCanPages()
{
    auto guardField = [](QLineEdit *edit, double top, int decimals) {
        edit->setValidator(new TypedNumberValidator(0, top, decimals, edit));
        TypedNumber::guard(edit);
    };
    auto guardRate = [](QComboBox *box) {
        box->setValidator(new TypedNumberValidator(0, 4294967295.0, 0, box));
        if (box->lineEdit())
            TypedNumber::guard(box->lineEdit());
    };
    for (int ch = 0; ch < 2; ++ch) {
        const CanPage page = canPage(ui, ch);
        guardField(page.spt, 100, 1);
        guardField(page.fdSpt, 100, 1);
        for (QLineEdit *edit : {page.prs, page.ps1, page.ps2, page.sjw, page.fdPrs, page.fdPs1, page.fdPs2,
                                page.fdSjw})
            guardField(edit, 255, 0);
        guardField(page.brp, 65535, 0);
        guardField(page.fdBrp, 65535, 0);
        guardField(page.div8, 1, 0);
        guardRate(page.btRate);
        guardRate(page.fdBtRate);
    }
}

void DeviceConfig::adaptCanPages()
{
    const DeviceFeatureFlags &flags = DeviceFeatureFlags::instance();
    const bool div8 = flags.isFamilyCodeFrom16To32();
    for (QWidget *w : {static_cast<QWidget *>(ui->lbCan1BtDiv8), static_cast<QWidget *>(ui->leCan1BtDiv8),
                       static_cast<QWidget *>(ui->lbCan2BtDiv8), static_cast<QWidget *>(ui->leCan2BtDiv8)})
        w->setVisible(div8);
    const QString noBitTiming =
        flags.bitTimingCmdSupported() ? QString()
                                      : tr("The device does not answer the bit timing query: it takes no "
                                           "customised bit timing.");
    for (QAbstractButton *b : {ui->rbCan1StdRatePdv, ui->rbCan2StdRatePdv, ui->rbCan1FDRatePdv, ui->rbCan2FDRatePdv,
                               ui->rbCan1StdRateCtv, ui->rbCan2StdRateCtv, ui->rbCan1FDRateCtv, ui->rbCan2FDRateCtv}) {
        b->setEnabled(flags.bitTimingCmdSupported());
        b->setToolTip(noBitTiming);
    }
    const bool traffic = flags.isFamily(DeviceFeatureFlags::Talmor) || flags.isFamily(DeviceFeatureFlags::Talmor2);
    ui->gbTrafficControlCAN1->setVisible(traffic);
    ui->gbTrafficControlCAN2->setVisible(traffic);

    auto fillNames = [](QComboBox *box, const RateItemList &items) {
        box->clear();
        for (const auto &item : items)
            box->addItem(item.first, item.second);
    };
    auto fillKeys = [](QComboBox *box, const RateItemList &items) {
        box->clear();
        for (const auto &item : items)
            box->addItem(QString::number(item.second), item.second);
    };
    // The nominal rows the device's controller runs at its own clock.
    const RateItemList nominal =
        usesArbitrationList() ? XCmdFrame::canFdArbitrationRateItems() : XCmdFrame::canBaudRateItems();
    const bool fd = canFdOffered();
    const RateItemList data = fd ? XCmdFrame::canFdDataRateItems() : RateItemList();
    for (int ch = 0; ch < 2; ++ch) {
        const CanPage page = canPage(ui, ch);
        fillNames(page.freq, nominal);
        fillKeys(page.btRate, nominal);
        fillNames(page.dataFreq, data);
        fillKeys(page.fdBtRate, data);
        // A device that answers the CAN FD query but whose family writes no
        // CAN FD setting sees the box, greyed, with the reason.
        page.fdEnable->setVisible(flags.canFdSupported());
        page.fdEnable->setEnabled(fd);
        page.fdEnable->setToolTip(fd || !flags.canFdSupported()
                                      ? QString()
                                      : tr("This device family takes no CAN FD settings from this page."));
    }
}

void DeviceConfig::on_cbCAN1Enable_toggled(bool checked)
{
    qCDebug(lcDevice).noquote() << QStringLiteral("on_cbCAN1Enable_toggled checked = %1").arg(checked);
    ui->widgetCAN1->setEnabled(checked);
}

void DeviceConfig::on_cbCAN2Enable_toggled(bool checked)
{
    qCDebug(lcDevice).noquote() << QStringLiteral("on_cbCAN2Enable_toggled checked = %1").arg(checked);
    ui->widgetCAN2->setEnabled(checked);
}

void DeviceConfig::enableTransceiverModes(int n, bool normal, bool standby, bool sleep, bool highSpeed,
                                          bool highVoltage)
{
    if (n != 1 && n != 2)
        return;
    const CanPage page = canPage(ui, n - 1);
    page.modeNormal->setEnabled(normal);
    page.modeStandby->setEnabled(standby);
    page.modeSleep->setEnabled(sleep);
    page.modeHighSpeed->setEnabled(highSpeed);
    page.modeHighVoltage->setEnabled(highVoltage);
}

void DeviceConfig::on_radioTTypeHCAN1_clicked() { enableTransceiverModes(1, true, true, false, false, false); }
void DeviceConfig::on_radioTTypeFTCAN1_clicked() { enableTransceiverModes(1, true, false, true, false, false); }
void DeviceConfig::on_radioTTypeSCAN1_clicked() { enableTransceiverModes(1, true, false, true, true, true); }
void DeviceConfig::on_radioTTypeHCAN2_clicked() { enableTransceiverModes(2, true, true, false, false, false); }
void DeviceConfig::on_radioTTypeFTCAN2_clicked() { enableTransceiverModes(2, true, false, true, false, false); }
void DeviceConfig::on_radioTTypeSCAN2_clicked() { enableTransceiverModes(2, true, false, true, true, true); }

void DeviceConfig::on_canFreq1_activated(int index) { showNominalRateRow(index, 0); }
void DeviceConfig::on_canFreq2_activated(int index) { showNominalRateRow(index, 1); }
void DeviceConfig::on_fdDataFreq1_activated(int index) { showDataRateRow(index, 0); }
void DeviceConfig::on_fdDataFreq2_activated(int index) { showDataRateRow(index, 1); }

void DeviceConfig::onManual_gpCan1StdRateMode_toggled(int, bool) { updateStdRateMode(0); }
void DeviceConfig::onManual_gpCan2StdRateMode_toggled(int, bool) { updateStdRateMode(1); }
void DeviceConfig::onManual_gpCan1FDRateMode_toggled(int, bool) { updateFdRateMode(0); }
void DeviceConfig::onManual_gpCan2FDRateMode_toggled(int, bool) { updateFdRateMode(1); }

void DeviceConfig::on_btnCan1BtList_clicked() { openBitTimingList(false, 0); }
void DeviceConfig::on_btnCan2BtList_clicked() { openBitTimingList(false, 1); }
void DeviceConfig::on_btnCan1FDBtList_clicked() { openBitTimingList(true, 0); }
void DeviceConfig::on_btnCan2FDBtList_clicked() { openBitTimingList(true, 1); }

void DeviceConfig::on_leCan1BtPrs_editingFinished() {}

void DeviceConfig::showNominalRateRow(int row, int ch)
{
    const PhaseRow r = nominalPhaseRow(row);
    if (r.known)
        showTiming(nominalWidgets(canPage(ui, ch)), r.bitRate, r.samplePoint, r.timing);
}

void DeviceConfig::showDataRateRow(int row, int ch)
{
    const PhaseRow r = dataPhaseRow(row);
    if (r.known)
        showTiming(dataWidgets(canPage(ui, ch)), r.bitRate, r.samplePoint, r.timing);
}

void DeviceConfig::updateStdRateMode(int ch)
{
    const CanPage page = canPage(ui, ch);
    QButtonGroup *group = ch == 0 ? gpCan1StdRateMode : gpCan2StdRateMode;
    if (group->checkedId() == 0) {
        page.btConfig->setEnabled(false);
        page.freq->setEnabled(true);
        showNominalRateRow(page.freq->currentIndex(), ch);
        return;
    }
    page.btConfig->setEnabled(true);
    page.freq->setEnabled(false);
    const CanBitTiming &t = m_sysConfRead.canConf[ch].nominalTiming;
    quint32 samplePoint = 0;
    quint32 bitRate = 0;
    if (!timingRate(t, samplePoint, bitRate))
        return;
    showTiming(nominalWidgets(page), bitRate, samplePoint, t);
}

// As for the nominal phase: a predefined data phase shows its row, a
// customised one starts from the device's own data timing.
void DeviceConfig::updateFdRateMode(int ch)
{
    const CanPage page = canPage(ui, ch);
    const bool customised = (ch == 0 ? gpCan1FDRateMode : gpCan2FDRateMode)->checkedId() != 0;
    page.fdBtConfig->setEnabled(customised);
    page.dataFreq->setEnabled(!customised);
    if (!customised) {
        showDataRateRow(page.dataFreq->currentIndex(), ch);
        return;
    }
    const CanBitTiming &t = m_sysConfRead.canConf[ch].dataTiming;
    quint32 samplePoint = 0;
    quint32 bitRate = 0;
    if (timingRate(t, samplePoint, bitRate))
        showTiming(dataWidgets(page), bitRate, samplePoint, t);
}

void DeviceConfig::openBitTimingList(bool dataPhase, int ch)
{
    QButtonGroup *group = dataPhase ? (ch == 0 ? gpCan1FDRateMode : gpCan2FDRateMode)
                                    : (ch == 0 ? gpCan1StdRateMode : gpCan2StdRateMode);
    if (group->checkedId() == 0)
        return;
    const CanPage page = canPage(ui, ch);
    QLineEdit *sptField = dataPhase ? page.fdSpt : page.spt;
    const std::optional<quint32> samplePoint = samplePointFromText(sptField->text());
    if (!samplePoint) {
        // No candidate has a sample point of no number: the field says how
        // to type one rather than listing nothing.
        TypedNumber::showHint(sptField);
        return;
    }
    m_btRequest.samplePoint = *samplePoint;
    m_btRequest.bitRate = fieldNumber((dataPhase ? page.fdBtRate : page.btRate)->currentText());
    QString limitSet = QStringLiteral("flexcan_fdd");
    if (!dataPhase)
        limitSet = page.fdEnable->isChecked() ? QStringLiteral("flexcan_fda") : QStringLiteral("flexcan_std");

    BitTimingDialog dialog(limitSet, &m_btRequest, this);
    QSignalMapper mapper;
    connect(&mapper, &QSignalMapper::mappedInt, this, &DeviceConfig::onManual_canBitTimingSelected);
    mapper.setMapping(&dialog, ch + 256 * (dataPhase ? 1 : 0));
    connect(&dialog, &BitTimingDialog::cbtSelected, &mapper, qOverload<>(&QSignalMapper::map));
    dialog.exec();
}

void DeviceConfig::onManual_canBitTimingSelected(int subBusId)
{
    const int ch = subBusId & 0xFF;
    const bool dataPhase = (subBusId & 0xFF00) != 0;
    qCDebug(lcDevice).noquote() << "action_canBitTimingSelected" << (dataPhase ? "true" : "false") << ch;
    if (ch > 1)
        return;
    const CanPage page = canPage(ui, ch);
    const BitTimingCandidate &c = m_btRequest;
    if (dataPhase) {
        showTiming(dataWidgets(page), c.bitRate, c.samplePoint, c.propSeg, c.phaseSeg1, c.phaseSeg2, c.sjw,
                   c.prescaler, 0);
        return;
    }
    // A chosen candidate never divides the clock by 8.
    showTiming(nominalWidgets(page), c.resultBitRate, c.resultSamplePoint, c.propSeg, c.phaseSeg1, c.phaseSeg2,
               c.sjw, c.prescaler, 0);
}

void DeviceConfig::fillCanPage(int n, ProjectStoreNode *node)
{
    Q_UNUSED(node)
    const int ch = n - 1;
    if (ch < 0 || ch > 1)
        return;
    const CanChannelConf &conf = m_sysConfRead.canConf[ch];
    const CanPage page = canPage(ui, ch);
    const DeviceFeatureFlags &flags = DeviceFeatureFlags::instance();

    const bool enable = hasProtocolByte(m_sysConfRead.protocols, headerFromBusId(ch));
    qCDebug(lcDevice).noquote() << QStringLiteral("protocolIdx = %1, enable = %2").arg(ch).arg(enable);
    page.enable->setChecked(enable);

    if (conf.trafficMode == 1)
        page.fifo->setChecked(true);
    else if (conf.trafficMode == 4)
        page.turbo->setChecked(true);
    else
        qCDebug(lcDevice) << "Traffic Mode Invalid!";

    switch (conf.canType) {
    case 0:
        page.typeHighSpeed->setChecked(true);
        enableTransceiverModes(n, true, true, false, false, false);
        break;
    case 1:
        page.typeFaultTolerant->setChecked(true);
        enableTransceiverModes(n, true, false, true, false, false);
        break;
    case 2:
        page.typeSingleWire->setChecked(true);
        enableTransceiverModes(n, true, false, true, true, true);
        break;
    default:
        break;
    }
    for (const TransceiverMode &m : transceiverModes(conf.canType)) {
        if (m.mode == conf.trcvMode)
            modeButton(page, m.button)->setChecked(true);
    }

    (conf.nominalMode != 0 ? (ch == 0 ? ui->rbCan1StdRateCtv : ui->rbCan2StdRateCtv)
                           : (ch == 0 ? ui->rbCan1StdRatePdv : ui->rbCan2StdRatePdv))
        ->setChecked(true);

    const bool classicFamily = flags.isFamilyCodeFrom16To32();
    if (conf.nominalMode == 0) {
        const int row = reportedNominalRow(ch);
        if (row >= 0 && row < page.freq->count()) {
            page.freq->setCurrentIndex(row);
            showNominalRateRow(row, ch);
        } else {
            // Shown as unknown rather than as a rate the device does not run.
            qCDebug(lcDevice).noquote() << QStringLiteral("CAN %1: the device reports no rate of its list").arg(n);
            page.freq->setCurrentIndex(-1);
        }
    } else if (!classicFamily) {
        const CanBitTiming &t = conf.nominalTiming;
        showTiming(nominalWidgets(page), t.bitRate, t.samplePoint, t);
    }

    page.fdEnable->setChecked(conf.fdEnable != 0);
    page.brsEnable->setChecked(conf.brsEnable != 0);
    (conf.dataMode != 0 ? (ch == 0 ? ui->rbCan1FDRateCtv : ui->rbCan2FDRateCtv)
                        : (ch == 0 ? ui->rbCan1FDRatePdv : ui->rbCan2FDRatePdv))
        ->setChecked(true);

    if (!canFdOffered())
        return;
    if (conf.dataMode == 0) {
        // As the nominal row: a row the list lacks is shown as unknown.
        page.dataFreq->setCurrentIndex(conf.dataRateIndex < page.dataFreq->count() ? conf.dataRateIndex : -1);
        showDataRateRow(conf.dataRateIndex, ch);
    } else {
        const CanBitTiming &t = conf.dataTiming;
        showTiming(dataWidgets(page), t.bitRate, t.samplePoint, t);
    }
}

void DeviceConfig::applyCanSettings(int chn)
{
    const quint8 canByte = headerFromBusId(chn);
    if (!m_pageFilled[chn == 0 ? FilledCan1 : FilledCan2]) {
        // A page not read since the reload says nothing about the channel:
        // it keeps running when the device runs it.
        qCDebug(lcDevice).noquote() << QStringLiteral("CAN %1 not read from the device: left out of Apply").arg(chn + 1);
        if (hasProtocolByte(m_sysConfRead.protocols, canByte) && !hasProtocolByte(m_sysConfWrite.protocols, canByte))
            addProtocolByte(m_sysConfWrite.protocols, canByte);
        return;
    }
    const CanPage page = canPage(ui, chn);
    const CanChannelConf &conf = m_sysConfRead.canConf[chn];
    const DeviceFeatureFlags &flags = DeviceFeatureFlags::instance();

    if (page.enable->isChecked()) {
        if (!hasProtocolByte(m_sysConfWrite.protocols, canByte))
            addProtocolByte(m_sysConfWrite.protocols, canByte);
        if (page.fdEnable->isChecked()) {
            const quint8 fdByte = headerFromBusId(chn + 6);
            if (!hasProtocolByte(m_sysConfWrite.protocols, fdByte))
                addProtocolByte(m_sysConfWrite.protocols, fdByte);
        }
    }

    // What the page could not write, told to the user at the end.
    QStringList notWritten;
    const TimingFields nominal = readTiming(nominalWidgets(page));
    const bool nominalCustomised = (chn == 0 ? gpCan1StdRateMode : gpCan2StdRateMode)->checkedId() != 0;
    const bool dataCustomised = (chn == 0 ? gpCan1FDRateMode : gpCan2FDRateMode)->checkedId() != 0;
    // A timing with a field the device cannot take goes out not at all:
    // part of it would be a value the user did not type.
    auto sendNominal = [&](quint8 mode) {
        if (!nominal.refused.isEmpty()) {
            notWritten << tr("The nominal bit timing was not sent: %1 is no value the device takes.")
                              .arg(nominal.refused.join(QStringLiteral(", ")));
            return;
        }
        sendRaw(XCmdFrame::buildCanCmdSetBitTiming(chn, mode, nominal.prs, nominal.ps1, nominal.ps2, nominal.brp,
                                                   nominal.sjw, nominal.bitRate, nominal.samplePoint, nominal.div8,
                                                   0));
    };
    auto sendData = [&](quint8 mode, const TimingFields &data) {
        if (!data.refused.isEmpty()) {
            notWritten << tr("The data bit timing was not sent: %1 is no value the device takes.")
                              .arg(data.refused.join(QStringLiteral(", ")));
            return;
        }
        sendRaw(XCmdFrame::buildCanCmdSetDataBitTiming(chn, mode, data.prs, data.ps1, data.ps2, data.brp, data.sjw,
                                                       data.bitRate, data.samplePoint, 0, 0));
    };
    // A predefined phase goes out as its row's own timing at the device's
    // clock, whatever the fields show: a device told to leave a customised
    // timing gets the row's segments, and a row chosen without the fields
    // (a configuration file) is sent as it is.
    const int row = page.freq->currentIndex();
    const PhaseRow nominalRow = nominalPhaseRow(row);
    const bool rowKnown = nominalRow.known;
    auto sendNominalRow = [&] {
        const CanBitTiming &t = nominalRow.timing;
        sendRaw(XCmdFrame::buildCanCmdSetBitTiming(chn, 0, t.prs, t.ps1, t.ps2, t.brp, t.sjw, nominalRow.bitRate,
                                                   quint16(nominalRow.samplePoint), t.div8, 0));
    };
    const int dataRowIndex = page.dataFreq->currentIndex();
    const PhaseRow dataRow = dataPhaseRow(dataRowIndex);
    auto sendDataRow = [&] {
        const CanBitTiming &t = dataRow.timing;
        sendRaw(XCmdFrame::buildCanCmdSetDataBitTiming(chn, 0, t.prs, t.ps1, t.ps2, t.brp, t.sjw, dataRow.bitRate,
                                                       quint16(dataRow.samplePoint), 0, 0));
    };

    const CanBitTiming &readNominal = conf.nominalTiming;
    const bool nominalChanged = nominal.prs != readNominal.prs || nominal.ps1 != readNominal.ps1
                                || nominal.ps2 != readNominal.ps2 || nominal.brp != readNominal.brp
                                || nominal.sjw != readNominal.sjw || nominal.div8 != readNominal.div8
                                || !nominal.refused.isEmpty(); // sent to be refused, so the user is told
    if (flags.isFamilyCodeFrom16To32()) {
        if (nominalCustomised) {
            if (conf.nominalMode != 1 || nominalChanged)
                sendNominal(1);
        } else if (rowKnown) {
            quint16 code = 0;
            if (canBaudCodeAt(uint(row), code) && code != conf.baudCode)
                sendBaudCode(chn, code);
            // The rate code alone leaves a customised timing in force.
            if (conf.nominalMode != 0)
                sendNominalRow();
        }
    } else {
        // No mode chosen (the device reported neither): none is written.
        const quint8 trafficMode = page.turbo->isChecked() ? 4 : page.fifo->isChecked() ? 1 : conf.trafficMode;
        if (trafficMode != conf.trafficMode)
            sendRaw(XCmdFrame::buildCanCmdSetCanType(chn, trafficMode));
        const quint8 fd = page.fdEnable->isChecked() ? 1 : 0;
        const quint8 brs = page.brsEnable->isChecked() ? 1 : 0;
        // Without the device's CAN FD options the page holds no data row and
        // no FD state: nothing of them is written, and a predefined rate
        // goes out as its row's timing.
        const bool fdRead = replyRead(CmdResponseCanFdOptions, chn);
        if (!fdRead)
            qCDebug(lcDevice).noquote() << QStringLiteral("CAN %1: CAN FD options not read from the device: left out of Apply")
                                               .arg(chn + 1);
        if (!fdRead) {
            if (nominalCustomised) {
                if (conf.nominalMode != 1 || nominalChanged)
                    sendNominal(1);
            } else if (rowKnown && (conf.nominalMode != 0 || row != reportedNominalRow(chn))) {
                if (flags.bitTimingCmdSupported())
                    sendNominalRow();
                else
                    notWritten << tr("%1 was not sent: the device answers neither the CAN FD query nor the bit "
                                     "timing query, so it takes no bit rate from this page.")
                                      .arg(page.freq->currentText());
            }
        } else if (!nominalCustomised && !dataCustomised) {
            // A list showing no row keeps the device's row.
            const quint8 arbitrationRow = rowKnown ? quint8(row) : conf.arbRateIndex;
            const quint8 dataRowByte = dataRow.known ? quint8(dataRowIndex) : conf.dataRateIndex;
            if (fd != conf.fdEnable || brs != conf.brsEnable || arbitrationRow != conf.arbRateIndex
                || dataRowByte != conf.dataRateIndex || conf.nominalMode != 0 || conf.dataMode != 0)
                sendFdOptions(chn, fd, brs, arbitrationRow, dataRowByte);
            // A phase whose row or mode changes gets the row's own timing
            // too, so that the timing the device reports is the row it runs.
            if (flags.bitTimingCmdSupported()) {
                if (rowKnown && (conf.nominalMode != 0 || arbitrationRow != conf.arbRateIndex))
                    sendNominalRow();
                if (dataRow.known && (conf.dataMode != 0 || dataRowByte != conf.dataRateIndex))
                    sendDataRow();
            }
        } else {
            // One phase customised. The device names a predefined phase by
            // its row in the CAN FD options and reads it back from there: a
            // timing alone would leave its old row in force, so a changed
            // row goes out in the options, the customised phase's row as the
            // device reported it. The customised timing follows the options
            // even when unchanged, so the device ends on it whatever the
            // options do to it.
            const bool nominalRowChosen = !nominalCustomised && rowKnown;
            const bool dataRowChosen = !dataCustomised && dataRow.known;
            const quint8 arbitrationRow = nominalRowChosen ? quint8(row) : conf.arbRateIndex;
            const quint8 dataRowByte = dataRowChosen ? quint8(dataRowIndex) : conf.dataRateIndex;
            const bool rowsChanged = arbitrationRow != conf.arbRateIndex || dataRowByte != conf.dataRateIndex;
            if (rowsChanged)
                sendFdOptions(chn, fd, brs, arbitrationRow, dataRowByte);
            else if (fd != conf.fdEnable || brs != conf.brsEnable)
                sendRaw(XCmdFrame::buildCanCmdSetFdEnable(chn, fd, brs));

            if (nominalCustomised) {
                if (conf.nominalMode != 1 || nominalChanged || rowsChanged)
                    sendNominal(1);
            } else if (nominalRowChosen && (conf.nominalMode != 0 || arbitrationRow != conf.arbRateIndex)) {
                sendNominalRow();
            }
            if (dataCustomised) {
                const TimingFields data = readTiming(dataWidgets(page));
                const CanBitTiming &d = conf.dataTiming;
                if (conf.dataMode != 1 || data.prs != d.prs || data.ps1 != d.ps1 || data.ps2 != d.ps2
                    || data.brp != d.brp || data.sjw != d.sjw || !data.refused.isEmpty() || rowsChanged)
                    sendData(1, data);
            } else if (dataRowChosen && (conf.dataMode != 0 || dataRowByte != conf.dataRateIndex)) {
                sendDataRow();
            }
        }
    }

    warnCanNotWritten(chn, notWritten);
    applyTransceiver(chn);
}

int DeviceConfig::reportedNominalRow(int ch) const
{
    const CanChannelConf &conf = m_sysConfRead.canConf[ch];
    if (DeviceFeatureFlags::instance().isFamilyCodeFrom16To32())
        return canBaudIndexFromCode(conf.baudCode);
    if (replyRead(CmdResponseCanFdOptions, ch))
        return conf.arbRateIndex;
    if (!replyRead(CmdResponseCanBitTiming, ch) || conf.nominalMode != 0)
        return -1;
    // Without CAN FD options the device's predefined timing names its row.
    const CanBitTiming &t = conf.nominalTiming;
    CanBitTiming r;
    for (int row = 0; nominalRowTiming(row, r); ++row) {
        if (r.prs == t.prs && r.ps1 == t.ps1 && r.ps2 == t.ps2 && r.brp == t.brp)
            return row;
    }
    return -1;
}

void DeviceConfig::warnCanNotWritten(int ch, const QStringList &reasons)
{
    if (reasons.isEmpty())
        return;
    for (const QString &reason : reasons) {
        qCDebug(lcDevice).noquote() << QStringLiteral("CAN %1: ").arg(ch + 1) + reason;
        noteNotWritten(tr("CAN %1: %2").arg(ch + 1).arg(reason));
    }
    showWarning(this, tr("CAN %1").arg(ch + 1), tr("Not every setting of this page was written to the device."),
                reasons.join(QLatin1Char('\n')));
}

std::optional<quint32> DeviceConfig::nominalRateForFile(int ch) const
{
    const CanPage page = canPage(ui, ch);
    // The file holds no bit timing: a customised phase records no rate.
    if ((ch == 0 ? gpCan1StdRateMode : gpCan2StdRateMode)->checkedId() != 0 || page.freq->currentIndex() < 0)
        return std::nullopt;
    const PhaseRow r = nominalPhaseRow(page.freq->currentIndex());
    bool ok = false;
    const uint rate = page.freq->currentData().toUInt(&ok);
    if (!ok || rate == 0 || !r.known)
        return std::nullopt;
    return quint32(rate);
}

void DeviceConfig::takeNominalRateFromFile(int ch, const DeviceConfigRecord::Can &can, QStringList &problems)
{
    const FileNominalRate rate = nominalRowFromFile(can, usesArbitrationList());
    for (const QString &text : {rate.problem, rate.note}) {
        if (!text.isEmpty())
            problems << tr("CAN %1: %2").arg(ch + 1).arg(text);
    }
    if (rate.row < 0)
        return;
    const CanPage page = canPage(ui, ch);
    page.freq->setCurrentIndex(rate.row);
    // A recorded rate is a predefined one, chosen as the user chooses a
    // row; an older file only moved the list, whatever the page used.
    if (can.rateRecorded)
        (ch == 0 ? ui->rbCan1StdRatePdv : ui->rbCan2StdRatePdv)->setChecked(true);
    if ((ch == 0 ? gpCan1StdRateMode : gpCan2StdRateMode)->checkedId() == 0)
        showNominalRateRow(rate.row, ch);
}

void DeviceConfig::applyTransceiver(int ch)
{
    const CanPage page = canPage(ui, ch);
    const CanChannelConf &conf = m_sysConfRead.canConf[ch];
    qCDebug(lcDevice).noquote()
        << QStringLiteral("canType = %1, trcvMode = %2; type: %3, %4, %5; mode: %6, %7, %8, %9, %10")
               .arg(conf.canType)
               .arg(conf.trcvMode)
               .arg(page.typeHighSpeed->isChecked())
               .arg(page.typeFaultTolerant->isChecked())
               .arg(page.typeSingleWire->isChecked())
               .arg(page.modeNormal->isChecked())
               .arg(page.modeStandby->isChecked())
               .arg(page.modeSleep->isChecked())
               .arg(page.modeHighSpeed->isChecked())
               .arg(page.modeHighVoltage->isChecked());
    int type = -1;
    if (page.typeHighSpeed->isChecked())
        type = 0;
    else if (page.typeFaultTolerant->isChecked())
        type = 1;
    else if (page.typeSingleWire->isChecked())
        type = 2;
    int mode = -1;
    for (const TransceiverMode &m : transceiverModes(type)) {
        if (modeButton(page, m.button)->isChecked()) {
            mode = m.mode;
            break;
        }
    }
    if (type < 0 || mode < 0)
        return;
    const bool changed = type != conf.canType || mode != conf.trcvMode;
    qCDebug(lcDevice).noquote() << QStringLiteral("canModeChanged = %1").arg(changed);
    if (!changed)
        return;
    qCDebug(lcDevice).noquote() << QStringLiteral("txvr = %1, mode = %2, bus = %3").arg(type).arg(mode).arg(ch);
    sendRaw(XCmdFrame::buildCanCmdSetTransceiver(ch, quint8(type), quint8(mode)));
}

void DeviceConfig::sendBaudCode(int ch, quint16 code)
{
    QByteArray bytes;
    bytes.append(char(code >> 8));
    bytes.append(char(code & 0xFF));
    sendRaw(XCmdFrame::buildCanCmdSetBaudRateRaw(ch, bytes));
}

void DeviceConfig::sendFdOptions(int ch, quint8 fdEnable, quint8 brsEnable, quint8 arbitrationRow, quint8 dataRow)
{
    sendRaw(XCmdFrame::buildCanCmdSetFdOptions(ch, fdEnable, brsEnable, arbitrationRow, dataRow));
}

void DeviceConfig::handleCanReply(const XCmdFrame &frame, int kind)
{
    const int ch = frame.busId();
    if (ch < 0 || ch > 1)
        return;
    CanChannelConf &conf = m_sysConfRead.canConf[ch];
    quint8 header = 0;
    int busId = 0;
    switch (kind) {
    case CmdResponseCanBaudRate: {
        quint16 code = 0;
        if (frame.parseCmdResponseCanGetBaudRate(header, busId, code) != 0)
            return;
        // Only the classic channel answers with a register code.
        if (header == DeviceFrameHeader::Can1 || header == DeviceFrameHeader::Can2)
            conf.baudCode = code;
        break;
    }
    case CmdResponseCanTransceiver:
        if (frame.parseCmdResponseCanGetTransceiver(busId, conf.canType, conf.trcvMode) != 0)
            return;
        break;
    case CmdResponseCanFdOptions:
        if (frame.parseCmdResponseCanGetFdOptions(header, busId, conf.fdEnable, conf.brsEnable, conf.arbRateIndex,
                                                  conf.dataRateIndex)
            != 0)
            return;
        break;
    case CmdResponseCanFdEnable:
        if (frame.parseCmdResponseCanGetFdEnable(header, busId, conf.fdEnable, conf.brsEnable) != 0)
            return;
        break;
    case CmdResponseCanBitTiming:
    case CmdResponseCanDataBitTiming: {
        const bool nominal = kind == CmdResponseCanBitTiming;
        CanBitTiming &t = nominal ? conf.nominalTiming : conf.dataTiming;
        quint8 mode = 0;
        CanBitTiming parsed;
        quint16 samplePoint = 0;
        if (frame.parseCmdResponseCanGetBitTiming(header, busId, mode, parsed.prs, parsed.ps1, parsed.ps2, parsed.brp,
                                                  parsed.sjw, parsed.bitRate, samplePoint, parsed.div8,
                                                  parsed.reserved)
            != 0)
            return;
        parsed.samplePoint = samplePoint;
        t = parsed;
        (nominal ? conf.nominalMode : conf.dataMode) = mode;
        break;
    }
    case CmdResponseCanType:
        if (frame.parseCmdResponseCanGetCanType(busId, conf.trafficMode) != 0)
            return;
        break;
    default:
        return;
    }
    markReplyRead(kind, ch);
}
