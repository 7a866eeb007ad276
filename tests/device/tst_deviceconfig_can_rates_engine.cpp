/*
 * Runs the CAN page of the device configuration through lists of text steps, one list per data
 * row, and compares page, device and warnings after each change. The single test function hands
 * its list to a CanPageScript, which carries out the picks, saves, loads and applies and makes the
 * checks. Steps run strictly in order and share one state, so a "device" or "page" step judges
 * whatever the steps before it left behind. Rows that name no engine first expect PELMO behaviour
 * from the start; the others switch with an "engine" step.
 */
#include "canpagescript.h"
#include "testregistry.h"

#include <QtTest>

#include <memory>

using CanPageScriptSupport::CanPageScript;

// Every way of setting a CAN rate, on both families and both phases: a
// predefined row, customised segments, a configuration file from the same
// family, from the other one and of the earlier format, and a reload. The
// device gets the phase's own timing and its row, and the page shows after
// a reload what the device runs. A file names the same rate wherever it is
// loaded, and says so when this device runs no such rate.
// (steps: canpagescript.h)
class DeviceConfigCanRatesEngineTest : public QObject
{
    Q_OBJECT

private slots:
    // Qt Test calls init and cleanup around each data row, not once per function, so no row sees
    // the files, engine or warning count held by the script of the row before it.
    void init() { m_script = std::make_unique<CanPageScript>(); }
    // Runs even when a check has failed, so the script's destructor ends a broken row as it ends a
    // good one.
    void cleanup() { m_script.reset(); }
    void ratesEveryWay_data();
    void ratesEveryWay();

private:
    std::unique_ptr<CanPageScript> m_script;
};

void DeviceConfigCanRatesEngineTest::ratesEveryWay_data()
{
    // Notation in the rows: "device code" is checked on PELMO, "device timing", "data" and "rows"
    // on TALMOR. Timing and data read as mode@rate, with 0 for a predefined and 1 for a customised
    // phase. The two numbers of "rows" belong to the nominal and the data phase: 250 kBaud gives
    // "4 4", 500 kBaud "2 4", and 5 MBaud data beside 500 kBaud "2 0".
    QTest::addColumn<QStringList>("steps");
    // CAN FD with its data phase customised to 11/3/5 at 2 Mbit/s.
    const QStringList customData{"check gpFdEnable1=on", "click rbCan1FDRateCtv", "pick cbCan1FDBtRate=2000000",
                                 "type leCan1FDBtSpt=75.0", "getlist on_btnCan1FDBtList_clicked 0"};
    // The nominal phase customised to the first 500 kbit/s candidate at 80 %.
    const QStringList customNominal{"click rbCan1StdRateCtv", "type leCan1BtSpt=80.0",
                                    "getlist on_btnCan1BtList_clicked 0"};

    // The second "engine PELMO" stands between save and load, so 250 kBaud can only come from the
    // file. No "apply" follows the load: the load step alone has to bring code ce3e to the device.
    QTest::newRow("PELMO: a file of its own, in another run")
        << QStringList{"pick canFreq1=250 kBaud", "save own.cfg", "engine PELMO", "load own.cfg",
                       "page canFreq1=250 kBaud", "device code=ce3e", "refresh", "page canFreq1=250 kBaud",
                       "warned 0"};
    QTest::newRow("TALMOR: a file of its own, in another run")
        << QStringList{"engine TALMOR", "pick canFreq1=250 kBaud", "save own.cfg", "engine TALMOR", "load own.cfg",
                       "page canFreq1=250 kBaud", "page cbCan1BtRate=250000", "device timing=0@250000",
                       "device rows=4 4", "refresh", "page canFreq1=250 kBaud", "warned 0"};
    // What crosses families is the rate, not the PELMO's code: a file saved at 250 kBaud must end
    // as 250000 bit/s and row 4 on the TALMOR. The reconnect then checks that the page shows the
    // same rate again.
    QTest::newRow("PELMO file on a TALMOR")
        << QStringList{"pick canFreq1=250 kBaud", "save pelmo.cfg", "engine TALMOR", "load pelmo.cfg",
                       "page canFreq1=250 kBaud", "device timing=0@250000", "device rows=4 4", "reconnect",
                       "page canFreq1=250 kBaud", "warned 0"};
    QTest::newRow("TALMOR file on a PELMO")
        << QStringList{"engine TALMOR", "pick canFreq1=250 kBaud", "save talmor.cfg", "engine PELMO",
                       "load talmor.cfg", "page canFreq1=250 kBaud", "device code=ce3e", "reconnect",
                       "page canFreq1=250 kBaud", "warned 0"};
    // A rate the target lacks must not be replaced by a neighbouring one. The 800 kBaud file gives
    // one warning, and both page and device stay at 500 kBaud, code c939.
    QTest::newRow("TALMOR file of a rate a PELMO does not run")
        << QStringList{"engine TALMOR", "pick canFreq1=800 kBaud", "save talmor.cfg", "engine PELMO",
                       "load talmor.cfg", "warned 1", "page canFreq1=500 kBaud", "device code=c939", "reconnect",
                       "page canFreq1=500 kBaud"};
    QTest::newRow("PELMO file of a rate a TALMOR does not run")
        << QStringList{"pick canFreq1=95.2 kBaud", "save pelmo.cfg", "engine TALMOR", "load pelmo.cfg", "warned 1",
                       "page canFreq1=500 kBaud", "device timing=0@500000", "device rows=2 4"};
    // The device is first moved to 250 kBaud and checked, because it would otherwise stand at 500
    // kBaud already and the load would prove nothing. The same file content warns once here and
    // not at all on the TALMOR below.
    QTest::newRow("PELMO: a file of the earlier format")
        << QStringList{"file old.cfg=1,0,0,2", "pick canFreq1=250 kBaud", "apply", "device code=ce3e", "load old.cfg",
                       "page canFreq1=500 kBaud", "device code=c939", "refresh", "page canFreq1=500 kBaud",
                       "warned 1"};
    QTest::newRow("TALMOR: a file of the earlier format")
        << QStringList{"engine TALMOR", "file old.cfg=1,0,0,2", "pick canFreq1=250 kBaud", "apply",
                       "device rows=4 4", "load old.cfg", "page canFreq1=500 kBaud", "device timing=0@500000",
                       "device rows=2 4", "refresh", "page canFreq1=500 kBaud", "warned 0"};
    // The file must leave the rate alone: the 250 kBaud applied after the restart survives the
    // load, the predefined button stays on, and no warning appears.
    QTest::newRow("PELMO: a file saved while customised names no rate")
        << customNominal + QStringList{"apply", "save custom.cfg", "engine PELMO", "pick canFreq1=250 kBaud",
                                       "apply", "load custom.cfg", "page canFreq1=250 kBaud",
                                       "page rbCan1StdRatePdv=on", "device code=ce3e", "warned 0"};
    // Picking 500 kBaud after the save keeps the file's 250 kBaud distinguishable from the page's
    // own state. The load has to leave customised mode as well as change the rate, hence timing
    // 1@500000 turning into 0@250000.
    QTest::newRow("TALMOR: a file over a customised nominal phase")
        << QStringList{"engine TALMOR", "pick canFreq1=250 kBaud", "save own.cfg", "pick canFreq1=500 kBaud"}
               + customNominal
               + QStringList{"apply", "device timing=1@500000", "load own.cfg", "page rbCan1StdRatePdv=on",
                             "page canFreq1=250 kBaud", "device timing=0@250000", "device rows=4 4", "warned 0"};
    // Loading changes the nominal phase and must leave the customised data phase at 1@2000000. The
    // value 11 checked after the reconnect is the first of the segments 11/3/5; with the one sync
    // quantum the sample point is (1 + 11 + 3) / 20, the 75.0 typed in customData.
    QTest::newRow("TALMOR: a file while the data phase is customised")
        << QStringList{"engine TALMOR", "pick canFreq1=250 kBaud", "save own.cfg", "pick canFreq1=500 kBaud"}
               + customData
               + QStringList{"apply", "device data=1@2000000", "load own.cfg", "page canFreq1=250 kBaud",
                             "page rbCan1FDRateCtv=on", "device timing=0@250000", "device rows=4 4",
                             "device data=1@2000000", "reconnect", "page canFreq1=250 kBaud",
                             "page leCan1FDBtPrs=11", "warned 0"};
    // The 5 MBaud picked before customising has to be remembered: going back to predefined shows
    // it again without a new pick, and the bit rate field must follow from 2000000 to 5000000.
    QTest::newRow("TALMOR: data phase customised, then predefined")
        << QStringList{"engine TALMOR", "check gpFdEnable1=on", "check fdBrsEnable1=on",
                       "pick fdDataFreq1=5 MBaud"}
               + customData
               + QStringList{"apply", "page rbCan1FDRateCtv=on", "page leCan1FDBtPrs=11", "device data=1@2000000",
                             "device fd=1 1", "click rbCan1FDRatePdv", "page fdDataFreq1=5 MBaud",
                             "page cbCan1FDBtRate=5000000", "apply", "page rbCan1FDRatePdv=on",
                             "page fdDataFreq1=5 MBaud", "page cbCan1FDBtRate=5000000", "device data=0@5000000",
                             "device rows=2 0", "reconnect", "page fdDataFreq1=5 MBaud",
                             "page cbCan1FDBtRate=5000000", "device data=0@5000000", "warned 0"};
    QTest::newRow("TALMOR: nominal predefined while the data phase is customised")
        << QStringList{"engine TALMOR"} + customNominal + customData
               + QStringList{"apply", "device timing=1@500000", "device data=1@2000000", "click rbCan1StdRatePdv",
                             "pick canFreq1=250 kBaud", "apply", "page canFreq1=250 kBaud",
                             "page rbCan1FDRateCtv=on", "device timing=0@250000", "device rows=4 4",
                             "device data=1@2000000", "reconnect", "page rbCan1StdRatePdv=on",
                             "page canFreq1=250 kBaud", "page rbCan1FDRateCtv=on", "page leCan1FDBtPrs=11",
                             "warned 0"};
    // Mirror of the row above: only the data phase moves, to 4 MBaud and row 1, while the nominal
    // timing stays 1@500000 before and after the data rate is applied.
    QTest::newRow("TALMOR: data predefined while the nominal phase is customised")
        << QStringList{"engine TALMOR", "check gpFdEnable1=on"} + customNominal
               + QStringList{"apply", "device timing=1@500000", "pick fdDataFreq1=4 MBaud", "apply",
                             "page fdDataFreq1=4 MBaud", "page rbCan1StdRateCtv=on", "device data=0@4000000",
                             "device rows=2 1", "device timing=1@500000", "reconnect", "page fdDataFreq1=4 MBaud",
                             "page cbCan1FDBtRate=4000000", "page rbCan1StdRateCtv=on", "warned 0"};
}

void DeviceConfigCanRatesEngineTest::ratesEveryWay()
{
    QFETCH(QStringList, steps);
    m_script->run({}, steps);
}

// The class with Q_OBJECT is declared in a .cpp, so the .moc include below is needed for its
// meta-object code to be compiled in.
CORVANE_TEST_CLASS(DeviceConfigCanRatesEngineTest);

#include "tst_deviceconfig_can_rates_engine.moc"
