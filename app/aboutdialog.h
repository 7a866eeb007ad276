#pragma once

#include <QDate>
#include <QDialog>
#include <QTime>

// The program's about box: picture, name, version, build date and time, and
// a short description. Its creator shows it; it is not modal.
class AboutDialog : public QDialog
{
    Q_OBJECT

public:
    explicit AboutDialog(QWidget *parent = nullptr);

    // When this build was made, read from the compiler's date and time texts
    // once before main runs.
    static QDate buildDate();
    static QTime buildTime();

    // "Jan  5 2020" (the compiler pads a one-digit day with a blank) and
    // "Jan 15 2020" both read; anything else gives an invalid date.
    static QDate parseBuildDate(const QString &compilerDate);
    static QTime parseBuildTime(const QString &compilerTime);
};
