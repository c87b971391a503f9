// The window's texts are Turkish, its source language, and a translation
// file is all another language needs: tr() with Turkish source texts (UTF-8),
// the messages' catalogue in its own context, and the file looked for by the
// user's language.
#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QLocale>
#include <QTranslator>

#include <new>

#include <QAction>
#include <QApplication>
#include <QContextMenuEvent>
#include <QDialog>
#include <QDialogButtonBox>
#include <QMenu>
#include <QPushButton>

#include <memory>

#include "app/Unit1.h"
#include "app/main/Startup.h"
#include "editor/view/Memo.h"
#include "tests/support/RefusingPort.h"
#include "tests/support/WindowFixture.h"
#include "app/main/WindowWords.h"
#include "app/workbench/DialogButtons.h"
#include "app/workbench/Facts.h"
#include "platform/http/IdHTTP.h"
#include "platform/streams/Failure.h"
#include "reply/query/Checks.h"
#include "reply/query/XPath.h"

namespace {

// The user's language for the length of a test, put back after.
class TLanguage {
public:
    explicit TLanguage(const QLocale& locale) : FBefore(QLocale()) { QLocale::setDefault(locale); }
    ~TLanguage() { QLocale::setDefault(FBefore); }

private:
    QLocale FBefore;
};

}  // namespace

TEST(Translation, AnotherLanguageIsAFileAway) {
#ifndef TESSAVO_SAMPLE_TRANSLATIONS
    GTEST_SKIP() << "lrelease (qt6-l10n-tools) was not found at configure time";
#else
    const QStringList folders{QStringLiteral(TESSAVO_SAMPLE_TRANSLATIONS)};
    const TMessage unknown(kCheckXPath, {TMessage(kCheckAtCharacter, {TMessage(kXPathEndsTooSoon), 5})});
    {
        // A user whose language has no file sees the source texts.
        TLanguage turkish(QLocale(QLocale::Turkish, QLocale::Turkey));
        EXPECT_FALSE(InstallTranslation(folders));
        EXPECT_EQ(WindowText(TMessage(kOutOfMemory)).toStdString(), "Bellek yetmedi");
        EXPECT_EQ(WindowText(unknown).toStdString(), "xpath: ifade erken bitiyor, 5. karakter");
    }
    {
        TLanguage english(QLocale(QLocale::English, QLocale::UnitedKingdom));
        ASSERT_TRUE(InstallTranslation(folders));
        EXPECT_EQ(WindowText(TMessage(kOutOfMemory)).toStdString(), "Out of memory");
        EXPECT_EQ(WindowText(TMessage(kCheckUnknownOperator, {"is"})).toStdString(), "unknown operator \"is\"");
        // Nested messages are each translated; arguments stay as they are.
        EXPECT_EQ(WindowText(unknown).toStdString(), "xpath: the expression ends too soon at character 5");
        // A window text in its class's context.
        EXPECT_EQ(QCoreApplication::translate("TForm1", "Geçmiş…").toStdString(), "History…");
        // What the file does not hold stays Turkish.
        EXPECT_EQ(WindowText(TMessage(kCheckNoNode)).toStdString(), "düğüm yok");
        EXPECT_EQ(FailureText(FailureOf(std::make_exception_ptr(std::bad_alloc()))), "Out of memory");

        // The window made now speaks it where its code says tr() (the
        // context lupdate gave is the one the window asks in), and keeps
        // the system's own texts.
        for (const char* name : {"TESSAVO_EPOSTA", "TESSAVO_KULLANICI", "TESSAVO_PAROLA", "TESSAVO_KULID"})
            ::unsetenv(name);
        SetEndpointPort(RefusingPort());
        auto form = std::make_unique<TForm1>();
        const QAction* history = form->findChild<QAction*>(QStringLiteral("history"));
        ASSERT_NE(history, nullptr);
        EXPECT_EQ(history->text().toStdString(), "History…");
        const QAction* find = form->findChild<QAction*>(QStringLiteral("find"));
        ASSERT_NE(find, nullptr);
        EXPECT_EQ(find->text().toStdString(), "Bul…");  // not in the file
        EXPECT_EQ(form->windowTitle().toStdString(), "Tessavo - XML Api Test");
        EXPECT_EQ(form->btnGonder->text().toStdString(), "XML Gönder");
        EXPECT_EQ(form->meXML->accessibleName().toStdString(), "XML Data");
        EXPECT_EQ(form->meGelen->accessibleName().toStdString(), "Gelen Data");
        form.reset();
        ::unsetenv("TESSAVO_ENDPOINT");
    }
    // Taken out again: Turkish.
    for (QTranslator* t : QCoreApplication::instance()->findChildren<QTranslator*>())
        QCoreApplication::removeTranslator(t), delete t;
    EXPECT_EQ(WindowText(TMessage(kOutOfMemory)).toStdString(), "Bellek yetmedi");
#endif
}

// Texts kept apart from where they are shown (the editor's key table, the
// facts' free functions, the small dialogs' buttons) are asked for in the
// context lupdate gives them.
TEST(Translation, TextsOutsideAClassAreAskedForInTheirOwnContext) {
#ifndef TESSAVO_SAMPLE_TRANSLATIONS
    GTEST_SKIP() << "lrelease (qt6-l10n-tools) was not found at configure time";
#else
    TLanguage english(QLocale(QLocale::English, QLocale::UnitedKingdom));
    ASSERT_TRUE(InstallTranslation({QStringLiteral(TESSAVO_SAMPLE_TRANSLATIONS)}));

    TMemo memo;
    memo.SetBytes("ab");
    QContextMenuEvent e(QContextMenuEvent::Mouse, QPoint(5, 5), memo.mapToGlobal(QPoint(5, 5)));
    QApplication::sendEvent(memo.viewport(), &e);
    QMenu* menu = memo.findChild<QMenu*>();
    ASSERT_NE(menu, nullptr);
    QStringList texts;
    for (QAction* a : menu->actions())
        if (!a->isSeparator()) texts << a->text();
    ASSERT_EQ(texts.size(), 7);
    EXPECT_EQ(texts.front().toStdString(), "Undo");
    EXPECT_EQ(texts.back().toStdString(), "Select all");
    EXPECT_EQ(texts[1].toStdString(), "Yinele");  // not in the file
    menu->close();

    TSendOutcome cancelled;
    cancelled.Kind = TSendOutcome::Cancelled;
    cancelled.TotalMs = 12;
    EXPECT_EQ(FactsText(TIdExchangeRecord(), cancelled).toStdString(), "Cancelled · 12 ms");

    QDialog dialog;
    QDialogButtonBox* buttons = AcceptOrCancel(&dialog, QStringLiteral("Tamam"));
    EXPECT_EQ(buttons->button(QDialogButtonBox::Cancel)->text().toStdString(), "Cancel");

    for (QTranslator* t : QCoreApplication::instance()->findChildren<QTranslator*>())
        QCoreApplication::removeTranslator(t), delete t;
    EXPECT_EQ(FactsText(TIdExchangeRecord(), cancelled).toStdString(), "İptal edildi · 12 ms");
#endif
}
