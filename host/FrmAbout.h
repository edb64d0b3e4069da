// The program's about box.
#pragma once

#include <QDialog>

class TFrmAbout : public QDialog {
public:
    explicit TFrmAbout(QWidget* parent = nullptr);
};
