#pragma once

#include "screentables.h"

#include <QDialog>
#include <QList>

#include <functional>
#include <memory>
#include <optional>

class IProject;
class QComboBox;
class QLabel;
class SScreenConfigDialog;

namespace Vector {
namespace DBC {
class Message;
class Network;
class Signal;
} // namespace DBC
} // namespace Vector

namespace Ui {
class SScreenItemDialog;
}

// The settings of one on-board screen widget (hotkey, check box or slider):
// its name and values, the screen signal that carries the value and the
// screen message that carries the signal. OK writes the records of the
// screen configuration dialog's tables in place and sends the device
// commands; the configuration dialog then reads everything back.
class SScreenItemDialog : public QDialog
{
    Q_OBJECT

public:
    // The questions OK asks, replaceable so that tests can answer them.
    // confirmErase: true for Yes. tellNoSlot: shows why nothing was saved.
    struct Prompts
    {
        std::function<bool(QWidget *parent, const QString &title, const QString &text)> confirmErase;
        std::function<void(QWidget *parent, const QString &title, const QString &text)> tellNoSlot;
    };
    static void setPrompts(const Prompts &prompts);
    static void resetPrompts();

    SScreenItemDialog(IProject *project, QWidget *parent = nullptr);
    ~SScreenItemDialog() override;

    // Fills the form from the configuration dialog's tables and shows it.
    void openForWidget(int kind, int index);
    int kind() const { return m_kind; }
    int index() const { return m_index; }
    // The slots the dialog opened with; 255 when the widget had none and no
    // slot was free.
    quint8 openedSignalSlot() const { return m_signalSlot; }
    quint8 openedMessageSlot() const { return m_messageSlot; }

    // Fills the signal and message fields from a database signal of the
    // current interface's DBC network.
    // messageKey: the picker's Vector::DBC::Network::messageKey.
    void applyDbcSignal(const QString &name, quint32 messageKey);

    // OK's work: false when the user declined to erase or no slot was free;
    // then nothing was changed or sent.
    bool applySettings();

signals:
    void widgetChanged();

private slots:
    void hotkey_cbValue_textEdited();
    void chkbox_cbOnValue_textEdited();
    void chkbox_cbOffValue_textEdited();
    void on_leMsgRawData_textEdited(const QString &text);
    void on_spMsgDlc_valueChanged(int value);
    void on_hotkey_ckValue_stateChanged(int state);
    void on_chkbox_ckOnValue_stateChanged(int state);
    void on_chkbox_ckOffValue_stateChanged(int state);
    void on_pbDbcSignal_clicked();
    void on_pbClear_clicked();
    void on_pbOk_clicked();
    void on_pbCancel_clicked();

private:
    ScreenWidgetSettings *widget() const;
    // The slots opened with, or an empty record when there is none.
    const ScreenSignal &signal() const;
    const ScreenMessage &message() const;

    void fillForm();
    void clearForm();
    void showControls();
    void writeValueToRawData(double value, bool write);
    void writeComboValue(QComboBox *combo, bool write);
    void writeDatabaseDefault();
    // What the form's signal fields describe.
    ScreenSignal formLayout() const;
    // The rules the form's values are coded by (ScreenSignalCoding).
    Vector::DBC::Signal codingSignal() const;
    // Whether a value combo's value can go out as itself: a picked value
    // description always can, a typed value when the signal's bits hold it.
    bool valueFits(QComboBox *combo, double value) const;
    // What a value that does not fit may be, for the user.
    QString rangeHint() const;
    // The number a value combo shows: its item's value, or the typed text
    // read as a number; none while the text is no number.
    std::optional<double> comboValue(QComboBox *combo) const;
    void setComboValue(QComboBox *combo, const QString &text);
    void fillValueCombo(Vector::DBC::Signal *signal, QComboBox *combo);
    void refillValueCombo(QComboBox *combo, const QString &text, Vector::DBC::Signal *signal);
    Vector::DBC::Signal *findDbcSignal(quint8 startBit, quint8 bitLength, Vector::DBC::Message *message) const;
    QByteArray defaultMessageData(const Vector::DBC::Message *dbcMessage, Vector::DBC::Network *network) const;
    double defaultPhysicalValue(quint32 id, quint8 startBit, double factor, double offset,
                                Vector::DBC::Network *network) const;
    // A physical value as the value combos show it: two decimals, or as
    // many as it takes to give the same raw value back.
    QString valueText(double value) const;
    struct Scaling
    {
        double factor;
        double offset;
    };
    // The form's factor and offset; none while either is no number.
    std::optional<Scaling> scaling() const;
    // A number field OK saves, read into target; false, after telling the
    // user which field holds no number, when value is none.
    bool takeNumber(const std::optional<double> &value, const QString &text, const QLabel *label,
                    double *target);

    // Saving (sscreenitemdialog_save.cpp).
    void storeWidget(const QString &name, quint8 signalSlot, quint8 messageSlot, double value,
                     quint8 defaultState, const Vector::DBC::Signal &coding, double offValue,
                     double minimum, double maximum);
    void setMessage(quint8 slot, quint16 cycleTime, quint16 delayTime, quint8 bus, quint32 id, quint8 dlc,
                    const QByteArray &data, bool canFd);
    void addMessage(quint16 cycleTime, quint16 delayTime, quint8 bus, quint32 id, quint8 dlc,
                    const QByteArray &data, bool canFd, quint8 &slot);
    void deleteMessage(quint8 slot);
    void setSignal(quint8 slot, quint8 startBit, quint8 bitLength, quint8 byteOrder, quint8 valueType,
                   double factor, double offset, double minimum, double maximum,
                   const Vector::DBC::Signal &coding);
    void deleteSignal(quint8 slot);
    ScreenSignal *findFreeSignal(quint8 &slot) const;
    ScreenSignal *findSignal(quint8 startBit, quint8 bitLength, quint8 &slot) const;
    ScreenMessage *findFreeMessage(quint8 &slot) const;
    ScreenMessage *findMessageById(quint32 id, quint8 &slot) const;
    bool isSignalReferenced(quint8 slot) const;
    bool isMessageReferenced(quint8 slot) const;
    void sendWidget();
    void send(const QByteArray &command);

    Ui::SScreenItemDialog *ui;
    IProject *const m_project;
    SScreenConfigDialog *const m_configDialog;
    QList<QWidget *> m_hotkeyControls;
    QList<QWidget *> m_checkboxControls;
    QList<QWidget *> m_sliderControls;
    int m_kind = ScreenTables::Hotkey;
    int m_index = 0;
    // Slot numbers rather than pointers: a read-back replaces the tables.
    quint8 m_signalSlot = ScreenTables::NoSlot;
    quint8 m_messageSlot = ScreenTables::NoSlot;
    Vector::DBC::Network *m_network = nullptr;
    // The database signal the form shows, the opened slot's or the one
    // picked; null when none. A copy: a database loaded again while the
    // dialog is open leaves it valid.
    std::unique_ptr<const Vector::DBC::Signal> m_dbcSignal;
    // The slider position of the widget being stored.
    quint8 m_sliderPosition = 0;
};
