#pragma once
// Where Ctrl+G goes in the pane with the caret.

#include <QCoreApplication>
#include <QDialog>

#include <cstddef>

class QLabel;
class QLineEdit;

// Where Ctrl+G goes: "line", "line:column" (also "line,column" or
// "line column"), both from 1.
class TGoToLineDialog : public QDialog {
    Q_DECLARE_TR_FUNCTIONS(TGoToLineDialog)
public:
    TGoToLineDialog(QWidget* parent, size_t lines);
    void accept() override;

    QLineEdit* Where;
    QLabel* Problem;
    size_t Line = 0, Column = 0;  // from 1; Column 0 when not given
};

// Reads "12", "12:5", "12,5" or "12 5"; false for anything else.
bool ParseLineColumn(const QString& text, size_t& line, size_t& column);
