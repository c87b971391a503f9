#pragma once
// Two replies (or requests) side by side, each in the panes' editor, lines
// aligned, changed lines tinted and their changed bytes marked. The
// comparison runs off the window's thread with progress; Escape cancels it.

#include <QDialog>

#include <memory>
#include <string>
#include <vector>

#include "app/window/BackgroundJob.h"

class QLabel;
class QProgressBar;
class TMemo;
struct TAlignedView;
struct TComparison;

class TCompareWindow : public QDialog {
    Q_OBJECT
public:
    TCompareWindow(QWidget* parent, const QString& leftTitle, const QString& rightTitle);
    ~TCompareWindow() override;

    // Compares the two texts (taken over) and shows them when done.
    void Start(std::string left, std::string right);

    bool Comparing() const noexcept { return FComparing.Running(); }
    size_t Differences() const noexcept { return FHunkRows.size(); }
    // The difference the view stands on (-1 before the first step).
    long Current() const noexcept { return FCurrent; }
    void NextDifference();
    void PreviousDifference();

    TMemo* Left() const noexcept { return FLeft; }
    TMemo* Right() const noexcept { return FRight; }
    QLabel* Summary() const noexcept { return FSummary; }

signals:
    // The comparison is shown (or was cancelled).
    void Done();

protected:
    void reject() override;

private:
    struct TCompared;

    void Show(TComparison& comparison, TAlignedView& view);
    void GoTo(long hunk);

    TMemo* FLeft;
    TMemo* FRight;
    QLabel* FSummary;
    QProgressBar* FProgress;
    // The comparison, over the texts it took.
    TBackgroundJob<std::shared_ptr<TCompared>> FComparing;
    std::vector<size_t> FHunkRows;
    long FCurrent = -1;
    bool FSyncing = false;
};
