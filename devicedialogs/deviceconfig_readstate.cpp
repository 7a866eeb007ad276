// Which replies of the current query cycle are in, and the pages that wait
// for them. A page shows what the device reported and takes part in Apply
// only once every reply it is built from has arrived: until then it is shown
// as not read and Apply leaves the device's settings of that page alone, so
// a late reply can never make Apply write a stand-in value. The line under
// the pages tells the user which pages are not read, and what an Apply
// wrote.
#include "deviceconfig.h"

#include <device/devicefeatureflags.h>
#include <device/devicelog.h>
#include "ui_deviceconfig.h"
#include <device/xbusframe.h>
#include <device/xcmdframe.h>

#include <project/iproject.h>

#include <QAbstractButton>
#include <QComboBox>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <project/projectstore.h>

#include <algorithm>
#include <iterator>

// Maps a page number of this state keeping to its place in stackedWidget: page 0 is at 5, page 4
// at 1. The list follows the order of the page constants, so a new page needs an entry at the
// matching place. Other numbers give -1, for which stackedWidget has no widget.
int DeviceConfig::readPageStackIndex(int page)
{
    static const int indexes[] = {5, 6, 7, 8, 1, 11, 12};
    return page >= 0 && page < int(std::size(indexes)) ? indexes[page] : -1;
}

namespace {

// What the widgets of a page show, to tell whether the user changed it
// since it was last filled.
QString pageState(const QWidget *page)
{
    QStringList parts;
    // The search goes through nested widgets too and returns them in a steady order, so two
    // results can be compared as text. The cells of a table are no QObjects and do not count.
    for (const QObject *child : page->findChildren<QObject *>()) {
        if (const auto *edit = qobject_cast<const QLineEdit *>(child))
            parts << edit->text();
        else if (const auto *button = qobject_cast<const QAbstractButton *>(child))
            parts << QString::number(button->isChecked());
        else if (const auto *box = qobject_cast<const QComboBox *>(child))
            parts << QString::number(box->currentIndex()) + box->currentText();
        else if (const auto *group = qobject_cast<const QGroupBox *>(child))
            parts << QString::number(group->isChecked());
    }
    // The separator is a control character, which keeps neighbouring values apart: "1" and "23"
    // would otherwise read the same as "12" and "3".
    return parts.join(QChar(0x1F));
}

} // namespace

// Expects the reply's value to be in m_sysConfRead already. It notes the reply, fills the pages
// that are now complete, and then brings pages shown earlier up to date.
void DeviceConfig::markReplyRead(int kind, int ch)
{
    const int key = replyKey(kind, ch);
    m_repliesRead.insert(key);
    // A page completed by this very reply passes the loop below as well and is filled a second
    // time from the same data.
    fillReadPages();
    // A later reply of a page already shown, such as the one of a query
    // cycle that had not ended when this one began: the page follows it
    // while the user has not changed the page.
    for (int page = 0; page < ReadPageCount; ++page) {
        if (!pageShown(page) || !pageReplies(page).contains(key))
            continue;
        QWidget *widget = ui->stackedWidget->widget(readPageStackIndex(page));
        // m_pageState holds the text taken when the page was last filled; a difference means that
        // someone edited it since, and the edit is kept.
        if (widget && pageState(widget) != m_pageState[page]) {
            qCDebug(lcDevice).noquote() << QStringLiteral("%1 changed by the user: a later reply is not shown")
                                               .arg(pageNames().value(readPageStackIndex(page)));
            continue;
        }
        fillPage(page);
        // Without a fresh snapshot, the next late reply would take the values just filled in for
        // an edit by the user.
        if (widget)
            m_pageState[page] = pageState(widget);
    }
    updateStatusLine();
}

// Lists the replies a page is built from. The list depends on the device's features and, for ISO
// 15765-2, on the protocol list, so it is worked out anew at each call and not stored.
QList<int> DeviceConfig::pageReplies(int page) const
{
    const DeviceFeatureFlags &flags = DeviceFeatureFlags::instance();
    QList<int> keys{replyKey(CmdResponseProtocols)};
    switch (page) {
    case FilledCan1:
    case FilledCan2: {
        const int ch = page == FilledCan1 ? 0 : 1;
        keys << replyKey(CmdResponseCanTransceiver, ch);
        // One of the two is expected, depending on the family. Waiting for both would leave the
        // page unread if the device is asked for just one.
        if (flags.isFamilyCodeFrom16To32())
            keys << replyKey(CmdResponseCanBaudRate, ch);
        else
            keys << replyKey(CmdResponseCanType, ch);
        if (flags.canFdSupported())
            keys << replyKey(CmdResponseCanFdOptions, ch);
        if (flags.bitTimingCmdSupported()) {
            keys << replyKey(CmdResponseCanBitTiming, ch);
            // Expected only from a device that has both the bit timing command and CAN FD.
            if (flags.canFdSupported())
                keys << replyKey(CmdResponseCanDataBitTiming, ch);
        }
        break;
    }
    case FilledLin1:
    case FilledLin2: {
        const int ch = page == FilledLin1 ? 0 : 1;
        keys << replyKey(CmdResponseLinVersion, ch) << replyKey(CmdResponseLinBaudRate, ch)
             << replyKey(CmdResponseLinChecksumMode, ch) << replyKey(CmdResponseLinSstEntry, ch);
        break;
    }
    case FilledIp:
        // The IP page does not need the protocol list. Without Ethernet the list of replies stays
        // empty, so the page counts as read at once.
        keys.clear();
        if (flags.ethernetSupported())
            keys << replyKey(CmdResponseEthernetAddress) << replyKey(CmdResponseEthernetPort);
        break;
    case ReadIsotp1:
    case ReadIsotp2: {
        // Without the channel in the protocol list its blocks are not queried.
        const int ch = page == ReadIsotp1 ? 0 : 1;
        // Until the protocol list is in, its own key keeps the page unread. Once it is in, a
        // channel it does not name needs nothing more, and one it names needs three more replies.
        // Bus IDs 6 and 7 belong to these two channels.
        if (replyRead(CmdResponseProtocols) && hasProtocolByte(m_sysConfRead.protocols, headerFromBusId(ch + 6)))
            keys << replyKey(CmdResponseIsotpTxOptions, ch) << replyKey(CmdResponseIsotpRxOptions, ch)
                 << replyKey(CmdResponseIsotpFlowControlOptions, ch);
        break;
    }
    default:
        break;
    }
    return keys;
}

// True for an empty list too, as all_of finds nothing that fails.
bool DeviceConfig::pageRead(int page) const
{
    const QList<int> keys = pageReplies(page);
    return std::all_of(keys.cbegin(), keys.cend(), [this](int key) { return m_repliesRead.contains(key); });
}

// Tells whether the page has been filled, which may lag behind pageRead: the replies can be in
// before filling is allowed. The ISO 15765-2 pages keep their flags in an array of their own.
bool DeviceConfig::pageShown(int page) const
{
    if (page == ReadIsotp1 || page == ReadIsotp2)
        return m_isotpPageFilled[page - ReadIsotp1];
    return page >= 0 && page < FilledFlagCount && m_pageFilled[page];
}

// The channel arguments differ: fillCanPage counts from 1, fillLinPage and fillIsotpPage from 0.
void DeviceConfig::fillPage(int page)
{
    // Gives null while there is no interfaces node.
    auto node = [this](const char *name) {
        return m_interfacesNode ? m_interfacesNode->child(QLatin1String(name)) : nullptr;
    };
    switch (page) {
    case FilledCan1:
        fillCanPage(1, node("CAN 1"));
        break;
    case FilledCan2:
        fillCanPage(2, node("CAN 2"));
        break;
    case FilledLin1:
        fillLinPage(0, node("LIN 1"));
        break;
    case FilledLin2:
        fillLinPage(1, node("LIN 2"));
        break;
    case FilledIp:
        showIpSettings();
        break;
    case ReadIsotp1:
    case ReadIsotp2:
        fillIsotpPage(page - ReadIsotp1);
        break;
    default:
        break;
    }
}

// When read is true, the page must have been filled before this call, because the snapshot taken
// here is what later edits are measured against.
void DeviceConfig::showPageReadState(int page, bool read)
{
    if (page == ReadIsotp1 || page == ReadIsotp2)
        m_isotpPageFilled[page - ReadIsotp1] = read;
    else
        m_pageFilled[page] = read;
    QWidget *widget = ui->stackedWidget->widget(readPageStackIndex(page));
    if (!widget)
        return;
    m_pageState[page] = pageState(widget);
    const bool connected = project && project->deviceConnected();
    // A page can be edited only with a device connected and its replies in.
    widget->setEnabled(connected && read);
    widget->setToolTip(read ? QString() : tr("Not read from the device yet: Apply leaves these settings unchanged."));
}

void DeviceConfig::fillReadPages()
{
    // Replies that come before this step are just kept in m_repliesRead; the pages they complete
    // are filled by a later call.
    if (!m_fillStepDone)
        return;
    for (int page = 0; page < ReadPageCount; ++page) {
        if (pageShown(page) || !pageRead(page))
            continue;
        qCDebug(lcDevice).noquote() << QStringLiteral("%1 read from the device")
                                           .arg(pageNames().value(readPageStackIndex(page)));
        fillPage(page);
        showPageReadState(page, true);
    }
}

// Goes by pageShown, not pageRead, so a page whose replies are in but which is not filled yet is
// still named.
QStringList DeviceConfig::unreadPageNames() const
{
    // Without Ethernet the IP settings are neither read nor offered.
    const bool ethernet = DeviceFeatureFlags::instance().ethernetSupported();
    QStringList names;
    for (int page = 0; page < ReadPageCount; ++page) {
        if (!pageShown(page) && (page != FilledIp || ethernet))
            names << pageNames().value(readPageStackIndex(page));
    }
    return names;
}

// The first case that applies decides the text: no device, no known family, a family whose
// settings are not read, then the pages still missing. An empty text means that there is nothing
// to report.
QString DeviceConfig::readStateText() const
{
    if (!project || !project->deviceConnected())
        return tr("No device connected: nothing is read from or written to a device.");
    if (m_cycleFamily == DeviceFeatureFlags::NoFamily) {
        QString text = tr("The device has not told what it is (its version reply did not come): its CAN, LIN, "
                          "ISO 15765-2 and IP settings are not read, and Apply leaves them unchanged.");
        if (m_familyKnownSince)
            text += QLatin1Char(' ') + tr("The device has answered since: press Refresh to read them.");
        return text;
    }
    // Relies on the order of the family constants: a new family that is to be read must lie
    // between these two.
    if (m_cycleFamily < DeviceFeatureFlags::Pelmo || m_cycleFamily > DeviceFeatureFlags::Talmor2)
        return tr("The CAN, LIN, ISO 15765-2 and IP settings of this device are not read, and Apply leaves them "
                  "unchanged.");
    const QStringList unread = unreadPageNames();
    if (unread.isEmpty())
        return QString();
    if (!m_replyWindowClosed)
        return tr("Reading the device...");
    // Dividing by 1000.0 keeps fractions, so 2500 ms reads as 2.5 s. Both values go into one arg()
    // call, so a percent sign in a page name is not taken for a place marker.
    return tr("The device's replies did not come within %1 s for: %2. These pages show as not read and Apply "
              "leaves them unchanged; they are filled when the replies come.")
        .arg(QString::number(replyWindowMs / 1000.0), unread.join(QStringLiteral(", ")));
}

QString DeviceConfig::statusText() const
{
    return m_statusLine ? m_statusLine->text() : QString();
}

// Builds the whole text anew: the note of the last Apply first, the read state below it.
void DeviceConfig::updateStatusLine()
{
    if (!m_statusLine)
        return;
    QStringList lines;
    if (!m_applyNote.isEmpty())
        lines << m_applyNote;
    const QString readState = readStateText();
    if (!readState.isEmpty())
        lines << readState;
    m_statusLine->setText(lines.join(QLatin1Char('\n')));
}

// Ends the waiting for the status text alone. Replies that come later are still taken by
// markReplyRead and fill their pages.
void DeviceConfig::endReplyWait()
{
    m_replyWindowClosed = true;
    const QStringList unread = unreadPageNames();
    if (!unread.isEmpty())
        qCDebug(lcDevice).noquote() << QStringLiteral("no reply in time for %1").arg(unread.join(QStringLiteral(", ")));
    updateStatusLine();
}

// Clears the count and the list of the previous Apply; endApplyReport turns what gathers after
// this call into the note.
void DeviceConfig::beginApplyReport()
{
    m_applying = true;
    m_applyCommands = 0;
    m_applyNotWritten.clear();
}

void DeviceConfig::endApplyReport()
{
    m_applying = false;
    QStringList lines;
    if (!project || !project->deviceConnected()) {
        // The line's read state already says that nothing reaches a device.
        m_applyNote.clear();
        updateStatusLine();
        return;
    }
    const QStringList unread = unreadPageNames();
    // That nothing differs can be said only if every page was read and nothing was held back;
    // otherwise the shorter sentence below is used.
    if (m_applyCommands == 0 && unread.isEmpty() && m_applyNotWritten.isEmpty())
        lines << tr("Apply wrote nothing: no setting differs from what the device reported.");
    else if (m_applyCommands == 0)
        lines << tr("Apply wrote nothing.");
    else if (m_applyCommands == 1)
        lines << tr("Apply wrote 1 command to the device.");
    else
        lines << tr("Apply wrote %1 commands to the device.").arg(m_applyCommands);
    lines << m_applyNotWritten;
    if (!unread.isEmpty())
        lines << tr("Not written, as not read from the device: %1.").arg(unread.join(QStringLiteral(", ")));
    // Kept in a member, so the note stays on the status line when later replies rebuild it.
    m_applyNote = lines.join(QLatin1Char('\n'));
    updateStatusLine();
}
