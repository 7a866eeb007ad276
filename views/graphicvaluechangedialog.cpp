#include "graphicvaluechangedialog.h"

#include <simulation/frcommander.h>

#include "ui_graphicvaluechangedialog.h"

#include <ASAM/FIBEX.h>
#include <DBCHelper.h>
#include <Vector/DBC.h>
#include <device/xbusframe.h>
#include <project/iproject.h>
#include <settings/typednumber.h>

#include <QCheckBox>
#include <QComboBox>
#include <QLineEdit>
#include <QMessageBox>

#include <cmath>
#include <limits>

GraphicValueChangeDialog::GraphicValueChangeDialog(const CurveEntry &entry, IProject *project,
                                                   int interfaceIndex, QColor colour,
                                                   QWidget *parent)
    : QDialog(parent),
      m_ui(new Ui::GraphicValueChangeDialog),
      m_entry(entry),
      m_project(project),
      m_interfaceIndex(interfaceIndex)
{
    m_ui->setupUi(this);
    if (m_entry.unit == QLatin1String("Unitless"))
        m_entry.unit.clear();

    m_ui->signalNameLabel->setText(signalName());
    m_ui->signalNameLabel->setStyleSheet(QStringLiteral("color:") + colour.name()
                                         + QStringLiteral("; ")
                                         + QStringLiteral("font: 63 12pt \"Bahnschrift SemiBold\";"));
    m_ui->unit1Label->setText(m_entry.unit);
    m_ui->unit2Label->setText(m_entry.unit);

    QWidget *valueWidget = nullptr;
    if (m_entry.key.contains(QLatin1String("_UB"))) {
        m_mode = EnableSwitch;
        m_checkBox = new QCheckBox(tr("Enable"));
        m_checkBox->setChecked(true);
        if (m_entry.valueTexts.isEmpty()) {
            m_ui->currentValueLabel->setText(QStringLiteral("Disable"));
        } else {
            bool ok = false;
            const int first = m_entry.valueTexts.first().toInt(&ok, 10);
            m_checkBox->setChecked(ok && first != 0);
            m_ui->currentValueLabel->setText(m_checkBox->isChecked() ? QStringLiteral("Enable")
                                                                     : QStringLiteral("Disable"));
        }
        valueWidget = m_checkBox;
    } else if (m_entry.choice) {
        m_mode = DescriptionList;
        m_comboBox = new QComboBox;
        QStringList items = m_entry.valueTexts;
        // The last text is the default value, which the frame's entry holds
        // until another value is set.
        if (!items.isEmpty())
            items.removeLast();
        m_comboBox->addItems(items);
        m_comboBox->setSizeAdjustPolicy(QComboBox::AdjustToContents);
        // The item of the value the signal holds, found by its description:
        // tables may start at 1 or have gaps, so a value is no position. A
        // value without a description selects no item and is shown as a
        // number, which a commit without a choice sends again.
        const CurrentValue current = currentValue();
        m_unchosenText = current.number;
        m_comboBox->setCurrentIndex(
            current.description.isEmpty()
                ? -1
                : m_comboBox->findText(current.description, Qt::MatchExactly | Qt::MatchCaseSensitive));
        m_ui->currentValueLabel->setText(m_comboBox->currentIndex() >= 0 ? m_comboBox->currentText()
                                                                          : m_unchosenText);
        valueWidget = m_comboBox;
    } else {
        m_mode = FreeValue;
        m_ui->minValueLabel->setText(QString::number(m_entry.minimum, 'f', 6));
        m_ui->maxValueLabel->setText(QString::number(m_entry.maximum, 'f', 6));
        m_lineEdit = new QLineEdit;
        // Any number: the range is checked on commit, where it is told.
        m_lineEdit->setValidator(new TypedNumberValidator(m_lineEdit));
        TypedNumber::guard(m_lineEdit);
        m_lineEdit->setPlaceholderText(QStringLiteral("%1~%2")
                                           .arg(m_entry.minimum, 0, 'g')
                                           .arg(m_entry.maximum, 0, 'g'));
        m_lineEdit->setText(m_entry.valueTexts.isEmpty()
                                ? QString::number(m_entry.minimum, 'g')
                                : m_entry.valueTexts.first());
        m_ui->currentValueLabel->setText(m_lineEdit->text());
        valueWidget = m_lineEdit;
    }
    m_ui->newValueLayout->addWidget(valueWidget);
    m_ui->newValueLayout->setStretch(1, 4);
    connect(m_ui->commitButton, &QPushButton::clicked, this,
            &GraphicValueChangeDialog::valueCommitTrigger);
}

GraphicValueChangeDialog::~GraphicValueChangeDialog()
{
    delete m_ui;
}

QString GraphicValueChangeDialog::signalName() const
{
    const int at = m_entry.key.indexOf(QLatin1Char('%'));
    return at < 0 ? m_entry.key : m_entry.key.left(at);
}

const FrameSignalValue *GraphicValueChangeDialog::frameEntry() const
{
    if (!m_entry.frame)
        return nullptr;
    const QString name = signalName();
    for (const FrameSignalValue &value : m_entry.frame->signalValues()) {
        if (value.signal.signalName() == name)
            return &value;
    }
    return nullptr;
}

GraphicValueChangeDialog::CurrentValue GraphicValueChangeDialog::currentValue() const
{
    CurrentValue current;
    const FrameSignalValue *value = frameEntry();
    if (!value) {
        // Without its frame only the default is known, and not what it means.
        if (!m_entry.valueTexts.isEmpty() && TypedNumber::read(m_entry.valueTexts.last(), QLocale::c()))
            current.number = m_entry.valueTexts.last();
        return current;
    }
    current.number = TypedNumber::text(value->phyValue);
    const quint64 bits = value->payloadBits();
    if (const Vector::DBC::Signal *signal = value->signal.dbcSignal())
        current.description = signal->descriptionOfBits(bits);
    else if (const ASAM::FIBEX::FBSignal *signal = value->signal.fibexSignal())
        current.description = signal->getValueDescriptionText(double(bits));
    return current;
}

QString GraphicValueChangeDialog::signalNameText() const { return m_ui->signalNameLabel->text(); }
QString GraphicValueChangeDialog::currentValueText() const { return m_ui->currentValueLabel->text(); }
QString GraphicValueChangeDialog::minimumText() const { return m_ui->minValueLabel->text(); }
QString GraphicValueChangeDialog::maximumText() const { return m_ui->maxValueLabel->text(); }
QString GraphicValueChangeDialog::unitText() const { return m_ui->unit1Label->text(); }
QString GraphicValueChangeDialog::signalNameStyle() const { return m_ui->signalNameLabel->styleSheet(); }

void GraphicValueChangeDialog::valueCommitTrigger()
{
    QString text;
    if (m_mode == EnableSwitch) {
        text = m_checkBox->isChecked() ? QStringLiteral("1") : QStringLiteral("0");
    } else if (m_mode == DescriptionList) {
        text = m_comboBox->currentIndex() >= 0 ? m_comboBox->currentText() : m_unchosenText;
        if (text.isEmpty())
            return;
    } else {
        const std::optional<double> value = TypedNumber::read(m_lineEdit->text());
        if (!value) {
            QMessageBox::critical(this, QStringLiteral("Value Error"),
                                  tr("\"%1\" is no number. %2").arg(m_lineEdit->text(), TypedNumber::howToType()),
                                  QMessageBox::Cancel);
            return;
        }
        if (*value < m_entry.minimum || *value > m_entry.maximum) {
            QMessageBox::critical(this, QStringLiteral("Value Error"),
                                  QStringLiteral("the value that you want to change is not in the range!"),
                                  QMessageBox::Cancel);
            return;
        }
        // Shown as every number is, whichever separator was typed.
        text = TypedNumber::text(*value);
    }
    applyValue(text);
}

void GraphicValueChangeDialog::applyValue(const QString &text)
{
    const QSharedPointer<XFrameData> frame = m_entry.frame;
    if (!frame || !m_project)
        return;
    const QString name = signalName();
    const std::optional<double> number = TypedNumber::read(text);
    const bool isNumber = number.has_value();

    auto showApplied = [this, &text]() {
        if (m_entry.key.contains(QLatin1String("_UB")))
            m_ui->currentValueLabel->setText(m_checkBox && m_checkBox->isChecked()
                                                 ? QStringLiteral("Enable")
                                                 : QStringLiteral("Disable"));
        else
            m_ui->currentValueLabel->setText(text);
    };
    auto store = [&frame, &name](double raw, double physical) {
        for (FrameSignalValue &value : frame->signalValues()) {
            if (value.signal.signalName() == name) {
                value.rawValue = raw;
                value.phyValue = physical;
                break;
            }
        }
        auto it = frame->signalMap().find(name);
        if (it != frame->signalMap().end()) {
            it->rawValue = raw;
            it->phyValue = physical;
        }
    };
    // The bits go into the payload, and the entry takes the value they
    // carry. For DBC and FIBEX signals alike.
    auto applyBits = [&frame, &store, &showApplied](const auto *signal, quint64 bits) {
        QByteArray payload = frame->data();
        signal->encode(reinterpret_cast<unsigned char *>(payload.data()), payload.size(), bits);
        frame->setData(payload);
        const double physical = signal->physicalOfBits(bits);
        store(signal->physicalToRawValue(physical), physical);
        showApplied();
    };
    const FrameSignalValue *found = nullptr;
    for (const FrameSignalValue &value : frame->signalValues()) {
        if (value.signal.signalName() == name) {
            found = &value;
            break;
        }
    }

    if (m_interfaceIndex == BusFlexRay1) {
        frame->setEnabled(true);
        const ASAM::FIBEX::FBSignal *signal = found ? found->signal.fibexSignal() : nullptr;
        if (signal) {
            double raw = 0.0;
            if (!isNumber && !signal->getValueDescriptionValue(text, raw))
                raw = 0.0;
            // A float signal gets the exact pattern of the number: a double
            // raw value cannot hold a 64-bit one.
            applyBits(signal, isNumber ? signal->bitsOfPhysical(*number) : signal->bitsOfRaw(raw));
        }
        // Into the frame's device transmit buffer (not for transmit mode 0),
        // also when no signal of the frame has the name.
        FRCommander::sendFrame(frame.data(), m_project, true);
    } else if (m_interfaceIndex == BusCan1 || m_interfaceIndex == BusCan2) {
        // The new value goes into the shared frame, so whatever sends that
        // frame sends it; the dialog itself neither sends nor switches on
        // cyclic sending.
        const Vector::DBC::Signal *signal = found ? found->signal.dbcSignal() : nullptr;
        if (signal) {
            // Exact for double signals, and a description of any raw value
            // (-1 "SNA" included) is its own bits.
            quint64 bits = 0;
            long long key = 0;
            if (isNumber)
                bits = signal->bitsOfPhysical(*number);
            else if (DBCHelper::findSignalDescriptionKey(signal, text, &key))
                bits = signal->bitsOfRaw(signal->rawOfDescriptionKey(key));
            applyBits(signal, bits);
        }
    }
}
