/*
 * Checks that dialogs requested through Dialogs can be answered by a hook instead of a user, and
 * that the real Qt dialogs open when no hook is set. Most tests queue answers in a DialogScript,
 * make the calls in the same order and then read from its list what each call asked for. One test
 * sets a hook by hand to reach into a dialog of the program's own. The hook is shared by the whole
 * process, so it must be gone when a test ends; the last test relies on that.
 */
#include "app/shell/DialogSeam.h"
#include "tests/support/DialogScript.h"

#include <QApplication>
#include <QDialog>
#include <QInputDialog>
#include <QLineEdit>
#include <QProgressDialog>
#include <QPushButton>
#include <QTest>
#include <QTimer>

using Kind = Dialogs::Kind;
// Lets the enum travel through the QVariant behind a test data column. It has to stand outside any
// namespace and before the first use.
Q_DECLARE_METATYPE(Dialogs::Kind)

class DialogSeamTest : public QObject
{
    Q_OBJECT

private slots:
    void messageBoxes_data()
    {
        // The buttons travel as plain int, which needs no further type registration; the test
        // casts them back to the Qt types.
        QTest::addColumn<Kind>("kind");
        QTest::addColumn<int>("buttons");
        QTest::addColumn<int>("defaultButton");
        QTest::newRow("information") << Kind::Information << int(QMessageBox::Ok) << int(QMessageBox::NoButton);
        QTest::newRow("question") << Kind::Question << int(QMessageBox::Yes | QMessageBox::No)
                                  << int(QMessageBox::No);
        QTest::newRow("warning") << Kind::Warning << int(QMessageBox::Ok | QMessageBox::Cancel)
                                 << int(QMessageBox::Cancel);
        QTest::newRow("critical") << Kind::Critical << int(QMessageBox::Ok) << int(QMessageBox::Ok);
    }
    void messageBoxes()
    {
        QFETCH(Kind, kind);
        QFETCH(int, buttons);
        QFETCH(int, defaultButton);
        using Ask = QMessageBox::StandardButton (*)(QWidget *, const QString &, const QString &,
                                                    QMessageBox::StandardButtons, QMessageBox::StandardButton);
        // One pointer type fits all four functions, so a single test body covers them, and a
        // signature that drifts apart no longer compiles.
        const std::map<Kind, Ask> ask{{Kind::Information, &Dialogs::information},
                                      {Kind::Question, &Dialogs::question},
                                      {Kind::Warning, &Dialogs::warning},
                                      {Kind::Critical, &Dialogs::critical}};
        QWidget parent;
        DialogScript script;
        // No row offers Retry, so getting it back proves that the answer came from the script and
        // not from a default button or a real box.
        script.answerButton(QMessageBox::Retry);

        const auto answer = ask.at(kind)(&parent, QStringLiteral("Title"), QStringLiteral("Text"),
                                         QMessageBox::StandardButtons(buttons),
                                         QMessageBox::StandardButton(defaultButton));

        QCOMPARE(answer, QMessageBox::Retry);
        QCOMPARE(script.asked.size(), size_t(1));
        const Dialogs::Request &asked = script.asked.front();
        QCOMPARE(asked.kind, kind);
        QCOMPARE(asked.parent, &parent);
        QCOMPARE(asked.title, QStringLiteral("Title"));
        QCOMPARE(asked.text, QStringLiteral("Text"));
        QCOMPARE(int(asked.buttons), buttons);
        QCOMPARE(int(asked.defaultButton), defaultButton);
    }

    void fileChoosers()
    {
        DialogScript script;
        Dialogs::Answer two;
        two.files = QStringList{QStringLiteral("/a.mp4"), QStringLiteral("/b.wav")};
        // The same two files answer four different calls. The choosers that return one path take
        // the first, "/a.mp4", while getOpenFileNames returns both.
        for (int i = 0; i < 4; ++i)
            script.answer(two);
        // An answer without files stands for a cancelled chooser and comes back as an empty path.
        script.answer({}); // cancelled

        QCOMPARE(Dialogs::getOpenFileName(nullptr, QStringLiteral("Open"), QStringLiteral("/home"),
                                          QStringLiteral("Kelvane Project (*.kvproj)")),
                 QStringLiteral("/a.mp4"));
        QCOMPARE(Dialogs::getOpenFileNames(nullptr, QStringLiteral("Import")), two.files);
        QCOMPARE(Dialogs::getSaveFileName(nullptr, QStringLiteral("Save")), QStringLiteral("/a.mp4"));
        QCOMPARE(Dialogs::getExistingDirectory(nullptr, QStringLiteral("Folder")), QStringLiteral("/a.mp4"));
        QVERIFY(Dialogs::getOpenFileName(nullptr, QStringLiteral("Open")).isEmpty());

        // Five calls, five entries: the cancelled one is recorded as well.
        QCOMPARE(script.asked.size(), size_t(5));
        QCOMPARE(script.asked[0].kind, Kind::OpenFile);
        QCOMPARE(script.asked[0].title, QStringLiteral("Open"));
        QCOMPARE(script.asked[0].directory, QStringLiteral("/home"));
        QCOMPARE(script.asked[0].filter, QStringLiteral("Kelvane Project (*.kvproj)"));
        QCOMPARE(script.asked[1].kind, Kind::OpenFiles);
        QCOMPARE(script.asked[2].kind, Kind::SaveFile);
        QCOMPARE(script.asked[3].kind, Kind::Directory);
    }

    void colourPicker()
    {
        DialogScript script;
        Dialogs::Answer picked;
        // An alpha other than 255 shows that transparency survives the way back.
        picked.color = QColor(10, 20, 30, 40);
        script.answer(picked);
        // The colour in an untouched answer is invalid, which is how callers recognise a cancelled
        // picker.
        script.answer({});

        QCOMPARE(Dialogs::getColor(Qt::red, nullptr, QStringLiteral("Colour"), true), QColor(10, 20, 30, 40));
        QVERIFY(!Dialogs::getColor(Qt::red, nullptr, QStringLiteral("Colour")).isValid());
        QCOMPARE(script.asked[0].kind, Kind::Color);
        // The starting colour is only passed along in the request; neither call returns it.
        QCOMPARE(script.asked[0].color, QColor(Qt::red));
        QVERIFY(script.asked[0].withAlpha);
        QVERIFY(!script.asked[1].withAlpha);
    }

    void textAndItemQuestions()
    {
        DialogScript script;
        Dialogs::Answer typed;
        typed.text = QStringLiteral("Chorus");
        typed.accepted = true;
        // Accepted and cancelled answers alternate, one pair for getText and one for getItem. The
        // flag therefore changes with each call, which proves that it is written every time.
        script.answer(typed);
        script.answer({});
        script.answer(typed);
        script.answer({});

        bool ok = false;
        QCOMPARE(Dialogs::getText(nullptr, QStringLiteral("Name"), QStringLiteral("Folder:"), QStringLiteral("New"), &ok),
                 QStringLiteral("Chorus"));
        QVERIFY(ok);
        // A cancelled text question gives an empty string and not the offered "New", unlike
        // getItem below, which falls back to the offered item.
        QCOMPARE(Dialogs::getText(nullptr, QStringLiteral("Name"), QStringLiteral("Folder:"), QStringLiteral("New"), &ok),
                 QString());
        QVERIFY(!ok);
        const QStringList items{QStringLiteral("Verse"), QStringLiteral("Bridge")};
        // "Chorus" is not among the items although the list is not editable: the scripted text is
        // returned as it is, without being checked against them.
        QCOMPARE(Dialogs::getItem(nullptr, QStringLiteral("Pick"), QStringLiteral("Part:"), items, 1, false, &ok),
                 QStringLiteral("Chorus"));
        QVERIFY(ok);
        // Cancelled: the item that was offered, as QInputDialog gives it.
        QCOMPARE(Dialogs::getItem(nullptr, QStringLiteral("Pick"), QStringLiteral("Part:"), items, 1, false, &ok),
                 QStringLiteral("Bridge"));
        QVERIFY(!ok);

        QCOMPARE(script.asked[0].kind, Kind::Text);
        QCOMPARE(script.asked[0].text, QStringLiteral("Folder:"));
        QCOMPARE(script.asked[0].value, QStringLiteral("New"));
        QCOMPARE(script.asked[2].kind, Kind::Item);
        QCOMPARE(script.asked[2].items, items);
        // The request carries the text of the preselected item, not its index: index 1 of Verse
        // and Bridge gives "Bridge".
        QCOMPARE(script.asked[2].value, QStringLiteral("Bridge"));
    }

    // The hook reaches the program's own dialog and may fill it in.
    void ownDialogs()
    {
        QDialog dialog;
        dialog.setWindowTitle(QStringLiteral("Export"));
        auto *name = new QLineEdit(&dialog);
        // The hook runs in place of the dialog's own event loop and gets a pointer to the dialog,
        // so it can fill in fields as a user would before accepting.
        Dialogs::setHook([](const Dialogs::Request &request) {
            request.dialog->findChild<QLineEdit *>()->setText(QStringLiteral("film.mp4"));
            Dialogs::Answer answer;
            answer.result = QDialog::Accepted;
            return answer;
        });
        const int result = Dialogs::exec(dialog);
        // Cleared before the checks, because a failing QCOMPARE leaves the function at once and
        // the hook would stay set for the tests that follow.
        Dialogs::setHook({});
        QCOMPARE(result, int(QDialog::Accepted));
        // The hook's result also has to reach the dialog itself, for code that asks the dialog
        // later instead of using the return value.
        QCOMPARE(dialog.result(), int(QDialog::Accepted));
        QCOMPARE(name->text(), QStringLiteral("film.mp4"));
        QVERIFY(!dialog.isVisible());
    }

    void progressWindows()
    {
        QWidget parent;
        parent.show();
        // No answer is queued: a progress window is recorded like the others but is no question to
        // wait for.
        DialogScript script;
        QProgressDialog *progress = Dialogs::openProgress(&parent, QStringLiteral("Exporting..."),
                                                          QStringLiteral("Cancel"), 0, 100);
        QCOMPARE(progress->parentWidget(), &parent);
        QCOMPARE(progress->windowModality(), Qt::WindowModal);
        // The window really opens even under the script, since the caller goes on working with it.
        // It is a child of the parent widget, which deletes it at the end of the test.
        QVERIFY(progress->isVisible());
        QCOMPARE(script.asked.size(), size_t(1));
        QCOMPARE(script.asked[0].kind, Kind::Progress);
        QCOMPARE(script.asked[0].dialog, progress);
        QCOMPARE(script.asked[0].text, QStringLiteral("Exporting..."));
    }

    // Without a hook the real dialog opens and the user's answer comes back.
    void realDialogsWithoutAHook()
    {
        QVERIFY(!Dialogs::hooked());
        QString seen;
        // Has to be set up before the call below, which blocks until the box closes. The timer
        // then fires inside the box's own event loop, when the box is the active modal widget.
        QTimer::singleShot(0, [&seen] {
            auto *box = qobject_cast<QMessageBox *>(QApplication::activeModalWidget());
            if (!box)
                return;
            seen = box->windowTitle() + QLatin1Char('|') + box->text();
            // The click closes the box and so lets the blocked call return. The call names no
            // buttons, so No comes from the default set.
            box->button(QMessageBox::No)->click();
        });
        QCOMPARE(Dialogs::question(nullptr, QStringLiteral("Unsaved Changes"), QStringLiteral("Save?")),
                 QMessageBox::No);
        QCOMPARE(seen, QStringLiteral("Unsaved Changes|Save?"));

        // The same approach for the input dialog: the text is set first, because accepting ends
        // the dialog and its value is what getText returns.
        QTimer::singleShot(0, [] {
            auto *input = qobject_cast<QInputDialog *>(QApplication::activeModalWidget());
            if (!input)
                return;
            input->setTextValue(QStringLiteral("typed"));
            input->accept();
        });
        bool ok = false;
        QCOMPARE(Dialogs::getText(nullptr, QStringLiteral("Name"), QStringLiteral("Label"), {}, &ok),
                 QStringLiteral("typed"));
        QVERIFY(ok);
    }
};

// Supplies main() with a QApplication, which the widgets need. The moc output is included below
// because the Q_OBJECT class is defined in a source file and not in a header.
QTEST_MAIN(DialogSeamTest)
#include "tst_DialogSeam.moc"
