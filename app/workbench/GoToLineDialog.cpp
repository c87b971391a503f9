/*
 * Parses what the user types into Ctrl+G's dialog and holds the dialog. accept() keeps the dialog
 * open with a hint until ParseLineColumn succeeds. Only then are Line and Column filled, for the
 * caller to read.
 */
#include "app/workbench/GoToLineDialog.h"

#include <QDialogButtonBox>
#include <QLabel>
#include <QLineEdit>
#include <QLocale>
#include <QRegularExpression>
#include <QVBoxLayout>

#include "app/workbench/DialogButtons.h"

bool ParseLineColumn(const QString& text, size_t& line, size_t& column) {
    // The separator is one ':', ',' or space, with any whitespace around it. "12 : 5" gives
    // {"12","5"}, while "12::5" gives three parts and is refused.
    const QStringList parts = text.trimmed().split(QRegularExpression(QStringLiteral("\\s*[:, ]\\s*")));
    if (parts.isEmpty() || parts.size() > 2) return false;
    bool ok = false;
    const qulonglong l = parts[0].toULongLong(&ok);
    if (!ok || l == 0) return false;
    qulonglong c = 0;
    if (parts.size() == 2) {
        c = parts[1].toULongLong(&ok);
        if (!ok || c == 0) return false;
    }
    // The outputs are written only on success, so a failed parse leaves the caller's values as
    // they were.
    line = static_cast<size_t>(l);
    column = static_cast<size_t>(c);
    return true;
}

TGoToLineDialog::TGoToLineDialog(QWidget* parent, size_t lines) : QDialog(parent) {
    setObjectName(QStringLiteral("goToLineDialog"));
    setWindowTitle(tr("Satıra git"));
    // The range shown uses the Turkish digit grouping, the same as the facts bar.
    auto* label = new QLabel(tr("Satır (1-%1), isterseniz :sütun:").arg(QLocale(QLocale::Turkish).toString(
                                 static_cast<qulonglong>(lines))),
                             this);
    Where = new QLineEdit(this);
    label->setBuddy(Where);
    Problem = new QLabel(this);
    Problem->setTextFormat(Qt::PlainText);
    Problem->hide();
    auto* buttons = AcceptOrCancel(this, tr("Git"));
    auto* layout = new QVBoxLayout(this);
    layout->addWidget(label);
    layout->addWidget(Where);
    layout->addWidget(Problem);
    layout->addWidget(buttons);
}

void TGoToLineDialog::accept() {
    // Returning without QDialog::accept keeps the dialog open, with the hint shown under the
    // field.
    if (!ParseLineColumn(Where->text(), Line, Column)) {
        Problem->setText(tr("Bir satır numarası yazın, isterseniz iki nokta ve sütun: 12 ya da 12:5"));
        Problem->show();
        return;
    }
    QDialog::accept();
}
