/*
 * Checks the effects library: the list it builds from built-in entries and shader folders, the
 * animated hover previews, and the drags that start from a tile. Tests that need shader files
 * write them first and construct the widget afterwards, because the catalogue is compared right
 * after construction. A tile is recognised by its payload in Qt::UserRole, a heading by having no
 * item flags. Mouse events go straight to the widget or its viewport and hover ticks are called by
 * hand, so the hover tests need no real pointer.
 */
#include "panels/EffectsLibraryWidget.h"

#include "tests/panels/PanelTestSupport.h"
#include "timeline/LibraryFolders.h"
#include "workers/EffectPreviewGenerator.h"
#include "workers/EffectPreviewRenderer.h"

#include <QDir>
#include <QFile>
#include <QLabel>
#include <QMouseEvent>
#include <QSignalSpy>
#include <QStandardPaths>
#include <QTest>

using namespace PanelTest;

namespace {

// Republishes startDrag(), which is protected in Qt's item views, so that tests can start a drag
// without simulating the mouse.
class Library : public EffectsLibraryWidget
{
public:
    using EffectsLibraryWidget::startDrag;
};

void writeFile(const QString &path, const QByteArray &text)
{
    QDir().mkpath(QFileInfo(path).absolutePath());
    QFile file(path);
    // QVERIFY leaves only the function it stands in: if the file cannot be opened, the test is
    // marked as failed but the caller carries on.
    QVERIFY(file.open(QIODevice::WriteOnly));
    file.write(text);
}

// "HEADING" for section headings, else "name | payload".
QStringList entries(const QListWidget &list)
{
    QStringList lines;
    for (int i = 0; i < list.count(); ++i) {
        const QListWidgetItem *item = list.item(i);
        if (item->flags() == Qt::NoItemFlags) {
            // A heading's text is read from the QLabel set as the item's widget. A heading without
            // a label becomes "?", which shows up as a difference instead of a crash. The cast is
            // needed because itemWidget() takes a non-const item.
            auto *label = qobject_cast<QLabel *>(list.itemWidget(const_cast<QListWidgetItem *>(item)));
            lines << (label ? label->text() : QStringLiteral("?"));
        } else {
            lines << item->text() + QStringLiteral(" | ") + item->data(Qt::UserRole).toString();
        }
    }
    return lines;
}

QListWidgetItem *tile(const QListWidget &list, const QString &payload)
{
    for (int i = 0; i < list.count(); ++i)
        if (list.item(i)->data(Qt::UserRole).toString() == payload)
            return list.item(i);
    return nullptr;
}

void moveMouse(QAbstractItemView *view, QPoint pos)
{
    // The position is in viewport coordinates, the same ones visualItemRect() returns. sendEvent()
    // delivers at once, so the hover state can be checked on the next line.
    QMouseEvent move(QEvent::MouseMove, QPointF(pos), QPointF(view->viewport()->mapToGlobal(pos)), Qt::NoButton,
                     Qt::NoButton, Qt::NoModifier);
    QApplication::sendEvent(view->viewport(), &move);
}

QImage iconImage(const QListWidgetItem *item)
{
    return item->icon().pixmap(QSize(160, 90)).toImage().convertToFormat(QImage::Format_RGB32);
}

// The heading comes first, so the effects sit at rows 1 to 4 and whatever follows them begins at
// row 5.
const QStringList builtInEffects{
    "VIDEO EFFECTS",
    "Chroma Key | vorlix/effect:ChromaKey",
    "Blur | vorlix/effect:Blur",
    "Pixelate | vorlix/effect:Pixelate",
    "Warp | vorlix/effect:Warp",
};
const QStringList builtInTransitions{
    "TRANSITIONS",
    "Crossfade | vorlix/transition:Crossfade",
    "Dip to Black | vorlix/transition:DipToBlack",
};

const QString blur = QStringLiteral("vorlix/effect:Blur");
const QString warp = QStringLiteral("vorlix/effect:Warp");

} // namespace

class EffectsLibraryTest : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase()
    {
        // Switches QStandardPaths to its separate test locations. This has to come first: the next
        // line deletes a whole folder tree, and a path looked up through QStandardPaths must be
        // the test one by then.
        QStandardPaths::setTestModeEnabled(true);
        QDir(LibraryFolders::userFolder()).removeRecursively();
    }

    // Runs after each test. Shader files left in the per-user folder would otherwise appear in the
    // next test's list.
    void cleanup() { QDir(LibraryFolders::userFolder()).removeRecursively(); }

    void builtInsWithoutCustomShaders()
    {
        Library library;
        QCOMPARE(entries(library), builtInEffects + builtInTransitions);
        // The per-user folders are made for the user to fill.
        for (const char *sub : {"effects", "transitions", "visualizers"})
            QVERIFY(QDir(LibraryFolders::userFolder() + QLatin1Char('/') + QLatin1String(sub)).exists());
        // Headings can be neither selected nor dragged.
        QCOMPARE(library.item(0)->flags(), Qt::NoItemFlags);
        QVERIFY(!library.item(1)->data(EffectsLibraryWidget::hasStaticThumbnailRole).toBool());
    }

    void catalogueFromTheSearchFolders()
    {
        AppImageFolder appImage;
        writeFile(appImage.path("effects/soft_glow.old.frag"), "void main() {}\n");
        writeFile(appImage.path("effects/Alpha.glsl"), "void main() {}\n");
        writeFile(appImage.path("effects/notes.txt"), "not a shader\n");
        QImage thumb(32, 18, QImage::Format_RGB32);
        thumb.fill(Qt::magenta);
        QDir().mkpath(appImage.path("effects/glow_pack/pictures"));
        QVERIFY(thumb.save(appImage.path("effects/glow_pack/pictures/thumb.png")));
        writeFile(appImage.path("effects/glow_pack/manifest.json"),
                  R"({"name": "Glow Pack", "thumbnail": "pictures/thumb.png", "passes": ["a.frag"]})");
        writeFile(appImage.path("effects/plain_pack/manifest.json"), "{ broken");
        QDir().mkpath(appImage.path("effects/no_manifest"));
        writeFile(appImage.path("transitions/wipe_left.glsl"), "void main() {}\n");
        writeFile(LibraryFolders::userFolder() + "/effects/zeta.frag", "void main() {}\n");

        Library library;
        const QString a = QDir(appImage.dir.path()).absolutePath();
        const QString user = QDir(LibraryFolders::userFolder()).absolutePath();
        // Loose files come before packages, the AppImage folder before the user's, and each group
        // is sorted by name. A file's display name stops at the first dot and turns underscores
        // into spaces: soft_glow.old.frag becomes "soft glow". The text file and the folder
        // without a manifest are left out, while a broken manifest falls back to the folder's
        // name. Custom transitions follow the built-in ones without a heading of their own.
        QCOMPARE(entries(library), (builtInEffects + QStringList{
                                       "CUSTOM SHADERS",
                                       "Alpha | vorlix/shader:" + a + "/effects/Alpha.glsl",
                                       "soft glow | vorlix/shader:" + a + "/effects/soft_glow.old.frag",
                                       "Glow Pack | vorlix/shader:" + a + "/effects/glow_pack/manifest.json",
                                       "plain pack | vorlix/shader:" + a + "/effects/plain_pack/manifest.json",
                                       "zeta | vorlix/shader:" + user + "/effects/zeta.frag",
                                   } + builtInTransitions
                                       + QStringList{"wipe left | vorlix/transitionShader:" + a
                                                     + "/transitions/wipe_left.glsl"}));
        // Rows 0 to 4 are built in and row 5 is the heading; Alpha and soft glow follow, so Glow
        // Pack is row 8 and plain pack row 9.
        const QListWidgetItem *pack = library.item(8);
        QVERIFY(pack->data(EffectsLibraryWidget::hasStaticThumbnailRole).toBool());
        QCOMPARE(iconImage(pack).pixelColor(80, 45), QColor(Qt::magenta));
        QVERIFY(!library.item(9)->data(EffectsLibraryWidget::hasStaticThumbnailRole).toBool());
    }

    void packageNamingFilesOutsideIsNotTrusted()
    {
        AppImageFolder appImage;
        QImage thumb(32, 18, QImage::Format_RGB32);
        thumb.fill(Qt::magenta);
        // The picture really exists where the manifest's path leads, two levels above the package,
        // so a missing file cannot be why the thumbnail is absent.
        QVERIFY(thumb.save(appImage.path("elsewhere.png")));
        writeFile(appImage.path("effects/sly_pack/manifest.json"),
                  R"({"name": "Sly Pack", "thumbnail": "../../elsewhere.png", "passes": ["a.frag"]})");

        // Listed under its folder's name, without the picture it points at.
        Library library;
        const QString payload = "vorlix/shader:" + QDir(appImage.dir.path()).absolutePath()
                                + "/effects/sly_pack/manifest.json";
        const QListWidgetItem *pack = tile(library, payload);
        QVERIFY(pack);
        // Lower case shows that the name came from the folder, since the manifest spells it "Sly
        // Pack".
        QCOMPARE(pack->text(), QStringLiteral("sly pack"));
        QVERIFY(!pack->data(EffectsLibraryWidget::hasStaticThumbnailRole).toBool());
    }

    void folderWithoutPackagesStillGetsTheHeading()
    {
        AppImageFolder appImage;
        QDir().mkpath(appImage.path("effects/empty_package"));
        Library library;
        QVERIFY(entries(library).contains(QStringLiteral("CUSTOM SHADERS")));
        // Five rows of effects, the extra heading and three rows of transitions make 9: the folder
        // without a manifest gets no tile.
        QCOMPARE(library.count(), 9);
    }

    void hoverAnimatesTheTileUnderTheMouse()
    {
        Library library;
        library.resize(800, 600);
        library.show();
        QVERIFY(QTest::qWaitForWindowExposed(&library));
        QListWidgetItem *blurTile = tile(library, blur);
        QListWidgetItem *warpTile = tile(library, warp);

        moveMouse(&library, library.visualItemRect(blurTile).center());
        QCOMPARE(library.hoveredTile(), blurTile);
        QVERIFY(library.hoverAnimating());
        QCOMPARE(library.currentHoverPhase(), 0.0);

        // The worker is not started: the queue shows what was asked for last.
        EffectPreviewGenerator *worker = library.previewWorker();
        for (int tick = 1; tick <= 30; ++tick)
            library.onHoverTick();
        // Thirty steps of 0.033 give 0.99, compared with a tolerance because the additions gather
        // rounding errors. The next step would reach 1.023, and the phase restarts at exactly 0
        // instead of carrying over 0.023. Nothing since the mouse move runs the event loop, so no
        // timer event can add a tick.
        QVERIFY(qAbs(library.currentHoverPhase() - 0.99) < 1e-9);
        library.onHoverTick();
        QCOMPARE(library.currentHoverPhase(), 0.0); // 31 ticks make one cycle

        const int pending = worker->pendingRequests(); // one per tile at most
        moveMouse(&library, library.visualItemRect(warpTile).center());
        QCOMPARE(library.hoveredTile(), warpTile);
        QCOMPARE(worker->pendingRequests(), pending);

        // A heading is no tile: the hover ends.
        moveMouse(&library, library.visualItemRect(library.item(0)).center());
        QCOMPARE(library.hoveredTile(), nullptr);
        QVERIFY(!library.hoverAnimating());

        moveMouse(&library, library.visualItemRect(blurTile).center());
        QVERIFY(library.hoverAnimating());
        QEvent leave(QEvent::Leave);
        QApplication::sendEvent(&library, &leave);
        QCOMPARE(library.hoveredTile(), nullptr);
        QVERIFY(!library.hoverAnimating());
    }

    void rebuildingWhileHoveringEndsTheHover()
    {
        Library library;
        library.resize(800, 600);
        library.show();
        QVERIFY(QTest::qWaitForWindowExposed(&library));
        moveMouse(&library, library.visualItemRect(tile(library, blur)).center());
        QVERIFY(library.hoverAnimating());

        // The hover is reported as a pointer to a list item, so it has to be cleared when the list
        // is filled anew.
        library.populateCatalogue(); // as a change of language does
        QCOMPARE(library.hoveredTile(), nullptr);
        QVERIFY(!library.hoverAnimating());
        library.onHoverTick(); // a tick already on its way does nothing
        QCOMPARE(library.currentHoverPhase(), 0.0);
    }

    void previewsArriveFromTheWorker()
    {
        Library library;
        library.startPreviewGenerator();
        QListWidgetItem *blurTile = tile(library, blur);
        // The worker answers asynchronously, so the macro keeps the event loop running and polls
        // for up to ten seconds. A tile counts as still waiting while its centre is black.
        QTRY_VERIFY_WITH_TIMEOUT(iconImage(blurTile).pixelColor(80, 45) != QColor(Qt::black), 10000);
        QTRY_VERIFY_WITH_TIMEOUT(iconImage(tile(library, "vorlix/transition:Crossfade")).pixelColor(80, 45)
                                     != QColor(Qt::black),
                                 10000);
        const QImage sample = EffectPreviewRenderer::samplePicture(false).convertToFormat(QImage::Format_RGB32);
        QVERIFY(iconImage(blurTile) != sample);

        // An answer for a payload no tile has is dropped.
        QImage red(160, 90, QImage::Format_RGB32);
        red.fill(Qt::red);
        library.onPreviewReady(QStringLiteral("vorlix/effect:Gone"), red);
        // The empty payload is tried as well, because an item without payload data reads as an
        // empty string and could match it.
        library.onPreviewReady(QString(), red);
        for (int i = 0; i < library.count(); ++i)
            if (!library.item(i)->icon().isNull())
                QVERIFY(iconImage(library.item(i)).pixelColor(80, 45) != QColor(Qt::red));
    }

    void dragsCarryTheTilePayload()
    {
        Library library;
        library.show();
        QVERIFY(QTest::qWaitForWindowExposed(&library));
        QVERIFY(runDrag(&library, [&] { library.startDrag(Qt::CopyAction); }).text.isEmpty());
        tile(library, warp)->setSelected(true);
        // Asks for a move, but the drag must offer only a copy. The hot spot (80, 45) is the
        // centre of the 160 x 90 picture.
        const StartedDrag drag = runDrag(&library, [&] { library.startDrag(Qt::MoveAction); });
        QCOMPARE(drag.text, warp);
        QCOMPARE(drag.pixmapSize, QSize(160, 90));
        QCOMPARE(drag.hotSpot, QPoint(80, 45));
        QCOMPARE(drag.actions, Qt::CopyAction);
    }
};

QTEST_MAIN(EffectsLibraryTest)
#include "tst_EffectsLibrary.moc"
