// The table as the player sees it stays the same picture for picture: a full repaint of a
// full table and the redraw of the own hand after a click are compared pixel by pixel with
// grabs made by the earlier painting code (tests/game/data/*.png).
//
// KREL_WRITE_TABLE_GRABS=<folder> writes the grabs of this build there instead of comparing.

#include "table_scene.h"

#include <QDir>
#include <QImage>

#include <gtest/gtest.h>

#include <cstdlib>
#include <string>

namespace krel {
namespace {

std::string DataPath(const std::string& name) {
    return scene::SourceRoot() + "tests/game/data/" + name;
}

// Every pixel equal; on a difference the first one and how many.
::testing::AssertionResult SamePicture(const QImage& actual, const std::string& name) {
    if (const char* out = std::getenv("KREL_WRITE_TABLE_GRABS")) {
        QDir().mkpath(out);
        actual.save(QString::fromStdString(std::string(out) + "/" + name));
        return ::testing::AssertionSuccess() << "written";
    }
    const QImage expected =
        QImage(QString::fromStdString(DataPath(name))).convertToFormat(QImage::Format_RGB32);
    if (expected.isNull()) {
        return ::testing::AssertionFailure() << "no grab " << name;
    }
    const QImage got = actual.convertToFormat(QImage::Format_RGB32);
    if (got.size() != expected.size()) {
        return ::testing::AssertionFailure() << name << ": size differs";
    }
    long differing = 0;
    int fx = -1;
    int fy = -1;
    for (int y = 0; y < got.height(); ++y) {
        const auto* a = reinterpret_cast<const QRgb*>(got.constScanLine(y));
        const auto* b = reinterpret_cast<const QRgb*>(expected.constScanLine(y));
        for (int x = 0; x < got.width(); ++x) {
            if ((a[x] & 0xFFFFFF) != (b[x] & 0xFFFFFF)) {
                if (differing++ == 0) {
                    fx = x;
                    fy = y;
                }
            }
        }
    }
    if (differing == 0) {
        return ::testing::AssertionSuccess();
    }
    return ::testing::AssertionFailure()
           << name << ": " << differing << " pixels differ, first at " << fx << "," << fy;
}

TEST(TablePictures, FullTableAndOwnHandClickMatchTheEarlierGrabs) {
    struct Case {
        int width;
        int height;
        const char* full;
        const char* click;
    } const cases[] = {{1024, 768, "table_full_1024x768.png", "table_click_1024x768.png"},
                       {1920, 1080, "table_full_1920x1080.png", "table_click_1920x1080.png"}};
    for (const Case& c : cases) {
        scene::TableScene table(c.width, c.height);
        const QImage full = table.FullRepaint();
        ASSERT_EQ(full.size(), QSize(c.width, c.height));
        EXPECT_TRUE(SamePicture(full, c.full));
        // A card goes up, another one up and the first down again: only the own hand's
        // rectangle is drawn each time.
        table.ClickOwnCard(10);
        table.ClickOwnCard(30);
        const QImage clicked = table.ClickOwnCard(10);
        EXPECT_NE(clicked, full);
        EXPECT_TRUE(SamePicture(clicked, c.click));
    }
}

} // namespace
} // namespace krel
