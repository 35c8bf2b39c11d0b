// The window's painter against a real X server, without the program: what it sends for a
// page-down, for a moving line-entry cursor and for an area the server lost, as DAMAGE reports
// it, and the pixels it leaves, against the raster of the cells. Everything is waited for with
// round trips, never with a clock.

#include "tests/harness/PaintWindow.h"
#include "tests/harness/ScreenChecks.h"
#include "tests/harness/SectorViewModel.h"
#include "tests/harness/WindowWatch.h"
#include "tests/harness/XSession.h"
#include "tests/harness/XvfbServer.h"
#include "tests/support/TempDir.h"

#include "console/x11/X11Painter.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <optional>

using namespace console;

namespace e2e {
namespace {

constexpr CellArea kWholeScreen{1, kRows};

class PainterTest : public testing::Test {
protected:
    void SetUp() override {
        if (findXvfb().empty()) GTEST_SKIP() << "no Xvfb in PATH (Debian package xvfb)";
        dir_.emplace();
        server_.emplace(dir_->path() / "xvfb.log");
        window_.emplace(server_->display());
        painter_.emplace(window_->display(), window_->window(), window_->palette());
        watch_.emplace(server_->display(), window_->window());
        session_.emplace(server_->display());
    }

    // Paints `rows` of `cells` with `cursor` and gives all the server drew for it.
    Repaint paint(std::uint64_t rows, const CellGrid& cells, const LineCursor& cursor) {
        watch_->discard();
        painter_->paintRows(rows, cells, cursor);
        window_->sync();
        return watch_->reported();
    }
    // Paints what changed in the console since the last call, as the window's event thread does.
    Repaint paintChanges(Console& console) {
        const std::uint64_t rows = console.takeChanges(cells_, cursor_);
        return paint(rows, cells_, cursor_);
    }

    testing::AssertionResult showsOnly(const CellGrid& cells, const LineCursor& cursor) {
        const std::optional<ScreenImage> screen = session_->capture(window_->window());
        if (!screen) return testing::AssertionFailure() << "the window cannot be read";
        return showsCells(*screen, cells, cursor, kWholeScreen);
    }

    std::optional<TempDir> dir_;
    std::optional<XvfbServer> server_;
    std::optional<PaintWindow> window_;
    std::optional<X11Painter> painter_;
    std::optional<WindowWatch> watch_;
    std::optional<XSession> session_;
    CellGrid cells_{};
    LineCursor cursor_;
};

// The first and last column (1-based) of a row whose cells differ between two screens; none
// when the row is the same in both.
std::optional<std::pair<int, int>> changedColumns(const CellGrid& before, const CellGrid& after,
                                                  int row) {
    std::optional<std::pair<int, int>> span;
    for (int column = 1; column <= kColumns; ++column) {
        const auto index = static_cast<std::size_t>((row - 1) * kColumns + column - 1);
        if (before[index] == after[index]) continue;
        if (!span) span.emplace(column, column);
        span->second = column;
    }
    return span;
}

// Whether every damaged pixel lies within the rectangle around the changed cells, and every
// row that changed was drawn on: the painter sends that rectangle in one piece rather than the
// parts of each row.
testing::AssertionResult drewAroundTheChanges(const Repaint& repaint, const CellGrid& before,
                                              const CellGrid& after) {
    int left = kColumns + 1;
    int right = 0;
    int top = kRows + 1;
    int bottom = 0;
    for (int row = 1; row <= kRows; ++row) {
        if (const auto span = changedColumns(before, after, row)) {
            left = std::min(left, span->first);
            right = std::max(right, span->second);
            top = std::min(top, row);
            bottom = std::max(bottom, row);
        }
    }
    std::uint64_t drawnRows = 0;
    for (const DamagedArea& area : repaint.areas) {
        if (area.x < (left - 1) * kCellWidth || area.x + area.width > right * kCellWidth ||
            area.y < (top - 1) * kCellHeight || area.y + area.height > bottom * kCellHeight)
            return testing::AssertionFailure()
                   << area.width << " x " << area.height << " pixels at " << area.x << "," << area.y
                   << " were drawn, outside the cells that changed: columns " << left << "-"
                   << right << ", rows " << top << "-" << bottom;
        for (int y = area.y; y < area.y + area.height; y += kCellHeight)
            drawnRows |= std::uint64_t{1} << (y / kCellHeight);
    }
    for (int row = 1; row <= kRows; ++row)
        if (changedColumns(before, after, row) && !(drawnRows >> (row - 1) & 1))
            return testing::AssertionFailure() << "row " << row << " changed but was not drawn";
    return testing::AssertionSuccess();
}

TEST_F(PainterTest, PageDownSendsTheRectangleAroundTheChanges) {
    SectorViewModel model;
    model.show(0);
    paintChanges(model.console());
    const CellGrid before = cells_;

    model.show(1);
    const Repaint repaint = paintChanges(model.console());

    EXPECT_TRUE(drewAroundTheChanges(repaint, before, cells_));
    // The title, the key bar and the hints are not sent again.
    EXPECT_EQ(repaint.rows & (std::uint64_t{1} | std::uint64_t{7} << 34), 0u);
    EXPECT_TRUE(showsOnly(cells_, cursor_));
}

TEST_F(PainterTest, AScreenThatDidNotChangeSendsNothing) {
    SectorViewModel model;
    model.show(3);
    paintChanges(model.console());

    model.show(3); // every row is printed again, with the same cells
    const Repaint repaint = paintChanges(model.console());

    EXPECT_EQ(repaint.reports, 0);
    EXPECT_TRUE(showsOnly(cells_, cursor_));
}

TEST_F(PainterTest, TheLineEntryCursorMovesWithoutLeavingAMark) {
    CellGrid cells{};
    for (int column = 1; column <= 20; ++column)
        cells[static_cast<std::size_t>(4 * kColumns + column - 1)] = {
            static_cast<std::uint8_t>('A' + column), 0, 7};
    const std::uint64_t allRows = (std::uint64_t{1} << kRows) - 1;
    paint(allRows, cells, {true, 5, 10, 14});
    ASSERT_TRUE(showsOnly(cells, {true, 5, 10, 14}));

    // Only the cursor moves: its old cell and its new one are drawn again, nothing else.
    const Repaint moved = paint(std::uint64_t{1} << 4, cells, {true, 5, 11, 14});
    EXPECT_EQ(moved.rows, std::uint64_t{1} << 4);
    for (const DamagedArea& area : moved.areas) {
        EXPECT_GE(area.x, 9 * kCellWidth);
        EXPECT_LE(area.x + area.width, 11 * kCellWidth);
    }
    EXPECT_TRUE(showsOnly(cells, {true, 5, 11, 14}));

    paint(std::uint64_t{1} << 4, cells, {});
    EXPECT_TRUE(showsOnly(cells, {}));
}

TEST_F(PainterTest, AnExposedAreaIsSentAgainFromThePaintersOwnPicture) {
    SectorViewModel model;
    model.show(0);
    paintChanges(model.console());
    window_->clear(100, 40, 300, 200);
    window_->sync();
    ASSERT_FALSE(showsOnly(cells_, cursor_)); // the server lost those pixels

    watch_->discard();
    painter_->expose(100, 40, 300, 200);
    window_->sync();
    const Repaint repaint = watch_->reported();

    ASSERT_EQ(repaint.areas.size(), 1u);
    EXPECT_EQ(repaint.areas[0].x, 100);
    EXPECT_EQ(repaint.areas[0].y, 40);
    EXPECT_EQ(repaint.areas[0].width, 300);
    EXPECT_EQ(repaint.areas[0].height, 200);
    EXPECT_TRUE(showsOnly(cells_, cursor_));
}

} // namespace
} // namespace e2e
