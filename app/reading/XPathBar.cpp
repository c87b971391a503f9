/*
 * Builds the XPath bar above a reply pane and runs the expression in its field over a parsed tree
 * of the pane's reply. Run records the expression in FRan and in the history, then Evaluate either
 * queries a tree it already holds or builds a TParse job. A small job parses at once on the
 * window's thread; a larger one goes to FParsing and comes back through Parsed, Take and Evaluate
 * again. Query fills FResult, and FShownResult with the same nodes placed in the formatted text;
 * Show writes the summary and list, and Select and Step move the current node. MarksChanged asks
 * the pane to redraw, and the pane reads the marks back through VisibleMarks.
 */
#include "app/reading/XPathBar.h"

#include <QAbstractItemView>
#include <QComboBox>
#include <QCompleter>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QProgressBar>
#include <QSettings>
#include <QToolButton>
#include <QVBoxLayout>

#include <algorithm>
#include <cstring>
#include <exception>

#include "app/main/ErrorBoxes.h"
#include "editor/view/Memo.h"
#include "app/main/WindowWords.h"
#include "app/main/UserSettings.h"

namespace {

// Settings key under which the field's history list is saved and loaded.
const char* const kHistoryKey = "xpath/history";
// Most list rows shown before the list scrolls; Show sizes the list to this.
constexpr int kListRows = 6;

// Tab focus only, so clicking a button leaves the keyboard focus in the field.
QToolButton* BarButton(QWidget* parent, const QString& text, const QString& tip) {
    auto* b = new QToolButton(parent);
    b->setText(text);
    b->setToolTip(tip);
    b->setAutoRaise(true);
    b->setFocusPolicy(Qt::TabFocus);
    return b;
}

// Uses the string's explicit size, so a zero byte inside the text does not end the conversion.
QString Utf8(const std::string& s) { return QString::fromUtf8(s.data(), static_cast<int>(s.size())); }

}  // namespace

// One parse's inputs and results, held through a shared_ptr by both the worker's lambda and the
// completion lambda.
struct TXPathBar::TParse {
    std::shared_ptr<const std::string> Source, ShownSource;  // either may be null
    TWholeReply Whole;  // made into Source first, when set
    std::shared_ptr<const TReplyDocument> Doc, ShownDoc;
    std::exception_ptr Failure;  // the tree could not be made (memory ran out)
    // Bytes still to parse, which Evaluate compares with kAtOnceBytes; a whole reply not yet made
    // counts as Whole.Bytes. For example, a 600 000-byte whole reply plus 500 000 shown bytes is 1
    // 100 000, above 1 048 576, so it goes to the worker.
    size_t Size() const {
        return (Source ? Source->size() : Whole.Bytes) + (ShownSource ? ShownSource->size() : 0);
    }
    // The cancel flag is checked only between steps; a step already under way runs to its end.
    void Parse(const std::atomic<bool>* cancel = nullptr) {
        const auto cancelled = [cancel] { return cancel && cancel->load(); };
        try {
            // Make runs here, possibly on the worker, and only when no Source was given.
            if (Whole.Make && !Source) Source = std::make_shared<const std::string>(Whole.Make());
            // The checks' tree where they read the same bytes.
            if (Source && !cancelled()) Doc = SharedReplyDocument(Source);
            if (ShownSource && !cancelled()) ShownDoc = std::make_shared<const TReplyDocument>(ShownSource);
        } catch (...) {
            // Kept instead of rethrown, since a throw on the worker would be lost; Failed reports
            // it later.
            Failure = std::current_exception();  // told on the window's thread
        }
    }
};

TXPathBar::TXPathBar(TMemo* pane) : QFrame(pane), FPane(pane) {
    setFrameShape(QFrame::StyledPanel);
    setAutoFillBackground(true);
    auto* rows = new QVBoxLayout(this);
    rows->setContentsMargins(2, 1, 1, 1);
    rows->setSpacing(1);

    auto* top = new QHBoxLayout;
    top->setSpacing(1);
    FExpr = new QComboBox(this);
    FExpr->setEditable(true);
    // Nothing is added on Enter; Remember alone orders the list, which is capped at kHistory.
    FExpr->setInsertPolicy(QComboBox::NoInsert);
    FExpr->setMaxCount(kHistory);
    FExpr->setSizeAdjustPolicy(QComboBox::AdjustToMinimumContentsLengthWithIcon);
    FExpr->setMinimumContentsLength(12);
    FExpr->lineEdit()->setPlaceholderText(tr("XPath, örneğin //Kullanici/Ad"));
    // Enter is taken wherever the field's key events arrive first: the line
    // edit, or the box that hands them on to it.
    FExpr->installEventFilter(this);
    FExpr->lineEdit()->installEventFilter(this);
    // The saved history is cut to kHistory in case more was stored.
    FExpr->addItems(OpenUserSettings()->value(QString::fromLatin1(kHistoryKey)).toStringList().mid(0, kHistory));
    // No entry is preselected, so the field opens empty.
    FExpr->setCurrentIndex(-1);
    FExpr->setEditText(QString());
    // Earlier expressions are offered in a list below the field, never
    // written into it unasked: Enter runs what was typed, and an entry runs
    // only when picked from the list.
    auto* completer = new QCompleter(FExpr->model(), FExpr);
    completer->setCompletionMode(QCompleter::PopupCompletion);
    // XPath names are case-sensitive, so the offered entries match case too.
    completer->setCaseSensitivity(Qt::CaseSensitive);
    FExpr->setCompleter(completer);
    // Before the completer's own filter, which would hand Enter on to the
    // box's default handling.
    completer->popup()->installEventFilter(this);
    // The result goes below the field, where a long message has room.
    FSummary = new QLabel(this);
    FSummary->setWordWrap(true);
    FSummary->setTextInteractionFlags(Qt::TextSelectableByMouse);
    FPrev = BarButton(this, QStringLiteral("↑"), tr("Önceki düğüm (Shift+F3)"));
    FNext = BarButton(this, QStringLiteral("↓"), tr("Sonraki düğüm (F3)"));
    FClose = BarButton(this, QStringLiteral("×"), tr("Kapat (Esc)"));
    top->addWidget(FExpr, 1);
    for (QWidget* w : std::initializer_list<QWidget*>{FPrev, FNext, FClose}) top->addWidget(w);
    rows->addLayout(top);
    rows->addWidget(FSummary);

    FBusy = new QFrame(this);
    auto* busy = new QHBoxLayout(FBusy);
    busy->setContentsMargins(0, 0, 0, 0);
    FProgress = new QProgressBar(FBusy);
    FProgress->setRange(0, 0);  // the parser tells no progress: a busy bar
    FProgress->setMaximumHeight(12);
    FProgress->setFormat(tr("Yanıt çözümleniyor…"));
    FCancel = BarButton(FBusy, tr("İptal"), tr("Çözümlemeyi durdur (Esc)"));
    busy->addWidget(FProgress, 1);
    busy->addWidget(FCancel);
    // The busy row shows only while a worker parse runs.
    FBusy->hide();
    rows->addWidget(FBusy);

    FList = new QListWidget(this);
    FList->setUniformItemSizes(true);
    FList->setFocusPolicy(Qt::TabFocus);
    FList->hide();
    rows->addWidget(FList);

    connect(FPrev, &QToolButton::clicked, this, [this] { Step(true); });
    connect(FNext, &QToolButton::clicked, this, [this] { Step(false); });
    connect(FClose, &QToolButton::clicked, this, [this] { Close(); });
    connect(FCancel, &QToolButton::clicked, this, [this] { CancelParse(); });
    // The row check leaves out the disabled "more" row, and row != FCurrent stops Select from
    // running again when Select itself set the row.
    connect(FList, &QListWidget::currentRowChanged, this, [this](int row) {
        if (row >= 0 && row < static_cast<int>(FResult.Texts.size()) && row != FCurrent) Select(row);
    });
    // Picking an entry from the drop-down runs it at once.
    connect(FExpr, QOverload<int>::of(&QComboBox::activated), this, [this] { Run(); });
    // An emptied field takes its result away, marks and all.
    connect(FExpr->lineEdit(), &QLineEdit::textChanged, this, [this](const QString& text) {
        // FRemembering keeps the reordering in Remember from clearing the result while the text
        // passes through empty or other entries.
        if (!FRemembering && text.trimmed().isEmpty() && (FHaveResult || Parsing() || !FRan.isEmpty())) ClearResult();
    });
    // A new reply: its tree is parsed when next asked for; an open bar asks
    // again at once.
    connect(pane, &TMemo::AboutToChange, this, [this] { CancelParse(); });
    // Marks the next TextChanged as a change of the pane's own text, not just of the view.
    connect(pane, &TMemo::OwnTextAboutToChange, this, [this] { FOwnChanged = true; });
    connect(pane, &TMemo::TextChanged, this, [this] {
        // The formatted view turned on or off: the reply is the same.
        const bool own = FOwnChanged;
        FOwnChanged = false;
        // Only the view changed, so FDoc still fits and only the formatted tree is redone.
        if (FDoc && !own) {
            ShownChanged();
            return;
        }
        // A new text makes every tree stale; FRan is kept so an open bar can run it again.
        Forget();
        if (FOpen) Evaluate();
    });
    hide();
    // The bar starts hidden; the pane places it among its top bars.
    pane->AddTopBar(this);
}

TXPathBar::~TXPathBar() = default;

// Tab order runs from the pane through the field, the list and then the buttons.
void TXPathBar::Open() {
    FOpen = true;
    show();
    FPane->LayoutTopBars();
    QWidget* previous = FPane;
    for (QWidget* w : std::initializer_list<QWidget*>{FExpr, FList, FPrev, FNext, FClose}) {
        setTabOrder(previous, w);
        previous = w;
    }
    FExpr->setFocus(Qt::ShortcutFocusReason);
    FExpr->lineEdit()->selectAll();
    if (Used) Used();
}

// Drops the result but keeps FDoc and FRan, so reopening needs no new parse.
void TXPathBar::Close() {
    if (!FOpen) return;
    CancelParse();
    FOpen = false;
    hide();
    FPane->LayoutTopBars();
    FHaveResult = false;
    FResult = TQueryResult();
    FCurrent = -1;
    FPane->setFocus(Qt::OtherFocusReason);
    if (MarksChanged) MarksChanged();
}

// FKeep = FCurrent makes the re-run select the same node again. When nothing is re-run, only the
// marks are redrawn.
void TXPathBar::ShownChanged() {
    FShownDoc.reset();
    FShownResult = TQueryResult();
    // The same reply in another view: the current node stays current.
    FKeep = FCurrent;
    if (FOpen && FHaveResult && FDoc) {
        Evaluate();
    } else if (MarksChanged) {
        MarksChanged();
    }
}

// In the formatted view the mapped nodes are used only when their count matches FResult's;
// otherwise there are no marks and no selection.
const std::vector<TQueryNode>* TXPathBar::Shown() const {
    if (!FHaveResult) return nullptr;
    if (!FPane->ShowingOther()) return &FResult.Nodes;
    if (FShownDoc && FShownResult.Ok && FShownResult.NodeCount == FResult.NodeCount) return &FShownResult.Nodes;
    return nullptr;
}

// Drops the trees and the result but keeps FRan, which the TextChanged handler then evaluates
// again.
void TXPathBar::Forget() {
    FKeep = 0;
    FDoc.reset();
    FShownDoc.reset();
    FShownResult = TQueryResult();
    FHaveResult = false;
    FResult = TQueryResult();
    FCurrent = -1;
    FList->clear();
    FList->hide();
    FSummary->clear();
    if (MarksChanged) MarksChanged();
}

// Unlike Forget, this keeps FDoc and FShownDoc, so the next expression needs no new parse.
void TXPathBar::ClearResult() {
    if (Parsing()) CancelParse();
    FRan.clear();
    FKeep = 0;
    FHaveResult = false;
    FResult = TQueryResult();
    FShownResult = TQueryResult();
    FCurrent = -1;
    FList->clear();
    FList->hide();
    FSummary->clear();
    FPane->LayoutTopBars();
    if (MarksChanged) MarksChanged();
}

// Moves expr to the front without duplicates and trims the list to kHistory. For example, [a, b,
// c] after running b becomes [b, a, c]. The list is then saved.
void TXPathBar::Remember(const QString& expr) {
    // The field's text passes through other entries' meanwhile.
    FRemembering = true;
    const int at = FExpr->findText(expr);
    if (at >= 0) FExpr->removeItem(at);
    FExpr->insertItem(0, expr);
    while (FExpr->count() > kHistory) FExpr->removeItem(FExpr->count() - 1);
    FExpr->setCurrentIndex(0);
    FRemembering = false;
    QStringList list;
    for (int i = 0; i < FExpr->count(); ++i) list << FExpr->itemText(i);
    OpenUserSettings()->setValue(QString::fromLatin1(kHistoryKey), list);
}

// Opens the bar if needed; an empty field does nothing.
void TXPathBar::Run() {
    if (!FOpen) Open();
    if (Used) Used();
    const QString expr = FExpr->currentText().trimmed();
    if (expr.isEmpty()) return;
    FRan = expr;
    // A new expression starts at its first node.
    FKeep = 0;
    Remember(expr);
    Evaluate();
}

void TXPathBar::Evaluate() {
    if (FRan.isEmpty()) return;
    // A formatted tree is needed only while the pane shows the other view.
    const bool shownNeeded = FPane->ShowingOther() && !FShownDoc;
    if (FDoc && !shownNeeded) {
        Query();
        return;
    }
    // A parse is already running; its completion calls Evaluate, which then queries FRan.
    if (Parsing()) return;  // the parse under way runs it when done
    auto job = std::make_shared<TParse>();
    if (!FDoc) {
        // A reply shown only up to a zero byte is read whole, as the checks
        // and Ctrl+S read it.
        if (WholeReply) job->Whole = WholeReply();
        // Copies the pane's bytes, so a worker reads a text that cannot change under it.
        if (!job->Whole.Make) job->Source = std::make_shared<const std::string>(FPane->Bytes());
    }
    if (shownNeeded) job->ShownSource = std::make_shared<const std::string>(FPane->Shown().Bytes());
    // A small job is parsed here on the window's thread and queried straight away.
    if (job->Size() <= kAtOnceBytes) {
        job->Parse();
        if (Failed(*job)) return;
        Take(*job);
        Query();
        return;
    }
    FBusy->show();
    FPane->LayoutTopBars();
    FSummary->setText(tr("Çözümleniyor…"));
    // The job is captured by both lambdas, so it lives until the worker and the completion are
    // done with it.
    FParsing.Start([job](TJobControl& control) { job->Parse(control.CancelFlag()); }, [this, job] { Parsed(*job); });
}

// Hides the busy row and then takes the trees unless the parse failed.
void TXPathBar::Parsed(const TParse& job) {
    FBusy->hide();
    FPane->LayoutTopBars();
    if (Failed(job)) return;
    Take(job);
    // What the pane shows may have changed meanwhile.
    Evaluate();
}

// Only the trees the job made replace the current ones; FDocWhole records whether the reply was
// made whole.
void TXPathBar::Take(const TParse& job) {
    if (job.Doc) {
        FDoc = job.Doc;
        FDocWhole = static_cast<bool>(job.Whole.Make);
    }
    if (job.ShownDoc) FShownDoc = job.ShownDoc;
}

// Does nothing when no parse is running; otherwise the summary says the parse was stopped.
void TXPathBar::CancelParse() {
    if (!Parsing()) return;
    FParsing.Cancel();
    FBusy->hide();
    FPane->LayoutTopBars();
    FSummary->setText(tr("Çözümleme durduruldu"));
}

// Empties the summary so no stale text stays next to the error box.
bool TXPathBar::Failed(const TParse& job) {
    if (!job.Failure) return false;
    FSummary->setText(QString());
    HandleException(job.Failure);
    return true;
}

void TXPathBar::Query() {
    // The query gets the expression as UTF-8 bytes.
    const std::string expr = FRan.toUtf8().toStdString();
    try {
        FResult = FDoc->Query(expr);
        // The formatted text's nodes are the reply's: the same nodes at
        // their places there (a query of its own would count the laid-out
        // whitespace as text).
        FShownResult = TQueryResult();
        // The mapping is done only for node sets, and only in the formatted view.
        if (FShownDoc && FPane->ShowingOther() && FResult.Ok && FResult.Type == TQueryType::NodeSet) {
            FShownResult.Ok = true;
            FShownResult.NodeCount = FResult.NodeCount;
            FShownResult.Nodes = FShownDoc->Corresponding(*FDoc, FResult.Nodes);
        }
    } catch (...) {
        // Memory ran out: told in a box of its own, the bar as it was.
        FSummary->setText(QString());
        HandleException(std::current_exception());
        return;
    }
    FHaveResult = true;
    // FKeep is used only if it is still in range. For example, FKeep 5 with 3 nodes selects node
    // 0.
    FCurrent = -1;
    Show();
    if (FResult.Ok && FResult.Type == TQueryType::NodeSet && !FResult.Nodes.empty())
        Select(FKeep >= 0 && FKeep < static_cast<int>(FResult.Nodes.size()) ? FKeep : 0);
    if (MarksChanged) MarksChanged();
}

QString TXPathBar::ResultText() const { return FSummary->text(); }

// Shows a parse error, an expression error, a node list or a single value, then sizes the list.
void TXPathBar::Show() {
    FList->clear();
    const TQueryResult& r = FResult;
    if (!FDoc->WellFormed()) {
        QString text = tr("Satır %1, sütun %2: %3")
                           .arg(FDoc->ErrorLine())
                           .arg(FDoc->ErrorColumn())
                           .arg(WindowText(FDoc->ParseError()));
        // The parser reads no further than a zero byte: say where it is.
        const std::string& source = FDoc->Source();
        // Finds the first zero byte and locates it by line and column in the tree's encoding; if
        // it sits where the parse error is, only a short note is added.
        if (const void* nul = std::memchr(source.data(), 0, source.size())) {
            uint64_t line = 0, column = 0;
            TLineCursor(source.data(), source.size(), FDoc->Encoding())
                .Locate(static_cast<uint64_t>(static_cast<const char*>(nul) - source.data()), line, column);
            text += line == FDoc->ErrorLine() && column == FDoc->ErrorColumn()
                        ? tr(" (orada bir sıfır baytı (NUL) var; XML belgesi orada biter)")
                        : tr(" (satır %1, sütun %2: sıfır baytı (NUL); XML belgesi orada biter)")
                              .arg(line)
                              .arg(column);
        }
        FSummary->setText(text);
    } else if (!r.Ok) {
        // ErrorPosition is zero-based, so one is added to count characters from 1.
        FSummary->setText(tr("Geçersiz ifade, %1. karakter: %2")
                              .arg(r.ErrorPosition + 1)
                              .arg(WindowText(r.Error)));
    } else if (r.Type == TQueryType::NodeSet) {
        FSummary->setText(r.NodeCount == 0 ? tr("Düğüm yok")
                                           : tr("%1 düğüm").arg(r.NodeCount));
        // A row for each node with its text; F3 goes on past them.
        const size_t rows = std::min(r.Nodes.size(), r.Texts.size());
        for (size_t i = 0; i < rows; ++i) {
            const TQueryNode& n = r.Nodes[i];
            const TQueryNodeText& t = r.Texts[i];
            QString row = QStringLiteral("%1:%2").arg(n.Line).arg(n.Column);
            if (n.Kind == TQueryNodeKind::Attribute) row += QStringLiteral("  @") + Utf8(t.Name);
            else if (!t.Name.empty() && n.Kind == TQueryNodeKind::Element) row += QStringLiteral("  <") + Utf8(t.Name) + QStringLiteral(">");
            row += QStringLiteral("  ") + Utf8(t.Short);
            FList->addItem(row);
        }
        if (r.Nodes.size() > rows) {
            auto* more = new QListWidgetItem(tr("… ve %1 düğüm daha (F3 ile)").arg(r.Nodes.size() - rows));
            // The "more" row cannot be selected or picked.
            more->setFlags(Qt::NoItemFlags);
            FList->addItem(more);
        }
    } else {
        const QString value = Utf8(r.String);
        switch (r.Type) {
        case TQueryType::Number: FSummary->setText(tr("Sayı: ") + value); break;
        case TQueryType::Boolean:
            FSummary->setText(tr("Mantıksal: ") + (r.Boolean ? tr("doğru") : tr("yanlış")));
            break;
        // Any other type is shown as a string in quotes.
        default: FSummary->setText(tr("Dizge: \"") + value + QStringLiteral("\"")); break;
        }
    }
    const bool list = FList->count() > 0;
    FList->setVisible(list);
    if (list) {
        const int rows = std::min(FList->count(), kListRows);
        // Fits up to kListRows rows plus the frame. For example, 3 items give 3 rows of height,
        // and 50 items give 6.
        FList->setFixedHeight(rows * FList->sizeHintForRow(0) + 2 * FList->frameWidth());
    }
    FPane->LayoutTopBars();
}

// The pane's selection moves only when Shown has the nodes' places. A node past the listed rows
// clears the list row, and the summary gives its number and line:column.
void TXPathBar::Select(int index) {
    FCurrent = index;
    if (const std::vector<TQueryNode>* nodes = Shown()) {
        const TQueryNode& n = (*nodes)[static_cast<size_t>(index)];
        FPane->SetSelection(n.Offset, n.Offset + n.Length);
    }
    if (index < static_cast<int>(FResult.Texts.size())) {
        // Setting the row triggers currentRowChanged, and the row != FCurrent check there stops it
        // from selecting again.
        if (FList->currentRow() != index) FList->setCurrentRow(index);
        FSummary->setText(tr("%1 düğüm").arg(FResult.NodeCount));
    } else {
        FList->setCurrentRow(-1);
        FSummary->setText(tr("%1 düğüm · %2. düğüm %3:%4")
                              .arg(FResult.NodeCount)
                              .arg(index + 1)
                              .arg(FResult.Nodes[static_cast<size_t>(index)].Line)
                              .arg(FResult.Nodes[static_cast<size_t>(index)].Column));
    }
    if (MarksChanged) MarksChanged();
}

// If there is no result or the field's text differs from FRan, this runs the field instead of
// stepping.
void TXPathBar::Step(bool backwards) {
    if (Used) Used();
    if (!FHaveResult || FRan != FExpr->currentText().trimmed()) {
        Run();
        return;
    }
    const int count = static_cast<int>(FResult.Nodes.size());
    if (count == 0) return;
    // Wraps at both ends. With 4 nodes, backwards from 0 gives 3, and forwards from 3 gives 0;
    // with no current node it starts at 0.
    const int next = FCurrent < 0 ? 0 : backwards ? (FCurrent + count - 1) % count : (FCurrent + 1) % count;
    Select(next);
}

// Walks the nodes in document order and keeps only the outermost spans that overlap [from, to).
void TXPathBar::VisibleMarks(uint64_t from, uint64_t to, std::vector<TSpan>& out, size_t& current) const {
    out.clear();
    current = static_cast<size_t>(-1);
    const std::vector<TQueryNode>* shown = FOpen ? Shown() : nullptr;
    if (!shown) return;
    const std::vector<TQueryNode>& nodes = *shown;
    // Nodes are in document order; a node inside one already marked (an
    // element's text, a nested element) is covered by it.
    uint64_t end = 0;
    // At most 20000 marks are returned for one range.
    constexpr size_t kMost = 20000;
    for (size_t i = 0; i < nodes.size() && out.size() < kMost; ++i) {
        const TQueryNode& n = nodes[i];
        // In document order, every later node starts at or past to as well.
        if (n.Offset >= to) break;
        // Skips empty nodes and nodes inside the last mark. For example, after an element at 10
        // with length 20, a text at 15 is skipped.
        if (n.Length == 0 || n.Offset < end) continue;
        end = n.Offset + n.Length;
        if (end <= from) continue;
        // current stays -1 when the current node is outside the range or covered by another mark.
        if (static_cast<int>(i) == FCurrent) current = out.size();
        out.push_back({n.Offset, n.Length});
    }
}

void TXPathBar::keyPressEvent(QKeyEvent* event) {
    // Enter in the bar never reaches the pane beneath as a line break.
    if (event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter) {
        // Shift+Enter steps backwards.
        Step(event->modifiers() & Qt::ShiftModifier);
        return;
    }
    QFrame::keyPressEvent(event);
}

// The same choice Step makes, here with Enter from the field.
void TXPathBar::EnterPressed(bool backwards) {
    const bool fresh = !FHaveResult || FRan != FExpr->currentText().trimmed();
    if (fresh) Run();
    else Step(backwards);
}

bool TXPathBar::eventFilter(QObject* watched, QEvent* event) {
    if (event->type() != QEvent::KeyPress) return QFrame::eventFilter(watched, event);
    auto* key = static_cast<QKeyEvent*>(event);
    const bool enter = key->key() == Qt::Key_Return || key->key() == Qt::Key_Enter;
    // The event is handled on either object, so Enter never reaches the combo box's own handling.
    if (enter && (watched == FExpr || watched == FExpr->lineEdit())) {
        EnterPressed(key->modifiers() & Qt::ShiftModifier);
        return true;
    }
    // The completer's popup list, watched so Enter there is handled here first.
    QAbstractItemView* list = FExpr->completer() ? FExpr->completer()->popup() : nullptr;
    if (enter && watched == list) {
        // An entry picked with the arrows runs; else the text as typed.
        const QModelIndex picked = list->currentIndex();
        // Only an entry actually selected with the arrows replaces the typed text.
        if (picked.isValid() && list->selectionModel()->isSelected(picked))
            FExpr->setEditText(picked.data(Qt::DisplayRole).toString());
        // The popup is closed before the run, so it does not stay over the result.
        list->hide();
        EnterPressed(key->modifiers() & Qt::ShiftModifier);
        return true;
    }
    return QFrame::eventFilter(watched, event);
}
