#pragma once

#include <QMainWindow>

class IProject;

// The car configuration window: created once by the project, shown again
// on request.
class CarConfigWindow : public QMainWindow
{
    Q_OBJECT

public:
    CarConfigWindow(IProject *project, QWidget *parent = nullptr);

private:
    IProject *const m_project;
};
