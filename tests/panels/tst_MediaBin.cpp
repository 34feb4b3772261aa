/*
 * Checks the media bin, a tree that shows the folders and media of a TimelineModel and turns keys,
 * menus, drops and double-clicks into folder changes or signals. The fixture keeps one model and
 * one bin: a test typically fills the model, hands it over with setModel(), acts on the widget,
 * then looks at the tree, the model and the emitted signals. The bin itself changes the folder
 * names and the folder of a medium, while importing, creating colours and deleting media are left
 * to whoever receives its signals. After a change to the tree, items are looked up again by name.
 */
#include "panels/MediaBinWidget.h"

#include "model/TimelineModel.h"
#include "tests/panels/PanelTestSupport.h"
#include "timeline/ClipStatusBadge.h"

#include <QSignalSpy>
#include <QTest>
#include <QUrl>

using namespace PanelTest;

namespace {

// The bin with its drag start reachable.
class Bin : public MediaBinWidget
{
public:
    using MediaBinWidget::startDrag;
};

// Item texts of the tree, children indented by two spaces under their folder.
QStringList outline(const QTreeWidget &tree)
{
    QStringList lines;
    for (int i = 0; i < tree.topLevelItemCount(); ++i) {
        const QTreeWidgetItem *top = tree.topLevelItem(i);
        lines << top->text(0);
        for (int k = 0; k < top->childCount(); ++k)
            lines << QStringLiteral("  ") + top->child(k)->text(0);
    }
    return lines;
}

QTreeWidgetItem *itemNamed(QTreeWidget &tree, const QString &text)
{
    // The search is recursive, so media in closed folders are found too. The first match wins, so
    // names should be unique within a test; nullptr means that the tree has no such item.
    const QList<QTreeWidgetItem *> found = tree.findItems(text, Qt::MatchExactly | Qt::MatchRecursive);
    return found.isEmpty() ? nullptr : found.first();
}

// Press, release, double-click, release: what a user's double-click sends.
void doubleClick(QWidget *w, QPoint pos)
{
    // The first click is a complete press and release. The second press must be of the type
    // MouseButtonDblClick, as that is the event Qt's views treat as a double-click.
    QTest::mouseClick(w, Qt::LeftButton, Qt::NoModifier, pos);
    QMouseEvent press(QEvent::MouseButtonDblClick, QPointF(pos), QPointF(w->mapToGlobal(pos)), Qt::LeftButton,
                      Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(w, &press);
    QTest::mouseRelease(w, Qt::LeftButton, Qt::NoModifier, pos);
}

QColor iconColour(const QTreeWidgetItem *item)
{
    // Reads near the corner, where the tests expect the plain ground colour of the tile and no
    // lettering.
    return item->icon(0).pixmap(QSize(100, 70)).toImage().pixelColor(3, 3);
}

} // namespace

class MediaBinTest : public QObject
{
    Q_OBJECT

private:
    // Declared before the bin and so destroyed after it: the bin is given a pointer to this
    // object.
    TimelineModel model;
    std::unique_ptr<Bin> bin;

    // Returns the new medium's id. In a fresh model the ids run 1, 2, 3 in the order of the calls,
    // and several tests rely on that. An empty folder means the top level. Tests add media before
    // setModel() or call rebuildTree() afterwards, so that the tree shows them.
    int addMedium(const QString &name, const QString &folder = QString())
    {
        const int id = model.addMedia(QStringLiteral("/media/") + name + QStringLiteral(".mp4"), 10.0);
        model.mediaById(id)->name = name;
        model.mediaById(id)->folder = folder;
        return id;
    }

    // The text must name an item that is in the tree and not inside a closed folder: itemNamed()
    // can return nullptr, and an item in a closed folder has no rectangle in the view.
    QPoint centreOf(const QString &text) { return bin->visualItemRect(itemNamed(*bin, text)).center(); }

private slots:
    void init()
    {
        // Assigning keeps the object's address and restarts the ids at 1. By now cleanup() has
        // destroyed the previous test's bin, so none still shows the media thrown away here.
        model = TimelineModel();
        bin = std::make_unique<Bin>();
        // Tall enough for a few rows to leave free space below them: positions such as (50, 800)
        // and (50, 850) in the tests stand for empty space.
        bin->resize(400, 900);
        bin->show();
        QVERIFY(QTest::qWaitForWindowExposed(bin.get()));
    }

    void cleanup() { bin.reset(); }

    void topLevelFoldersListedFirstThenByMediaOrder()
    {
        model.binFolders = {QStringLiteral("B"), QStringLiteral("A")};
        addMedium(QStringLiteral("one"), QStringLiteral("A"));
        addMedium(QStringLiteral("two"));
        addMedium(QStringLiteral("three"), QStringLiteral("C"));
        bin->setModel(&model);
        // Listed folders keep the model's order, B before A, even when they are empty. C is known
        // only from the medium "three" and so appears where that medium comes, after "two".
        QCOMPARE(outline(*bin), (QStringList{"B", "A", "  one", "two", "C", "  three"}));
        QCOMPARE(itemNamed(*bin, "C")->data(0, Qt::UserRole).toInt(), MediaBinWidget::folderData);
        QCOMPARE(itemNamed(*bin, "three")->data(0, Qt::UserRole).toInt(), 3);
        QVERIFY(model.binFolders == QStringList({"B", "A"})); // a folder named only by media is not listed
    }

    void expandedFoldersStayExpandedAcrossRebuilds()
    {
        model.binFolders = {QStringLiteral("A")};
        addMedium(QStringLiteral("one"), QStringLiteral("A"));
        bin->setModel(&model);
        itemNamed(*bin, "A")->setExpanded(true);
        addMedium(QStringLiteral("two"));
        model.binFolders.append(QStringLiteral("New"));
        // The model was changed directly, so the test asks for the rebuild itself. The checks
        // below look the folders up again instead of keeping item pointers across it.
        bin->rebuildTree();
        QVERIFY(itemNamed(*bin, "A")->isExpanded());
        QVERIFY(!itemNamed(*bin, "New")->isExpanded());
    }

    void newFolderFromTheMenu()
    {
        bin->setModel(&model);
        QSignalSpy changed(bin.get(), &MediaBinWidget::foldersChanged);
        QStringList asked;
        QString answer = QStringLiteral("  Spaced ");
        // The answer is captured by reference, so assigning it further down changes what the next
        // question returns.
        bin->askText = [&](QWidget *, const QString &title, const QString &label) {
            asked << title << label;
            return answer;
        };
        const QStringList entries = runContextMenu(bin.get(), QPoint(50, 800), QStringLiteral("New Empty Folder"));
        QCOMPARE(entries, (QStringList{"Import Media...", "New Solid Color...", "New Transparent Object",
                                       "New Empty Folder"}));
        QCOMPARE(asked, (QStringList{"New Folder", "Folder Name:"}));
        // The name is stored with its spaces, not trimmed, yet a name made of blanks only adds no
        // folder further down.
        QCOMPARE(model.binFolders, QStringList{"  Spaced "});
        QCOMPARE(outline(*bin), QStringList{"  Spaced "});
        QCOMPARE(changed.size(), 1);

        runContextMenu(bin.get(), QPoint(50, 800), QStringLiteral("New Empty Folder"));
        QCOMPARE(model.binFolders, QStringList{"  Spaced "}); // an existing name adds nothing
        answer = QStringLiteral("   ");
        runContextMenu(bin.get(), QPoint(50, 800), QStringLiteral("New Empty Folder"));
        QCOMPARE(model.binFolders.size(), 1);
        QCOMPARE(changed.size(), 1);
    }

    void colourEntriesAskTheWindow()
    {
        bin->setModel(&model);
        QSignalSpy solid(bin.get(), &MediaBinWidget::createSolidColorRequested);
        QSignalSpy transparent(bin.get(), &MediaBinWidget::createTransparentRequested);
        QSignalSpy import(bin.get(), &MediaBinWidget::importRequested);
        QColor answer(10, 20, 30);
        QString askedTitle;
        bin->askColor = [&](QWidget *, const QColor &initial, const QString &title) {
            askedTitle = title;
            // The answer is given only if the dialog was opened on black. Any other initial colour
            // yields an invalid QColor, the same as a cancelled dialog, and the signal count below
            // would stay at 0.
            return initial == Qt::black ? answer : QColor();
        };
        runContextMenu(bin.get(), QPoint(50, 800), QStringLiteral("New Solid Color..."));
        QCOMPARE(askedTitle, QStringLiteral("Select Solid Color"));
        QCOMPARE(solid.size(), 1);
        QCOMPARE(solid.at(0).at(0).value<QColor>(), answer);
        answer = QColor(); // cancelled
        runContextMenu(bin.get(), QPoint(50, 800), QStringLiteral("New Solid Color..."));
        QCOMPARE(solid.size(), 1);
        runContextMenu(bin.get(), QPoint(50, 800), QStringLiteral("New Transparent Object"));
        runContextMenu(bin.get(), QPoint(50, 800), QStringLiteral("Import Media..."));
        QCOMPARE(transparent.size(), 1);
        QCOMPARE(import.size(), 1);
    }

    void groupSelectionIntoAFolder()
    {
        model.binFolders = {QStringLiteral("A")};
        addMedium(QStringLiteral("one"), QStringLiteral("A"));
        addMedium(QStringLiteral("two"));
        addMedium(QStringLiteral("three"));
        bin->setModel(&model);
        QSignalSpy changed(bin.get(), &MediaBinWidget::foldersChanged);
        int asked = 0;
        bin->askText = [&](QWidget *, const QString &title, const QString &label) {
            ++asked;
            return title == "Group Media" && label == "Enter a name for the new Bin Folder:" ? "G" : QString();
        };
        QTest::keyClick(bin.get(), Qt::Key_G, Qt::ControlModifier);
        QCOMPARE(asked, 0); // nothing selected: nothing asked
        QCOMPARE(changed.size(), 0);

        // A selected folder stands for its media: "one" moves out of A and "two" leaves the top
        // level, both into G, while "three" is not selected and stays where it is.
        itemNamed(*bin, "A")->setSelected(true);
        itemNamed(*bin, "two")->setSelected(true);
        QTest::keyClick(bin.get(), Qt::Key_G, Qt::ControlModifier);
        QCOMPARE(asked, 1);
        QCOMPARE(model.binFolders, (QStringList{"A", "G"})); // the old folder stays
        QCOMPARE(outline(*bin), (QStringList{"A", "G", "  one", "  two", "three"}));
        QCOMPARE(changed.size(), 1);
    }

    void mediaDroppedOntoFoldersMoveThere_data()
    {
        // Each row names the drop target and the folder the media should end up in. A medium as
        // the target stands for the folder it lies in, so a top-level one means no folder.
        QTest::addColumn<QString>("target"); // empty: empty space
        QTest::addColumn<QString>("folder");
        QTest::newRow("onto a folder") << "A" << "A";
        QTest::newRow("onto a medium inside a folder") << "inside" << "A";
        QTest::newRow("onto a top-level medium") << "loose" << "";
        QTest::newRow("onto empty space") << "" << "";
    }

    void mediaDroppedOntoFoldersMoveThere()
    {
        QFETCH(QString, target);
        QFETCH(QString, folder);
        model.binFolders = {QStringLiteral("A"), QStringLiteral("B")};
        addMedium(QStringLiteral("inside"), QStringLiteral("A"));
        addMedium(QStringLiteral("loose"));
        // The ids are 3 and 4, so the dropped text reads "vorlix/mediaids:3,,x,99,4". The empty
        // part, "x" and the unknown 99 fall out, and two media move.
        const int moved = addMedium(QStringLiteral("moved"), QStringLiteral("B"));
        const int other = addMedium(QStringLiteral("other"), QStringLiteral("B"));
        bin->setModel(&model);
        // The folder has to be open, otherwise "inside" has no rectangle to drop onto.
        itemNamed(*bin, "A")->setExpanded(true);
        const QPoint at = target.isEmpty() ? QPoint(50, 850) : centreOf(target);
        // Ids that name nothing, or are no number, are skipped.
        const auto mime = textData(QStringLiteral("vorlix/mediaids:%1,,x,99,%2").arg(moved).arg(other));
        QSignalSpy changed(bin.get(), &MediaBinWidget::foldersChanged);
        QVERIFY(dropAt(bin->viewport(), mime.get(), at));
        QCOMPARE(model.mediaById(moved)->folder, folder);
        QCOMPARE(model.mediaById(other)->folder, folder);
        QCOMPARE(model.binFolders, (QStringList{"A", "B"}));
        QCOMPARE(itemNamed(*bin, "moved")->parent() ? itemNamed(*bin, "moved")->parent()->text(0) : QString(),
                 folder);
        // One signal covers the whole drop, although two media moved. The second drop looks its
        // target up anew, since the rows may have shifted after the first.
        QCOMPARE(changed.size(), 1);
        // Dropped where they already are: nothing changes.
        QVERIFY(dropAt(bin->viewport(), mime.get(), target.isEmpty() ? at : centreOf(target)));
        QCOMPARE(changed.size(), 1);
    }

    void filesDroppedFromOutside()
    {
        bin->setModel(&model);
        QSignalSpy files(bin.get(), &MediaBinWidget::filesDropped);
        QMimeData mime;
        mime.setUrls({QUrl::fromLocalFile("/tmp/a.mp4"), QUrl("https://example.org/b.mp4"),
                      QUrl::fromLocalFile("/tmp/c.wav")});
        QVERIFY(dropAt(bin->viewport(), &mime, QPoint(50, 50)));
        QCOMPARE(files.size(), 1);
        // Only local files are passed on, as plain paths and in their original order. A drop
        // without a single local file, as below, emits nothing rather than an empty list.
        QCOMPARE(files.at(0).at(0).toStringList(), (QStringList{"/tmp/a.mp4", "/tmp/c.wav"}));

        QMimeData remote;
        remote.setUrls({QUrl("https://example.org/b.mp4")});
        QVERIFY(dropAt(bin->viewport(), &remote, QPoint(50, 50)));
        QCOMPARE(files.size(), 1);
    }

    void thumbnailsArriveWithoutARebuild()
    {
        const int id = addMedium(QStringLiteral("clip"), QStringLiteral("F"));
        const int missing = addMedium(QStringLiteral("gone"));
        // This medium and the next already have a loaded picture, so the colours checked below
        // show that their state takes precedence over it.
        model.mediaById(missing)->isMissing = true;
        model.mediaById(missing)->thumbnail = QImage(120, 90, QImage::Format_RGB32);
        model.mediaById(missing)->thumbnailLoaded = true;
        const int silent = addMedium(QStringLiteral("share"));
        model.mediaById(silent)->notAnswering = true;
        model.mediaById(silent)->thumbnail = QImage(120, 90, QImage::Format_RGB32);
        model.mediaById(silent)->thumbnailLoaded = true;
        bin->setModel(&model);

        QTreeWidgetItem *item = itemNamed(*bin, "clip");
        QCOMPARE(iconColour(item), QColor(Qt::black)); // "LOADING"
        QImage green(120, 90, QImage::Format_RGB32);
        green.fill(Qt::green);
        bin->onBinThumbnailReady(id, green);
        // The same item pointer as before means that the picture was put into the existing item.
        // This also keeps the pointer usable for the check that follows.
        QCOMPARE(itemNamed(*bin, "clip"), item);
        QCOMPARE(iconColour(item), QColor(Qt::green));
        QVERIFY(model.mediaById(id)->thumbnailLoaded);
        QCOMPARE(model.mediaById(id)->thumbnail, green);

        // A missing medium shows "OFFLINE" in red, with a reddish name.
        QCOMPARE(iconColour(itemNamed(*bin, "gone")), QColor(150, 40, 40));
        QCOMPARE(itemNamed(*bin, "gone")->foreground(0).color(), QColor(255, 100, 100));
        // One that does not answer says so in the clips' colour, over any picture from before.
        QCOMPARE(iconColour(itemNamed(*bin, "share")), ClipStatusBadge::notAnsweringColour());
        QVERIFY(itemNamed(*bin, "share")->toolTip(0).startsWith(QStringLiteral("Does not answer")));
        QVERIFY(itemNamed(*bin, "clip")->toolTip(0).isEmpty());

        // Without a model a thumbnail is ignored.
        MediaBinWidget empty;
        empty.onBinThumbnailReady(id, green);
        QCOMPARE(empty.topLevelItemCount(), 0);
    }

    // The tiles in view, told again as the bin scrolls, a folder opens or
    // the bin changes size: a medium inside a closed folder is not in view.
    void tilesInViewFollowTheView()
    {
        model.binFolders = {QStringLiteral("Shut")};
        // This medium gets id 1, and m0 to m29 get 2 to 31, hence the first and last ids expected
        // below.
        addMedium(QStringLiteral("hidden"), QStringLiteral("Shut"));
        for (int i = 0; i < 30; ++i)
            addMedium(QStringLiteral("m%1").arg(i));
        bin->resize(400, 300);
        bin->setModel(&model);
        QSignalSpy moved(bin.get(), &MediaBinWidget::viewMoved);
        const QList<int> top = bin->mediaIdsInView();
        QVERIFY(!top.isEmpty() && top.size() < 10);
        QCOMPARE(top.first(), 2); // the first medium below the folder
        QVERIFY(!top.contains(1));

        bin->scrollToBottom();
        QVERIFY(!moved.isEmpty());
        const QList<int> bottom = bin->mediaIdsInView();
        QCOMPARE(bottom.last(), 31);
        QVERIFY(!bottom.contains(2));

        moved.clear();
        bin->scrollToTop();
        itemNamed(*bin, QStringLiteral("Shut"))->setExpanded(true);
        QVERIFY(!moved.isEmpty());
        QCOMPARE(bin->mediaIdsInView().first(), 1);

        moved.clear();
        bin->resize(400, 900);
        // The resize may reach the widget later, so the check polls. Clearing the spy beforehand
        // keeps the signals of the scrolling and opening above from counting here.
        QTRY_VERIFY(!moved.isEmpty());
        QVERIFY(bin->mediaIdsInView().size() > top.size() + 1);

        // While hidden, the bin has no tiles in view. Showing it must send viewMoved again, or a
        // listener would be left with the empty list.
        bin->hide();
        QVERIFY(bin->mediaIdsInView().isEmpty());
        moved.clear();
        bin->show();
        QVERIFY(!moved.isEmpty());
        QVERIFY(!bin->mediaIdsInView().isEmpty());
    }

    void deleteAsksTheWindow()
    {
        model.binFolders = {QStringLiteral("A"), QStringLiteral("Empty")};
        const int inA = addMedium(QStringLiteral("inA"), QStringLiteral("A"));
        const int loose = addMedium(QStringLiteral("loose"));
        bin->setModel(&model);
        QSignalSpy requested(bin.get(), &MediaBinWidget::deleteMediaRequested);
        QSignalSpy changed(bin.get(), &MediaBinWidget::foldersChanged);

        // Only an empty folder: removed at once, the window is not asked.
        itemNamed(*bin, "Empty")->setSelected(true);
        QTest::keyClick(bin.get(), Qt::Key_Delete);
        QCOMPARE(requested.size(), 0);
        QCOMPARE(model.binFolders, QStringList{"A"});
        QVERIFY(!itemNamed(*bin, "Empty"));
        QCOMPARE(changed.size(), 1);

        // A folder and its medium: that medium twice, in selection order.
        itemNamed(*bin, "A")->setExpanded(true);
        itemNamed(*bin, "A")->setSelected(true);
        itemNamed(*bin, "inA")->setSelected(true);
        itemNamed(*bin, "loose")->setSelected(true);
        QTest::keyClick(bin.get(), Qt::Key_Backspace);
        QCOMPARE(requested.size(), 1);
        // The folder A contributes inA, then inA and loose follow from their own rows, which gives
        // {1, 1, 2}. Whoever handles the signal has to cope with an id that it has already dealt
        // with.
        QCOMPARE(requested.at(0).at(0).value<QList<int>>(), (QList<int>{inA, inA, loose}));
        QVERIFY(model.binFolders.isEmpty()); // the folder name goes at once
        QCOMPARE(changed.size(), 2);
        QVERIFY(model.mediaById(inA)); // the media are the window's to remove
    }

    void doubleClicks()
    {
        model.binFolders = {QStringLiteral("A")};
        addMedium(QStringLiteral("inA"), QStringLiteral("A"));
        const int loose = addMedium(QStringLiteral("loose"));
        bin->setModel(&model);
        QSignalSpy opened(bin.get(), &MediaBinWidget::mediaDoubleClicked);
        QSignalSpy import(bin.get(), &MediaBinWidget::importRequested);
        // What lies under the mouse decides: a folder only opens, a medium is reported by its id,
        // and free space asks for an import.
        doubleClick(bin->viewport(), centreOf("A"));
        QVERIFY(itemNamed(*bin, "A")->isExpanded());
        QCOMPARE(opened.size() + import.size(), 0);
        doubleClick(bin->viewport(), centreOf("loose"));
        QCOMPARE(opened.size(), 1);
        QCOMPARE(opened.at(0).at(0).toInt(), loose);
        doubleClick(bin->viewport(), QPoint(50, 850));
        QCOMPARE(import.size(), 1);
    }

    void selectAllAndDragsCarryMediaIds()
    {
        model.binFolders = {QStringLiteral("A")};
        const int inA = addMedium(QStringLiteral("inA"), QStringLiteral("A"));
        const int loose = addMedium(QStringLiteral("loose"));
        bin->setModel(&model);
        // Open, so that Ctrl+A reaches the medium inside: selecting all in a tree view takes only
        // the rows that are not in closed folders.
        itemNamed(*bin, "A")->setExpanded(true);

        itemNamed(*bin, "A")->setSelected(true);
        // A folder alone carries nothing into a drag, not even the media inside it, unlike
        // grouping and deleting, where it stands for them. Without a payload no drag starts.
        QVERIFY(bin->dragPayload().isEmpty());
        QVERIFY(runDrag(bin.get(), [&] { bin->startDrag(Qt::CopyAction); }).text.isEmpty());

        QTest::keyClick(bin.get(), Qt::Key_A, Qt::ControlModifier);
        // Three rows are selected, the folder among them, yet the payload names just the two
        // media: "vorlix/mediaids:1,2". This is the form that the bin's own drop handling reads.
        QCOMPARE(bin->selectedItems().size(), 3);
        const QString expected = QStringLiteral("vorlix/mediaids:%1,%2").arg(inA).arg(loose);
        QCOMPARE(bin->dragPayload(), expected);
        const StartedDrag drag = runDrag(bin.get(), [&] { bin->startDrag(Qt::CopyAction); });
        QCOMPARE(drag.text, expected);
        QCOMPARE(drag.pixmapSize, QSize(100, 70));
        // The drag offers a move as well, although startDrag() was called with a copy only.
        QCOMPARE(drag.actions, Qt::CopyAction | Qt::MoveAction);
    }
};

QTEST_MAIN(MediaBinTest)
#include "tst_MediaBin.moc"
