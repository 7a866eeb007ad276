/*
 * Builds the about box and keeps the build date and time that its version label and the static
 * getters share. The two constants are parsed once by the class's own static parsers. The
 * constructor registers the images before loading any, sets the font before creating the labels
 * that inherit it, fills a one-column grid from top to bottom, and measures the grid last, when
 * its contents are complete.
 */
#include "aboutdialog.h"

#include "version.h"

#include <QApplication>
#include <QDebug>
#include <QFontDatabase>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QIcon>
#include <QLabel>
#include <QLocale>
#include <QPixmap>
#include <QSpacerItem>

namespace {

// The macros expand when this file is compiled, so a build that only links it again keeps the
// earlier date and time.
const QDate s_buildDate = AboutDialog::parseBuildDate(QStringLiteral(__DATE__));
const QTime s_buildTime = AboutDialog::parseBuildTime(QStringLiteral(__TIME__));

// The parent owns the group and the group owns its label. Word wrap makes the label's height
// depend on its width, which is why the constructor measures the finished grid.
QGroupBox *textGroup(const QString &title, const QString &text, QWidget *parent)
{
    auto *group = new QGroupBox(title, parent);
    group->setFlat(true);
    group->setAlignment(Qt::AlignHCenter);
    auto *layout = new QGridLayout(group);
    auto *label = new QLabel(text, group);
    label->setWordWrap(true);
    label->setAlignment(Qt::AlignHCenter | Qt::AlignTop);
    layout->addWidget(label, 0, 0);
    return group;
}

// Without the casual family, fontconfig falls back to a script face that is
// hard to read; the application's own font reads better then.
QFont aboutFont()
{
    const QString family = QStringLiteral("Comic Sans MS");
    // Either way this is a copy, so the point size set below leaves the application's font as it
    // is.
    QFont font = QFontDatabase().hasFamily(family) ? QFont(family) : QApplication::font();
    font.setPointSize(9);
    return font;
}

} // namespace

// The resource file is compiled into the core library; a static library
// registers it only when asked, and only from outside any namespace.
static void initAboutResources()
{
    static bool done = false;
    if (!done) {
        Q_INIT_RESOURCE(aboutdialog);
        done = true;
    }
}

QDate AboutDialog::buildDate()
{
    return s_buildDate;
}

QTime AboutDialog::buildTime()
{
    return s_buildTime;
}

QDate AboutDialog::parseBuildDate(const QString &compilerDate)
{
    // The C locale reads the compiler's English month names whatever the user's language.
    // simplified() turns the two blanks of "Jan  5 2020" into one, and "d" takes one digit or two.
    return QLocale::c().toDate(compilerDate.simplified(), QStringLiteral("MMM d yyyy"));
}

QTime AboutDialog::parseBuildTime(const QString &compilerTime)
{
    return QTime::fromString(compilerTime, QStringLiteral("hh:mm:ss"));
}

AboutDialog::AboutDialog(QWidget *parent)
    : QDialog(parent)
{
    initAboutResources();

    setFont(aboutFont());
    setWindowModality(Qt::NonModal);
    resize(400, 300);
    setWindowTitle(tr("About"));
    setWindowIcon(QIcon(QStringLiteral(":/images/tb_about.png")));

    auto *grid = new QGridLayout(this);

    auto *pictureRow = new QHBoxLayout;
    auto *picture = new QLabel(this);
    picture->setFixedSize(64, 64);
    picture->setPixmap(QPixmap(QStringLiteral(":/images/carToy_64x64.png")));
    picture->setScaledContents(true);
    picture->setAlignment(Qt::AlignCenter);
    // Equal expanding spacers on both sides keep the fixed-size picture centred.
    pictureRow->addItem(new QSpacerItem(40, 20, QSizePolicy::Expanding, QSizePolicy::Minimum));
    pictureRow->addWidget(picture);
    pictureRow->addItem(new QSpacerItem(40, 20, QSizePolicy::Expanding, QSizePolicy::Minimum));
    grid->addLayout(pictureRow, 0, 0);

    qDebug().noquote() << tr("data is %1").arg(QStringLiteral(__DATE__));

    // One arg() call fills all four places at once, so a percent sign inside a value is not taken
    // for another place.
    auto *version = new QLabel(
        tr("<h3><b>%1</b></h3><p style='color:blue'>Version %2</p><p style='color:blue'>Release "
           "Date: %3 %4<p>")
            .arg(QStringLiteral("Corvane"), QStringLiteral(CORVANE_VERSION_TEXT),
                 s_buildDate.toString(QStringLiteral("yyyy-MM-dd")),
                 s_buildTime.toString(QStringLiteral("hh:mm:ss"))),
        this);
    version->setAlignment(Qt::AlignCenter);
    grid->addWidget(version, 1, 0);

    grid->addWidget(textGroup(tr("Description"),
                              tr("This tool is designed for engineers to deeply view CAN, LIN bus "
                                 "data activities, or emulate and test ECUs communication as a "
                                 "part of the whole electronic systems."),
                              this),
                    2, 0);
    grid->addWidget(textGroup(tr("About Author"),
                              tr("Written and maintained by the Corvane developers."), this),
                    3, 0);

    grid->setRowStretch(0, 2);
    grid->setRowStretch(1, 1);

    // The wrapped texts may need more height than the usual size gives,
    // depending on the font found.
    const int needed = grid->totalHeightForWidth(width());
    // Only ever grows the window: at width 400, a needed height of 340 gives 400 x 340, while 280
    // leaves 400 x 300.
    if (needed > height())
        resize(width(), needed);
}
