#include "panelsignalform.h"

#include "ui_panelsignalform.h"

#include <settings/typednumber.h>
#include <views/doubleslider.h>

#include <QCheckBox>
#include <QComboBox>
#include <QContextMenuEvent>
#include <QCoreApplication>
#include <QDebug>
#include <QKeyEvent>
#include <QLineEdit>
#include <QMouseEvent>
#include <QVBoxLayout>

#include <algorithm>
#include <cmath>
#include <utility>

namespace {

// One form is dragged at a time; every form shares this state.
struct DragState
{
    int pressX = 0;
    int pressY = 0;
    bool dragging = false;
};

DragState &dragState()
{
    static DragState state;
    return state;
}

} // namespace

const QString PanelSignalForm::TypeName = QStringLiteral("SignalForm");

QString PanelSignalForm::numberText(double value)
{
    return QString::number(value, 'g', -1);
}

PanelSignalForm::PanelSignalForm(int kind, const PanelSignalEntry &entry, QObject *receiver,
                                 QWidget *parent, const QString &comment, const QString &value)
    : QFrame(parent), ui(new Ui::PanelSignalForm), m_receiver(receiver), m_entry(entry)
{
    ui->setupUi(this);
    if (!comment.isEmpty()) {
        ui->commentEdit->setText(comment);
        m_comment = comment;
    }
    ui->commentEdit->setPlaceholderText(m_entry.signalName);
    ui->commentEdit->setContextMenuPolicy(Qt::NoContextMenu);
    ui->lbUnit->setText(m_entry.unit == QLatin1String("Unitless") ? QString() : m_entry.unit);

    buildEditor(kind, value);

    ui->displayValueWidget->adjustSize();
    setStyleSheet(QStringLiteral("PanelSignalForm{border: 1px solid #BEBEBE; border-radius: 3px;}"));
    installEventFilter(this);
    m_deleteAction = new QAction(tr("delete"), this);
    m_menu.addAction(m_deleteAction);
    connect(m_deleteAction, &QAction::triggered, this, &PanelSignalForm::sendDeleteRequest);
    connect(ui->commentEdit, &QLineEdit::editingFinished, this,
            [this] { m_comment = ui->commentEdit->text(); });

    // Wide enough for the signal's name, which the empty field shows.
    const QFontMetrics metrics(ui->commentEdit->font());
    const int frame = 2 * ui->commentEdit->style()->pixelMetric(QStyle::PM_DefaultFrameWidth);
    ui->commentEdit->setFixedSize(metrics.horizontalAdvance(m_entry.signalName) + frame + 8,
                                  ui->commentEdit->sizeHint().height());
    adjustSize();
}

PanelSignalForm::~PanelSignalForm()
{
    delete ui;
}

void PanelSignalForm::buildEditor(int kind, const QString &value)
{
    QWidget *holder = ui->displayValueWidget;
    if (m_entry.signalName.contains(QLatin1String("_UB"))) {
        m_checkBox = new QCheckBox(tr("Enable"), holder);
        auto *layout = new QVBoxLayout(holder);
        layout->setContentsMargins(0, 0, 0, 0);
        layout->addWidget(m_checkBox);
        holder->setMinimumWidth(m_checkBox->sizeHint().width());
        // A new box starts unchecked with the value "0": box and value agree
        // from the start, also in a panel saved before the first toggle.
        m_value = value.isEmpty() ? QStringLiteral("0") : value;
        m_checkBox->setChecked(m_value.toLongLong() != 0);
        connect(m_checkBox, &QCheckBox::stateChanged, this, [this] {
            qInfo() << m_entry.minimum << m_entry.maximum << m_entry.values.value(0);
            SigValueChanged(m_checkBox->isChecked() ? QStringLiteral("1") : QStringLiteral("0"));
        });
        return;
    }
    if (kind == 1) {
        m_comboBox = new QComboBox(holder);
        auto *layout = new QVBoxLayout(holder);
        layout->setContentsMargins(0, 0, 0, 0);
        layout->addWidget(m_comboBox);
        m_comboBox->addItems(m_entry.values);
        m_comboBox->adjustSize();
        m_comboBox->setMinimumHeight(25);
        holder->setMinimumWidth(m_comboBox->sizeHint().width());
        m_value = m_comboBox->currentText();
        if (!value.isEmpty()) {
            m_value = value;
            const int index = m_comboBox->findText(value);
            if (index >= 0)
                m_comboBox->setCurrentIndex(index);
        }
        connect(m_comboBox, &QComboBox::currentTextChanged, this, &PanelSignalForm::SigValueChanged);
        return;
    }
    if (kind != 0)
        return;

    auto *layout = new QVBoxLayout(holder);
    layout->setContentsMargins(0, 0, 0, 0);
    m_valueEdit = new QLineEdit(holder);
    m_slider = new DoubleSlider(holder);
    m_slider->setOrientation(Qt::Horizontal);
    layout->addWidget(m_valueEdit);
    layout->addWidget(m_slider);
    m_valueEdit->setPlaceholderText(
        QStringLiteral("%1~%2").arg(numberText(m_entry.minimum), numberText(m_entry.maximum)));
    m_valueEdit->setContextMenuPolicy(Qt::NoContextMenu);
    // Numbers as the user writes them (a decimal comma in German), read by
    // the rule every number field follows.
    auto *validator = new TypedNumberValidator(m_entry.minimum, m_entry.maximum, 6, m_valueEdit);
    validator->setNotation(QDoubleValidator::StandardNotation);
    m_valueEdit->setValidator(validator);
    TypedNumber::guard(m_valueEdit);
    m_valueEdit->installEventFilter(this);
    m_value = numberText(m_entry.minimum);
    if (!value.isEmpty()) {
        m_value = value;
        m_valueEdit->setText(value);
    }
    m_slider->setDoubleMinimum(m_entry.minimum);
    m_slider->setDoubleMaximum(m_entry.maximum);
    // A position per value the signal can carry: a key press or a drag
    // always sends another value, and the handle stands on it.
    m_slider->setDoubleResolution(m_entry.resolution);
    holder->setMinimumWidth(m_valueEdit->sizeHint().width());

    // The number is reported in the one form the panel reads, whatever
    // language it was typed in.
    connect(m_valueEdit, &QLineEdit::editingFinished, this, [this] {
        // Leaving a refused field puts the bus value back, which the field
        // then reports as finished: it is no new value.
        if (std::exchange(m_refusedOnLeave, false))
            return;
        if (const std::optional<double> typed = TypedNumber::read(m_valueEdit->text()))
            SigValueChanged(numberText(*typed));
    });
    // A slider move is a settled value: the edit shows it and reports it.
    connect(m_slider, &DoubleSlider::doubleValueChanged, this, [this] {
        m_valueEdit->setText(numberText(m_slider->doubleValue()));
        emit m_valueEdit->editingFinished();
    });
    // A dragged handle stays under the mouse while the values it passes are
    // sent; released, it goes to the value sent last, which the field shows.
    connect(m_slider, &QAbstractSlider::sliderReleased, this, [this] {
        const std::optional<double> sent = TypedNumber::read(m_value, QLocale::c());
        if (!sent)
            return;
        // A handle already on the value stays: placing it anew could cost a
        // position to rounding.
        const double halfPosition = std::abs(m_slider->doubleMaximum() - m_slider->doubleMinimum())
                                    / (2.0 * std::max(1, m_slider->maximum() - m_slider->minimum()));
        if (std::abs(m_slider->doubleValue() - *sent) >= halfPosition)
            m_slider->setValue(*sent, true);
    });
    // Typing only moves the slider; the value is reported when the edit is
    // finished.
    connect(m_valueEdit, &QLineEdit::textEdited, this, [this](const QString &text) {
        if (const std::optional<double> typed = TypedNumber::read(text))
            m_slider->setValue(*typed, true);
    });
}

void PanelSignalForm::showBusValue(const QString &value)
{
    if (!m_valueEdit)
        return;
    m_value = value;
    m_valueEdit->setText(value);
    // A slider being dragged keeps its handle under the mouse.
    const std::optional<double> number = TypedNumber::read(value, QLocale::c());
    if (number && !m_slider->isSliderDown())
        m_slider->setValue(*number, true);
}

void PanelSignalForm::refuseTypedValue()
{
    const QString typed = m_valueEdit->text();
    const auto *validator = qobject_cast<const TypedNumberValidator *>(m_valueEdit->validator());
    const QString why = validator ? validator->hint() : TypedNumber::howToType();
    // Back to what the bus carries, so the field never shows a value that
    // was not sent.
    m_valueEdit->setText(m_value);
    if (const std::optional<double> number = TypedNumber::read(m_value, QLocale::c()))
        m_slider->setValue(*number, true);
    TypedNumber::showHint(m_valueEdit, tr("\"%1\" is not taken. %2").arg(typed, why));
}

QLineEdit *PanelSignalForm::commentEdit() const
{
    return ui->commentEdit;
}

QWidget *PanelSignalForm::displayValueWidget() const
{
    return ui->displayValueWidget;
}

QString PanelSignalForm::unitText() const
{
    return ui->lbUnit->text();
}

void PanelSignalForm::SigValueChanged(QString value)
{
    m_value = value;
    emit sigValueChanged(m_entry.frameName, m_entry.signalName, value);
}

void PanelSignalForm::contextMenuEvent(QContextMenuEvent *event)
{
    // The delete action sends the request when chosen.
    m_menu.exec(mapToGlobal(event->pos()));
}

void PanelSignalForm::sendDeleteRequest()
{
    if (!m_receiver)
        return;
    PanelCustomEvent request(this);
    QCoreApplication::sendEvent(m_receiver, &request);
}

bool PanelSignalForm::eventFilter(QObject *watched, QEvent *event)
{
    // A value the field cannot take (beyond the range, no number) is refused
    // where it was typed: Enter and leaving the field say why.
    if (watched == m_valueEdit && !m_valueEdit->hasAcceptableInput()
        && !m_valueEdit->text().trimmed().isEmpty() && m_valueEdit->text() != m_value) {
        const bool enter = event->type() == QEvent::KeyPress
                           && (static_cast<QKeyEvent *>(event)->key() == Qt::Key_Return
                               || static_cast<QKeyEvent *>(event)->key() == Qt::Key_Enter);
        if (enter) {
            refuseTypedValue();
            // Taken here: the field would report the value put back.
            return true;
        }
        if (event->type() == QEvent::FocusOut) {
            refuseTypedValue();
            m_refusedOnLeave = true;
        }
        return QObject::eventFilter(watched, event);
    }
    if (watched == m_valueEdit && event->type() == QEvent::FocusIn)
        m_refusedOnLeave = false;
    if (watched == this && m_movable) {
        DragState &drag = dragState();
        switch (event->type()) {
        case QEvent::MouseButtonPress: {
            auto *mouse = static_cast<QMouseEvent *>(event);
            const QPoint at = mouse->localPos().toPoint();
            if (QRect(0, 0, width(), height()).contains(at) && mouse->button() == Qt::LeftButton) {
                drag.pressX = at.x();
                drag.pressY = at.y();
                drag.dragging = true;
            }
            break;
        }
        case QEvent::MouseMove:
            if (drag.dragging) {
                const QPoint at = static_cast<QMouseEvent *>(event)->localPos().toPoint();
                move(x() + at.x() - drag.pressX, y() + at.y() - drag.pressY);
            }
            break;
        case QEvent::MouseButtonRelease:
            drag.dragging = false;
            break;
        default:
            break;
        }
    }
    return QObject::eventFilter(watched, event);
}
