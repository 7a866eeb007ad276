#pragma once

#include <QMainWindow>

class IProject;

// The log viewer. This holds what the project relies on: it is created
// once with its name in the project store and shown again on request.
class LogViewWindow : public QMainWindow
{
    Q_OBJECT

public:
    LogViewWindow(IProject *project, int interfaceIndex, QWidget *parent, const QString &name);

private:
    IProject *const m_project;
};
