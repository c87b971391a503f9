/*
 * Edits, saves and runs the checks kept in a .checks file beside a request file, and lists each
 * check's result. SetRequestFile points the panel at a file and reads it, keeping its encoding,
 * byte-order mark and line breaks in FForm so SaveChecks writes the text back in the same form;
 * FUnread blocks saving over a file that could not be read. Run parses the editor's text, takes
 * the reply of the session's last exchange, and runs the checks at once or, above kAtOnceBytes,
 * through FRunning on another thread. Show and ShowRows then fill the list and FTail, the summary
 * FactsTail hands out, and eventFilter leaves the window's command keys out of the editor.
 */
#include "app/checks/ChecksPanel.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QFontDatabase>
#include <QAction>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QListWidget>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QSaveFile>
#include <QTextDocument>
#include <QVBoxLayout>

#include <algorithm>
#include <exception>
#include <utility>

#include "app/main/ErrorBoxes.h"
#include "platform/http/IdHTTP.h"
#include "app/window/SendSession.h"
#include "app/main/WindowWords.h"

namespace {

// The explicit length keeps any zero bytes inside the string instead of stopping at the first one.
QString Utf8(const std::string& s) { return QString::fromUtf8(s.data(), static_cast<int>(s.size())); }

// The facts' tail for a line that cannot be read.
QString Unreadable(const TCheckError& e) {
    // Only the first unreadable line reaches the facts this way; ShowRows lists every one of them
    // in the results.
    return TChecksPanel::tr("denetim okunamadı: satır %1: %2").arg(e.Line).arg(WindowText(e.Message));
}

// The checks file's bytes; at most this many are read.
constexpr qint64 kChecksFileLimit = 1 << 20;

}  // namespace

// Shared by the window's thread and the worker: the worker fills Outcomes and hands the same
// object back, so Checks and Outcomes stay paired by index when Show reads them.
struct TChecksPanel::TJob {
    std::vector<TCheck> Checks;
    TCheckReply Reply;
    std::vector<TCheckOutcome> Outcomes;
};

// completeBaseName drops only the last suffix, so /d/a.b.xml gives /d/a.b.checks and a name with
// no suffix gets .checks added to all of it; the file goes in the request's own directory.
QString TChecksPanel::ChecksPathFor(const QString& requestPath) {
    const QFileInfo info(requestPath);
    return info.dir().filePath(info.completeBaseName() + QStringLiteral(".checks"));
}

TChecksPanel::TChecksPanel(QWidget* parent, TSendSession& session) : QDialog(parent), FSession(session) {
    setWindowTitle(tr("Denetimler"));
    setObjectName(QStringLiteral("checksPanel"));
    auto* rows = new QVBoxLayout(this);
    Where = new QLabel(this);
    Where->setWordWrap(true);
    Editor = new QPlainTextEdit(this);
    Editor->setFont(QFontDatabase::systemFont(QFontDatabase::FixedFont));
    Editor->setLineWrapMode(QPlainTextEdit::NoWrap);
    Editor->setPlaceholderText(QStringLiteral("status == 200\nxpath \"string(/Tessavo/Sonuc)\" == \"Tamam\""));
    Results = new QListWidget(this);
    auto* buttons = new QHBoxLayout;
    RunNow = new QPushButton(tr("Denetle"), this);
    RunNow->setToolTip(tr("Denetimleri son yanıtta yeniden çalıştır"));
    Save = new QPushButton(tr("Kaydet"), this);
    auto* close = new QPushButton(tr("Kapat"), this);
    buttons->addWidget(RunNow);
    buttons->addWidget(Save);
    buttons->addStretch(1);
    buttons->addWidget(close);
    rows->addWidget(Where);
    rows->addWidget(Editor, 2);
    rows->addWidget(new QLabel(tr("Sonuçlar"), this));
    rows->addWidget(Results, 1);
    rows->addLayout(buttons);
    resize(520, 420);

    // Run(true) is a run by hand, which goes ahead even while the checks are not the request's.
    connect(RunNow, &QPushButton::clicked, this, [this] { Run(true); });
    connect(Save, &QPushButton::clicked, this, [this] { SaveChecks(); });
    // Closing only hides the dialog, so the editor's text and the results are still there when it
    // is shown again.
    connect(close, &QPushButton::clicked, this, &QDialog::hide);
    // The filter keeps the window's command keys from reaching the editor; see eventFilter.
    Editor->installEventFilter(this);
    // FPath is still empty here, so Save starts disabled and the label shows the hint.
    ShowWhere();
}

void TChecksPanel::AddWindowCommands(const QList<QAction*>& commands) { addActions(commands); }

// The keypad modifier is dropped before comparing, so the keypad's Enter with Ctrl matches a
// shortcut given with the plain key; every shortcut of every action on the dialog is tried.
bool TChecksPanel::WindowKey(const QKeyEvent& key) const {
    const QKeySequence pressed(QKeyCombination(key.modifiers() & ~Qt::KeypadModifier, Qt::Key(key.key())));
    for (const QAction* a : actions())
        for (const QKeySequence& k : a->shortcuts())
            if (k == pressed) return true;
    return false;
}

// Both events are caught: ignoring the override lets Qt deliver the key as a shortcut, and eating
// the key press keeps the editor from acting on it should it still arrive.
bool TChecksPanel::eventFilter(QObject* watched, QEvent* event) {
    if (watched == Editor && (event->type() == QEvent::ShortcutOverride || event->type() == QEvent::KeyPress) &&
        WindowKey(*static_cast<QKeyEvent*>(event))) {
        // Left to the shortcut, never an edit.
        event->ignore();
        return true;
    }
    return QDialog::eventFilter(watched, event);
}

TChecksPanel::~TChecksPanel() = default;

// Rebuilds the label and the Save button from FPath, FForm, FUnread and FForRequest; every method
// that changes one of them calls it afterwards.
void TChecksPanel::ShowWhere() {
    Save->setEnabled(!FPath.isEmpty() && !FUnread);
    if (FPath.isEmpty()) {
        Where->setText(
            tr("İstek bir dosyadan açılınca (Ctrl+O) ya da kaydedilince denetimleri yanına kaydedilir."));
        return;
    }
    // Example: a Latin-5 file with a byte-order mark and CR LF breaks shows "ISO-8859-9, BOM, CR
    // LF"; any LineBreak other than CR LF or CR is shown as LF.
    QString form = FForm.Latin5 ? QStringLiteral("ISO-8859-9") : QStringLiteral("UTF-8");
    if (FForm.Bom) form += QStringLiteral(", BOM");
    form += FForm.LineBreak == "\r\n" ? QStringLiteral(", CR LF")
            : FForm.LineBreak == "\r"  ? QStringLiteral(", CR")
                                       : QStringLiteral(", LF");
    QString where = tr("Denetim dosyası: %1 (%2)").arg(QDir::toNativeSeparators(FPath), form);
    // Checks kept from before the request was saved under this name.
    if (!QFileInfo::exists(FPath) && !Editor->document()->isEmpty())
        where += u'\n' + tr("Denetimler bu dosyaya henüz kaydedilmedi (Kaydet).");
    if (ForRequest())
        Where->setText(where);
    else
        Where->setText(where + tr("\nXML Data artık bu dosyanın isteğini tutmuyor: denetimler "
                                              "gönderimden sonra çalışmaz (Denetle ile elle çalıştırılabilir)."));
}

void TChecksPanel::SetForRequest(bool forRequest) {
    // Returning early on no change means FactsChanged fires only when the state really flips.
    if (forRequest == FForRequest) return;
    FForRequest = forRequest;
    ShowWhere();
    // The facts drop (or take back) the count at once.
    if (FactsChanged) FactsChanged();
}

void TChecksPanel::SetRequestFile(const QString& requestPath, TRequestFile how) {
    // Form, unread flag and FForRequest are reset before reading, so nothing of the previous file
    // carries over.
    FPath = ChecksPathFor(requestPath);
    FForm = TChecksFileForm();
    FUnread = false;
    FForRequest = true;
    QFile file(FPath);
    QString unread;
    if (file.open(QIODevice::ReadOnly)) {
        // Reading one byte past the limit tells a file of exactly 1048576 bytes, which is
        // accepted, from one of 1048577, which is refused.
        const QByteArray bytes = file.read(kChecksFileLimit + 1);
        if (file.error() != QFileDevice::NoError) {
            unread = file.errorString();
        } else if (bytes.size() > kChecksFileLimit) {
            unread = tr("%1 bayttan büyük").arg(kChecksFileLimit);
        } else {
            // As tessavo-post reads it: UTF-8, else ISO-8859-9.
            Editor->setPlainText(Utf8(ChecksFileText(bytes.toStdString(), &FForm)));
        }
    } else if (!file.exists()) {
        // A missing file empties the editor only for an opened request; for a saved one the typed
        // checks stay, to be saved under the new name.
        if (how == TRequestFile::Opened) Editor->clear();
    } else {
        unread = file.errorString();
    }
    // Any read failure clears the editor and results and sets FUnread, which disables Save in
    // ShowWhere and makes SaveChecks refuse.
    if (!unread.isEmpty()) {
        // Saving would put the editor's text over a file never shown.
        FUnread = true;
        Editor->clear();
        Results->clear();
        Results->addItem(tr("Okunamadı: %1: %2").arg(QDir::toNativeSeparators(FPath), unread));
    }
    ShowWhere();
}

std::string TChecksPanel::EditorText() const {
    // toPlainText() would make no-break spaces plain ones; the grammar and
    // the file see the characters as typed.
    QString text = Editor->document()->toRawText();
    // toRawText keeps U+2029 and U+2028 as the document's line breaks; each becomes '\n' so the
    // parser and the file see plain line feeds.
    for (QChar& c : text)
        if (c == QChar::ParagraphSeparator || c == QChar::LineSeparator) c = u'\n';
    return text.toStdString();
}

bool TChecksPanel::SaveChecks() {
    // Returns false without a message when there is no checks path or the file could not be read,
    // as Save is disabled then anyway.
    if (FPath.isEmpty() || FUnread) return false;
    std::string bytes;
    TUnwritable bad;
    // ChecksFileBytes encodes in FForm's form and reports the first character it cannot write,
    // with its line and column.
    if (!ChecksFileBytes(EditorText(), FForm, bytes, &bad)) {
        ShowMessageBox(ApplicationTitle(),
                       tr("Kaydedilemedi: %1\nSatır %2, sütun %3: \"%4\" ISO-8859-9 ile yazılamaz. Dosya "
                                      "ISO-8859-9 kodlamasında, öyle kaydedilir; bu karakteri çıkarın ya da "
                                      "değiştirin.")
                           .arg(QDir::toNativeSeparators(FPath))
                           .arg(bad.Line)
                           .arg(bad.Column)
                           .arg(Utf8(bad.Character)),
                       QMessageBox::Warning);
        return false;
    }
    // QSaveFile writes to a temporary file and replaces the target only on commit, so a failed
    // write leaves the old checks file whole.
    QSaveFile file(FPath);
    const qint64 size = static_cast<qint64>(bytes.size());
    // A short write counts as failure too; commit is then never reached and the temporary file is
    // discarded.
    if (!file.open(QIODevice::WriteOnly) || file.write(bytes.data(), size) != size || !file.commit()) {
        ShowMessageBox(ApplicationTitle(),
                       tr("Kaydedilemedi: %1\n%2").arg(QDir::toNativeSeparators(FPath), file.errorString()),
                       QMessageBox::Warning);
        return false;
    }
    // The label's note that the checks are not yet saved goes away now the file exists.
    ShowWhere();
    return true;
}

// Each run starts from cleared results and counters; the lambda then ends in exactly one case: not
// the request's, no checks, no finished send, no reply, a small reply run at once, or a large one
// handed to the worker.
void TChecksPanel::Run(bool byHand) {
    // What cannot be done (memory running out) is told in a box of its own;
    // the list keeps what it got to.
    auto run = [&] {
        // A result still to come from the worker belongs to an earlier reply.
        FRunning.Cancel();
        Results->clear();
        FTail.clear();
        FPassed = FTotal = 0;
        // Another request's checks say nothing of this one's reply.
        if (!ForRequest() && !byHand) {
            Results->addItem(tr("– %1 dosyasının denetimleri: XML Data başka bir istek tutuyor, çalıştırılmadı")
                                 .arg(QFileInfo(FPath).fileName()));
            return;
        }
        // ParseChecks gives the lines that parse and the errors of those that do not; FErrors is
        // kept for ShowRows and Show.
        const TCheckList list = ParseChecks(EditorText());
        FErrors = list.Errors;
        // A line that cannot be read is told beside the others' results,
        // and the facts say so first.
        const auto rows = [&](const QString& mark) {
            std::vector<std::pair<int, QString>> out;
            for (const TCheck& c : list.Checks)
                out.emplace_back(c.Line, mark + tr("satır %1: %2").arg(c.Line).arg(Utf8(c.Text)));
            return out;
        };
        const auto told = [&] {
            if (!FErrors.empty()) FTail = Unreadable(FErrors.front());
        };
        if (list.Checks.empty()) {
            ShowRows({});
            told();
            return;
        }
        FTotal = static_cast<int>(list.Checks.size());
        const TSendOutcome& outcome = FSession.Outcome();
        // While a send runs or none has finished, only the parse errors are listed; FTotal is
        // already set, so Total reports the check count.
        if (FSession.Running() || outcome.Kind == TSendOutcome::None || outcome.Kind == TSendOutcome::Running) {
            ShowRows({});
            told();
            return;
        }
        const TIdExchangeRecord& record = FSession.LastExchange();
        ByteString reply;
        bool replied = false;
        // A succeeded send uses the kept reply; an exception while taking its bytes leaves replied
        // false, and the checks are listed as not run.
        if (outcome.Kind == TSendOutcome::Succeeded && FSession.HasReply()) {
            try {
                reply = FSession.Reply().Bytes();
                replied = true;
            } catch (const std::exception&) {
            }
        } else if (outcome.Kind == TSendOutcome::Failed && FailureBroughtReply(record, outcome.Message)) {
            reply = record.FailureBody;
            replied = true;
        }
        if (!replied) {
            // Example: three checks and no reply list three rows marked "– " and set FTail to
            // "denetim 0/3: yanıt gelmedi", which told() replaces when a line failed to parse.
            ShowRows(rows(QStringLiteral("– ")));
            FTail = tr("denetim 0/%1: yanıt gelmedi").arg(FTotal);
            told();
            return;
        }
        auto job = std::make_shared<TJob>();
        job->Checks = list.Checks;
        job->Reply = CheckReplyFrom(record, reply);
        // Replies up to kAtOnceBytes (1 MiB) are checked on the window's thread, and the caller
        // reads the facts once Run returns.
        if (reply.size() <= kAtOnceBytes) {
            job->Outcomes = RunChecks(job->Checks, std::move(job->Reply));
            Show(job->Checks, job->Outcomes);
            return;
        }
        // The reply's tree is built off the window's thread, over a copy.
        FTail = tr("denetim sürüyor…");
        // Until the worker ends, each check's row is marked "… " and FTail says the run is in
        // progress.
        ShowRows(rows(QStringLiteral("… ")));
        FRunning.Start(
            [job](TJobControl&) {
                job->Outcomes = RunChecks(job->Checks, std::move(job->Reply));
                return job;
            },
            [this](std::shared_ptr<TJob> done) {
                Show(done->Checks, done->Outcomes);
                // Only this path calls FactsChanged, as the facts were already read when Run
                // returned.
                if (FactsChanged) FactsChanged();
            },
            [this](std::exception_ptr failure) {
                // On a worker failure the partial list and tail are cleared before the error box.
                FTail.clear();
                Results->clear();
                HandleException(failure);
            });
    };
    // Catching everything keeps any exception out of the button's slot and the window's call.
    try {
        run();
    } catch (...) {
        HandleException(std::current_exception());
    }
}

void TChecksPanel::ShowRows(const std::vector<std::pair<int, QString>>& checkRows) {
    std::vector<std::pair<int, QString>> all = checkRows;
    for (const TCheckError& e : FErrors)
        all.emplace_back(e.Line, tr("✗ satır %1: %2").arg(e.Line).arg(WindowText(e.Message)));
    std::stable_sort(all.begin(), all.end(), [](const auto& a, const auto& b) { return a.first < b.first; });
    Results->clear();
    for (const auto& row : all) Results->addItem(row.second);
}

void TChecksPanel::Show(const std::vector<TCheck>& checks, const std::vector<TCheckOutcome>& outcomes) {
    std::vector<std::pair<int, QString>> rows;
    FPassed = 0;
    QString firstFailure;
    // Checks and outcomes are paired by index up to the shorter list; only the first failure's
    // check text and received value are kept for FTail.
    for (size_t i = 0; i < checks.size() && i < outcomes.size(); ++i) {
        const TCheck& c = checks[i];
        const TCheckOutcome& o = outcomes[i];
        if (o.Passed) {
            ++FPassed;
            rows.emplace_back(c.Line, tr("✓ satır %1: %2").arg(c.Line).arg(Utf8(c.Text)));
        } else {
            const QString got = WindowText(o.Got);
            rows.emplace_back(c.Line, tr("✗ satır %1: %2 (gelen %3)").arg(c.Line).arg(Utf8(c.Text), got));
            if (firstFailure.isEmpty()) firstFailure = Utf8(c.Text) + tr(", gelen ") + got;
        }
    }
    ShowRows(rows);
    // A parse error takes the place of the count in FTail.
    if (!FErrors.empty()) {
        FTail = Unreadable(FErrors.front());
        return;
    }
    // Example: 4 of 5 passing gives "denetim 4/5: " followed by the first failing check's text, ",
    // gelen " and the value it got.
    FTail = tr("denetim %1/%2").arg(FPassed).arg(FTotal);
    if (!firstFailure.isEmpty()) FTail += QStringLiteral(": ") + firstFailure;
}
