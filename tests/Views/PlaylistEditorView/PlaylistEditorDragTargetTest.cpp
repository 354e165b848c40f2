// A title dragged over a field that is then rebuilt away while the drag runs, as the edit panel
// replaces its form when another cue is chosen: the drag goes on over the editor, which refuses
// it, and nothing reaches the field that is gone. The drag events go to the window, as the
// toolkit's drag handler sends them.
#include <QDrag>
#include <QLineEdit>
#include <QVBoxLayout>
#include <cstring>
#include <new>

#include "Views/PlaylistEditorView/PlaylistEditorTestSupport.h"

namespace brevant::testing {
namespace {

class PlaylistEditorDragTargets : public PlaylistEditorTest {
protected:
    void SetUp() override
    {
        PlaylistEditorTest::SetUp();
        open({"A", "B", "C"});
        auto* column = new QVBoxLayout(&window);
        column->setContentsMargins(0, 0, 0, 0);
        column->addWidget(view.get(), 1);
        form = new QWidget(&window);
        form->setFixedHeight(40);
        column->addWidget(form);
        window.resize(900, 540);
        window.show();
        QApplication::setActiveWindow(&window);
        QCoreApplication::processEvents();
    }
    void TearDown() override
    {
        if (field)
            removeField();
        PlaylistEditorTest::TearDown();
    }

    // The field lives in memory of the test's own: once it is gone its bytes are scrambled, so
    // that anything still reaching it faults at once rather than reading what was left there.
    void addField()
    {
        field = new (fieldMemory) QLineEdit(form);
        field->setGeometry(0, 0, 300, 30);
        field->show();
    }
    void removeField()
    {
        field->~QLineEdit();
        field = nullptr;
        std::memset(fieldMemory, 0xbe, sizeof fieldMemory);
    }

    // Where the toolkit's drag handler sends its events; points in the window's coordinates.
    void toWindow(QEvent& event) { QApplication::sendEvent(window.windowHandle(), &event); }
    bool moveTo(QPoint at, const QMimeData& mime)
    {
        QDragMoveEvent event(at, Qt::MoveAction, &mime, Qt::LeftButton, Qt::NoModifier);
        toWindow(event);
        return event.isAccepted();
    }
    bool dropAt(QPoint at, const QMimeData& mime)
    {
        QDropEvent event(at, Qt::MoveAction, &mime, Qt::LeftButton, Qt::NoModifier);
        toWindow(event);
        return event.isAccepted();
    }
    QPoint fieldPoint() const { return form->mapTo(&window, QPoint(100, 15)); }
    // The column header: the editor there takes only files.
    QPoint headerPoint() const { return view->header()->mapTo(&window, QPoint(300, 10)); }
    QPoint titlePoint(int row) { return viewport()->mapTo(&window, namePoint(row)); }

    // Drags title `row` with the drag run by `run`.
    void dragTitle(int row, std::function<Qt::DropAction(QDrag&)> run)
    {
        view->execDrag = std::move(run);
        const QPoint from = namePoint(row);
        QTest::mousePress(viewport(), Qt::LeftButton, {}, from);
        QTest::mouseMove(viewport(), from + QPoint(0, 20));
        QTest::mouseRelease(viewport(), Qt::LeftButton, {}, from + QPoint(0, 20));
    }

    QWidget window;
    QWidget* form = nullptr;
    QLineEdit* field = nullptr;
    alignas(QLineEdit) std::byte fieldMemory[sizeof(QLineEdit)];
};

TEST_F(PlaylistEditorDragTargets, AFieldThatTookTheDragAndWentIsNeverReachedAgain)
{
    // On over the editor, or dropped where no one takes it (the drag ends with the field still
    // its target) and a later drag over the editor.
    enum class Then { moveOn, dragAgain };
    for (const Then then : {Then::moveOn, Then::dragAgain}) {
        SCOPED_TRACE(static_cast<int>(then));
        addField();
        bool fieldTook = false;
        dragTitle(0, [&](QDrag& drag) {
            const QMimeData& mime = *drag.mimeData();
            QDragEnterEvent enter(titlePoint(0), Qt::MoveAction, &mime, Qt::LeftButton, Qt::NoModifier);
            toWindow(enter);
            // The title's text is what a field takes.
            fieldTook = moveTo(fieldPoint(), mime);
            removeField();
            if (then == Then::moveOn) {
                EXPECT_FALSE(moveTo(headerPoint(), mime));
            }
            const bool dropped = dropAt(headerPoint(), mime);
            EXPECT_FALSE(dropped);
            return dropped ? Qt::MoveAction : Qt::IgnoreAction;
        });
        EXPECT_TRUE(fieldTook);
        if (then == Then::dragAgain) {
            // A later drag that only the editor's refusing part sees.
            dragTitle(1, [&](QDrag& drag) {
                const QMimeData& mime = *drag.mimeData();
                QDragEnterEvent enter(headerPoint(), Qt::MoveAction, &mime, Qt::LeftButton, Qt::NoModifier);
                toWindow(enter);
                EXPECT_FALSE(moveTo(headerPoint(), mime));
                QDragLeaveEvent leave;
                toWindow(leave);
                return Qt::IgnoreAction;
            });
        }
        EXPECT_EQ(names(), "A B C");
    }

    // The list still takes a drag afterwards, and reorders live.
    dragTitle(0, [&](QDrag& drag) {
        const QMimeData& mime = *drag.mimeData();
        QDragEnterEvent enter(titlePoint(0), Qt::MoveAction, &mime, Qt::LeftButton, Qt::NoModifier);
        toWindow(enter);
        EXPECT_TRUE(moveTo(titlePoint(2), mime));
        return dropAt(titlePoint(2), mime) ? Qt::MoveAction : Qt::IgnoreAction;
    });
    EXPECT_EQ(names(), "B C A");
}

} // namespace
} // namespace brevant::testing
