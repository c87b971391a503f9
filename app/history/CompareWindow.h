#pragma once
// Two replies (or requests) side by side, each in the panes' editor, lines
// aligned, changed lines tinted and their changed bytes marked. The
// comparison runs off the window's thread with progress; Escape cancels it.

#include <QDialog>

#include <atomic>
#include <exception>
#include <memory>
#include <string>
#include <thread>
#include <vector>

class QLabel;
class QProgressBar;
class QTimer;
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

    bool Comparing() const noexcept { return FWorker.joinable() && !FShown; }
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
    void Poll();
    void Show(TComparison& comparison, TAlignedView& view);
    void GoTo(long hunk);
    void StopWorker();

    TMemo* FLeft;
    TMemo* FRight;
    QLabel* FSummary;
    QProgressBar* FProgress;
    QTimer* FPoll;
    std::thread FWorker;
    std::atomic<bool> FCancel{false};
    std::atomic<bool> FFinished{false};
    std::exception_ptr FFailure;  // what the worker raised, read after FFinished
    std::atomic<uint64_t> FDone{0}, FTotal{1};
    std::unique_ptr<TComparison> FResult;
    std::unique_ptr<TAlignedView> FView;
    std::vector<size_t> FHunkRows;
    long FCurrent = -1;
    bool FShown = false;
    bool FSyncing = false;
};
