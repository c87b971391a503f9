/*
 * Shows two texts side by side after comparing them on a worker thread. Start hands both texts to
 * FComparing, which runs CompareTexts with a cancel flag and progress in thousandths, then
 * AlignForView; back on the window's thread Show fills both memos, tints changed lines and bytes
 * through Runs, writes the summary and moves to the first difference. FHunkRows holds the row of
 * each difference, which F7 and Shift+F7 step through with GoTo. The scroll bars of both sides are
 * tied so rows stay level, and Escape cancels a running comparison before closing.
 */
#include "app/history/CompareWindow.h"

#include <QAction>
#include <QCoreApplication>
#include <QHBoxLayout>
#include <QLabel>
#include <QLocale>
#include <QProgressBar>
#include <QScrollBar>
#include <QSplitter>
#include <QVBoxLayout>

#include <utility>

#include "app/main/ErrorBoxes.h"
#include "editor/view/Memo.h"
#include "reply/compare/ReplyCompare.h"

namespace {

// A light tint for a changed line and a stronger one for its changed bytes.
const QColor kLineTint(0xFF, 0xF0, 0xC0);
const QColor kBytesTint(0xFF, 0xB0, 0x60);

// Expects a line's byte mark directly after it; only that one mark is cut out of the line, and a
// byte mark not following a line mark, or starting outside it, gets no run.
std::vector<TMemoRun> Runs(const std::vector<TViewMark>& marks) {
    std::vector<TMemoRun> runs;
    runs.reserve(marks.size() * 2);
    // The runs may not overlap: a line's tint is split around its bytes.
    for (size_t i = 0; i < marks.size(); ++i) {
        const TViewMark& m = marks[i];
        if (m.Bytes) continue;
        size_t at = m.Pos;
        const size_t end = m.Pos + m.Length;
        if (i + 1 < marks.size() && marks[i + 1].Bytes && marks[i + 1].Pos >= m.Pos && marks[i + 1].Pos < end) {
            const TViewMark& b = marks[i + 1];
            // Example: a line at 10 of length 20 with bytes at 15 of length 3 gives runs 10 to 15
            // and 18 to 30 in the line tint and 15 to 18 in the bytes tint.
            if (b.Pos > at) runs.push_back({at, b.Pos - at, QColor(), kLineTint});
            runs.push_back({b.Pos, b.Length, QColor(), kBytesTint});
            at = b.Pos + b.Length;
        }
        if (end > at) runs.push_back({at, end - at, QColor(), kLineTint});
    }
    return runs;
}

// The memo's parent box, with its caption above it, is what the caller adds to the splitter;
// column is handed back as that box's layout.
TMemo* Side(QWidget* parent, const QString& title, QVBoxLayout*& column) {
    auto* box = new QWidget(parent);
    column = new QVBoxLayout(box);
    column->setContentsMargins(0, 0, 0, 0);
    auto* caption = new QLabel(title, box);
    caption->setTextInteractionFlags(Qt::TextSelectableByMouse);
    column->addWidget(caption);
    auto* memo = new TMemo(box);
    memo->setReadOnly(true);
    memo->setAccessibleName(title);
    column->addWidget(memo, 1);
    return memo;
}

}  // namespace

struct TCompareWindow::TCompared {
    std::unique_ptr<TComparison> Result;
    std::unique_ptr<TAlignedView> View;  // null when cancelled
};

TCompareWindow::TCompareWindow(QWidget* parent, const QString& leftTitle, const QString& rightTitle)
    : QDialog(parent) {
    setWindowTitle(tr("Karşılaştır"));
    auto* layout = new QVBoxLayout(this);
    auto* split = new QSplitter(Qt::Horizontal, this);
    QVBoxLayout* column = nullptr;
    FLeft = Side(split, leftTitle, column);
    split->addWidget(FLeft->parentWidget());
    FRight = Side(split, rightTitle, column);
    split->addWidget(FRight->parentWidget());
    layout->addWidget(split, 1);
    auto* bottom = new QHBoxLayout;
    FSummary = new QLabel(tr("Karşılaştırılıyor…"), this);
    FProgress = new QProgressBar(this);
    // Thousandths, matching the per-mille value the worker reports.
    FProgress->setRange(0, 1000);
    bottom->addWidget(FSummary, 1);
    bottom->addWidget(FProgress);
    layout->addLayout(bottom);
    resize(1000, 640);

    auto* next = new QAction(tr("Sonraki fark"), this);
    next->setShortcut(QKeySequence(Qt::Key_F7));
    connect(next, &QAction::triggered, this, &TCompareWindow::NextDifference);
    addAction(next);
    // Escape stops a running comparison and closes the window, wherever
    // the focus is in it.
    auto* escape = new QAction(tr("Vazgeç"), this);
    escape->setShortcut(QKeySequence(Qt::Key_Escape));
    connect(escape, &QAction::triggered, this, &TCompareWindow::reject);
    addAction(escape);
    auto* previous = new QAction(tr("Önceki fark"), this);
    previous->setShortcut(QKeySequence(Qt::SHIFT | Qt::Key_F7));
    connect(previous, &QAction::triggered, this, &TCompareWindow::PreviousDifference);
    addAction(previous);

    // Both sides scroll as one: their rows are the same.
    auto sync = [this](QScrollBar* from, QScrollBar* to) {
        connect(from, &QScrollBar::valueChanged, this, [this, to](int v) {
            if (FSyncing) return;
            FSyncing = true;
            to->setValue(v);
            FSyncing = false;
        });
    };
    sync(FLeft->verticalScrollBar(), FRight->verticalScrollBar());
    sync(FRight->verticalScrollBar(), FLeft->verticalScrollBar());
    sync(FLeft->horizontalScrollBar(), FRight->horizontalScrollBar());
    sync(FRight->horizontalScrollBar(), FLeft->horizontalScrollBar());

    FLeft->setFocus();
}

TCompareWindow::~TCompareWindow() = default;

void TCompareWindow::Start(std::string left, std::string right) {
    // The texts move into a shared pair the worker lambda owns, and from there into CompareTexts.
    auto texts = std::make_shared<std::pair<std::string, std::string>>(std::move(left), std::move(right));
    FComparing.Start(
        [texts](TJobControl& control) {
            TCompareOptions o;
            o.Cancel = control.CancelFlag();
            o.Progress = [&control](uint64_t done, uint64_t total) {
                // Example: 250 of 1000 done gives 250; a total of 0 is taken as 1 to avoid
                // dividing by zero.
                control.Progress(static_cast<int>(done * 1000 / std::max<uint64_t>(total, 1)));
            };
            auto compared = std::make_shared<TCompared>();
            compared->Result =
                std::make_unique<TComparison>(CompareTexts(std::move(texts->first), std::move(texts->second), o));
            // A cancelled comparison gets no view; the done callback then shows nothing but still
            // emits Done.
            if (!compared->Result->Cancelled) compared->View = std::make_unique<TAlignedView>(AlignForView(*compared->Result));
            return compared;
        },
        [this](std::shared_ptr<TCompared> compared) {
            if (compared->View) Show(*compared->Result, *compared->View);
            emit Done();
        },
        // Told on the window's thread.
        [this](std::exception_ptr failure) {
            FProgress->hide();
            HandleException(failure);
            emit Done();
        },
        [this](int permille) { FProgress->setValue(permille); });
}

// Moves the view's texts into the memos, so the view is spent after this call.
void TCompareWindow::Show(TComparison& c, TAlignedView& v) {
    FProgress->hide();
    FHunkRows = v.HunkRows;
    FLeft->SetBytes(std::move(v.A.Text));
    FRight->SetBytes(std::move(v.B.Text));
    FLeft->SetRuns(Runs(v.A.Marks));
    FRight->SetRuns(Runs(v.B.Marks));
    const QLocale turkish(QLocale::Turkish);
    QString text;
    // Identical means byte-equal; zero differences without it means only line breaks or spacing
    // between elements differ.
    if (c.Identical)
        text = tr("Aynı: iki metin bayt bayt eşit");
    else if (c.Differences() == 0)
        text = tr("Satırlar aynı; yalnızca satır sonları ya da öğeler arasındaki boşluklar farklı");
    else
        text = tr("%1 fark (F7 sonraki, Shift+F7 önceki)")
                   .arg(turkish.toString(static_cast<qulonglong>(c.Differences())));
    // What diff marks "\ No newline at end of file": the last lines differ
    // by their line break alone, which the rows do not show.
    if (!c.Identical && c.Diff.ANoFinalBreak != c.Diff.BNoFinalBreak)
        text += c.Diff.ANoFinalBreak ? tr(" · soldaki metin satır sonuyla bitmiyor")
                                     : tr(" · sağdaki metin satır sonuyla bitmiyor");
    if (c.Formatted) text += tr(" · biçimli görünümün satırlarıyla karşılaştırıldı");
    FSummary->setText(text);
    // Starts on the first difference when there is one; otherwise FCurrent stays -1.
    if (!FHunkRows.empty()) GoTo(0);
}

void TCompareWindow::GoTo(long hunk) {
    // Out-of-range hunks are ignored; the row is clamped to each memo's last line, as a side may
    // have fewer lines, and the caret goes to that line's start.
    if (hunk < 0 || hunk >= static_cast<long>(FHunkRows.size())) return;
    FCurrent = hunk;
    const size_t row = FHunkRows[static_cast<size_t>(hunk)];
    for (TMemo* m : {FLeft, FRight}) {
        const size_t line = std::min(row, m->Document().Lines().LineCount() - 1);
        const size_t pos = m->Document().Lines().LineStart(line);
        m->SetSelection(pos, pos);
    }
    // The caret's line in view on both, at the same place.
    FRight->verticalScrollBar()->setValue(FLeft->verticalScrollBar()->value());
}

// Next stops on the last difference instead of wrapping; from -1 with at least one difference it
// goes to 0.
void TCompareWindow::NextDifference() { GoTo(FCurrent + 1 < static_cast<long>(FHunkRows.size()) ? FCurrent + 1 : FCurrent); }

// Previous stops at 0, and from -1 it also goes to 0.
void TCompareWindow::PreviousDifference() { GoTo(FCurrent > 0 ? FCurrent - 1 : 0); }

void TCompareWindow::reject() {
    // Escape while comparing stops the comparison; then it closes.
    FComparing.Cancel();
    QDialog::reject();
}
