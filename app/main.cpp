#include <QApplication>

int main(int argc, char *argv[])
{
    QApplication app(argc, argv);
    QCoreApplication::setOrganizationName(QStringLiteral("Ostrel VELK"));
    QCoreApplication::setApplicationName(QStringLiteral("Corvane"));
    return 0;
}
