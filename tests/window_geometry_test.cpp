// The frameless window's display-free rules, the same for both windows: the resize band's edges
// (as the page runtime finds them), the place in a work area, and the delivery queue's batches.
#include <gtest/gtest.h>

#include <optional>
#include <string>

#include "shell/delivery_queue.h"
#include "shell/window_geometry.h"

namespace {

using tolvaren::shell::bandEdge;
using tolvaren::shell::DeliveryQueue;
using tolvaren::shell::parseWindowEdge;
using tolvaren::shell::placeInWorkArea;
using tolvaren::shell::Rect;
using tolvaren::shell::WindowEdge;

TEST(WindowGeometry, BandEdgesOfA1200x800Window) {
  struct Case {
    int x, y;
    std::optional<WindowEdge> edge;
  };
  const Case cases[] = {
      {600, 400, std::nullopt},  // the middle
      {6, 6, std::nullopt},      // just inside the band's inner corner
      {0, 0, WindowEdge::NorthWest},
      {1199, 0, WindowEdge::NorthEast},
      {0, 799, WindowEdge::SouthWest},
      {1199, 799, WindowEdge::SouthEast},
      {1194, 794, WindowEdge::SouthEast},  // the last pixel of both bands
      {5, 400, WindowEdge::West},
      {600, 5, WindowEdge::North},  // the title bar's top: resizes, not drags
      {600, 794, WindowEdge::South},
      {1194, 400, WindowEdge::East},
      {1193, 400, std::nullopt},
  };
  for (const Case& c : cases) EXPECT_EQ(bandEdge(c.x, c.y, 1200, 800), c.edge) << c.x << "," << c.y;
}

TEST(WindowGeometry, CornersWinInAWindowNarrowerThanTwoBands) {
  // Both side bands overlap: the order decides, south-east before south-west and so on.
  EXPECT_EQ(bandEdge(4, 4, 8, 8), WindowEdge::SouthEast);
  EXPECT_EQ(bandEdge(4, 100, 8, 200), WindowEdge::West);
}

TEST(WindowGeometry, EdgeNamesOfThePageRuntime) {
  const std::pair<const char*, WindowEdge> names[] = {
      {"n", WindowEdge::North},      {"s", WindowEdge::South},      {"e", WindowEdge::East},
      {"w", WindowEdge::West},       {"ne", WindowEdge::NorthEast}, {"nw", WindowEdge::NorthWest},
      {"se", WindowEdge::SouthEast}, {"sw", WindowEdge::SouthWest},
  };
  for (const auto& [name, edge] : names) EXPECT_EQ(parseWindowEdge(name), edge) << name;
  for (const char* bad : {"", "N", "north", "sen", "ns", " n"})
    EXPECT_EQ(parseWindowEdge(bad), std::nullopt) << bad;
}

TEST(WindowGeometry, PlacedInTheWorkArea) {
  struct Case {
    Rect area;
    int width, height;
    Rect expected;
  };
  const Case cases[] = {
      {{0, 0, 1600, 1000}, 1200, 800, {200, 100, 1200, 800}},      // centred
      {{0, 40, 1920, 1040}, 1200, 800, {360, 160, 1200, 800}},     // below a top panel
      {{1920, 0, 1920, 1080}, 1200, 800, {2280, 140, 1200, 800}},  // a second monitor
      {{0, 0, 1366, 728}, 1200, 800, {83, 0, 1200, 728}},          // a laptop: as tall as it can
      {{0, 0, 1024, 600}, 1200, 800, {0, 0, 1024, 600}},           // smaller both ways
      {{0, 0, 2400, 1600}, 1800, 1200, {300, 200, 1800, 1200}},    // 150 %: the scaled size
      {{0, 0, 0, 0}, 1200, 800, {0, 0, 1200, 800}},                // no work area known
  };
  for (const Case& c : cases)
    EXPECT_EQ(placeInWorkArea(c.area, c.width, c.height), c.expected)
        << c.area.left << "," << c.area.top << " " << c.area.width << "x" << c.area.height;
}

TEST(DeliveryQueue, OneDrainPerBatchInOrder) {
  DeliveryQueue queue;
  EXPECT_TRUE(queue.push("[\"event\",\"a\",[1]]").has_value());     // schedules the drain
  EXPECT_FALSE(queue.push("[\"reply\",1,null,\"\"]").has_value());  // rides along
  EXPECT_EQ(queue.drain(), "__tolvaren.deliver([[\"event\",\"a\",[1]],[\"reply\",1,null,\"\"]]);");
  EXPECT_EQ(queue.drain(), std::nullopt);
  // Right after a drain the next one waits for the 30 Hz frame.
  const auto wait = queue.push("[\"event\",\"b\",[2]]");
  ASSERT_TRUE(wait.has_value());
  EXPECT_GT(wait->count(), 0);
  EXPECT_LE(*wait, DeliveryQueue::kMinDrainInterval);
}

TEST(DeliveryQueue, NothingAfterClose) {
  DeliveryQueue queue;
  queue.push("[\"event\",\"a\",[1]]");
  queue.close();
  EXPECT_EQ(queue.drain(), std::nullopt);
  EXPECT_FALSE(queue.push("[\"event\",\"b\",[2]]").has_value());
  EXPECT_EQ(queue.drain(), std::nullopt);
}

}  // namespace
